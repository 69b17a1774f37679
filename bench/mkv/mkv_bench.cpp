// The Matroska demuxer beside libavformat in one process: opens, seeks and
// full reads of H.264 + AAC files with Cues (support/demux_bench.h).
//
//   bench_mkv_demux [--files LIST] [--rounds N]
#include "demux_bench.h"

int main(int argc, char** argv) {
  demux_bench::Container c;
  c.title = "Matroska (H.264 + AAC)";
  c.plugin = MKV_PLUGIN_PATH;
  c.extension = "mkv";
  c.seekFlags = 0;  // absolute
  c.seekRule = "absolute: a target behind the current frame lands on the last key frame at or before it, one ahead of it on the first key frame at or after it";
  c.caches = "video and audio readers 520833 bytes, main reader 1024 bytes (the open record's defaults)";
  c.cacheVariable = "MEDIAHOST_MKV_CACHE";
  return demux_bench::run(c, argc, argv);
}
