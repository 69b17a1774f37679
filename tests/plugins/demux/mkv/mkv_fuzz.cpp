// Fuzz target of the Matroska demuxer, through the media host's exerciser.
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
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
  // Half the inputs also build the index by cluster scan (op 3002) after
  // open; the open op varies too (full, main reader only, one host handle),
  // and so do the frame readers' caches: the default ones hold a whole
  // input, caches of a few hundred bytes make the readers move their
  // windows past and back and take from each other.
  static const char* const kOps[] = {"0", "0", "7", "3000"};
  static const char* const kCaches[] = {"0", "300", "1000", "4096"};
  setenv("MEDIAHOST_MKV_INDEX", size % 2 ? "1" : "0", 1);
  setenv("MEDIAHOST_MKV_OP", kOps[(size / 2) % 4], 1);
  setenv("MEDIAHOST_MKV_CACHE", kCaches[(size / 8) % 4], 1);
  const mediahost::ExerciseLimits limits = holvik_fuzz::exerciseLimits();
  mediahost::exerciseDemux(*adapter, plugin->entry(), data, size, limits);
  // Then read again, without faults, with the fast paths on and off (the
  // plain-block run, the lent views): a frame that differs or comes in
  // another order across the streams, an end or a seek's landing that
  // differs is a finding.
  if (limits.openOnly) return 0;
  demuxboth::Plan plan;
  const long long middle = size > 1 ? (data[size / 2] | data[size / 3] << 8) * 10 : 0;
  plan.seeks = {{middle, 0}, {0, 0}, {middle / 3, 1}, {600000, 0}};
  demuxboth::abortOnDifference(*adapter, plugin->entry(), data, size, plan);
  return 0;
}
