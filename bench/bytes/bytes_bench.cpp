// The bytes each demuxer library reads of its file for an open, for seeks and
// for a full read, beside libavformat's bytes on the same file, as ratios.
//
// Each container gets one file made by ffmpeg at run time (a ten-second clip
// looped by stream copy to --seconds, 640x360 at 25 frames/s with a
// two-second GOP, and a tone): transport stream, program stream (read in
// direct and in two-reader mode), FLV, Matroska and MP4 (H.264 + AAC, MPEG-2
// + AC-3 for the program stream), AVI (MPEG-4 + MP3), Ogg (Theora + Vorbis),
// and APE (by tests/plugins/demux/ape/make_ape.py, as ffmpeg writes none).
//
// Our side goes through the media host with each adapter's defaults; the
// host's file layer counts what the library's reads return. libavformat
// (loaded at run time: no development headers are needed) reads the same
// file through an AVIOContext of 32 KiB whose read and seek callbacks count
// the same way.
//   - open: the library's open (and what the adapter asks right after);
//     avformat_open_input with avformat_find_stream_info.
//   - seek fwd N%: on a fresh open (not counted), an absolute seek to N% of
//     the duration that lands on the first key frame at or after it, and the
//     frame it lands on; libavformat's avformat_seek_file(min = target) and
//     its packets up to the first video key packet (the first packet without
//     video).
//   - seek back N%: the same after a seek (not counted) to 97%, landing at
//     or before the target (avformat_seek_file(max = target)); libraries with
//     one seek mode pick the direction from their current time.
//   - full read: open and every frame to the end.
// The figures are byte counts, the same on every run and machine; the
// ratio is ours over libavformat's, and "x file" a full read over the size.
//
//   bench_bytes_read [--seconds N] [--only NAME]    (NAME: ts, ps, ps2, flv,
//                                                     mkv, avi, mp4, ogg, ape)
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "demux_peer.h"
#include "mediahost/host.h"

namespace {

// ---- libavformat through its public C interface, loaded by dlopen ----

// The leading fields of AVPacket, unchanged since libavcodec 57.
struct PacketHead {
  void* buf;
  int64_t pts, dts;
  uint8_t* data;
  int size;
  int stream_index;
  int flags;
};
constexpr int kPacketKey = 1;        // AV_PKT_FLAG_KEY
constexpr int kMediaVideo = 0;       // AVMEDIA_TYPE_VIDEO
constexpr int kSeekSize = 0x10000;   // AVSEEK_SIZE
constexpr int kSeekForce = 0x20000;  // AVSEEK_FORCE
constexpr int kErrorEof = -0x20464F45;  // AVERROR_EOF
constexpr int kLogQuiet = -8;
constexpr int kIoBuffer = 32768;     // the size of libavformat's own file buffer

struct Lavf {
  void* (*allocContext)();
  int (*openInput)(void** ctx, const char* url, const void* fmt, void** options);
  int (*findStreamInfo)(void* ctx, void** options);
  void (*closeInput)(void** ctx);
  int (*findBestStream)(void* ctx, int type, int wanted, int related, const void** decoder, int flags);
  int (*seekFile)(void* ctx, int stream, int64_t minTs, int64_t ts, int64_t maxTs, int flags);
  int (*readFrame)(void* ctx, void* packet);
  void* (*allocIo)(unsigned char* buffer, int size, int write, void* opaque, int (*read)(void*, uint8_t*, int),
                   int (*writeFn)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int));
  void (*freeIo)(void** io);
  void* (*avMalloc)(size_t size);
  void (*avFree)(void* block);
  void* (*packetAlloc)();
  void (*packetUnref)(void* packet);
  void (*packetFree)(void** packet);
  void (*logLevel)(int level);

