// The AVI demuxer beside libavformat in one process: opens, seeks and full
// reads of MPEG-4 + MP3 files, indexed by "idx1" up to 1 GiB and as OpenDML
// above (the 20 Mb/s file) (support/demux_bench.h).
//
//   bench_avi_demux [--files LIST] [--rounds N]
#include "demux_bench.h"

int main(int argc, char** argv) {
  demux_bench::Container c;
  c.title = "AVI (MPEG-4 + MP3)";
  c.plugin = AVI_PLUGIN_PATH;
  c.extension = "avi";
  c.seekFlags = 0;  // absolute
  c.seekRule = "absolute: a target behind the current frame lands on the last key frame at or before it, one ahead of it on the first key frame at or after it";
  c.caches = "cache 65536 bytes per reader (the media host's)";
  return demux_bench::run(c, argc, argv);
}
