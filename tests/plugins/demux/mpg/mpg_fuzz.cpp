// Fuzz target of the program-stream demuxer, through the media host's
// exerciser, and then read again, without faults, with the fast paths on and
// off: a frame, an end or a landing that differs is a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demux_both_ways.h"
#include "mediahost/adapter.h"
#include "fuzz_exercise.h"
#include "mediahost/exercise.h"
#include "mediahost/plugin.h"
#include "kvr_mpg_dmx.h"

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
  // Half the inputs go through the two-reader mode; sub-pictures of stream
  // 0x20 are gathered in both.
  setenv("MEDIAHOST_MPG_MODE", size % 2 ? "1" : "0", 1);
  setenv("MEDIAHOST_MPG_SUBPICTURE", "0x20", 1);
  setenv("MEDIAHOST_MPG_RECOVERY", size % 3 == 0 ? "2" : size % 3 == 1 ? "1" : "0", 1);
  const mediahost::ExerciseLimits limits = holvik_fuzz::exerciseLimits();
  mediahost::exerciseDemux(*adapter, plugin->entry(), data, size, limits);
  if (limits.openOnly) return 0;

  demuxboth::Plan plan;
  plan.seeks = {{1000, MPG_SEEK_ABSOLUTE | MPG_SEEK_FORWARD}, {0, MPG_SEEK_ABSOLUTE}};
  demuxboth::abortOnDifference(*adapter, plugin->entry(), data, size, plan);
  return 0;
}
