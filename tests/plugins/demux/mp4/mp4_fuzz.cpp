// Fuzz target of the MP4 demuxer, through the media
// host's exerciser (open, probe, frames, seeks, close, with injected faults),
// in file order and by kind.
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
  // Odd-sized inputs are read by kind through three more handles, even-sized
  // ones in file order through one.
  setenv("MEDIAHOST_MP4_OPTIONS", (size & 1) ? "0x40" : "0x60", 1);
  const mediahost::ExerciseLimits limits = holvik_fuzz::exerciseLimits(400);
  mediahost::exerciseDemux(*adapter, plugin->entry(), data, size, limits);
  // Then read again, without faults, with the fast paths on and off (sample
  // times by duration run, samples through the chunk runs, sample bytes
  // through the library's block): a frame, an end or a seek's landing that
  // differs is a finding.
  if (limits.openOnly) return 0;
  demuxboth::Plan plan;
  const long long middle = size > 1 ? (data[size / 2] | data[size / 3] << 8) * 10 : 0;
  plan.seeks = {{middle, 0}, {0, 0}, {middle / 3, 1}, {600000, 0}};
  demuxboth::abortOnDifference(*adapter, plugin->entry(), data, size, plan);
  return 0;
}
