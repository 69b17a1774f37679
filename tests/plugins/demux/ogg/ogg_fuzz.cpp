// Fuzz target of the Ogg demuxer container, through the media host's
// exerciser (open, packets, seeks, close, with injected faults), and for one
// input in four a reading with the library's fast paths on against one with
// some of them off (ogg_paths.h): where the two part, the target aborts. The input's last
// byte picks the reader cache size, the seek-past-the-end policy, the header
// delivery and which fast paths the second reading turns off; its size picks
// whether both read the streams side by side or one after the other.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_exercise.h"
#include "kvr_ogg_dmx.h"
#include "mediahost/adapter.h"
#include "mediahost/exercise.h"
#include "mediahost/host.h"
#include "mediahost/plugin.h"
#include "ogg_paths.h"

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
  static const char* const kCache[] = {"0", "64", "1000", "65536"};
  static const char* const kPolicy[] = {"2", "0", "1", "2"};
  uint8_t pick = size ? data[size - 1] : 0;
  setenv("MEDIAHOST_OGG_CACHE", kCache[pick & 3], 1);
  setenv("MEDIAHOST_OGG_POLICY", kPolicy[(pick >> 2) & 3], 1);
  setenv("MEDIAHOST_OGG_HEADERS", (pick & 16) ? "1" : "0", 1);
  const mediahost::ExerciseLimits limits = holvik_fuzz::exerciseLimits(400);
  mediahost::exerciseDemux(*adapter, plugin->entry(), data, size, limits);
  // One input in four is read both ways as well: the two readings cost
  // many times the exerciser's run (in the 32-bit build under emulation, a
  // comparison of every input made the mutation round twenty times longer).
  if (limits.openOnly || (size + pick) % 4 != 0) return 0;

  // Both readings without injected faults: a fault falls on another call
  // where the ways allocate or read differently.
  static const char kName[] = "mem:ogg-paths-input";
  mediahost::Host& host = mediahost::Host::get();
  host.reset();
  host.addMemoryFile(kName, data, size);
  oggpaths::Script script;
  script.frames = 200;
  script.seeks = {40 * (long long)pick, 0};
  script.flags = (pick & 32) ? OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD : OGG_SEEK_ABSOLUTE;
  script.sideBySide = (size / 4) % 2 != 0;
  const std::vector<std::string>& ways = oggpaths::generalWays();
  const std::string& way = ways[(((pick >> 6) & 3) + size / 8) % ways.size()];
  const oggpaths::Reading fast = oggpaths::read(*adapter, plugin->entry(), kName, "", script);
  const oggpaths::Reading general = oggpaths::read(*adapter, plugin->entry(), kName, way, script);
  host.removeMemoryFile(kName);
  const std::string diff = oggpaths::firstDifference(fast, general);
  if (!diff.empty()) {
    fprintf(stderr, "fast paths and general paths (%s off) part: %s\n", way.c_str(), diff.c_str());
    abort();
  }
  const std::string leaks = host.leakReport();
  if (!leaks.empty() || !host.violations().empty()) {
    fputs(leaks.c_str(), stderr);
    for (const std::string& v : host.violations()) fprintf(stderr, "violation: %s\n", v.c_str());
    abort();
  }
  return 0;
}
