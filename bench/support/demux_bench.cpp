// The demux benchmarks' common run: files, the measurements of both sides
// and the table.
#include "demux_bench.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <limits>
#include <memory>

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

// The smallest of the times added.
struct Best {
  double seconds = std::numeric_limits<double>::infinity();
  void add(double s) { seconds = std::min(seconds, s); }
  bool measured() const { return seconds != std::numeric_limits<double>::infinity(); }
  double ms() const { return seconds * 1e3; }
};

// One side's figures on one file.
struct Side {
  bool openFailed = false;
  Best open, openProbed;  // openProbed: libavformat only
  uint64_t openBytes = 0;
  unsigned long openReads = 0;
  Best seeks;  // all the seeks of one round
  uint64_t seekBytes = 0;
  unsigned long seekReads = 0;
  int seeksFailed = 0;
  Best readAll;
  uint64_t readAllBytes = 0;  // what the full read read of the file
};

void setEnv(const Env& env) {
  for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
}

size_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

// Reads the file once so that both sides find it in the page cache.
void warm(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buffer(1 << 20);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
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

// Where each frame's last byte goes, so that no read can be left out.
volatile uint8_t g_sink;

void measureOurs(const Ours& ours, const Container& c, const std::string& path,
                 const std::vector<long long>& targets, bool first, int opens, Side& side) {
  mediahost::Host& host = mediahost::Host::get();
  for (int i = 0; i < opens; ++i) {
    host.resetIoStats();
    const double start = cpuSeconds();
    auto session = ours.open(path);
    double s = secondsSince(start);
    if (!session) {
      side.openFailed = true;
      return;
    }
    side.open.add(s);
    if (first && i == 0) {
      side.openBytes = host.ioStats().bytesRead;
      side.openReads = host.ioStats().reads;
    }
    session->close();
  }

  auto session = ours.open(path);
  if (!session) return;
  double round = 0;
  for (long long t : targets) {
    mediahost::SeekCost cost = mediahost::measureSeek(*session, t, c.backwardSeek, c.video ? "video" : "");
    round += cost.seconds;
    if (first) {
      side.seekBytes += cost.bytes;
      side.seekReads += cost.reads;
      side.seeksFailed += cost.ok ? 0 : 1;
    }
  }
  side.seeks.add(round);
  session->close();
  session.reset();

  host.resetIoStats();
  const double start = cpuSeconds();
  session = ours.open(path);
  if (!session) return;
  mediahost::Frame f;
  while (session->next("", &f) == mediahost::kOk)
    if (f.size) g_sink = f.data[f.size - 1];
  session->close();
  side.readAll.add(secondsSince(start));
  side.readAllBytes = host.ioStats().bytesRead;
}

void measurePeer(const Container& c, const std::string& path, int64_t startUs, const std::vector<long long>& targets,
                 bool first, int opens, Side& side) {
  for (int i = 0; i < opens; ++i) {
    for (bool probe : {false, true}) {
      demux_peer::LavfReader peer(path);
      const double start = cpuSeconds();
      bool ok = peer.open(probe);
      double s = secondsSince(start);
      if (!ok) {
        side.openFailed = true;
        return;
      }
      (probe ? side.openProbed : side.open).add(s);
      if (first && i == 0 && !probe) {
        side.openBytes = peer.count().bytes;
        side.openReads = peer.count().reads;
      }
    }
  }

  {
    demux_peer::LavfReader peer(path);
    if (!peer.open(false) || !peer.readToFirstStream()) return;
    double round = 0;
    for (long long t : targets) {
      peer.count() = demux_peer::IoCount();
      const double start = cpuSeconds();
      bool ok = peer.seek(startUs + t * 1000, true) && peer.readFrame(c.video);
      round += secondsSince(start);
      if (first) {
        side.seekBytes += peer.count().bytes;
        side.seekReads += peer.count().reads;
        side.seeksFailed += ok ? 0 : 1;
      }
    }
    side.seeks.add(round);
  }

  const double start = cpuSeconds();
  demux_peer::LavfReader peer(path);
  if (!peer.open(false)) return;
  peer.readAll();
  side.readAllBytes = peer.count().bytes;
  peer.close();
  side.readAll.add(secondsSince(start));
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
  fprintf(out, "ours: %s, %s; the media host's files: read ahead from one page after a seek up to %zu KiB; its memory: a player's\n",
          c.plugin.substr(c.plugin.rfind('/') + 1).c_str(), caches.c_str(), mediahost::kFileBufferBytes / 1024);
  fprintf(out, "libavformat %s over a counted %d KiB I/O buffer. Times: the thread's CPU time in ms, best of %d rounds (opens: %d);\n"
         "ratio: libavformat's time over ours. Seeks: %d per file, each landing at or before its target, then one %s.\n",
         demux_peer::lavfVersion().c_str(), demux_peer::LavfReader::kIoBuffer / 1024, rounds, rounds * 5, kSeeks,
         c.video ? "video frame" : "frame");
  fprintf(out, "%-44s |%s|%s|%s\n", "", centred("open (ms, KB read)", 55).c_str(),
          centred("seek (per seek: ms, KB read, read calls)", 51).c_str(), centred("read all (ms)", 25).c_str());
  fprintf(out, "%-44s |%8s %7s %7s %7s %6s %7s %6s |%7s %7s %5s %7s %7s %5s %6s |%8s %8s %6s\n", "file", "ours", "KB",
         "lavf", "KB", "ratio", "+probe", "ratio", "ours", "KB", "reads", "lavf", "KB", "reads", "ratio", "ours",
         "lavf", "ratio");
}

void printRow(FILE* out, const std::string& label, size_t fileBytes, const Side& ours, const Side& peer,
              std::vector<std::string>* notes) {
  fprintf(out, "%-44s |%8s %7s %7s %7s %6s %7s %6s |%7s %7s %5s %7s %7s %5s %6s |%8s %8s %6s\n", label.c_str(),
         ours.openFailed ? "failed" : fmtMs(ours.open).c_str(), fmtKb(double(ours.openBytes)).c_str(),
         peer.openFailed ? "failed" : fmtMs(peer.open).c_str(), fmtKb(double(peer.openBytes)).c_str(),
         fmtRatio(peer.open, ours.open).c_str(), fmtMs(peer.openProbed).c_str(),
         fmtRatio(peer.openProbed, ours.open).c_str(), fmtPerSeekMs(ours.seeks).c_str(),
         fmtKb(double(ours.seekBytes) / kSeeks).c_str(), fmtCount(double(ours.seekReads) / kSeeks).c_str(),
         fmtPerSeekMs(peer.seeks).c_str(), fmtKb(double(peer.seekBytes) / kSeeks).c_str(),
         fmtCount(double(peer.seekReads) / kSeeks).c_str(), fmtRatio(peer.seeks, ours.seeks).c_str(),
         fmtMs(ours.readAll).c_str(), fmtMs(peer.readAll).c_str(), fmtRatio(peer.readAll, ours.readAll).c_str());
  // A full read that stops early would look fast: say so.
  for (const Side* side : {&ours, &peer})
    if (side->readAll.measured() && double(side->readAllBytes) < 0.95 * double(fileBytes))
      notes->push_back(label + ": " + (side == &ours ? "our" : "libavformat's") + " full read read " +
                       std::to_string(side->readAllBytes * 100 / (fileBytes ? fileBytes : 1)) + "% of the file");
  if (ours.seeksFailed)
    notes->push_back(label + ": " + std::to_string(ours.seeksFailed) + " of our seeks failed");
  if (peer.seeksFailed)
    notes->push_back(label + ": " + std::to_string(peer.seeksFailed) + " of libavformat's seeks failed");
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

// libavformat's first time stamp of the file, which its seeks count from
// while our libraries count from the start of the file.
int64_t peerStartUs(const std::string& path) {
  demux_peer::LavfReader peer(path);
  return peer.open(true) ? peer.startUs() : 0;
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
  std::string list = takeOption(argc, argv, "--files", "1m,10m,60m,20M,test");
  int rounds = std::max(1, takeIntOption(argc, argv, "--rounds", 3));
  if (argc > 1) {
    fprintf(stderr, "usage: %s [--files 1m,10m,60m,20M,test] [--rounds N]\n", argv[0]);
    return 2;
  }
  std::string error;
  auto plugin = mediahost::Plugin::load(c.plugin, &error);
  Ours ours;
  if (!plugin || !(ours.adapter = mediahost::findDemuxAdapter(*plugin))) {
    fprintf(stderr, "cannot load %s: %s\n", c.plugin.c_str(), error.c_str());
    return 1;
  }
  ours.plugin = plugin.get();
  // Blocks as a player's allocator gives them: the tests' filled and always
  // moving blocks cost a library that grows large buffers more than its work.
  mediahost::Host::get().setPlayerMemory(true);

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

  std::vector<std::string> notes;
  for (const auto& file : files) {
    const std::string& path = file.second;
    warm(path);
    const long long durationMs = file.first->minutes * 60000LL;
    const std::vector<long long> targets = mediahost::seekTargets(durationMs, kSeeks);
    const int64_t startUs = peerStartUs(path);
    Side peer;
    std::vector<Side> mine(c.modes.size());
    for (int r = 0; r < rounds; ++r) {
      measurePeer(c, path, startUs, targets, r == 0, 5, peer);
      for (size_t m = 0; m < c.modes.size(); ++m) {
        setEnv(c.modes[m].env);
        measureOurs(ours, c, path, targets, r == 0, 5, mine[m]);
      }
    }
    char size[32];
    snprintf(size, sizeof size, " (%.0f MB)", double(fileSize(path)) / 1e6);
    for (size_t m = 0; m < c.modes.size(); ++m) {
      std::string label = std::string(file.first->label) + size;
      if (!c.modes[m].label.empty()) label += ", " + c.modes[m].label;
      printRow(out, label, fileSize(path), mine[m], peer, &notes);
    }
    fflush(out);
  }
  for (const std::string& n : notes) fprintf(out, "note: %s\n", n.c_str());
  (void)plugin.release();  // a library may still be called at exit; keep it loaded
  return 0;
}

}  // namespace demux_bench
