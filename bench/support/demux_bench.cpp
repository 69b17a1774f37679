// The demux benchmarks' common run: files, the measurements of both sides
// and the table.
#include "demux_bench.h"

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <limits>
#include <memory>
#include <type_traits>

#include "demux_peer.h"
#include "mediahost/adapter.h"
#include "mediahost/host.h"
#include "mediahost/plugin.h"
#include "mediahost/seek_cost.h"

namespace demux_bench {
namespace {

// The time of both sides is the CPU time of this thread (user and system):
// everything is read from the page cache, so that is all the work there is,
// and unlike the wall clock it holds on a machine that runs other jobs.
double cpuSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double secondsSince(double start) { return cpuSeconds() - start; }

// The minor page faults of this thread so far. A page that the process
// touches for the first time since it was mapped (a new heap block's, or a
// freed one's after the heap was handed back to the system) costs one: the
// cost an open meets in a fresh process and a warm heap hides.
long minorFaults() {
  struct rusage u;
  return getrusage(RUSAGE_THREAD, &u) == 0 ? u.ru_minflt : 0;
}

// What a page fault costs on this machine as the rounds run: the CPU time of
// touching 4 MiB of fresh anonymous pages, one fault each, over their count
// (in microseconds). Every figure with faults in it moves with this: on a
// virtual machine under load it is tens of microseconds, not one.
double faultMicroseconds() {
  const size_t bytes = 4 << 20, page = size_t(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return 0;
  volatile char* p = static_cast<volatile char*>(map);
  const long faults = minorFaults();
  const double start = cpuSeconds();
  for (size_t i = 0; i < bytes; i += page) p[i] = 1;
  const double seconds = secondsSince(start);
  const long n = minorFaults() - faults;
  munmap(map, bytes);
  return n > 0 ? seconds / double(n) * 1e6 : 0;
}

// The state of the heap that a full read starts in. Warm: as the same
// side's own work in its own process left it (a full read of the file
// first, then its opens and seeks: its free blocks and pages are there to
// take again). Handed back: malloc_trim(0) just before, which returns every
// free page of the heap to the system, as a player that trims after closing
// a file meets it: each page a side takes costs a fault again. Both sides
// are measured in each state. Fresh: a process of its own that has done
// nothing but load the side's library, as a player meets the first file it
// plays: every page the read takes is a new one.
enum Heap { kWarm, kHandedBack, kFreshHeap, kHeapStates };

// Where an open is measured: in a fresh process, one open per process (the
// headline: what a player meets at its first file), and in a side's process
// warmed by its own full read.
enum OpenState { kFresh, kOwnWarm, kOpenStates };


void prepareHeap(Heap heap) {
  if (heap == kHandedBack) malloc_trim(0);
}

struct FileSpec {
  const char* key;
  const char* label;
  int minutes;
  const char* rate;  // make_looped_media.py's --rate
};

const FileSpec kFiles[] = {
    {"1m", "1 min, 1 Mb/s", 1, "1M"},
    {"10m", "10 min, 1 Mb/s", 10, "1M"},
    {"60m", "60 min, 1 Mb/s", 60, "1M"},
    {"20M", "10 min, 20 Mb/s", 10, "20M"},
    {"test", "10 min, 0.27 Mb/s, test", 10, "low"},
};

constexpr int kSeeks = 20;
// Opens per side and round: each a process of its own (fresh), and as many
// in a side's warm process.
constexpr int kOpens = 5;

// The smallest of the times added.
struct Best {
  double seconds = std::numeric_limits<double>::infinity();
  void add(double s) { seconds = std::min(seconds, s); }
  bool measured() const { return seconds != std::numeric_limits<double>::infinity(); }
  double ms() const { return seconds * 1e3; }
};

// The fewest page faults among those added; -1 before the first.
struct Fewest {
  long faults = -1;
  void add(long f) { faults = faults < 0 ? f : std::min(faults, f); }
};

// The best time of something measured several times, and its fewest faults.
struct Cost {
  Best time;
  Fewest faults;
  void add(double s, long f) {
    time.add(s);
    faults.add(f);
  }
  void add(const Cost& other) {
    if (other.time.measured()) time.add(other.time.seconds);
    if (other.faults.faults >= 0) faults.add(other.faults.faults);
  }
};

// Starts a measurement in the given heap state: the heap prepared first,
// then the clock and the fault count taken.
struct Measure {
  double start;
  long faults;
  explicit Measure(Heap heap) {
    prepareHeap(heap);
    faults = minorFaults();
    start = cpuSeconds();
  }
  void into(Cost& cost) const {
    const double s = secondsSince(start);
    cost.add(s, minorFaults() - faults);
  }
};

// Bytes and read calls at the system call: ours below the media host's
// read-ahead (IoStats::systemBytes), libavformat's at its read(2) callback.
struct Io {
  uint64_t bytes = 0;
  unsigned long reads = 0;
  void add(uint64_t b, unsigned long r) {
    bytes += b;
    reads += r;
  }
};

// Where the seeks of one side landed: the frame each delivered, against its
// target (first round only).
struct Landings {
  int atOrBefore = 0;  // the frame's time is at or before the target
  int notKey = 0;      // the frame is flagged as no key frame (most of our adapters give no flag)
  void add(long long frameMs, long long targetMs, int key) {
    atOrBefore += frameMs <= targetMs ? 1 : 0;
    notKey += key == 0 ? 1 : 0;
  }
};

// A full read: its time, what it read of the file, and what it delivered
// (first round): the frames and their bytes.
struct FullRead {
  Cost cost;
  uint64_t readBytes = 0;
  uint64_t frames = 0;
  uint64_t frameBytes = 0;
  bool complete = true;  // libavformat's: false when a parser failed
};

// One side's figures on one file. A side's process hands them to the
// parent as they lie in memory (the same program on both ends).
struct Side {
  bool openFailed = false;
  Cost open[kOpenStates];  // the open with its first frame
  Cost openProbed;         // libavformat only: the same with avformat_find_stream_info (fresh process)
  Io openIo;
  Best firstSeeks;  // the first seek of a fresh open, one per target
  Io firstSeekIo;
  int firstSeeksFailed = 0;
  Best seeks;  // the seeks of one open after its first
  Io seekIo;
  int seeksFailed = 0;
  Landings landings;
  FullRead full[kHeapStates];
  // Ours, where the library reads each stream apart (Container::
  // readsStreamsApart): the warm full read with each stream read to its end
  // before the next, beside the side-by-side one of `full`.
  Cost fullOneAfterAnother;
};
static_assert(std::is_trivially_copyable<Side>::value, "a side's figures cross a pipe as bytes");

// Takes a later round's figures of a side into the best so far: the times
// and faults at their best; what is counted once (bytes, landings, frames)
// from the first round.
void merge(Side& into, const Side& from, bool first) {
  into.openFailed = into.openFailed || from.openFailed;
  for (int s = 0; s < kOpenStates; ++s) into.open[s].add(from.open[s]);
  into.openProbed.add(from.openProbed);
  if (from.firstSeeks.measured()) into.firstSeeks.add(from.firstSeeks.seconds);
  if (from.seeks.measured()) into.seeks.add(from.seeks.seconds);
  for (int h = 0; h < kHeapStates; ++h) {
    into.full[h].cost.add(from.full[h].cost);
    if (from.full[h].cost.time.measured()) into.full[h].readBytes = from.full[h].readBytes;
  }
  into.fullOneAfterAnother.add(from.fullOneAfterAnother);
  if (!first) return;
  into.openIo = from.openIo;
  into.firstSeekIo = from.firstSeekIo;
  into.firstSeeksFailed = from.firstSeeksFailed;
  into.seekIo = from.seekIo;
  into.seeksFailed = from.seeksFailed;
  into.landings = from.landings;
  for (int h = 0; h < kHeapStates; ++h) {
    into.full[h].frames = from.full[h].frames;
    into.full[h].frameBytes = from.full[h].frameBytes;
    into.full[h].complete = from.full[h].complete;
  }
}

void setEnv(const Env& env) {
  for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
}

size_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

// Where each frame's last byte goes, so that no read can be left out.
volatile uint8_t g_sink;

// Reads the file once so that both sides find it in the page cache.
void warm(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buffer(1 << 20);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

// The floor of a full read: the same warm file read with read(2) in 64 KiB
// blocks into one buffer, nothing done with its bytes. No reader of the file
// can do less; a full read's time over this says what its own work costs.
// The buffer starts on a page, so that the system's copy writes each byte at
// its offset within a page of the file: where the destination lies a little
// ahead of the source within a page, that copy runs at up to half speed on
// some processors (here a buffer 16 bytes into a page doubled the floor),
// and where the heap puts a buffer differs from one process to the next.
constexpr size_t kFloorBlock = 64 * 1024;

double floorRead(const std::string& path) {
  const double start = cpuSeconds();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::numeric_limits<double>::infinity();
  static uint8_t* const block = static_cast<uint8_t*>(aligned_alloc(4096, kFloorBlock));
  ssize_t n;
  while ((n = read(fd, block, kFloorBlock)) > 0) g_sink = block[size_t(n) - 1];
  close(fd);
  return secondsSince(start);
}

// Our library on one file through the media host.
struct Ours {
  mediahost::Plugin* plugin = nullptr;
  const mediahost::DemuxAdapter* adapter = nullptr;

  std::unique_ptr<mediahost::DemuxSession> open(const std::string& path) const {
    int code = 0;
    return adapter->open(plugin->entry(), path, &code);
  }
};

// The seek before the timed ones on an open: to the middle of the file,
// which is none of the targets.
long long warmUpTarget(long long durationMs) { return durationMs / 2; }

// The seeks of one file: the first of an open (one fresh open per target)
// and the seeks after it on one open.
struct Seeks {
  std::vector<long long> targets;
  long long warmUpMs = 0;
};

// How our full read takes the streams: in the order the adapter hands out
// frames of any kind (the file's order where one reader reads them all), or
// side by side, the stream whose last frame is the earliest next, as a
// player reads a library that reads each stream apart.
enum Order { kAnyOrder, kSideBySide };

// Our full read: the open and every frame.
void measureOurFullRead(const Ours& ours, const Mode& mode, const std::string& path, Heap heap, bool first,
                        FullRead& full, Order order = kAnyOrder) {
  mediahost::Host& host = mediahost::Host::get();
  host.resetIoStats();
  const Measure m(heap);
  auto session = ours.open(path);
  if (!session) return;
  mediahost::Frame f;
  uint64_t frames = 0, bytes = 0;
  auto take = [&](const mediahost::Frame& f) {
    if (!mode.countsAsFrame || mode.countsAsFrame(f.kind, f.data, f.size)) ++frames;
    bytes += f.size;
    if (f.size) g_sink = f.data[f.size - 1];
  };
  if (order == kSideBySide) {
    // A player's loop names the kinds it reads once, not at every frame.
    static const std::string kinds[2] = {"video", "audio"};
    bool ended[2] = {false, false};
    long long last[2] = {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::min()};
    while (!ended[0] || !ended[1]) {
      const int k = ended[0] ? 1 : ended[1] ? 0 : last[0] <= last[1] ? 0 : 1;
      if (session->next(kinds[k], &f) != mediahost::kOk) {
        ended[k] = true;
        continue;
      }
      last[k] = f.timeMs;
      take(f);
    }
  } else {
    const std::string any;
    while (session->next(any, &f) == mediahost::kOk) take(f);
  }
  session->close();
  session.reset();
  m.into(full.cost);
  full.readBytes = host.ioStats().systemBytes;
  if (first) {
    full.frames = frames;
    full.frameBytes = bytes;
  }
}

// Our seeks: the first of a fresh open for each target, then all on one
// open after a seek to the middle of the file.
void measureOurSeeks(const Ours& ours, const Container& c, const std::string& path, const Seeks& seeks, bool first,
                     Side& side) {
  const std::string kind = c.video ? "video" : "";
  double round = 0;
  for (long long t : seeks.targets) {
    auto session = ours.open(path);
    if (!session) return;
    mediahost::SeekCost cost = mediahost::measureSeek(*session, t, c.seekFlags, kind);
    round += cost.seconds;
    if (first) {
      side.firstSeekIo.add(cost.systemBytes, cost.systemReads);
      side.firstSeeksFailed += cost.ok ? 0 : 1;
    }
    session->close();
  }
  side.firstSeeks.add(round);

  auto session = ours.open(path);
  if (!session) return;
  mediahost::measureSeek(*session, seeks.warmUpMs, c.seekFlags, kind);
  round = 0;
  for (long long t : seeks.targets) {
    mediahost::SeekCost cost = mediahost::measureSeek(*session, t, c.seekFlags, kind);
    round += cost.seconds;
    if (first) {
      side.seekIo.add(cost.systemBytes, cost.systemReads);
      side.seeksFailed += cost.ok ? 0 : 1;
      if (cost.ok) side.landings.add(cost.frameMs, t, cost.frameKey);
    }
  }
  side.seeks.add(round);
  session->close();
}

void measureOurs(const Ours& ours, const Container& c, const Mode& mode, const std::string& path, const Seeks& seeks,
                 bool first, int opens, Side& side) {
  mediahost::Host& host = mediahost::Host::get();
  const std::string kind = c.video ? "video" : "";
  for (int i = 0; i < opens; ++i) {
    host.resetIoStats();
    const Measure m(kWarm);
    auto session = ours.open(path);
    mediahost::Frame f;
    bool ok = session && session->next(kind, &f) == mediahost::kOk;
    m.into(side.open[kOwnWarm]);
    if (!ok) {
      side.openFailed = true;
      return;
    }
    if (first && i == 0) side.openIo.add(host.ioStats().systemBytes, host.ioStats().systemReads);
    session->close();
  }

  if (!seeks.targets.empty()) measureOurSeeks(ours, c, path, seeks, first, side);

  const Order order = c.readsStreamsApart ? kSideBySide : kAnyOrder;
  for (Heap heap : {kWarm, kHandedBack}) measureOurFullRead(ours, mode, path, heap, first, side.full[heap], order);
  if (c.readsStreamsApart) {
    FullRead apart;
    measureOurFullRead(ours, mode, path, kWarm, false, apart, kAnyOrder);
    side.fullOneAfterAnother = apart.cost;
  }
}

// libavformat's seek as ours is asked for it: avformat_seek_file with the
// target as its latest time, then packets up to the first video key packet,
// where a decoder can start as it can at our landing (a seek that stops at
// the first video packet after the target hands the decoder a picture that
// needs ones it never read).
bool peerSeek(demux_peer::LavfReader& peer, const Container& c, int64_t startUs, long long targetMs) {
  return peer.seek(startUs + targetMs * 1000, true) && peer.readFrame(c.video, true);
}

// libavformat's full read: the open without probing and every packet, with
// the video cut into pictures by libavcodec's parser when `cutVideo`.
void measurePeerFullRead(const Container& c, const std::string& path, bool cutVideo, Heap heap, bool first,
                         FullRead& full) {
  const Measure m(heap);
  demux_peer::LavfReader peer(path);
  if (!peer.open(false)) return;
  demux_peer::Delivered d = peer.readAll(cutVideo, c.peerSplitsLongFrames);
  full.readBytes = peer.count().bytes;
  peer.close();
  m.into(full.cost);
  if (first) {
    full.frames = d.frames;
    full.frameBytes = d.bytes;
    full.complete = d.complete;
  }
}

// libavformat's seeks, as measureOurSeeks takes ours.
void measurePeerSeeks(const Container& c, const std::string& path, int64_t startUs, const Seeks& seeks, bool first,
                      Side& side) {
  double round = 0;
  for (long long t : seeks.targets) {
    demux_peer::LavfReader peer(path);
    if (!peer.open(false, c.peerSeeksParse) || !peer.readToFirstStream()) return;
    peer.count() = demux_peer::IoCount();
    const double start = cpuSeconds();
    bool ok = peerSeek(peer, c, startUs, t);
    round += secondsSince(start);
    if (first) {
      side.firstSeekIo.add(peer.count().bytes, peer.count().reads);
      side.firstSeeksFailed += ok ? 0 : 1;
    }
  }
  side.firstSeeks.add(round);

  {
    demux_peer::LavfReader peer(path);
    if (!peer.open(false, c.peerSeeksParse) || !peer.readToFirstStream()) return;
    peerSeek(peer, c, startUs, seeks.warmUpMs);
    round = 0;
    for (long long t : seeks.targets) {
      peer.count() = demux_peer::IoCount();
      const double start = cpuSeconds();
      bool ok = peerSeek(peer, c, startUs, t);
      round += secondsSince(start);
      if (first) {
        side.seekIo.add(peer.count().bytes, peer.count().reads);
        side.seeksFailed += ok ? 0 : 1;
        if (ok && peer.frameUs() != demux_peer::LavfReader::kNoTime)
          side.landings.add((peer.frameUs() - startUs) / 1000, t, peer.frameKey() ? 1 : 0);
      }
    }
    side.seeks.add(round);
  }
}

void measurePeer(const Container& c, const std::string& path, int64_t startUs, const Seeks& seeks, bool first,
                 int opens, Side& side) {
  for (int i = 0; i < opens; ++i) {
    bool ok;
    {
      const Measure m(kWarm);
      demux_peer::LavfReader peer(path);
      ok = peer.open(false) && peer.readFrame(c.video);
      m.into(side.open[kOwnWarm]);
      if (ok && first && i == 0) side.openIo.add(peer.count().bytes, peer.count().reads);
    }
    if (!ok) {
      side.openFailed = true;
      return;
    }
  }

  if (!seeks.targets.empty()) measurePeerSeeks(c, path, startUs, seeks, first, side);
  for (Heap heap : {kWarm, kHandedBack}) measurePeerFullRead(c, path, false, heap, first, side.full[heap]);
}

// ---- Each side in processes of its own ----
//
// The parent measures nothing but the floor: it starts this program again
// for each piece of one side's work (--child and the job's options below)
// and takes its figures from a pipe. A side's process never holds the other
// side's library state, heap or caches.

// One open with its first frame in a fresh process: CPU time and minor page
// faults of the whole process (getrusage) from just before the open.
struct FreshOpen {
  bool ok = false;
  double seconds = 0;
  long faults = 0;
};

double processCpuSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long processFaults() {
  struct rusage u;
  return getrusage(RUSAGE_SELF, &u) == 0 ? u.ru_minflt : 0;
}

// The sides a process measures: ours (in the mode --mode), libavformat,
// libavformat with its video cut into pictures (full reads only) and, for
// a fresh open, libavformat's open with probing.
const char* const kOurs = "ours";
const char* const kPeer = "peer";
const char* const kPeerCut = "peer-cut";
const char* const kPeerProbe = "peer-probe";

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// A side's process: `--child side` measures that side's warm opens, seeks
// and full reads after a full read of its own; `--child open` one open in
// this fresh process; `--child full` one full read in this fresh process. Its figures go to --result-fd; the exit status is 0
// when they were written.
int childMain(const Container& c, int argc, char** argv) {
  const std::string job = takeOption(argc, argv, "--child", "");
  const std::string who = takeOption(argc, argv, "--who", "");
  const size_t modeIndex = size_t(takeIntOption(argc, argv, "--mode", 0));
  const std::string path = takeOption(argc, argv, "--path", "");
  const long long durationMs = takeIntOption(argc, argv, "--minutes", 0) * 60000LL;
  const int64_t startUs = atoll(takeOption(argc, argv, "--start-us", "0").c_str());
  const bool first = takeIntOption(argc, argv, "--first", 0) != 0;
  const int opens = takeIntOption(argc, argv, "--opens", 1);
  const int seekCount = takeIntOption(argc, argv, "--seeks", kSeeks);
  const int fd = takeIntOption(argc, argv, "--result-fd", -1);
  if (fd < 0 || path.empty() || modeIndex >= c.modes.size()) return 2;
  const Mode& mode = c.modes[modeIndex];

  std::unique_ptr<mediahost::Plugin> plugin;
  Ours ours;
  if (who == kOurs) {
    std::string error;
    plugin = mediahost::Plugin::load(c.plugin, &error);
    if (!plugin || !(ours.adapter = mediahost::findDemuxAdapter(*plugin))) return 1;
    ours.plugin = plugin.get();
    mediahost::Host::get().setPlayerMemory(true);
    setEnv(mode.env);
  }
  bool written = false;
  if (job == "open") {
    FreshOpen r;
    const std::string kind = c.video ? "video" : "";
    if (who == kOurs) {
      const long faults = processFaults();
      const double start = processCpuSeconds();
      auto session = ours.open(path);
      mediahost::Frame f;
      r.ok = session && session->next(kind, &f) == mediahost::kOk;
      r.seconds = processCpuSeconds() - start;
      r.faults = processFaults() - faults;
      if (session) session->close();
    } else {
      demux_peer::LavfReader peer(path);
      const long faults = processFaults();
      const double start = processCpuSeconds();
      r.ok = peer.open(who == kPeerProbe) && peer.readFrame(c.video);
      r.seconds = processCpuSeconds() - start;
      r.faults = processFaults() - faults;
    }
    written = writeAll(fd, &r, sizeof r);
  } else if (job == "full") {
    FullRead full;
    if (who == kOurs)
      measureOurFullRead(ours, mode, path, kFreshHeap, first, full, c.readsStreamsApart ? kSideBySide : kAnyOrder);
    else if (who == kPeer || who == kPeerCut)
      measurePeerFullRead(c, path, who == kPeerCut, kFreshHeap, first, full);
    else
      return 2;
    written = full.cost.time.measured() && writeAll(fd, &full, sizeof full);
  } else if (job == "side") {
    Seeks seeks;
    if (seekCount > 0) seeks.targets = mediahost::seekTargets(durationMs, kSeeks);
    seeks.warmUpMs = warmUpTarget(durationMs);
    Side side;
    FullRead warmUp;  // the side's own full read, untimed, before anything is measured
    if (who == kOurs) {
      measureOurFullRead(ours, mode, path, kWarm, false, warmUp, c.readsStreamsApart ? kSideBySide : kAnyOrder);
      measureOurs(ours, c, mode, path, seeks, first, opens, side);
    } else if (who == kPeer) {
      measurePeerFullRead(c, path, false, kWarm, false, warmUp);
      measurePeer(c, path, startUs, seeks, first, opens, side);
    } else if (who == kPeerCut) {
      measurePeerFullRead(c, path, true, kWarm, false, warmUp);
      for (Heap heap : {kWarm, kHandedBack}) measurePeerFullRead(c, path, true, heap, first, side.full[heap]);
    } else {
      return 2;
    }
    written = writeAll(fd, &side, sizeof side);
  }
  (void)plugin.release();  // a library may still be called at exit; keep it loaded
  return written ? 0 : 1;
}

// Starts this program again for one job of a side (the options of
// childMain) and returns the bytes it handed back; false when it failed.
// Its standard output goes where the parent's goes while the table is
// written: nowhere (the libraries' diagnostics).
bool runChild(std::vector<std::string> args, std::string* result) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  args.insert(args.begin(), "bench-child");
  args.push_back("--result-fd");
  args.push_back(std::to_string(p[1]));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return false;
  }
  if (pid == 0) {
    fcntl(p[1], F_SETFD, 0);  // the one descriptor the child keeps
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(p[1]);
  result->clear();
  char buffer[4096];
  for (;;) {
    ssize_t n = read(p[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result->append(buffer, size_t(n));
  }
  close(p[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The options a side's process is started with for one file.
struct ChildFile {
  std::string path;
  int minutes = 0;
  int64_t startUs = 0;
};

std::vector<std::string> childArgs(const char* job, const char* who, size_t mode, const ChildFile& file) {
  return {"--child", job, "--who", who, "--mode", std::to_string(mode), "--path", file.path,
          "--minutes", std::to_string(file.minutes), "--start-us", std::to_string(file.startUs)};
}

// One side's warm work in a process of its own, merged into `into`; false
// when the process failed.
bool runSide(const char* who, size_t mode, const ChildFile& file, bool first, int opens, bool seeks, Side& into) {
  std::vector<std::string> args = childArgs("side", who, mode, file);
  args.insert(args.end(), {"--first", first ? "1" : "0", "--opens", std::to_string(opens), "--seeks", seeks ? "1" : "0"});
  std::string bytes;
  Side side;
  if (!runChild(args, &bytes) || bytes.size() != sizeof side) return false;
  memcpy(&side, bytes.data(), sizeof side);
  merge(into, side, first);
  return true;
}

// One full read in a fresh process, taken into `into` as merge() takes a
// round's; false when it failed.
bool runFreshFullRead(const char* who, size_t mode, const ChildFile& file, bool first, FullRead& into) {
  std::vector<std::string> args = childArgs("full", who, mode, file);
  args.insert(args.end(), {"--first", first ? "1" : "0"});
  std::string bytes;
  FullRead full;
  static_assert(std::is_trivially_copyable<FullRead>::value, "a full read's figures cross a pipe as bytes");
  if (!runChild(args, &bytes) || bytes.size() != sizeof full) return false;
  memcpy(&full, bytes.data(), sizeof full);
  into.cost.add(full.cost);
  into.readBytes = full.readBytes;
  if (first) {
    into.frames = full.frames;
    into.frameBytes = full.frameBytes;
    into.complete = full.complete;
  }
  return true;
}

// One open in a fresh process, added to `cost`; false when it failed.
bool runFreshOpen(const char* who, size_t mode, const ChildFile& file, Cost& cost) {
  std::string bytes;
  FreshOpen r;
  if (!runChild(childArgs("open", who, mode, file), &bytes) || bytes.size() != sizeof r) return false;
  memcpy(&r, bytes.data(), sizeof r);
  if (!r.ok) return false;
  cost.add(r.seconds, r.faults);
  return true;
}

std::string fmtMs(const Best& b) {
  if (!b.measured()) return "-";
  double ms = b.ms();
  char text[32];
  snprintf(text, sizeof text, ms < 1 ? "%.3f" : ms < 10 ? "%.2f" : ms < 100 ? "%.1f" : "%.0f", ms);
  return text;
}

std::string fmtPerSeekMs(const Best& b) {
  if (!b.measured()) return "-";
  Best one;
  one.add(b.seconds / kSeeks);
  return fmtMs(one);
}

std::string fmtKb(double bytes) {
  char text[32];
  snprintf(text, sizeof text, bytes < 10000 ? "%.1f" : "%.0f", bytes / 1e3);
  return text;
}

std::string fmtCount(double n) {
  char text[32];
  snprintf(text, sizeof text, n < 10 && n != double(long(n)) ? "%.1f" : "%.0f", n);
  return text;
}

std::string fmtRatio(const Best& peer, const Best& ours) {
  if (!peer.measured() || !ours.measured() || ours.seconds <= 0) return "-";
  char text[32];
  snprintf(text, sizeof text, "%.2f", peer.seconds / ours.seconds);
  return text;
}

std::string fmtFaults(const Fewest& f) { return f.faults < 0 ? "-" : std::to_string(f.faults); }

std::string centred(const std::string& text, size_t width) {
  size_t left = text.size() < width ? (width - text.size()) / 2 : 0;
  std::string s = std::string(left, ' ') + text;
  return s + std::string(s.size() < width ? width - s.size() : 0, ' ');
}

void printHeader(FILE* out, const Container& c, int rounds) {
  fprintf(out, "\n== %s ==\n", c.title.c_str());
  std::string caches = c.caches;
  const char* set = c.cacheVariable.empty() ? nullptr : getenv(c.cacheVariable.c_str());
  if (set && *set) caches = c.cacheVariable + "=" + set;
  const char* frame = c.video ? "video frame" : "frame";
  fprintf(out, "ours: %s, %s; the media host's files: read ahead from one page after a seek up to %zu KiB; its memory: a player's\n",
          c.plugin.substr(c.plugin.rfind('/') + 1).c_str(), caches.c_str(), mediahost::kFileBufferBytes / 1024);
  fprintf(out, "libavformat %s over a %d KiB I/O buffer, without its parsers%s.\n"
          "Each side is measured in processes of its own, the sides taking turns. Times: CPU time in ms, best of %d\n"
          "rounds (opens: %d); ratio: libavformat's time over ours. KB and reads: read system calls and their bytes\n"
          "(ours below the host's read-ahead, libavformat's at its buffer's read(2)), in the first round.\n",
          demux_peer::lavfVersion().c_str(), demux_peer::LavfReader::kIoBuffer / 1024,
          c.peerSeeksParse ? " but in its seeks (it flags no key frame here without them)" : "", rounds, rounds * kOpens);
  fprintf(out, "open: the open and the first %s (libavformat without and with avformat_find_stream_info), each in a fresh\n"
          "process of its own: the process's CPU time and minor page faults (getrusage) of the open. A fault's cost\n"
          "depends on the machine: times that differ by their faults say so.\n"
          "Warm: in the side's own process after a full read of its own; seeks and full reads are measured there.\n", frame);
  fprintf(out, "Seeks: %d targets per file, each a seek and the %s it lands on: first, on a fresh open per target;\n"
          "then all on one open, after a seek to the middle of the file. ours: %s;\n"
          "libavformat: avformat_seek_file with the target as its latest time, then packets up to the first %s.\n"
          "<=t: of these seeks, those whose %s lies at or before its target (ours, libavformat's).\n",
          kSeeks, frame, c.seekRule.c_str(), c.video ? "video key packet" : "key packet", frame);
  fprintf(out, "Read all: the open and every frame (libavformat: the open without probing and every packet); frames and\n"
          "bytes: what each side delivered, which must be the same: a row whose counts differ is refused (no ratios).\n"
          "floor: the same warm file read with read(2) in %zu KiB blocks and nothing else; /floor: our full read over it.\n",
          kFloorBlock / 1024);
  if (c.peerSplitsLongFrames)
    fprintf(out, "libavformat hands out a frame longer than its buffer in pieces, each at the frame's file position and only the\n"
            "first with its times: its full read counts them as one frame.\n");
  for (const Mode& m : c.modes)
    if (m.cutsPictures)
      fprintf(out, "%s%s: libavformat's video cut into pictures by libavcodec's parser, as ours; frames counted as pictures.\n",
              "In the mode ", m.label.c_str());
  if (c.framing.oursHeader || c.framing.peerHeader)
    fprintf(out, "Bytes compared without each side's frame wrapper (ours %d bytes, libavformat's %d), within %d bytes a frame.\n",
            c.framing.oursHeader, c.framing.peerHeader, c.framing.rounding);
  fprintf(out, "%-44s |%s|%s|%s|%s|%s\n", "", centred("open + first frame, fresh process (ms, faults, KB, reads)", 68).c_str(),
          centred("first seek of an open (per seek)", 41).c_str(),
          centred("seeks on one open (per seek: ms, KB, reads)", 63).c_str(), centred("read all (ms)", 40).c_str(),
          centred("delivered (frames, bytes)", 42).c_str());
  fprintf(out, "%-44s |%7s %5s %6s %4s %7s %5s %6s %4s %5s %6s %5s |%6s %6s %6s %6s %6s |%6s %6s %5s %6s %6s %5s %5s %5s %5s |%8s %8s %6s %7s %6s |%7s %7s %11s %11s\n",
          "file", "ours", "flt", "KB", "rds", "lavf", "flt", "KB", "rds", "ratio", "+probe", "ratio", "ours", "KB", "lavf", "KB",
          "ratio", "ours", "KB", "reads", "lavf", "KB", "reads", "ratio", "<=t", "<=t", "ours", "lavf", "ratio", "floor", "/floor",
          "ours", "lavf", "ours", "lavf");
}

// The second table: the open in each side's process warmed by its own full
// read, and the full reads warm (the times above), in a heap handed back and
// in a fresh process, with the thread's page faults of each.
void printHeapHeader(FILE* out) {
  fprintf(out, "\nWarm and handed back: the open with its first frame in each side's own process after its own full read;\n"
          "the full read there warm (the times above) and in a heap handed back to the system (malloc_trim(0) just\n"
          "before, as a player that trims after closing a file meets it), and in a fresh process that has only loaded\n"
          "the side's library (the open above is its first open): time (ms) and the thread's minor page faults;\n"
          "ratio: libavformat's time over ours in that state; /floor: our full read over the floor.\n");
  fprintf(out, "%-44s |%s|%s|%s|%s\n", "", centred("open: warm by its own full read (ms, faults)", 38).c_str(),
          centred("read all: warm (faults)", 20).c_str(), centred("read all: heap handed back (ms, faults)", 56).c_str(),
          centred("read all: fresh process (ms, faults)", 56).c_str());
  fprintf(out, "%-44s |%7s %6s %7s %6s %6s |%9s %9s |%8s %9s %8s %9s %6s %6s |%8s %9s %8s %9s %6s %6s\n", "file", "ours",
          "flt", "lavf", "flt", "ratio", "ours", "lavf", "ours", "flt", "lavf", "flt", "ratio", "/floor", "ours", "flt",
          "lavf", "flt", "ratio", "/floor");
}

std::string fmtPart(int n) { return std::to_string(n) + "/" + std::to_string(kSeeks); }

// Why the two full reads did not do the same work, or empty when they
// delivered the same frames and bytes: the one condition under which their
// times compare. Where each side wraps a frame in a header of its own, the
// bytes compare without those headers, and within the container's rounding
// of each frame's end.
std::string differentWork(const Container& c, const FullRead& ours, const FullRead& peer) {
  if (!ours.cost.time.measured() || !peer.cost.time.measured()) return "a full read failed";
  if (!peer.complete) return "libavcodec's parser failed to cut libavformat's video";
  auto counts = [](const char* who, const FullRead& r) {
    return std::string(who) + " " + std::to_string(r.frames) + " frames, " + std::to_string(r.frameBytes) + " bytes";
  };
  const std::string both = " (" + counts("ours", ours) + "; " + counts("libavformat's", peer) + ")";
  if (ours.frames != peer.frames) return "the sides delivered different frames" + both;
  const int64_t mine = int64_t(ours.frameBytes) - int64_t(ours.frames) * c.framing.oursHeader;
  const int64_t theirs = int64_t(peer.frameBytes) - int64_t(peer.frames) * c.framing.peerHeader;
  const int64_t slack = int64_t(ours.frames) * c.framing.rounding;
  if (mine - theirs > slack || theirs - mine > slack) return "the sides delivered different bytes" + both;
  return "";
}

// Prints one row; false when it is refused (its sides did not do the same
// work, or the peer's streams were not the same without its parsers).
bool printRow(FILE* out, const Container& c, const std::string& label, size_t fileBytes, const Side& ours,
              const Side& peer, const FullRead* peerFulls, const Best& floor, const std::string& refusal,
              std::vector<std::string>* heapRows, std::vector<std::string>* notes) {
  std::string why = refusal;
  for (int h = 0; h < kHeapStates && why.empty(); ++h) why = differentWork(c, ours.full[h], peerFulls[h]);
  const bool refused = !why.empty();
  auto ratio = [refused](const Best& p, const Best& o) { return refused ? std::string("-") : fmtRatio(p, o); };
  const FullRead& peerFull = peerFulls[kWarm];
  const FullRead& oursFull = ours.full[kWarm];
  const Cost& oursFresh = ours.open[kFresh];
  const Cost& peerFresh = peer.open[kFresh];
  fprintf(out, "%-44s |%7s %5s %6s %4s %7s %5s %6s %4s %5s %6s %5s |%6s %6s %6s %6s %6s |%6s %6s %5s %6s %6s %5s %5s %5s %5s |%8s %8s %6s %7s %6s |%7llu %7llu %11llu %11llu\n",
          label.c_str(), ours.openFailed ? "failed" : fmtMs(oursFresh.time).c_str(), fmtFaults(oursFresh.faults).c_str(),
          fmtKb(double(ours.openIo.bytes)).c_str(), fmtCount(double(ours.openIo.reads)).c_str(),
          peer.openFailed ? "failed" : fmtMs(peerFresh.time).c_str(), fmtFaults(peerFresh.faults).c_str(),
          fmtKb(double(peer.openIo.bytes)).c_str(), fmtCount(double(peer.openIo.reads)).c_str(),
          ratio(peerFresh.time, oursFresh.time).c_str(), fmtMs(peer.openProbed.time).c_str(),
          ratio(peer.openProbed.time, oursFresh.time).c_str(), fmtPerSeekMs(ours.firstSeeks).c_str(),
          fmtKb(double(ours.firstSeekIo.bytes) / kSeeks).c_str(), fmtPerSeekMs(peer.firstSeeks).c_str(),
          fmtKb(double(peer.firstSeekIo.bytes) / kSeeks).c_str(), ratio(peer.firstSeeks, ours.firstSeeks).c_str(),
          fmtPerSeekMs(ours.seeks).c_str(), fmtKb(double(ours.seekIo.bytes) / kSeeks).c_str(),
          fmtCount(double(ours.seekIo.reads) / kSeeks).c_str(), fmtPerSeekMs(peer.seeks).c_str(),
          fmtKb(double(peer.seekIo.bytes) / kSeeks).c_str(), fmtCount(double(peer.seekIo.reads) / kSeeks).c_str(),
          ratio(peer.seeks, ours.seeks).c_str(), fmtPart(ours.landings.atOrBefore).c_str(),
          fmtPart(peer.landings.atOrBefore).c_str(), fmtMs(oursFull.cost.time).c_str(),
          fmtMs(peerFull.cost.time).c_str(), ratio(peerFull.cost.time, oursFull.cost.time).c_str(),
          fmtMs(floor).c_str(), fmtRatio(oursFull.cost.time, floor).c_str(), (unsigned long long)oursFull.frames,
          (unsigned long long)peerFull.frames, (unsigned long long)oursFull.frameBytes,
          (unsigned long long)peerFull.frameBytes);
  const Cost& oursOpen = ours.open[kOwnWarm];
  const Cost& peerOpen = peer.open[kOwnWarm];
  const Cost& oursBack = ours.full[kHandedBack].cost;
  const Cost& peerBack = peerFulls[kHandedBack].cost;
  const Cost& oursFreshRead = ours.full[kFreshHeap].cost;
  const Cost& peerFreshRead = peerFulls[kFreshHeap].cost;
  char row[512];
  snprintf(row, sizeof row, "%-44s |%7s %6s %7s %6s %6s |%9s %9s |%8s %9s %8s %9s %6s %6s |%8s %9s %8s %9s %6s %6s",
           label.c_str(),
           fmtMs(oursOpen.time).c_str(), fmtFaults(oursOpen.faults).c_str(), fmtMs(peerOpen.time).c_str(),
           fmtFaults(peerOpen.faults).c_str(), ratio(peerOpen.time, oursOpen.time).c_str(),
           fmtFaults(oursFull.cost.faults).c_str(), fmtFaults(peerFull.cost.faults).c_str(),
           fmtMs(oursBack.time).c_str(), fmtFaults(oursBack.faults).c_str(), fmtMs(peerBack.time).c_str(),
           fmtFaults(peerBack.faults).c_str(), ratio(peerBack.time, oursBack.time).c_str(),
           fmtRatio(oursBack.time, floor).c_str(), fmtMs(oursFreshRead.time).c_str(),
           fmtFaults(oursFreshRead.faults).c_str(), fmtMs(peerFreshRead.time).c_str(),
           fmtFaults(peerFreshRead.faults).c_str(), ratio(peerFreshRead.time, oursFreshRead.time).c_str(),
           fmtRatio(oursFreshRead.time, floor).c_str());
  heapRows->push_back(row);
  if (refused) notes->push_back(label + ": refused: " + why);
  if (c.readsStreamsApart && ours.fullOneAfterAnother.time.measured())
    notes->push_back(label + ": our warm full read with each stream read to its end before the next (the others' " +
                     "pages held for them meanwhile): " + fmtMs(ours.fullOneAfterAnother.time) + " ms, " +
                     fmtFaults(ours.fullOneAfterAnother.faults) + " faults (side by side: " +
                     fmtMs(oursFull.cost.time) + " ms, " + fmtFaults(oursFull.cost.faults) + ")");
  // A full read that stops early would look fast: say so.
  for (const FullRead* full : {&oursFull, &peerFull})
    if (full->cost.time.measured() && double(full->readBytes) < 0.95 * double(fileBytes))
      notes->push_back(label + ": " + (full == &oursFull ? "our" : "libavformat's") + " full read read " +
                       std::to_string(full->readBytes * 100 / (fileBytes ? fileBytes : 1)) + "% of the file");
  for (const Side* side : {&ours, &peer}) {
    const std::string who = side == &ours ? "our" : "libavformat's";
    if (side->firstSeeksFailed)
      notes->push_back(label + ": " + std::to_string(side->firstSeeksFailed) + " of " + who +
                       " first seeks failed");
    if (side->seeksFailed)
      notes->push_back(label + ": " + std::to_string(side->seeksFailed) + " of " + who + " seeks failed");
    if (side->landings.notKey)
      notes->push_back(label + ": " + std::to_string(side->landings.notKey) + " of " + who +
                       " seeks landed on a frame not flagged key");
  }
  return !refused;
}

// The libraries' end-of-file diagnostics go to standard output: while it
// lives, `table` writes where standard output pointed and standard output
// goes nowhere.
struct QuietStdout {
  int saved = -1;
  FILE* table = nullptr;
  QuietStdout() {
    fflush(stdout);
    saved = dup(1);
    int fd = saved >= 0 ? dup(saved) : -1;
    if (fd >= 0 && (table = fdopen(fd, "w")) != nullptr && freopen("/dev/null", "w", stdout)) return;
    if (table) fclose(table);
    table = nullptr;
  }
  ~QuietStdout() {
    if (table) fclose(table);
    fflush(stdout);
    if (saved >= 0) {
      dup2(saved, 1);
      close(saved);
    }
    clearerr(stdout);
  }
};

// libavformat's streams of the file, found by an open with probing: its
// first time stamp, which its seeks count from while our libraries count
// from the start of the file, and whether the open without its parsers
// found the streams and the first time stamp that the one with them finds
// (empty when it did; else why not, which refuses the file's rows).
struct PeerStreams {
  int64_t startUs = 0;
  std::string text;
  std::string mismatch;
};

PeerStreams peerStreams(const std::string& path) {
  PeerStreams r;
  demux_peer::LavfReader plain(path), parsed(path);
  if (!plain.open(true) || !parsed.open(true, true)) {
    r.mismatch = "libavformat's open with probing failed";
    return r;
  }
  demux_peer::StreamSummary a = plain.streams(), b = parsed.streams();
  r.startUs = a.startUs;
  r.text = a.text;
  if (a.text != b.text || a.startUs != b.startUs)
    r.mismatch = "libavformat without its parsers found " + a.text + " from " + std::to_string(a.startUs) +
                 " us, with them " + b.text + " from " + std::to_string(b.startUs) + " us";
  return r;
}

}  // namespace

int takeIntOption(int& argc, char** argv, const char* name, int fallback) {
  std::string v = takeOption(argc, argv, name, "");
  return v.empty() ? fallback : atoi(v.c_str());
}

std::string takeOption(int& argc, char** argv, const char* name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], name) == 0) {
      std::string value = argv[i + 1];
      memmove(argv + i, argv + i + 2, sizeof(char*) * size_t(argc - i - 1));
      argc -= 2;
      return value;
    }
  return fallback;
}

std::string benchFile(const std::string& key, const std::string& extension) {
  for (const FileSpec& f : kFiles) {
    if (key != f.key) continue;
    std::string dir = HOLVIK_BENCH_MEDIA;
    std::string path = dir + "/" + f.rate + "-" + std::to_string(f.minutes) + "min." + extension;
    // The script keeps a file newer than itself and says what it makes.
    std::string cmd = "mkdir -p '" + dir + "' && python3 '" MAKE_LOOPED "' --rate " + f.rate + " --minutes " +
                      std::to_string(f.minutes) + " '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return "";
    return path;
  }
  fprintf(stderr, "no benchmark file %s\n", key.c_str());
  return "";
}

int run(const Container& c, int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--child") == 0) _exit(childMain(c, argc, argv));
  std::string list = takeOption(argc, argv, "--files", "1m,10m,60m,20M,test");
  int rounds = std::max(1, takeIntOption(argc, argv, "--rounds", 3));
  const std::string only = takeOption(argc, argv, "--only", "all");
  if (argc > 1 || (only != "all" && only != "reads")) {
    fprintf(stderr, "usage: %s [--files 1m,10m,60m,20M,test] [--rounds N] [--only all|reads]\n", argv[0]);
    return 2;
  }
  // Full reads alone: no opens and no seeks are measured (their columns
  // print "-"), for a quick look at what a change to a read path did.
  const bool readsOnly = only == "reads";
  // The library is loaded here only to say early why it cannot be: each of
  // our side's processes loads it again.
  std::string error;
  auto plugin = mediahost::Plugin::load(c.plugin, &error);
  if (!plugin || !mediahost::findDemuxAdapter(*plugin)) {
    fprintf(stderr, "cannot load %s: %s\n", c.plugin.c_str(), error.c_str());
    return 1;
  }

  QuietStdout quiet;
  FILE* out = quiet.table;
  if (!out) return 1;

  std::vector<std::pair<const FileSpec*, std::string>> files;
  for (const FileSpec& f : kFiles)
    if (("," + list + ",").find("," + std::string(f.key) + ",") != std::string::npos) {
      std::string path = benchFile(f.key, c.extension);
      if (path.empty()) return 1;
      files.push_back({&f, path});
    }

  printHeader(out, c, rounds);
  fflush(out);

  std::vector<std::string> notes, heapRows;
  int refused = 0;
  double faultLow = std::numeric_limits<double>::infinity(), faultHigh = 0;
  for (const auto& file : files) {
    const std::string& path = file.second;
    warm(path);
    const PeerStreams streams = peerStreams(path);
    ChildFile child;
    child.path = path;
    child.minutes = file.first->minutes;
    child.startUs = streams.startUs;
    Side peer;
    Side peerCut;  // libavformat's full reads with its video cut into pictures, for a mode that cuts them
    bool cuts = false;
    for (const Mode& m : c.modes) cuts = cuts || m.cutsPictures;
    std::vector<Side> mine(c.modes.size());
    // Each piece of work of a side: who does it, in which of our modes, and
    // where its figures go.
    struct Work {
      const char* who;
      size_t mode;
      Side* side;
    };
    std::vector<Work> sides = {{kPeer, 0, &peer}};
    if (cuts) sides.push_back({kPeerCut, 0, &peerCut});
    std::vector<Work> opens = {{kPeer, 0, &peer}, {kPeerProbe, 0, &peer}};
    for (size_t m = 0; m < c.modes.size(); ++m) {
      sides.push_back({kOurs, m, &mine[m]});
      opens.push_back({kOurs, m, &mine[m]});
    }
    auto failed = [&](const Work& w, const char* what) {
      w.side->openFailed = true;
      std::string who = w.who == kOurs ? "our" : "libavformat's";
      if (w.who == kOurs && !c.modes[w.mode].label.empty()) who += " (" + c.modes[w.mode].label + ")";
      notes.push_back(std::string(file.first->label) + ": " + who + " " + what + " failed");
    };
    Best floor;
    for (int r = 0; r < rounds; ++r) {
      // A read of the page cache is cheap, and the copy's speed moves with
      // the other jobs' use of memory more than a demuxer's work does.
      for (int i = 0; i < 5; ++i) floor.add(floorRead(path));
      const double fault = faultMicroseconds();
      faultLow = std::min(faultLow, fault);
      faultHigh = std::max(faultHigh, fault);
      // The sides take turns, the first changing from one round, and one
      // open, to the next.
      for (size_t k = 0; k < sides.size(); ++k) {
        const Work& w = sides[(k + size_t(r)) % sides.size()];
        if (!runSide(w.who, w.mode, child, r == 0, readsOnly ? 0 : kOpens, !readsOnly, *w.side))
          failed(w, "process");
      }
      for (size_t k = 0; k < sides.size(); ++k) {
        const Work& w = sides[(k + size_t(r)) % sides.size()];
        if (!runFreshFullRead(w.who, w.mode, child, r == 0, w.side->full[kFreshHeap]))
          failed(w, "full read in a fresh process");
      }
      for (int i = 0; i < (readsOnly ? 0 : kOpens); ++i)
        for (size_t k = 0; k < opens.size(); ++k) {
          const Work& w = opens[(k + size_t(r * kOpens + i)) % opens.size()];
          Cost& cost = w.who == kPeerProbe ? w.side->openProbed : w.side->open[kFresh];
          if (!runFreshOpen(w.who, w.mode, child, cost)) failed(w, "open in a fresh process");
        }
    }
    char size[32];
    snprintf(size, sizeof size, " (%.0f MB)", double(fileSize(path)) / 1e6);
    for (size_t m = 0; m < c.modes.size(); ++m) {
      std::string label = std::string(file.first->label) + size;
      if (!c.modes[m].label.empty()) label += ", " + c.modes[m].label;
      const FullRead* peerFulls = c.modes[m].cutsPictures ? peerCut.full : peer.full;
      if (!printRow(out, c, label, fileSize(path), mine[m], peer, peerFulls, floor, streams.mismatch, &heapRows,
                    &notes))
        ++refused;
    }
    fflush(out);
  }
  printHeapHeader(out);
  for (const std::string& r : heapRows) fprintf(out, "%s\n", r.c_str());
  if (faultHigh > 0)
    fprintf(out, "fault cost: %.1f-%.1f us a minor page fault (4 MiB of fresh pages touched, once a round)\n", faultLow,
            faultHigh);
  for (const std::string& n : notes) fprintf(out, "note: %s\n", n.c_str());
  (void)plugin.release();  // a library may still be called at exit; keep it loaded
  if (refused) {
    fprintf(out, "%d row(s) refused: the two sides did not do the same work\n", refused);
    return 3;
  }
  return 0;
}

}  // namespace demux_bench
