/*
 * Runs one fuzz input through a demuxer or decoder adapter and stops the process if the library
 * leaks, leaves a file open or breaks the result convention. The input's FNV-1a hash chooses at
 * most one fault to inject and the seek targets or decode chunk size, so the same input always
 * takes the same path. exerciseDemux serves the input as an in-memory file under a fixed name;
 * exerciseDecoder parses it as a WAV and feeds the data bytes directly. Both reset the host first
 * and close the session before verdict reads the leak report.
 */
#include "mediahost/exercise.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mediahost/host.h"
#include "mediahost/wav.h"

namespace mediahost {
namespace {

// The name under which the input is registered and then opened by the adapter.
const char kInputName[] = "mem:exercise-input";

// A fuzz build traces every comparison for the fuzzer's coverage; in the
// loops below over each byte of an input or a frame that tracing took half
// of a container target's time and tells the fuzzer nothing about the
// library. The address sanitizer still checks every byte they read. Kept
// out of line: inlined, they would take their caller's tracing.
#if defined(__clang__)
#define HOLVIK_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))
#else
#define HOLVIK_NO_COVERAGE
#endif

HOLVIK_NO_COVERAGE uint64_t fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Low three bits pick the case: 0, 1 and 2 inject one fault each, the other five run without.
// Higher bits give its value, so hash%8 == 0 with (hash>>8)%12 == 4 fails the fifth allocation;
// ranges are 1..12 allocations, 1..512 bytes, 1..6 seeks.
Faults faultsFor(uint64_t hash) {
  Faults f;
  switch (hash % 8) {
    case 0: f.failAllocAt = 1 + (hash >> 8) % 12; break;
    case 1: f.shortReadMax = 1 + (hash >> 16) % 512; break;
    case 2: f.failSeekAt = 1 + (hash >> 24) % 6; break;
    default: break;
  }
  return f;
}

// Reads every byte of a delivered payload so that a frame pointing past its
// buffer shows up under the address sanitizer.
volatile uint8_t g_sink;
// Storing the folded value in a volatile keeps the loop from being removed as dead.
HOLVIK_NO_COVERAGE void touch(const uint8_t* data, size_t size) {
  uint8_t x = 0;
  for (size_t i = 0; i < size; ++i) x ^= data[i];
  g_sink = x;
}

// Negative codes pass as errors; any non-negative code other than kOk, kEnd or kUnsupported is
// recorded.
void checkResult(int r, const char* op) {
  if (r != kOk && r != kEnd && r != kUnsupported && r >= 0)
    Host::get().violation(std::string(op) + " returned the non-negative code " + std::to_string(r));
}

void verdict() {
  Host& h = Host::get();
  std::string leaks = h.leakReport();
  if (leaks.empty() && h.violations().empty()) return;
  fputs(leaks.c_str(), stderr);
  for (const std::string& v : h.violations()) fprintf(stderr, "violation: %s\n", v.c_str());
  // Aborting makes the fuzzer keep this input as a crash instead of moving on.
  abort();
}

void readFrames(DemuxSession& s, int limit) {
  for (int n = 0; n < limit; ++n) {
    Frame f;
    int r = s.next("", &f);
    checkResult(r, "next");
    if (r != kOk) return;
    // Checked before touch, which would otherwise read through a null pointer.
    if (f.size && !f.data) {
      Host::get().violation("a frame with bytes but no data pointer");
      return;
    }
    touch(f.data, f.size);
  }
}

}  // namespace

int exerciseDemux(const DemuxAdapter& adapter, KvrEntryFn entry, const uint8_t* data,
                  size_t size, const ExerciseLimits& limits) {
  Host& h = Host::get();
  h.reset();
  h.addMemoryFile(kInputName, data, size);
  uint64_t hash = fnv1a(data, size);
  // Faults are set after the file is added, so the copy is not subject to them.
  h.setFaults(limits.injectFaults ? faultsFor(hash) : Faults());
  int code = 0;
  {
    std::unique_ptr<DemuxSession> s = adapter.open(entry, kInputName, &code);
    if (!s) {
      if (code >= 0) h.violation("open refused with the non-negative code " + std::to_string(code));
    } else {
      // A successful open is reported as kOk whatever the later calls return.
      code = kOk;
      std::vector<StreamDesc> streams;
      checkResult(s->streams(&streams), "streams");
      if (!limits.openOnly) {
        readFrames(*s, limits.maxFrames);
        // Seeks to the start, to a hash-chosen time under 600000 ms, then back near the start; bit
        // 40 of the hash chooses flags 0 or 1.
        const long long targets[] = {0, static_cast<long long>((hash >> 32) % 600000), 1};
        for (long long t : targets) {
          long long landed = 0;
          int r = s->seek(t, static_cast<int>((hash >> 40) & 1), &landed);
          checkResult(r, "seek");
          if (r == kOk) readFrames(*s, 50);
        }
      }
      checkResult(s->close(), "close");
    }
  }
  // The session is already destroyed here, so the file is removed only once nothing can read it.
  h.removeMemoryFile(kInputName);
  h.setFaults(Faults());
  verdict();
  return code;
}

int exerciseDecoder(const DecoderAdapter& adapter, KvrEntryFn entry, const uint8_t* data,
                    size_t size, const ExerciseLimits& limits) {
  WavFormat format;
  size_t offset = 0, length = 0;
  // Returns -1 before touching the host: an input that is not a WAV exercises nothing.
  if (!parseWav(data, size, &format, &offset, &length, nullptr)) return -1;
  Host& h = Host::get();
  h.reset();
  uint64_t hash = fnv1a(data, size);
  Faults faults = limits.injectFaults ? faultsFor(hash) : Faults();
  // Only the allocation fault survives, so inputs whose hash picks a short read or a failed seek
  // run without faults.
  faults.shortReadMax = 0;
  faults.failSeekAt = 0;
  h.setFaults(faults);
  int code = 0;
  {
    std::unique_ptr<DecodeSession> s = adapter.open(entry, format, &code);
    if (!s) {
      if (code >= 0) h.violation("decoder open refused with the non-negative code " + std::to_string(code));
    } else {
      code = kOk;
      // A chunk of 1 to 8192 bytes from the hash; unlike the command line it stays doubled after a
      // kNeedMore.
      size_t chunk = 1 + (hash >> 16) % 8192;
      size_t pos = 0;
      std::vector<uint8_t> pcm;
      for (int calls = 0; pos < length && calls < limits.maxFrames; ++calls) {
        size_t avail = length - pos < chunk ? length - pos : chunk;
        size_t used = 0;
        pcm.clear();
        int r = s->decode(data + offset + pos, avail, &used, &pcm);
        // kNeedMore is left out of the check, which admits only kOk, kEnd, kUnsupported and
        // negative codes.
        if (r != kNeedMore) checkResult(r, "decode");
        touch(pcm.data(), pcm.size());
        if (r == kNeedMore) {
          if (avail == length - pos) break;
          chunk *= 2;
          continue;
        }
        if (r != kOk) break;
        if (used > avail) {
          h.violation("decoder consumed more input than it was given");
          break;
        }
        // A call that neither consumes nor produces ends the loop quietly; the loop count also
        // bounds it by maxFrames.
        if (used == 0 && pcm.empty()) break;
        pos += used;
      }
      checkResult(s->close(), "close");
    }
  }
  h.setFaults(Faults());
  verdict();
  return code;
}

}  // namespace mediahost
