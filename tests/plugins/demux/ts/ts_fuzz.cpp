// Fuzz target of the transport-stream demuxer container, through the media
// host's exerciser (open, probe, frames, seeks, close, with injected faults),
// and then read again, without faults, with the fast paths on and off: a
// frame or an end that differs is a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demux_both_ways.h"
#include "mediahost/adapter.h"
#include "fuzz_exercise.h"
#include "mediahost/exercise.h"
#include "mediahost/host.h"
#include "mediahost/plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mediahost::Plugin* plugin = [] {
    std::string error;
    auto p = mediahost::Plugin::load(HOLVIK_PLUGIN_PATH, &error);
    if (!p || !mediahost::findDemuxAdapter(*p)) {
      fprintf(stderr, "cannot drive %s: %s\n", HOLVIK_PLUGIN_PATH, error.c_str());
      abort();
    }
    return p.release();
  }();
  static const mediahost::DemuxAdapter* adapter = mediahost::findDemuxAdapter(*plugin);
  const mediahost::ExerciseLimits limits = holvik_fuzz::exerciseLimits(400);
  // The reader mode by the input's last two bits: one reader for every kind
  // or a reader per kind (open flag 0x1), where the media host reads by
  // kind; the packet pump or the packet loop (open flag 0x4).
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  char flags[8];
  snprintf(flags, sizeof flags, "0x%x", (last & 1 ? 0x1 : 0) | (last & 2 ? 0x4 : 0));
  setenv("MEDIAHOST_TS_FLAGS", flags, 1);
  mediahost::exerciseDemux(*adapter, plugin->entry(), data, size, limits);
  if (limits.openOnly) return 0;

  demuxboth::abortOnDifference(*adapter, plugin->entry(), data, size, demuxboth::Plan());
  return 0;
}
