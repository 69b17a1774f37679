// The FLV demuxer beside libavformat in one process: opens, seeks and full
// reads of H.264 + AAC files (support/demux_bench.h).
//
//   bench_flv_demux [--files LIST] [--rounds N]
#include "demux_bench.h"
#include "kvr_flv_dmx.h"

int main(int argc, char** argv) {
  demux_bench::Container c;
  c.title = "FLV (H.264 + AAC)";
  c.plugin = FLV_PLUGIN_PATH;
  c.extension = "flv";
  c.seekFlags = FLVD_SEEK_BACKWARD;
  c.seekRule = "FLVD_SEEK_BACKWARD, the key frame at or before the target";
  c.caches = "cache 4096 bytes (the open record's default)";
  c.cacheVariable = "MEDIAHOST_FLV_CACHE";
  return demux_bench::run(c, argc, argv);
}
