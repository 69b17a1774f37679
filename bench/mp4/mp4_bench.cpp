// The MP4 demuxer beside libavformat in one process: opens, seeks and full
// reads of H.264 + AAC files (support/demux_bench.h).
//
//   bench_mp4_demux [--files LIST] [--rounds N]
#include "demux_bench.h"

int main(int argc, char** argv) {
  demux_bench::Container c;
  c.title = "MP4 (H.264 + AAC)";
  c.plugin = MP4_PLUGIN_PATH;
  c.extension = "mp4";
  c.backwardSeek = 0;  // absolute, to the key frame at or before the target (the host's key-frame seek)
  c.caches = "one handle, main reader 1024 bytes (the open record's default)";
  c.cacheVariable = "MEDIAHOST_MP4_CACHE";
  return demux_bench::run(c, argc, argv);
}
