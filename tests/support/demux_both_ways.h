#pragma once
// An input read through the media host's adapter with a library's fast
// paths on and again with them off (HOLVIK_GENERAL_PATHS, asked at open):
// every frame (stream, time, key flag, size, bytes), the end code, and the
// seeks asked for, each with where it landed and the frames read after it.
// The ctest comparisons and the fuzz targets of the Matroska, MP4, FLV and
// TS libraries read their inputs both ways through it.
//
// The frames are compared in the order they came, across the streams: a
// read of any kind takes the earliest frame the library holds, and a fast
// path that repeats what its general path does, only quicker, holds the
// same frames when it is asked, so it hands them out in the same order. No
// difference is allowed: neither in how the streams interleave, nor in
// where a read that stops at the plan's limit cuts them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mediahost/adapter.h"
#include "mediahost/host.h"

namespace demuxboth {

struct Frame {
  std::string kind;
  long long track = 0, timeMs = 0;
  int key = -1;
  std::vector<uint8_t> bytes;
  bool operator==(const Frame& o) const {
    return kind == o.kind && track == o.track && timeMs == o.timeMs && key == o.key && bytes == o.bytes;
  }
};

// What one seek answered, and the frames read after it.
struct Landing {
  int code = 0;
  long long landedMs = 0;
  std::vector<Frame> frames;
  int endCode = 0;
};

struct Reading {
  int openCode = 0;  // kOk or the open's refusal
  int endCode = 0;   // what the read after the last frame answered
  std::vector<Frame> frames;
  std::vector<Landing> seeks;
};

// A seek: its target and the library's flags for it.
struct Seek {
  long long targetMs;
  int flags;
};

struct Plan {
  int maxFrames = 400;        // of the read from the open
  std::vector<Seek> seeks;    // after that read, in order
  int framesAfterSeek = 8;
};

inline int readFrames(mediahost::DemuxSession& s, int limit, std::vector<Frame>* out) {
  int code = mediahost::kOk;
  for (int n = 0; n < limit; ++n) {
    mediahost::Frame f;
    code = s.next("", &f);
    if (code != mediahost::kOk) break;
    out->push_back({f.kind, f.track, f.timeMs, f.keyFlag(), std::vector<uint8_t>(f.data, f.data + f.size)});
  }
  return code;
}

// Reads `name` (a file the host's fopen finds) from its open, with the fast
// paths that `general` names off ("" none, "all" every one), by `plan`.
inline Reading read(const mediahost::DemuxAdapter& adapter, KvrEntryFn entry, const std::string& name,
                    const char* general, const Plan& plan) {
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
  r.endCode = readFrames(*s, plan.maxFrames, &r.frames);
  for (const Seek& k : plan.seeks) {
    Landing l;
    l.code = s->seek(k.targetMs, k.flags, &l.landedMs);
    if (l.code == mediahost::kOk) l.endCode = readFrames(*s, plan.framesAfterSeek, &l.frames);
    else l.landedMs = 0;
    r.seeks.push_back(std::move(l));
  }
  s->close();
  return r;
}

inline std::string describe(const Frame& x) {
  return x.kind + " " + std::to_string(x.track) + " at " + std::to_string(x.timeMs) + " ms, " +
         std::to_string(x.bytes.size()) + " bytes, key " + std::to_string(x.key);
}

inline std::string frameDifference(const std::vector<Frame>& a, int endA, const std::vector<Frame>& b, int endB) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
    if (!(a[i] == b[i]))
      return "frame " + std::to_string(i) + ": " + describe(a[i]) + (a[i].bytes != b[i].bytes ? " (other bytes)" : "") +
             " against " + describe(b[i]);
  if (a.size() != b.size()) return std::to_string(a.size()) + " frames against " + std::to_string(b.size());
  if (endA != endB) return "end " + std::to_string(endA) + " against " + std::to_string(endB);
  return "";
}

// Each stream's frames of `a` and `b` alone, in their order. Where both
// readings were cut at a limit (`cut`), as far as both read each stream.
inline std::string streamsDifference(const std::vector<Frame>& a, int endA, const std::vector<Frame>& b, int endB,
                                     bool cut) {
  for (const std::vector<Frame>* side : {&a, &b})
    for (const Frame& s : *side) {
      std::vector<Frame> x, y;
      for (const Frame& f : a)
        if (f.kind == s.kind && f.track == s.track) x.push_back(f);
      for (const Frame& f : b)
        if (f.kind == s.kind && f.track == s.track) y.push_back(f);
      if (cut) {
        const size_t n = std::min(x.size(), y.size());
        x.resize(n);
        y.resize(n);
      }
      const std::string d = frameDifference(x, 0, y, 0);
      if (!d.empty()) return s.kind + " " + std::to_string(s.track) + ": " + d;
    }
  if (!cut && endA != endB) return "end " + std::to_string(endA) + " against " + std::to_string(endB);
  return "";
}

