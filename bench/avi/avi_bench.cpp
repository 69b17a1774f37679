// Reads a large ffmpeg-made AVI (MJPEG video and MP3 audio, idx1 index)
// frame by frame through libkvravidmx (from disk through the media host's
// stdio callbacks, page cache warm after the first pass) and copies it with
// `ffmpeg -i f -map 0 -c copy -f null -`; prints both throughputs and their
// ratio.
//
// Then seeks in an OpenDML file over 1 GiB (RIFF and AVIX parts, made by
// ffmpeg from a looped clip): each round opens the file with the default
// flags, seeks to the target and reads the video frame there, beside
// `ffmpeg -ss T -i f -frames:v 1 -c copy -f null -` in the same file; prints
// the time of each and their ratio (ffmpeg's time over the library's).
//
// Then seeks by "idx1" in files of one minute and of an hour (one clip
// looped): each round opens the file and makes 20 seeks across it, forwards
// and backwards, each followed by the video frame there, beside ffprobe
// making the same 20 seeks after one open (-read_intervals) and, apart, only
// the open; prints for each length the time and the bytes (the host's
// counters) of one seek of the library, the frame after it left out, which
// must not grow with the file, and ffprobe's time per seek (its round less
// its open) over it.
//
//   bench_avi_demux [--seconds N] [--seek-seconds N] [--seek-ms T] [--idx1-minutes N] [benchmark options]
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demux_peer.h"
#include "mediahost/host.h"

