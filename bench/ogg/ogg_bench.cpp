// Reads a large generated Ogg file (Theora + Vorbis) frame by frame through
// libkvroggdmx (from disk through the media host's stdio callbacks, page
// cache warm after the first pass) and copies it with
// `ffmpeg -i f -c copy -f null -`; prints both throughputs and their ratio,
// then what the library reads of the file for an open, a seek and a full
// read (the media host's file counters).
//
//   bench_ogg_demux [--mb N] [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demux_peer.h"
#include "mediahost/host.h"

namespace {

demux_peer::Subject g_subject;
demux_peer::Tally g_library, g_ffmpeg;

// Megabytes the library read since the counters were last cleared.
double readMb() { return double(mediahost::Host::get().ioStats().bytesRead) / 1e6; }

// The open; 20 absolute seeks spread over the file, one after the other on
// that open (the mean and the largest); a full read from a fresh open.
void printBytesRead(const demux_peer::Subject& subject) {
  mediahost::Host& host = mediahost::Host::get();
  int code = 0;
  host.resetIoStats();
  auto session = subject.adapter->open(subject.plugin->entry(), subject.file, &code);
  if (!session) {
    fprintf(stderr, "open failed: %d\n", code);
    return;
  }
  const double open = readMb();
  std::vector<mediahost::StreamDesc> streams;
  session->streams(&streams);
  long long duration = 0;
  for (const mediahost::StreamDesc& d : streams)
    for (const auto& field : d.fields)
      if (field.first == "file_duration_ms") duration = atoll(field.second.c_str());
  const int seeks = 20;
  double sum = 0, most = 0;
  for (int i = 0; i < seeks; ++i) {
    long long landed = 0;
    host.resetIoStats();
    session->seek(duration * (2 * i + 1) / (2 * seeks), 1, &landed);
    sum += readMb();
    most = std::max(most, readMb());
  }
  session->close();
  host.resetIoStats();
  subject.readEveryFrame();
  const double full = readMb(), file = double(subject.fileBytes) / 1e6;
  printf("libkvroggdmx reads: open %.2f MB, seek %.2f MB mean and %.2f MB at most (%d seeks), "
         "full read %.1f MB (%.2f x the file)\n",
         open, sum / seeks, most, seeks, full, file > 0 ? full / file : 0);
}

}  // namespace

int main(int argc, char** argv) {
  int mb = demux_peer::takeIntOption(argc, argv, "--mb", 200);
  char dir[] = "/tmp/ogg-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_subject.file = std::string(dir) + "/big.ogg";
  if (!demux_peer::generate(g_subject, "sh '" MAKE_BIG_OGG "' '" + g_subject.file + "' " + std::to_string(mb)))
    return 1;
  // Every stream's reader uses the largest cache the open record allows
  // (64 KiB), as a host streaming large files would configure it (the
  // default is 4 KiB).
  if (!getenv("MEDIAHOST_OGG_CACHE")) setenv("MEDIAHOST_OGG_CACHE", "65536", 1);
  if (!demux_peer::loadDemuxer(OGG_PLUGIN_PATH, g_subject)) return 1;
  g_subject.readEveryFrame();  // warms the page cache

  demux_peer::registerReadAndCopy(g_subject, g_library, g_ffmpeg, "");
  demux_peer::runBenchmarks(argc, argv);
  printf("file: %.1f MB\n", double(g_subject.fileBytes) / 1e6);
  demux_peer::printRatio("libkvroggdmx", "ffmpeg -c copy", g_library, g_ffmpeg);
  printBytesRead(g_subject);
  unlink(g_subject.file.c_str());
  rmdir(dir);
  return 0;
}
