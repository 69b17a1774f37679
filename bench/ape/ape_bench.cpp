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
  // Each side wraps a frame for its decoder: ours in 12 bytes ("KEES", the
  // frame number, the alignment word), libavformat in 8 (block count and
  // skip); both read it from the 4-byte word it starts in, ours up to the
  // word after its end rounded down, libavformat up to its end rounded up:
  // up to 4 bytes a frame apart.
  c.framing = {12, 8, 4};
  return demux_bench::run(c, argc, argv);
}
