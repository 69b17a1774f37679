#ifndef MEDIAHOST_SEEK_COST_H
#define MEDIAHOST_SEEK_COST_H
// What a seek costs a library: the seek and the first frame after it,
// counted by the host's file counters and timed. The benchmarks and the
// seek-cost test measure the same seeks, so both take their targets here.

#include <cstdint>
#include <string>
#include <vector>

#include "mediahost/adapter.h"

namespace mediahost {

// `count` seek targets in a file of `durationMs`, spread by a fixed seed: the
// same list on every machine and for every caller (not std::random, whose
// distributions differ between standard libraries). The last ten seconds
// are left out: past the last key frame a library may refuse a seek by its
// end-of-file rule, which is not the cost being measured.
constexpr long long kSeekTargetEndMarginMs = 10000;
std::vector<long long> seekTargets(long long durationMs, int count = 20);

struct SeekCost {
  bool ok = false;         // the seek and the frame both succeeded
  long long landedMs = 0;  // the time the library reports for its landing
  long long frameMs = 0;   // the frame's time
  int frameKey = -1;       // the frame's key flag (Frame::keyFlag)
  uint64_t bytes = 0;      // what the library's reads returned
  unsigned long reads = 0; // the library's read calls
  // What those reads cost at the system call (IoStats::systemBytes).
  uint64_t systemBytes = 0;
  unsigned long systemReads = 0;
  double seconds = 0;       // the calling thread's CPU time (user and system)
};

// Seeks `session` to `targetMs` with the library's `flags`, then reads the
// next frame of `kind` ("" for any kind).
SeekCost measureSeek(DemuxSession& session, long long targetMs, int flags, const std::string& kind);

}  // namespace mediahost

#endif
