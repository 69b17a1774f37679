// Seek targets and the counted cost of one seek with the frame after it.
#include "mediahost/seek_cost.h"

#include <ctime>

#include "mediahost/host.h"

namespace mediahost {

// Returns count offsets, each in [0, durationMs - kSeekTargetEndMarginMs); the list is empty when
// the duration does not exceed that margin.
std::vector<long long> seekTargets(long long durationMs, int count) {
  std::vector<long long> targets;
  const long long span = durationMs - kSeekTargetEndMarginMs;
  if (span <= 0) return targets;
  // A fixed seed gives the same targets on every run, so costs can be compared across runs.
  uint64_t state = 64;
  for (int i = 0; i < count; ++i) {
    // splitmix64: well spread, and the same sequence everywhere.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    targets.push_back(static_cast<long long>(z % static_cast<uint64_t>(span)));
  }
  return targets;
}

namespace {

double threadSeconds() {
  struct timespec t;
  // Counts CPU time used by this thread only, so time spent waiting on I/O is left out.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

SeekCost measureSeek(DemuxSession& session, long long targetMs, int flags, const std::string& kind) {
  Host& host = Host::get();
  SeekCost cost;
  // Reset first so the counters cover just this seek and the one frame after it.
  host.resetIoStats();
  const double start = threadSeconds();
  Frame frame;
  // If the seek fails, next is never called.
  cost.ok = session.seek(targetMs, flags, &cost.landedMs) == kOk && session.next(kind, &frame) == kOk;
  cost.seconds = threadSeconds() - start;
  const IoStats io = host.ioStats();
  cost.bytes = io.bytesRead;
  cost.reads = io.reads;
  cost.systemBytes = io.systemBytes;
  cost.systemReads = io.systemReads;
  // On failure the frame fields keep SeekCost's defaults.
  if (cost.ok) {
    cost.frameMs = frame.timeMs;
    cost.frameKey = frame.keyFlag();
  }
  return cost;
}

}  // namespace mediahost
