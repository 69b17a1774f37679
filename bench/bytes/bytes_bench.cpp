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
// Our side goes through the media host with each adapter's defaults;
// libavformat (demux_peer.h) reads the same file through an AVIOContext of
// 32 KiB, with its parsers (without them it flags no key frame in the
// transport and program streams, and they change no byte it reads). Both
// are counted at the system call: the reads below the host's read-ahead
// buffer (IoStats::systemBytes) and those of the AVIOContext's read(2)
// callback.
//   - open: the library's open (and what the adapter asks right after);
//     avformat_open_input with avformat_find_stream_info.
//   - seek fwd N%: on a fresh open (not counted), an absolute seek to N% of
//     the duration that lands on the first key frame at or after it, and the
//     frame it lands on; libavformat's avformat_seek_file(min = target) and
//     its packets up to the first video key packet (the first packet without
//     video).
//   - seek back N%: the same after a seek forward (not counted) to 97%, or
//     to 3 s before the end where that is earlier, landing at or before the
//     target (avformat_seek_file(max = target)); libraries with one seek
//     mode pick the direction from their current time. The clips have a key
//     frame every 2 s, so one lies after that first target; a forward seek
//     past the last key frame rightly fails (the 60-second clip's lies at
//     58.05 s, before 97%).
//   - full read: open and every frame to the end.
// The targets are times from the start of the file on both sides:
// libavformat's seeks add the file's first time stamp (a transport stream's
// begins at 1.4 s).
// The figures are byte counts, the same on every run and machine; the
// ratio is ours over libavformat's, and "x file" a full read over the size.
//
//   bench_bytes_read [--seconds N] [--only NAME]    (NAME: ts, ps, ps2, flv,
//                                                     mkv, avi, mp4, ogg, ape)
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demux_bench.h"
#include "demux_peer.h"
#include "mediahost/adapter.h"
#include "mediahost/host.h"
#include "mediahost/plugin.h"

namespace {

// The table; standard output takes the libraries' diagnostics.
FILE* g_out = stdout;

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

// The file a container's row reads and the demuxer library that reads it.
struct Subject {
  std::string file;
  size_t fileBytes = 0;
  mediahost::Plugin* plugin = nullptr;  // kept loaded until the process ends
  const mediahost::DemuxAdapter* adapter = nullptr;

  size_t readEveryFrame() const {
    int code = 0;
    auto session = adapter->open(plugin->entry(), file, &code);
    if (!session) return 0;
    mediahost::Frame f;
    size_t frames = 0;
    while (session->next("", &f) == mediahost::kOk) ++frames;
    session->close();
    return frames;
  }
};

bool loadDemuxer(const char* path, Subject& s) {
  std::string error;
  auto plugin = mediahost::Plugin::load(path, &error);
  if (!plugin || !(s.adapter = mediahost::findDemuxAdapter(*plugin))) {
    fprintf(stderr, "cannot load the demuxer: %s\n", error.c_str());
    return false;
  }
  s.plugin = plugin.release();
  return true;
}

uint64_t oursBytes() { return mediahost::Host::get().ioStats().systemBytes; }
void oursReset() { mediahost::Host::get().resetIoStats(); }

std::unique_ptr<mediahost::DemuxSession> oursOpen(const Subject& s) {
  int code = 0;
  auto session = s.adapter->open(s.plugin->entry(), s.file, &code);
  if (!session) fprintf(stderr, "%s: open failed with %d\n", s.file.c_str(), code);
  return session;
}

// Bytes of one seek and the frame it lands on, on a fresh open that first
// goes to `fromMs` when it is not negative; -1 on a failure.
long long oursSeek(const Subject& s, const Container& c, long long fromMs, long long ms, int flags) {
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

// libavformat's seek as the header says: avformat_seek_file and the packets
// up to the first video key packet (the first packet without video).
long long peerSeek(const std::string& file, bool video, long long fromMs, long long ms, bool forward) {
  demux_peer::LavfReader p(file);
  if (!p.open(true, true)) return -1;
  const int64_t start = p.startUs();
  if (fromMs >= 0 && !(p.seek(start + fromMs * 1000, false) && p.readFrame(video, true))) return -1;
  p.count() = demux_peer::IoCount();
  return p.seek(start + ms * 1000, !forward) && p.readFrame(video, true) ? (long long)p.count().bytes : -1;
}

void row(const char* what, long long ours, long long peer, const char* note = "") {
  auto kb = [](long long b) { return b < 0 ? std::string("failed") : std::to_string((b + 500) / 1000) + " KB"; };
  char ratio[32] = "-";
  if (ours >= 0 && peer > 0) snprintf(ratio, sizeof ratio, "%.2f", double(ours) / double(peer));
  fprintf(g_out, "  %-16s %12s %14s %8s%s\n", what, kb(ours).c_str(), kb(peer).c_str(), ratio, note);
}

void measure(const Container& c, const std::string& dir) {
  Subject s;
  s.file = dir + "/" + c.file;
  if (!loadDemuxer(c.plugin, s)) return;
  if (c.mpgMode) setenv("MEDIAHOST_MPG_MODE", c.mpgMode, 1);
  struct stat st;
  s.fileBytes = stat(s.file.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
  long long duration = durationMs(s.file);
  fprintf(g_out, "%s: %s, %.1f MB, %lld ms\n", c.title, c.file, double(s.fileBytes) / 1e6, duration);
  fprintf(g_out, "  %-16s %12s %14s %8s\n", "", "ours", "libavformat", "ratio");

  oursReset();
  long long ours = oursOpen(s) ? (long long)oursBytes() : -1;
  demux_peer::LavfReader open(s.file);
  long long peer = open.open(true, true) ? (long long)open.count().bytes : -1;
  open.close();
  row("open", ours, peer);

  for (bool forward : {true, false})
    for (int percent : {10, 50, 90}) {
      long long ms = duration * percent / 100, from = forward ? -1 : std::min(duration * 97 / 100, duration - 3000);
      std::string what = std::string(forward ? "seek fwd " : "seek back ") + std::to_string(percent) + "%";
      row(what.c_str(), oursSeek(s, c, from, ms, forward ? c.forwardFlags : c.backwardFlags),
          peerSeek(s.file, c.video, from, ms, forward));
    }

  oursReset();
  ours = s.readEveryFrame() ? (long long)oursBytes() : -1;
  demux_peer::LavfReader all(s.file);
  peer = all.open(true, true) && all.readAll().frames ? (long long)all.count().bytes : -1;
  all.close();
  char note[64] = "";
  if (ours >= 0 && s.fileBytes) snprintf(note, sizeof note, "   %.2f x file", double(ours) / double(s.fileBytes));
  row("full read", ours, peer, note);
  unsetenv("MEDIAHOST_MPG_MODE");
  fflush(g_out);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = demux_bench::takeIntOption(argc, argv, "--seconds", 120);
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
  if (seconds < 20) seconds = 20;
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
