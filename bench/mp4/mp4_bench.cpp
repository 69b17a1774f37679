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
  c.seekFlags = 0;  // absolute, to a key frame (the host's key-frame seek)
  c.seekRule = "absolute: a target behind the current frame lands on the last key frame at or before it, one ahead of it on the first key frame at or after it";
  c.caches = "one handle, main reader 1024 bytes (the open record's default)";
  c.cacheVariable = "MEDIAHOST_MP4_CACHE";
  return demux_bench::run(c, argc, argv);
}