namespace {

demux_peer::Subject g_subject;
demux_peer::Tally g_library, g_ffmpeg;
// Time and count of the seeks of each side.
demux_peer::Tally g_librarySeeks, g_ffmpegSeeks;

std::string g_odml;
long long g_seekMs = 600000;

// Open, seek, the video frame there, close.
bool librarySeek() {
  int code = 0;
  auto session = g_subject.adapter->open(g_subject.plugin->entry(), g_odml, &code);
  if (!session) return false;
  long long landed = -1;
  mediahost::Frame f;
  bool ok = session->seek(g_seekMs, 0, &landed) == mediahost::kOk && session->next("video", &f) == mediahost::kOk &&
            f.timeMs >= g_seekMs;
  if (ok && f.size) benchmark::DoNotOptimize(f.data[f.size - 1]);
  session->close();
  return ok;
}

bool ffmpegSeek() {
  std::string cmd = "ffmpeg -nostdin -v error -ss " + std::to_string(g_seekMs / 1000.0) + " -i '" + g_odml +
                    "' -map 0:v -frames:v 1 -c copy -f null - >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// An "idx1" file of some length, and what the seeks in it cost.
struct Idx1File {
  explicit Idx1File(const char* n) : name(n) {}
  const char* name;
  std::string path;
  long long ms = 0;
  size_t bytes = 0;
  demux_peer::Tally library, ffprobe, ffprobeOpen;
  double seekSeconds = 0;  // the library's seeks alone
  unsigned long long seekBytes = 0;
  long seeks = 0;
};
Idx1File g_idx1[2] = {Idx1File("1 minute"), Idx1File("1 hour")};

// 20 targets spread over the file, in an order that goes back and forth.
std::vector<long long> idx1Targets(long long ms) {
  std::vector<long long> t;
  for (int i = 0; i < 20; ++i) t.push_back((i * 7 % 20 + 1) * ms / 22);
  return t;
}

bool libraryIdx1Seeks(Idx1File& f) {
  int code = 0;
  auto session = g_subject.adapter->open(g_subject.plugin->entry(), f.path, &code);
  if (!session) return false;
  mediahost::Host& host = mediahost::Host::get();
  bool ok = true;
  for (long long target : idx1Targets(f.ms)) {
    host.resetIoStats();
    auto start = std::chrono::steady_clock::now();
    long long landed = -1;
    ok = ok && session->seek(target, 0, &landed) == mediahost::kOk;
    f.seekSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.seekBytes += host.ioStats().bytesRead;
    ++f.seeks;
    mediahost::Frame frame;
    ok = ok && session->next("video", &frame) == mediahost::kOk;
    if (ok && frame.size) benchmark::DoNotOptimize(frame.data[frame.size - 1]);
  }
  session->close();
  return ok;
}

// With `seeks` false ffprobe opens the file and reads its first packet only:
// what the seeks cost is the difference.
bool ffprobeIdx1Seeks(const Idx1File& f, bool seeks) {
  std::string intervals = seeks ? "" : "0%+#1";
  for (long long target : seeks ? idx1Targets(f.ms) : std::vector<long long>())
    intervals += (intervals.empty() ? "" : ",") + std::to_string(target / 1000.0) + "%+#1";
  std::string cmd = "ffprobe -v error -select_streams v -read_intervals '" + intervals +
                    "' -show_entries packet=pts_time -of csv '" + f.path + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = demux_peer::takeIntOption(argc, argv, "--seconds", 240);
  // 960x540 MJPEG at quality 2 takes about 0.83 MB a second: 1400 s make
  // 1.16 GB, in a RIFF and an AVIX part.
  int seekSeconds = demux_peer::takeIntOption(argc, argv, "--seek-seconds", 1400);
  g_seekMs = demux_peer::takeIntOption(argc, argv, "--seek-ms", 600000);
  char dir[] = "/tmp/avi-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_subject.file = std::string(dir) + "/big.avi";
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i "
                     "sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds) +
                     " -c:v mjpeg -q:v 3 -c:a libmp3lame -b:a 128k '" + g_subject.file + "'";
  if (!demux_peer::generate(g_subject, make)) return 1;
  // A 20 s clip copied round until the file is long enough: the copy costs
  // the writing only.
  const std::string clip = std::string(dir) + "/clip.avi";
  g_odml = std::string(dir) + "/odml.avi";
  std::string makeOdml = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=960x540:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 20 -c:v mjpeg -q:v 2 -g 25 -c:a libmp3lame "
                         "-b:a 128k '" + clip + "' && ffmpeg -nostdin -v error -y -stream_loop -1 -i '" + clip +
                         "' -t " + std::to_string(seekSeconds) + " -map 0 -c copy '" + g_odml + "'";
  if (std::system(makeOdml.c_str()) != 0) return 1;
  struct stat st;
  if (stat(g_odml.c_str(), &st) != 0) return 1;
  // MPEG-4 video and MP3 audio, 20 s looped: an hour holds about 230000
  // "idx1" entries (3.6 MB), in a file under 1 GiB, which ffmpeg indexes by
  // "idx1" alone.
  const int idx1Minutes = demux_peer::takeIntOption(argc, argv, "--idx1-minutes", 60);
  const std::string idx1Clip = std::string(dir) + "/idx1_clip.avi";
  std::string makeIdx1Clip = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i "
                             "sine=frequency=440:sample_rate=44100 -t 20 -c:v mpeg4 -b:v 1000k -g 50 -c:a "
                             "libmp3lame -b:a 128k '" + idx1Clip + "'";
  if (std::system(makeIdx1Clip.c_str()) != 0) return 1;
  const int idx1Seconds[2] = {60, idx1Minutes * 60};
  for (int i = 0; i < 2; ++i) {
    Idx1File& f = g_idx1[i];
    f.path = std::string(dir) + "/idx1_" + std::to_string(i) + ".avi";
    f.ms = idx1Seconds[i] * 1000LL;
    std::string loop = "ffmpeg -nostdin -v error -y -stream_loop -1 -i '" + idx1Clip + "' -t " +
                       std::to_string(idx1Seconds[i]) + " -map 0 -c copy '" + f.path + "'";
    struct stat is;
    if (std::system(loop.c_str()) != 0 || stat(f.path.c_str(), &is) != 0) return 1;
    f.bytes = size_t(is.st_size);
  }
  if (!demux_peer::loadDemuxer(AVI_PLUGIN_PATH, g_subject)) return 1;
  g_subject.readEveryFrame();  // warms the page cache
  if (!librarySeek() || !ffmpegSeek()) {
    fprintf(stderr, "the seek to %lld ms fails\n", g_seekMs);
    return 1;
  }
  for (Idx1File& f : g_idx1) {
    if (!libraryIdx1Seeks(f) || !ffprobeIdx1Seeks(f, true)) {
      fprintf(stderr, "the seeks in the %s file fail\n", f.name);
      return 1;
    }
    f.seekSeconds = 0, f.seekBytes = 0, f.seeks = 0;
  }

  demux_peer::registerReadAndCopy(g_subject, g_library, g_ffmpeg, "-map 0 ");
  benchmark::RegisterBenchmark("BM_LibraryOpensAndSeeks", [](benchmark::State& state) {
    demux_peer::timed(state, g_librarySeeks, 0, "the library's seek failed", librarySeek);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_FfmpegOpensAndSeeks", [](benchmark::State& state) {
    demux_peer::timed(state, g_ffmpegSeeks, 0, "ffmpeg's seek failed", ffmpegSeek);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  for (Idx1File& f : g_idx1) {
    benchmark::RegisterBenchmark((std::string("BM_LibraryIdx1Seeks/") + f.name).c_str(), [&f](benchmark::State& state) {
      demux_peer::timed(state, f.library, 0, "the library's seeks failed", [&f] { return libraryIdx1Seeks(f); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_FfprobeIdx1Seeks/") + f.name).c_str(), [&f](benchmark::State& state) {
      demux_peer::timed(state, f.ffprobe, 0, "ffprobe's seeks failed", [&f] { return ffprobeIdx1Seeks(f, true); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_FfprobeIdx1Opens/") + f.name).c_str(), [&f](benchmark::State& state) {
      demux_peer::timed(state, f.ffprobeOpen, 0, "ffprobe failed", [&f] { return ffprobeIdx1Seeks(f, false); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  demux_peer::runBenchmarks(argc, argv);
  printf("file: %.1f MB\n", double(g_subject.fileBytes) / 1e6);
  demux_peer::printRatio("libkvravidmx", "ffmpeg -map 0 -c copy", g_library, g_ffmpeg);
  printf("OpenDML file: %.1f MB, seek to %lld ms\n", double(st.st_size) / 1e6, g_seekMs);
  printf("libkvravidmx: %.2f ms   ffmpeg -ss: %.2f ms   ratio: %.2f\n", g_librarySeeks.msPerRound(),
         g_ffmpegSeeks.msPerRound(),
         g_librarySeeks.msPerRound() > 0 ? g_ffmpegSeeks.msPerRound() / g_librarySeeks.msPerRound() : 0);
  double perSeekMs[2] = {0, 0}, perSeekBytes[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    Idx1File& f = g_idx1[i];
    perSeekMs[i] = f.seeks ? f.seekSeconds * 1000 / double(f.seeks) : 0;
    perSeekBytes[i] = f.seeks ? double(f.seekBytes) / double(f.seeks) : 0;
    // ffprobe's seeks alone: its round less its open (the program's start included in both).
    double ffprobeSeekMs = (f.ffprobe.msPerRound() - f.ffprobeOpen.msPerRound()) / 20;
    printf("idx1 file, %s (%.1f MB): open and 20 seeks: libkvravidmx %.2f ms   ffprobe %.2f ms (open alone %.2f ms)\n",
           f.name, double(f.bytes) / 1e6, f.library.msPerRound(), f.ffprobe.msPerRound(),
           f.ffprobeOpen.msPerRound());
    printf("  one seek: libkvravidmx %.3f ms, %.0f bytes read   ffprobe about %.3f ms   ratio: %.2f\n", perSeekMs[i],
           perSeekBytes[i], ffprobeSeekMs, perSeekMs[i] > 0 ? ffprobeSeekMs / perSeekMs[i] : 0);
  }
  printf("one seek, 1 hour over 1 minute: time x%.2f, bytes x%.2f\n",
         perSeekMs[0] > 0 ? perSeekMs[1] / perSeekMs[0] : 0, perSeekBytes[0] > 0 ? perSeekBytes[1] / perSeekBytes[0] : 0);
  unlink(g_subject.file.c_str());
  unlink(clip.c_str());
  unlink(g_odml.c_str());
  unlink(idx1Clip.c_str());
  for (Idx1File& f : g_idx1) unlink(f.path.c_str());
  rmdir(dir);
  return 0;
}