  template <class F>
  static bool find(void* lib, const char* name, F* fn) {
    *fn = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
    if (!*fn) fprintf(stderr, "libavformat: no %s\n", name);
    return *fn != nullptr;
  }
  static void* openFirst(std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (void* h = dlopen(n, RTLD_NOW | RTLD_GLOBAL)) return h;
    return nullptr;
  }
  bool load() {
    void* util = openFirst({"libavutil.so.59", "libavutil.so.58", "libavutil.so.57", "libavutil.so.56", "libavutil.so"});
    void* codec = openFirst({"libavcodec.so.61", "libavcodec.so.60", "libavcodec.so.59", "libavcodec.so.58",
                             "libavcodec.so"});
    void* format = openFirst({"libavformat.so.61", "libavformat.so.60", "libavformat.so.59", "libavformat.so.58",
                              "libavformat.so"});
    return find(format, "avformat_alloc_context", &allocContext) && find(format, "avformat_open_input", &openInput) &&
           find(format, "avformat_find_stream_info", &findStreamInfo) &&
           find(format, "avformat_close_input", &closeInput) && find(format, "av_find_best_stream", &findBestStream) &&
           find(format, "avformat_seek_file", &seekFile) && find(format, "av_read_frame", &readFrame) &&
           find(format, "avio_alloc_context", &allocIo) && find(format, "avio_context_free", &freeIo) &&
           find(util, "av_malloc", &avMalloc) && find(util, "av_free", &avFree) && find(util, "av_log_set_level", &logLevel) &&
           find(codec, "av_packet_alloc", &packetAlloc) && find(codec, "av_packet_unref", &packetUnref) &&
           find(codec, "av_packet_free", &packetFree);
  }
};

Lavf g_lavf;

// The table; standard output takes the libraries' diagnostics.
FILE* g_out = stdout;

// What libavformat's callbacks returned since the last reset.
struct Count {
  uint64_t bytes = 0;
  unsigned long reads = 0, seeks = 0;
};

struct CountedFile {
  FILE* f = nullptr;
  int64_t size = 0;
  Count count;
};

int countedRead(void* opaque, uint8_t* buf, int size) {
  auto* c = static_cast<CountedFile*>(opaque);
  size_t n = fread(buf, 1, size_t(size), c->f);
  ++c->count.reads;
  c->count.bytes += n;
  return n ? int(n) : kErrorEof;
}

int64_t countedSeek(void* opaque, int64_t offset, int whence) {
  auto* c = static_cast<CountedFile*>(opaque);
  whence &= ~kSeekForce;
  if (whence == kSeekSize) return c->size;
  ++c->count.seeks;
  if (fseeko(c->f, off_t(offset), whence) != 0) return -1;
  return int64_t(ftello(c->f));
}

// One libavformat reading of a file over counted callbacks.
class Peer {
 public:
  explicit Peer(const std::string& path) : path_(path) {}
  ~Peer() { close(); }

  // avformat_open_input and avformat_find_stream_info; false on a failure.
  bool open() {
    file_.f = fopen(path_.c_str(), "rb");
    if (!file_.f) return false;
    fseeko(file_.f, 0, SEEK_END);
    file_.size = int64_t(ftello(file_.f));
    fseeko(file_.f, 0, SEEK_SET);
    auto* buffer = static_cast<unsigned char*>(g_lavf.avMalloc(kIoBuffer));
    io_ = g_lavf.allocIo(buffer, kIoBuffer, 0, &file_, countedRead, nullptr, countedSeek);
    ctx_ = g_lavf.allocContext();
    if (!io_ || !ctx_) return false;
    // AVFormatContext begins av_class, iformat, oformat, priv_data, pb: a
    // preset pb is the caller's own reader.
    static_cast<void**>(ctx_)[4] = io_;
    if (g_lavf.openInput(&ctx_, path_.c_str(), nullptr, nullptr) < 0) return false;  // frees ctx_
    if (g_lavf.findStreamInfo(ctx_, nullptr) < 0) return false;
    video_ = g_lavf.findBestStream(ctx_, kMediaVideo, -1, -1, nullptr, 0);
    packet_ = g_lavf.packetAlloc();
    return packet_ != nullptr;
  }

  // Packets up to the first one of the video stream that is a key frame (the
  // first packet at all without video); false at the end.
  bool readToKey() {
    for (;;) {
      if (g_lavf.readFrame(ctx_, packet_) < 0) return false;
      const auto* p = static_cast<const PacketHead*>(packet_);
      bool landed = video_ < 0 || (p->stream_index == video_ && (p->flags & kPacketKey));
      g_lavf.packetUnref(packet_);
      if (landed) return true;
    }
  }

  bool seek(long long ms, bool forward) {
    int64_t ts = ms * 1000;  // AV_TIME_BASE
    if (g_lavf.seekFile(ctx_, -1, forward ? ts : INT64_MIN, ts, forward ? INT64_MAX : ts, 0) < 0) return false;
    return readToKey();
  }

  size_t readAll() {
    size_t n = 0;
    while (g_lavf.readFrame(ctx_, packet_) >= 0) {
      g_lavf.packetUnref(packet_);
      ++n;
    }
    return n;
  }

  Count& count() { return file_.count; }

