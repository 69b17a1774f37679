// Fuzz target of the AVI demuxer, through the media host's exerciser.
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
  // Every third input goes through single-handle mode, every third through
  // separate readers, so that the index-in-memory and per-kind paths are
  // fuzzed too.
  static const char* const kFlags[] = {"0", "0x8", "0x1"};
  setenv("MEDIAHOST_AVI_FLAGS", kFlags[size % 3], 1);
  const mediahost::ExerciseLimits limits = holvik_fuzz::exerciseLimits();
  mediahost::exerciseDemux(*adapter, plugin->entry(), data, size, limits);
  // Then read again, without faults, with the fast paths on and off (the
  // walk's block refills and lent chunks): a frame, an end or a seek's
  // landing that differs is a finding.
  if (limits.openOnly) return 0;
  demuxboth::Plan plan;
  const long long middle = size > 1 ? (data[size / 2] | data[size / 3] << 8) * 10 : 0;
  plan.seeks = {{middle, 0}, {0, 0}, {-middle / 3, 0x10}, {600000, 0}};
  demuxboth::abortOnDifference(*adapter, plugin->entry(), data, size, plan);
  return 0;
}
