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
//   bench_avi_demux [--seconds N] [--seek-seconds N] [--seek-ms T] [benchmark options]
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demux_peer.h"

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
  if (!demux_peer::loadDemuxer(AVI_PLUGIN_PATH, g_subject)) return 1;
  g_subject.readEveryFrame();  // warms the page cache
  if (!librarySeek() || !ffmpegSeek()) {
    fprintf(stderr, "the seek to %lld ms fails\n", g_seekMs);
    return 1;
  }

  demux_peer::registerReadAndCopy(g_subject, g_library, g_ffmpeg, "-map 0 ");
  benchmark::RegisterBenchmark("BM_LibraryOpensAndSeeks", [](benchmark::State& state) {
    demux_peer::timed(state, g_librarySeeks, 0, "the library's seek failed", librarySeek);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_FfmpegOpensAndSeeks", [](benchmark::State& state) {
    demux_peer::timed(state, g_ffmpegSeeks, 0, "ffmpeg's seek failed", ffmpegSeek);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  demux_peer::runBenchmarks(argc, argv);
  printf("file: %.1f MB\n", double(g_subject.fileBytes) / 1e6);
  demux_peer::printRatio("libkvravidmx", "ffmpeg -map 0 -c copy", g_library, g_ffmpeg);
  printf("OpenDML file: %.1f MB, seek to %lld ms\n", double(st.st_size) / 1e6, g_seekMs);
  printf("libkvravidmx: %.2f ms   ffmpeg -ss: %.2f ms   ratio: %.2f\n", g_librarySeeks.msPerRound(),
         g_ffmpegSeeks.msPerRound(),
         g_librarySeeks.msPerRound() > 0 ? g_ffmpegSeeks.msPerRound() / g_librarySeeks.msPerRound() : 0);
  unlink(g_subject.file.c_str());
  unlink(clip.c_str());
  unlink(g_odml.c_str());
  rmdir(dir);
  return 0;
}
