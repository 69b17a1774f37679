// Reads a generated two-hour Matroska file (H.264 and AAC, with Cues) frame
// by frame through libkvrmkvdmx, from disk through the media host's stdio
// callbacks with the page cache warm, and copies it with
// `ffmpeg -i f -map 0 -c copy -f null -`; prints both throughputs and their
// ratio. A third benchmark times the open (and close) of the file alone:
// header, first cluster, Cues and the last clusters. Last, the file bytes
// that the open, a full read and a seek to the middle with the 50 frames
// after it ask of the host.
//
//   bench_mkv_demux [--loops N] [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demux_peer.h"
#include "mediahost/host.h"

namespace {

demux_peer::Subject g_subject;
demux_peer::Tally g_library, g_ffmpeg;

void BM_OpenTwoHourFile(benchmark::State& state) {
  for (auto _ : state) {
    int code = 0;
    auto session = g_subject.adapter->open(g_subject.plugin->entry(), g_subject.file, &code);
    if (!session) {
      state.SkipWithError("open failed");
      return;
    }
    session->close();
  }
}

// What an open, a full read and then a seek to the middle (with the 50
// frames from there, of both kinds) read of the file, as the host counts it.
void printBytesRead(const demux_peer::Subject& subject, long long seekMs) {
  mediahost::Host& host = mediahost::Host::get();
  int code = 0;
  host.resetIoStats();
  auto session = subject.adapter->open(subject.plugin->entry(), subject.file, &code);
  if (!session) return;
  const double open = double(host.ioStats().bytesRead);
  mediahost::Frame f;
  host.resetIoStats();
  while (session->next("", &f) == mediahost::kOk) {
  }
  const double full = double(host.ioStats().bytesRead);
  host.resetIoStats();
  long long landed = 0;
  bool sought = session->seek(seekMs, 0, &landed) == mediahost::kOk;
  for (int i = 0; sought && i < 50; ++i) sought = session->next("", &f) == mediahost::kOk;
  const double seek = double(host.ioStats().bytesRead);
  session->close();
  printf("bytes read: open %.0f KB, full read %.1f MB (%.2f times the file), seek to %lld ms and 50 frames %.0f KB%s\n",
         open / 1e3, full / 1e6, full / double(subject.fileBytes), seekMs, seek / 1e3, sought ? "" : " (failed)");
}

}  // namespace

int main(int argc, char** argv) {
  int loops = demux_peer::takeIntOption(argc, argv, "--loops", 240);  // of a 30 s source: two hours
  char dir[] = "/tmp/mkv-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string src = std::string(dir) + "/src.mkv";
  g_subject.file = std::string(dir) + "/big.mkv";
  const std::string ff = "ffmpeg -nostdin -v error -y ";
  if (std::system((ff + "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                        "-t 30 -c:v libx264 -preset ultrafast -g 50 -b:v 200k -c:a aac -b:a 64k '" + src + "'")
                      .c_str()) != 0 ||
      !demux_peer::generate(g_subject, ff + "-stream_loop " + std::to_string(loops - 1) + " -i '" + src +
                                           "' -map 0 -c copy '" + g_subject.file + "'"))
    return 1;
  if (!demux_peer::loadDemuxer(MKV_PLUGIN_PATH, g_subject)) return 1;
  g_subject.readEveryFrame();  // warms the page cache

  demux_peer::registerReadAndCopy(g_subject, g_library, g_ffmpeg, "-map 0 ");
  benchmark::RegisterBenchmark("BM_OpenTwoHourFile", BM_OpenTwoHourFile)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  demux_peer::runBenchmarks(argc, argv);
  printf("file: %.1f MB, %d s\n", double(g_subject.fileBytes) / 1e6, loops * 30);
  demux_peer::printRatio("libkvrmkvdmx", "ffmpeg -map 0 -c copy", g_library, g_ffmpeg);
  printBytesRead(g_subject, loops * 30 * 1000 / 2);
  unlink(src.c_str());
  unlink(g_subject.file.c_str());
  rmdir(dir);
  return 0;
}
