// Fuzz target of the FLV demuxer container, through the media host's
// exerciser (open, frames, seeks, close, with injected faults). The input's
// last byte picks the open flags and the cache size, so that every reader
// (two handles, host buffers, progressive, in-memory index) sees damage.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demux_both_ways.h"
#include "mediahost/adapter.h"
#include "fuzz_exercise.h"
#include "mediahost/exercise.h"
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
  static const char* const kFlags[] = {"0", "0x1", "0x2", "0x4", "0x8", "0x9", "0xc", "0"};
  uint8_t pick = size ? data[size - 1] : 0;
  setenv("MEDIAHOST_FLV_FLAGS", kFlags[pick & 7], 1);
  setenv("MEDIAHOST_FLV_CACHE", (pick & 8) ? "1024" : "0", 1);
  const mediahost::ExerciseLimits limits = holvik_fuzz::exerciseLimits(400);
  mediahost::exerciseDemux(*adapter, plugin->entry(), data, size, limits);
  // Then read again, without faults, with the fast paths on and off (a
  // seek's walks through the walk window): a frame, an end or a seek's
  // landing that differs is a finding.
  if (limits.openOnly) return 0;
  demuxboth::Plan plan;
  const long long middle = size > 1 ? (data[size / 2] | data[size / 3] << 8) * 10 : 0;
  plan.seeks = {{middle, 0}, {0, 0}, {middle / 3, 1}, {600000, 0}};
  demuxboth::abortOnDifference(*adapter, plugin->entry(), data, size, plan);
  return 0;
}