  void close() {
    if (packet_) g_lavf.packetFree(&packet_);
    if (ctx_) g_lavf.closeInput(&ctx_);
    if (io_) {
      // AVIOContext begins av_class, buffer: the buffer, maybe replaced
      // since, is the caller's to free.
      g_lavf.avFree(static_cast<void**>(io_)[1]);
      g_lavf.freeIo(&io_);
    }
    if (file_.f) fclose(file_.f);
    file_.f = nullptr;
  }

 private:
  std::string path_;
  CountedFile file_;
  void* io_ = nullptr;
  void* ctx_ = nullptr;
  void* packet_ = nullptr;
  int video_ = -1;
};

// ---- the containers ----

struct Container {
  const char* name;     // for --only
  const char* title;
  const char* plugin;
  const char* file;     // in the work folder
  int forwardFlags;     // an absolute seek forward (from the start)
  int backwardFlags;    // an absolute seek backward (from near the end)
  const char* mpgMode;  // MEDIAHOST_MPG_MODE, or null
  bool video;
};

const Container kContainers[] = {
    {"ts", "transport stream", TS_PLUGIN_PATH, "clip.ts", 0x21, 0x11, nullptr, true},
    {"ps", "program stream, direct", MPG_PLUGIN_PATH, "clip.vob", 0x1001, 0x1002, "0", true},
    {"ps2", "program stream, two readers", MPG_PLUGIN_PATH, "clip.vob", 0x1001, 0x1002, "1", true},
    {"flv", "FLV", FLV_PLUGIN_PATH, "clip.flv", 0x200, 0x100, nullptr, true},
    {"mkv", "Matroska", MKV_PLUGIN_PATH, "clip.mkv", 0, 0, nullptr, true},
    {"avi", "AVI", AVI_PLUGIN_PATH, "clip.avi", 0, 0, nullptr, true},
    {"mp4", "MP4", MP4_PLUGIN_PATH, "clip.mp4", 0, 0, nullptr, true},
    {"ogg", "Ogg", OGG_PLUGIN_PATH, "clip.ogg", 1, 3, nullptr, true},
    {"ape", "APE", APE_PLUGIN_PATH, "clip.ape", 0, 0, nullptr, false},
};

// The files: one clip per codec family, looped by stream copy.
bool makeFiles(const std::string& dir, int seconds) {
  const std::string ff = "cd '" + dir + "' && ffmpeg -nostdin -v error -y ";
  const std::string src = "-f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                          "-t 10 -g 50 ";
  const std::string loop = "-stream_loop " + std::to_string(seconds / 10 - 1) + " -i ";
  struct Clip {
    std::string codecs, clip;
    std::vector<std::string> outs;
  };
  const Clip clips[] = {
      {"-c:v libx264 -preset veryfast -bf 2 -b:v 2M -pix_fmt yuv420p -c:a aac -b:a 128k", "h264.mkv",
       {"clip.ts", "clip.flv", "clip.mkv", "clip.mp4"}},
      {"-c:v mpeg2video -bf 2 -b:v 4M -c:a ac3 -b:a 192k -f vob", "mpeg2.vob", {"clip.vob"}},
      {"-c:v mpeg4 -bf 2 -b:v 2M -c:a libmp3lame -b:a 128k", "mpeg4.avi", {"clip.avi"}},
      {"-c:v libtheora -b:v 2M -c:a libvorbis -ac 2 -b:a 128k", "theora.ogg", {"clip.ogg"}},
  };
  for (const Clip& c : clips) {
    if (std::system((ff + src + c.codecs + " " + c.clip).c_str()) != 0) return false;
    for (const std::string& out : c.outs)
      if (std::system((ff + loop + c.clip + " -map 0 -c copy " + out).c_str()) != 0) return false;
    unlink((dir + "/" + c.clip).c_str());
  }
  // Frames of 73728 blocks of 44.1 kHz audio: 1.67 s each.
  std::string ape = "python3 '" MAKE_APE "' '" + dir + "/clip.ape' --frames " + std::to_string(seconds * 3 / 5) +
                    " --blocks-per-frame 73728 --frame-bytes 150000 --tag";
  return std::system(ape.c_str()) == 0;
}

long long durationMs(const std::string& file) {
  std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  double seconds = 0;
  if (fscanf(p, "%lf", &seconds) != 1) seconds = 0;
  pclose(p);
  return (long long)(seconds * 1000);
}

// ---- our side ----

uint64_t oursBytes() { return mediahost::Host::get().ioStats().bytesRead; }
void oursReset() { mediahost::Host::get().resetIoStats(); }

