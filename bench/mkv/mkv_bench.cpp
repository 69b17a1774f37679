// The Matroska demuxer beside libavformat in one process: opens, seeks and
// full reads of H.264 + AAC files with Cues (support/demux_bench.h), then
// the seeks on one open taken apart by direction.
//
//   bench_mkv_demux [--files LIST] [--rounds N]
//
// By direction: the 20 seeks on one open after a seek to the middle (the
// table's "seeks on one open"), each counted as backward when its target
// lies before the frame the seek before it landed on (ours lands on the last
// key frame at or before such a target) and as forward otherwise (ours lands
// on the first key frame at or after it); libavformat's seeks to the same
// targets, counted under the same direction, land at or before each target
// wherever it lies. Per seek and its frame: KB and read calls below the
// media host's read-ahead (libavformat's at its read(2)), and CPU time, the
// best of the rounds; each side in processes of its own, warmed by that
// side's full read of the file as the table's are. What our walk from
// the cue point needs of the file for these seeks is printed by
// walk_need.py beside this program.
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "demux_bench.h"
#include "demux_peer.h"
#include "mediahost/adapter.h"
#include "mediahost/host.h"
#include "mediahost/plugin.h"
#include "mediahost/seek_cost.h"

namespace {

constexpr int kTargets = 20;

struct PerSeek {
  double bytes[kTargets];
  double reads[kTargets];
  double seconds[kTargets];
  long long landedMs[kTargets];  // the video frame after the seek
  long long startMs;             // where the seek to the middle landed
  bool ok;
};

// One side's seeks on one open, in a process of its own; false when it
// failed. `ours`: our library, else libavformat.
bool seeksInChild(bool ours, const std::string& path, long long durationMs, PerSeek* out) {
  int fds[2];
  fflush(stdout);  // the child must not print what the parent holds
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    // The library's diagnostics would run into the table.
    if (!freopen("/dev/null", "w", stdout)) _exit(1);
    PerSeek r;
    memset(&r, 0, sizeof r);
    const std::vector<long long> targets = mediahost::seekTargets(durationMs, kTargets);
    if (ours) {
      mediahost::Host::get().setPlayerMemory(true);
      std::string error;
      auto plugin = mediahost::Plugin::load(MKV_PLUGIN_PATH, &error);
      const mediahost::DemuxAdapter* adapter = plugin ? mediahost::findDemuxAdapter(*plugin) : nullptr;
      int code = 0;
      // Warm as the table's processes are: the side's own full read first.
      if (auto warm = adapter ? adapter->open(plugin->entry(), path, &code) : nullptr) {
        mediahost::Frame f;
        while (warm->next("", &f) == mediahost::kOk) {
        }
        warm->close();
      }
      auto session = adapter ? adapter->open(plugin->entry(), path, &code) : nullptr;
      if (session) {
        mediahost::SeekCost warm = mediahost::measureSeek(*session, durationMs / 2, 0, "video");
        r.ok = warm.ok;
        r.startMs = warm.frameMs;
        for (size_t i = 0; i < targets.size() && i < size_t(kTargets); ++i) {
          mediahost::SeekCost cost = mediahost::measureSeek(*session, targets[i], 0, "video");
          r.ok = r.ok && cost.ok;
          r.bytes[i] = double(cost.systemBytes);
          r.reads[i] = double(cost.systemReads);
          r.seconds[i] = cost.seconds;
          r.landedMs[i] = cost.frameMs;
        }
        session->close();
      }
    } else {
      demux_peer::LavfReader probe(path);
      const int64_t startUs = probe.open(true) ? probe.startUs() : 0;
      probe.close();
      {
        demux_peer::LavfReader warm(path);
        if (warm.open(false)) warm.readAll();
      }
      demux_peer::LavfReader peer(path);
      if (peer.open(false) && peer.readToFirstStream()) {
        r.ok = peer.seek(startUs + durationMs / 2 * 1000, true) && peer.readFrame(true, true);
        for (size_t i = 0; i < targets.size() && i < size_t(kTargets); ++i) {
          peer.count() = demux_peer::IoCount();
          struct timespec a, b;
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
          r.ok = r.ok && peer.seek(startUs + targets[i] * 1000, true) && peer.readFrame(true, true);
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
          r.seconds[i] = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
          r.bytes[i] = double(peer.count().bytes);
          r.reads[i] = double(peer.count().reads);
        }
        peer.close();
      }
    }
    const char* p = reinterpret_cast<const char*>(&r);
    size_t left = sizeof r;
    while (left) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  char* p = reinterpret_cast<char*>(out);
  size_t got = 0;
  while (got < sizeof *out) {
    const ssize_t n = read(fds[0], p + got, sizeof *out - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == sizeof *out && out->ok;
}

struct FileKey {
  const char* key;
  const char* label;
  long long minutes;
};
const FileKey kKeys[] = {{"1m", "1 min, 1 Mb/s", 1},
                         {"10m", "10 min, 1 Mb/s", 10},
                         {"60m", "60 min, 1 Mb/s", 60},
                         {"20M", "10 min, 20 Mb/s", 10},
                         {"test", "10 min, 0.27 Mb/s, test", 10}};

void byDirection(const std::string& list, int rounds) {
  printf("\nSeeks on one open by direction (per seek and its video frame: KB, read calls, ms; best of %d rounds,\n"
         "each side in processes of its own, warmed by its full read). Backward: the target lies before the frame\n"
         "the seek before landed on (ours: the last key frame at or before it); forward: otherwise (ours: the\n"
         "first key frame at or after it). libavformat lands at or before every target. What our walk from the\n"
         "cue point needs: bench/mkv/walk_need.py. Each seek of ours: %s\n",
         rounds, getenv("HOLVIK_BENCH_SEEK_DETAIL") ? "below" : "with HOLVIK_BENCH_SEEK_DETAIL=1");
  printf("%-30s | %-38s | %-38s\n", "", "backward", "forward");
  printf("%-30s | %3s %7s %5s %6s %7s %5s %6s | %3s %7s %5s %6s %7s %5s %6s\n", "file", "n", "KB", "reads", "ms",
         "lavf KB", "reads", "ms", "n", "KB", "reads", "ms", "lavf KB", "reads", "ms");
  for (const FileKey& k : kKeys) {
    if (("," + list + ",").find("," + std::string(k.key) + ",") == std::string::npos) continue;
    const std::string path = demux_bench::benchFile(k.key, "mkv");
    if (path.empty()) continue;
    const long long durationMs = k.minutes * 60 * 1000;
    PerSeek ours, peer, best[2];
    bool fine = true;
    for (int r = 0; r < rounds && fine; ++r)
      for (int side = 0; side < 2 && fine; ++side) {
        const bool mine = (side + r) % 2 == 0;
        PerSeek& got = mine ? ours : peer;
        fine = seeksInChild(mine, path, durationMs, &got);
        PerSeek& b = best[mine ? 0 : 1];
        if (r == 0) {
          b = got;
        } else {
          for (int i = 0; i < kTargets; ++i) b.seconds[i] = std::min(b.seconds[i], got.seconds[i]);
        }
      }
    if (!fine) {
      printf("%-30s | a side's seeks failed\n", k.label);
      continue;
    }
    const std::vector<long long> targets = mediahost::seekTargets(durationMs, kTargets);
    double sum[2][2][3] = {};  // [backward][side][KB, reads, ms]
    int n[2] = {0, 0};
    long long current = best[0].startMs;
    for (int i = 0; i < kTargets; ++i) {
      const int back = current > targets[size_t(i)] ? 1 : 0;
      ++n[back];
      for (int s = 0; s < 2; ++s) {
        sum[back][s][0] += best[s].bytes[i] / 1e3;
        sum[back][s][1] += best[s].reads[i];
        sum[back][s][2] += best[s].seconds[i] * 1e3;
      }
      if (getenv("HOLVIK_BENCH_SEEK_DETAIL"))
        printf("  %s %-8s target %7lld from %7lld landed %7lld: ours %7.1f KB %3.0f reads %.3f ms, lavf %6.1f KB"
               " %3.0f reads %.3f ms\n",
               k.key, back ? "backward" : "forward", targets[size_t(i)], current, best[0].landedMs[i],
               best[0].bytes[i] / 1e3, best[0].reads[i], best[0].seconds[i] * 1e3, best[1].bytes[i] / 1e3,
               best[1].reads[i], best[1].seconds[i] * 1e3);
      current = best[0].landedMs[i];
    }
    printf("%-30s", k.label);
    for (int back = 1; back >= 0; --back) {
      const double d = n[back] ? n[back] : 1;
      printf(" | %3d %7.1f %5.1f %6.3f %7.1f %5.1f %6.3f", n[back], sum[back][0][0] / d, sum[back][0][1] / d,
             sum[back][0][2] / d, sum[back][1][0] / d, sum[back][1][1] / d, sum[back][1][2] / d);
    }
    printf("\n");
    fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string list = "1m,10m,60m,20M,test";
  int rounds = 3;
  bool child = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--child") == 0) child = true;
    if (i + 1 < argc && strcmp(argv[i], "--files") == 0) list = argv[i + 1];
    if (i + 1 < argc && strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, atoi(argv[i + 1]));
  }
  demux_bench::Container c;
  c.title = "Matroska (H.264 + AAC)";
  c.plugin = MKV_PLUGIN_PATH;
  c.extension = "mkv";
  c.seekFlags = 0;  // absolute
  c.seekRule = "absolute: a target behind the current frame lands on the last key frame at or before it, one ahead of it on the first key frame at or after it";
  c.caches = "video and audio readers 520833 bytes, main reader 1024 bytes (the open record's defaults)";
  c.cacheVariable = "MEDIAHOST_MKV_CACHE";
  const int status = getenv("HOLVIK_BENCH_SEEKS_ONLY") && !child ? 0 : demux_bench::run(c, argc, argv);
  if (status == 0 && !child) byDirection(list, rounds);
  return status;
}
