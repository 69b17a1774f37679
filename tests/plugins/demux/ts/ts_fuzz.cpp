// Fuzz target of the transport-stream demuxer container, through the media
// host's exerciser (open, probe, frames, seeks, close, with injected faults).
#include <cstdio>
#include <cstdlib>
#include <string>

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
  const mediahost::ExerciseLimits limits = holvik_fuzz::exerciseLimits(400);
  // The reader mode by the input's last bit: one reader for every kind, or a
  // reader per kind (open flag 0x1), where the media host reads by kind.
  setenv("MEDIAHOST_TS_FLAGS", size > 0 && (data[size - 1] & 1) ? "0x1" : "0", 1);
  mediahost::exerciseDemux(*adapter, plugin->entry(), data, size, limits);
  return 0;
}
