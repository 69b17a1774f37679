#pragma once
// Reads one Ogg input with the library's fast paths on and again with some
// of them off (HOLVIK_GENERAL_PATHS, asked at open), through the media
// host's adapter, and tells where the two readings part: every frame's
// stream, time, key flag, size and bytes, every result code, the seeks'
// landings. The tests and the fuzz target both compare so.
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "kvr_fast_paths.h"
#include "mediahost/adapter.h"

namespace oggpaths {

// The ways of reading compared with every fast path on: all of them off, and
// each one off alone.
inline const std::vector<std::string>& generalWays() {
  static const std::vector<std::string> ways = {"all", "ogg_lent", "ogg_whole", "ogg_ride", "ogg_lead", "ogg_ring"};
  return ways;
}

struct Reading {
  std::vector<std::string> events;  // one line per result, frame or landing
};

// What a reading does: a full read of up to `frames` frames, then each seek
// of `seeks` (absolute times; `flags` the library's) with up to `after`
// frames after it. The frames come in the adapter's order of any kind (all
// video, then each audio stream), or, `sideBySide`, as a player reads them:
// the video and the selected audio stream, the one whose last frame is the
// earlier next, until both end.
struct Script {
  int frames = 4000;
  std::vector<long long> seeks;
  int flags = 0;
  int after = 8;
  bool sideBySide = false;
};

inline std::string frameLine(const mediahost::Frame& f) {
  std::string line = f.kind + " " + std::to_string(f.track) + " t" + std::to_string(f.timeMs) + " k" +
                     std::to_string(f.keyFlag()) + " n" + std::to_string(f.size) + " ";
  line.append(reinterpret_cast<const char*>(f.data), f.data ? f.size : 0);
  return line;
}

// Reads `path` (a name the host's fopen knows) with `general` as
// HOLVIK_GENERAL_PATHS (empty: every fast path on).
inline Reading read(const mediahost::DemuxAdapter& adapter, KvrEntryFn entry, const std::string& path,
                    const std::string& general, const Script& script) {
  Reading out;
  if (general.empty())
    unsetenv(KVR_GENERAL_PATHS_ENV);
  else
    setenv(KVR_GENERAL_PATHS_ENV, general.c_str(), 1);
  int code = 0;
  std::unique_ptr<mediahost::DemuxSession> s = adapter.open(entry, path, &code);
  unsetenv(KVR_GENERAL_PATHS_ENV);
  out.events.push_back("open " + std::to_string(s ? 0 : code));
  if (!s) return out;
  auto frames = [&](int limit) {
    static const std::string kinds[2] = {"video", "audio"};
    bool ended[2] = {false, false};
    long long last[2] = {-1, -1};
    for (int n = 0; n < limit; ++n) {
      const int k = !script.sideBySide ? -1 : ended[0] ? 1 : ended[1] ? 0 : last[0] <= last[1] ? 0 : 1;
      mediahost::Frame f;
      int r = s->next(k < 0 ? std::string() : kinds[k], &f);
      if (r != mediahost::kOk) {
        out.events.push_back((k < 0 ? "end " : kinds[k] + " end ") + std::to_string(r));
        if (k < 0) return;
        ended[k] = true;
        if (ended[1 - k]) return;
        continue;
      }
      if (k >= 0) last[k] = f.timeMs;
      out.events.push_back(frameLine(f));
    }
  };
  frames(script.frames);
  for (long long t : script.seeks) {
    long long landed = -1;
    int r = s->seek(t, script.flags, &landed);
    out.events.push_back("seek " + std::to_string(t) + " " + std::to_string(r) + " " +
                         std::to_string(r == mediahost::kOk ? landed : -1));
    if (r == mediahost::kOk) frames(script.after);
  }
  out.events.push_back("close " + std::to_string(s->close()));
  return out;
}

// The first event where two readings part, described; empty when they agree.
inline std::string firstDifference(const Reading& fast, const Reading& general) {
  const size_t n = fast.events.size() < general.events.size() ? fast.events.size() : general.events.size();
  // A frame is shown without its bytes.
  auto shown = [](const std::string& e) {
    const size_t size = e.find(" n");
    return size == std::string::npos ? e : e.substr(0, e.find(' ', size + 1));
  };
  for (size_t i = 0; i < n; ++i)
    if (fast.events[i] != general.events[i])
      return "event " + std::to_string(i) + ": fast '" + shown(fast.events[i]) + "', general '" +
             shown(general.events[i]) + "'" + (shown(fast.events[i]) == shown(general.events[i]) ? " (bytes)" : "");
  if (fast.events.size() != general.events.size())
    return "fast " + std::to_string(fast.events.size()) + " events, general " + std::to_string(general.events.size());
  return "";
}

}  // namespace oggpaths
