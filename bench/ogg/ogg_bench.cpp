// The Ogg demuxer beside libavformat in one process: opens, seeks and full
// reads of Theora + Vorbis files (support/demux_bench.h).
//
//   bench_ogg_demux [--files LIST] [--rounds N]
#include "demux_bench.h"
#include "kvr_ogg_dmx.h"

int main(int argc, char** argv) {
  demux_bench::Container c;
  c.title = "Ogg (Theora + Vorbis)";
  c.plugin = OGG_PLUGIN_PATH;
  c.extension = "ogg";
  c.seekFlags = OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD;
  c.seekRule = "absolute backward, the key frame at or before the target";
  c.caches = "one reader per stream, cache 4096 bytes each (the open record's default)";
  c.cacheVariable = "MEDIAHOST_OGG_CACHE";
  c.readsStreamsApart = true;
  return demux_bench::run(c, argc, argv);
}