std::unique_ptr<mediahost::DemuxSession> oursOpen(const demux_peer::Subject& s) {
  int code = 0;
  auto session = s.adapter->open(s.plugin->entry(), s.file, &code);
  if (!session) fprintf(stderr, "%s: open failed with %d\n", s.file.c_str(), code);
  return session;
}

// Bytes of one seek and the frame it lands on, on a fresh open that first
// goes to `fromMs` when it is not negative; -1 on a failure.
long long oursSeek(const demux_peer::Subject& s, const Container& c, long long fromMs, long long ms, int flags) {
  auto session = oursOpen(s);
  if (!session) return -1;
  long long landed = 0;
  mediahost::Frame f;
  if (fromMs >= 0 && session->seek(fromMs, c.forwardFlags, &landed) != mediahost::kOk) return -1;
  oursReset();
  if (session->seek(ms, flags, &landed) != mediahost::kOk) return -1;
  if (session->next(c.video ? "video" : "", &f) != mediahost::kOk) return -1;
  return (long long)oursBytes();
}

long long peerSeek(const std::string& file, long long fromMs, long long ms, bool forward) {
  Peer p(file);
  if (!p.open()) return -1;
  if (fromMs >= 0 && !p.seek(fromMs, true)) return -1;
  p.count() = Count();
  return p.seek(ms, forward) ? (long long)p.count().bytes : -1;
}

void row(const char* what, long long ours, long long peer, const char* note = "") {
  auto kb = [](long long b) { return b < 0 ? std::string("failed") : std::to_string((b + 500) / 1000) + " KB"; };
  char ratio[32] = "-";
  if (ours >= 0 && peer > 0) snprintf(ratio, sizeof ratio, "%.2f", double(ours) / double(peer));
  fprintf(g_out, "  %-16s %12s %14s %8s%s\n", what, kb(ours).c_str(), kb(peer).c_str(), ratio, note);
}

void measure(const Container& c, const std::string& dir) {
  demux_peer::Subject s;
  s.file = dir + "/" + c.file;
  if (!demux_peer::loadDemuxer(c.plugin, s)) return;
  if (c.mpgMode) setenv("MEDIAHOST_MPG_MODE", c.mpgMode, 1);
  struct stat st;
  s.fileBytes = stat(s.file.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
  long long duration = durationMs(s.file);
  fprintf(g_out, "%s: %s, %.1f MB, %lld ms\n", c.title, c.file, double(s.fileBytes) / 1e6, duration);
  fprintf(g_out, "  %-16s %12s %14s %8s\n", "", "ours", "libavformat", "ratio");

  oursReset();
  long long ours = oursOpen(s) ? (long long)oursBytes() : -1;
  Peer open(s.file);
  long long peer = open.open() ? (long long)open.count().bytes : -1;
  open.close();
  row("open", ours, peer);

  for (bool forward : {true, false})
    for (int percent : {10, 50, 90}) {
      long long ms = duration * percent / 100, from = forward ? -1 : duration * 97 / 100;
      std::string what = std::string(forward ? "seek fwd " : "seek back ") + std::to_string(percent) + "%";
      row(what.c_str(), oursSeek(s, c, from, ms, forward ? c.forwardFlags : c.backwardFlags),
          peerSeek(s.file, from, ms, forward));
    }

  oursReset();
  ours = s.readEveryFrame() ? (long long)oursBytes() : -1;
  Peer all(s.file);
  peer = all.open() && all.readAll() ? (long long)all.count().bytes : -1;
  all.close();
  char note[64] = "";
  if (ours >= 0 && s.fileBytes) snprintf(note, sizeof note, "   %.2f x file", double(ours) / double(s.fileBytes));
  row("full read", ours, peer, note);
  unsetenv("MEDIAHOST_MPG_MODE");
  fflush(g_out);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = demux_peer::takeIntOption(argc, argv, "--seconds", 120);
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
  if (seconds < 20) seconds = 20;
  if (!g_lavf.load()) return 1;
  g_lavf.logLevel(kLogQuiet);
  char dir[] = "/tmp/bytes-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  bool made = makeFiles(dir, seconds);
  if (made) {
    // The libraries' end-of-file diagnostics go to standard output: the
    // table goes to where it pointed, the diagnostics nowhere.
    fflush(stdout);
    int table = dup(1);
    if (table >= 0 && (g_out = fdopen(table, "w")) != nullptr) {
      if (!freopen("/dev/null", "w", stdout)) return 1;
    } else {
      g_out = stdout;
    }
    for (const Container& c : kContainers)
      if (only.empty() || only == c.name) measure(c, dir);
  } else {
    fprintf(stderr, "cannot make the files\n");
  }
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return made ? 0 : 1;
}