inline std::string readingDifference(const Reading& a, const Reading& b, bool byStream) {
  if (a.openCode != b.openCode)
    return "open " + std::to_string(a.openCode) + " against " + std::to_string(b.openCode);
  const bool cut = a.endCode == mediahost::kOk && b.endCode == mediahost::kOk;
  std::string d = byStream ? streamsDifference(a.frames, a.endCode, b.frames, b.endCode, cut)
                           : frameDifference(a.frames, a.endCode, b.frames, b.endCode);
  if (!d.empty()) return d;
  for (size_t i = 0; i < a.seeks.size() && i < b.seeks.size(); ++i) {
    const Landing& x = a.seeks[i];
    const Landing& y = b.seeks[i];
    if (x.code != y.code || x.landedMs != y.landedMs)
      return "seek " + std::to_string(i) + ": " + std::to_string(x.code) + " at " + std::to_string(x.landedMs) +
             " ms against " + std::to_string(y.code) + " at " + std::to_string(y.landedMs) + " ms";
    d = byStream ? streamsDifference(x.frames, x.endCode, y.frames, y.endCode, true)
                 : frameDifference(x.frames, x.endCode, y.frames, y.endCode);
    if (!d.empty()) return "after seek " + std::to_string(i) + ", " + d;
  }
  return "";
}

// The first difference between a reading with the fast paths on and one
// with them off, or "" where they agree: frame by frame across the
// streams, every end and every landing.
inline std::string difference(const Reading& a, const Reading& b) { return readingDifference(a, b, false); }

// The first difference between two readings of one input through frame
// readers of different cache sizes, or "" where they agree. A parse step
// reaches as far as the reader it starts from holds, by its cache's size:
// so through other caches the streams interleave otherwise (a read of any
// kind takes the earliest frame parsed so far), and readings cut at a limit
// hold other stretches of each stream. Each stream's frames are compared
// alone, as far as both read it where both were cut. Only for readings
// whose caches differ: the same caches read both ways interleave alike.
inline std::string differenceByStream(const Reading& a, const Reading& b) { return readingDifference(a, b, true); }

// Deterministic mutants of `seed` for a bounded comparison round: the
// `index`-th of a seeded sequence, a few bytes overwritten, a stretch
// repeated or cut, or the input truncated.
inline std::vector<uint8_t> mutant(const std::vector<uint8_t>& seed, uint32_t index) {
  std::vector<uint8_t> m = seed;
  if (m.empty()) return m;
  uint64_t x = 0x9E3779B97F4A7C15ull * (index + 1);
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  switch (next() % 4) {
    case 0:
    case 1:
      for (int n = 1 + int(next() % 8); n > 0; --n) m[next() % m.size()] = uint8_t(next());
      break;
    case 2: {
      const size_t at = next() % m.size(), len = 1 + next() % 64;
      if (next() % 2) m.erase(m.begin() + long(at), m.begin() + long(std::min(m.size(), at + len)));
      else m.insert(m.begin() + long(at), m.begin() + long(at), m.begin() + long(std::min(m.size(), at + len)));
      break;
    }
    default:
      m.resize(1 + next() % m.size());
      break;
  }
  return m;
}

// A fuzz target's check: `data` read both ways from memory, without
// injected faults; a difference, or memory left behind, aborts.
inline void abortOnDifference(const mediahost::DemuxAdapter& adapter, KvrEntryFn entry, const uint8_t* data,
                              size_t size, const Plan& plan) {
  mediahost::Host& host = mediahost::Host::get();
  const char kName[] = "mem:both-ways";
  host.addMemoryFile(kName, data, size);
  const Reading fast = read(adapter, entry, kName, "", plan);
  const Reading general = read(adapter, entry, kName, "all", plan);
  host.removeMemoryFile(kName);
  const std::string diff = difference(fast, general);
  if (!diff.empty()) {
    fprintf(stderr, "the fast paths read otherwise than the general ones: %s\n", diff.c_str());
    abort();
  }
  if (!host.leakReport().empty()) {
    fputs(host.leakReport().c_str(), stderr);
    abort();
  }
}

}  // namespace demuxboth
