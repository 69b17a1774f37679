#pragma once
// An input read through the media host's adapter with the library's fast
// paths on and again with them off (HOLVIK_GENERAL_PATHS, asked at open):
// every frame (stream, time, key flag, size, bytes) and the end code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mediahost/adapter.h"
#include "mediahost/host.h"

namespace tsboth {

struct Frame {
  std::string kind;
  long long track = 0, timeMs = 0;
  int key = -1;
  std::vector<uint8_t> bytes;
  bool operator==(const Frame& o) const {
    return kind == o.kind && track == o.track && timeMs == o.timeMs && key == o.key && bytes == o.bytes;
  }
};

struct Reading {
  int openCode = 0;  // kOk or the open's refusal
  int endCode = 0;   // what the read after the last frame answered
  std::vector<Frame> frames;
};

// Reads `name` (a file the host's fopen finds) from its open, with the fast
// paths that `general` names off ("" none, "all" every one), up to
// `maxFrames` frames.
inline Reading read(const mediahost::DemuxAdapter& adapter, KvrEntryFn entry, const std::string& name,
                    const char* general, int maxFrames) {
  const char* kEnv = "HOLVIK_GENERAL_PATHS";
  const char* before = std::getenv(kEnv);
  const std::string saved = before ? before : "";
  setenv(kEnv, general, 1);
  Reading r;
  std::unique_ptr<mediahost::DemuxSession> s = adapter.open(entry, name, &r.openCode);
  if (before) setenv(kEnv, saved.c_str(), 1);
  else unsetenv(kEnv);
  if (!s) return r;
  r.openCode = mediahost::kOk;
  for (int n = 0; n < maxFrames; ++n) {
    mediahost::Frame f;
    r.endCode = s->next("", &f);
    if (r.endCode != mediahost::kOk) break;
    r.frames.push_back({f.kind, f.track, f.timeMs, f.keyFlag(), std::vector<uint8_t>(f.data, f.data + f.size)});
  }
  s->close();
  return r;
}

// The first difference between two readings, or "" where they agree.
inline std::string difference(const Reading& a, const Reading& b) {
  if (a.openCode != b.openCode)
    return "open " + std::to_string(a.openCode) + " against " + std::to_string(b.openCode);
  const size_t n = a.frames.size() < b.frames.size() ? a.frames.size() : b.frames.size();
  for (size_t i = 0; i < n; ++i) {
    const Frame& x = a.frames[i];
    const Frame& y = b.frames[i];
    if (x == y) continue;
    return "frame " + std::to_string(i) + ": " + x.kind + " " + std::to_string(x.track) + " at " +
           std::to_string(x.timeMs) + " ms, " + std::to_string(x.bytes.size()) + " bytes, key " +
           std::to_string(x.key) + " against " + y.kind + " " + std::to_string(y.track) + " at " +
           std::to_string(y.timeMs) + " ms, " + std::to_string(y.bytes.size()) + " bytes, key " +
           std::to_string(y.key);
  }
  if (a.frames.size() != b.frames.size())
    return std::to_string(a.frames.size()) + " frames against " + std::to_string(b.frames.size());
  if (a.endCode != b.endCode)
    return "end " + std::to_string(a.endCode) + " against " + std::to_string(b.endCode);
  return "";
}

}  // namespace tsboth
