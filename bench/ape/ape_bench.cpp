// The APE demuxer beside libavformat in one process: opens, seeks and full
// reads of built APE files (no encoder exists here; the frames are filler)
// (support/demux_bench.h).
//
//   bench_ape_demux [--files LIST] [--rounds N]
#include "demux_bench.h"

int main(int argc, char** argv) {
  demux_bench::Container c;
  c.title = "APE (frames of 73728 blocks)";
  c.plugin = APE_PLUGIN_PATH;
  c.extension = "ape";
  c.seekFlags = 0;  // absolute
  c.seekRule = "absolute, the frame that holds the target";
  c.video = false;
  c.caches = "each frame read whole into its frame buffer";
  return demux_bench::run(c, argc, argv);
}
