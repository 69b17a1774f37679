// What the transport-stream open learns of a file's time stamps and what it
// reads for them: each stream's first time stamp where its first unit
// starts, its last one as a walk over the last 512 KiB finds it, the open
// reading only as far as that needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kvr_ts_dmx.h"
#include "mediahost/host.h"
#include "mediahost/plugin.h"
#include "ts_internal.h"
#include "ts_plugin_test.h"
#include "whole_file.h"

using namespace mediahost;

namespace {

std::string media(const std::string& name) { return std::string(TS_MEDIA_DIR) + "/" + name; }

// A packet that starts a PES with a PTS: its PID, where it lies, the PTS.
struct Stamp {
  int32_t pid;
  int64_t pos;
  int64_t pts;
};

// The stamped unit starts of the 188-byte packets from `from` on, found by
// their sync bytes (a packet is one whose sync byte the next packet's
// follows), as a reader that keeps to the packets sees them.
std::vector<Stamp> stamps(const std::vector<uint8_t>& b, size_t from) {
  std::vector<Stamp> out;
  const size_t n = b.size();
  for (size_t i = from; i + 188 <= n;) {
    if (b[i] != 0x47 || (i + 188 < n && b[i + 188] != 0x47)) {
      ++i;
      continue;
    }
    const uint8_t* h = &b[i];
    size_t at = 4;
    if (h[3] & 0x20) at += 1 + h[4];
    if ((h[1] & 0x40) && (h[3] & 0x10) && at + 14 <= 188) {
      const uint8_t* q = h + at;
      if (q[0] == 0 && q[1] == 0 && q[2] == 1 && (q[7] & 0x80)) {
        int64_t pts = (int64_t(q[9] & 0x0E) << 29) | (int64_t(q[10]) << 22) | (int64_t(q[11] & 0xFE) << 14) |
                      (int64_t(q[12]) << 7) | (q[13] >> 1);
        out.push_back({((h[1] & 0x1F) << 8) | h[2], int64_t(i), pts});
      }
    }
    i += 188;
  }
  return out;
}

class TsProbeTest : public TsPluginTest {
 protected:
  TsDemuxContext* open(const std::string& path) {
    path_ = path;
    TsdOpenRecord r{};
    r.path = path_.c_str();
    r.sourceMode = 2;
    r.host = Host::get().services();
    TsdOpenOutput out{};
    EXPECT_EQ(plugin_->entry()(TSD_OP_OPEN, nullptr, &r, &out), 1) << path;
    return static_cast<TsDemuxContext*>(out.handle);
  }
  void close(TsDemuxContext* ctx) { EXPECT_EQ(plugin_->entry()(TSD_OP_CLOSE, ctx, nullptr, nullptr), 1); }

  std::string path_;
};

// The video and audio streams of the file's programs, by PID.
std::map<int32_t, StreamInfo*> streams(TsDemuxContext* ctx) {
  std::map<int32_t, StreamInfo*> out;
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next)
      if (st->info && (st->info->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO))) out[st->pid] = st->info;
  return out;
}

// The probe's pass over the head of the file notes the first stamps it
// passes; a pass of their own reads on where that pass stopped before a
// stream's pictures gave their rate (h264_aac), and reads from the start
// where the probe's pass left the packets' grid in the head (head_stray;
// head_false_start, where it met a unit start that is no packet's). Either
// way each stream starts at the packet of its first stamped unit, and the
// file at the smallest first stamp.
TEST_F(TsProbeTest, EachStreamStartsAtItsFirstStampedUnitHoweverTheOpenFindsIt) {
  for (const char* name : {"h264_aac.ts", "mpeg2_mp2.ts", "three_audio.ts", "looped.ts", "head_stray.ts",
                           "head_false_start.ts"}) {
    SCOPED_TRACE(name);
    const std::vector<Stamp> all = stamps(testsupport::readWholeFile(media(name)), 0);
    TsDemuxContext* ctx = open(media(name));
    ASSERT_NE(ctx, nullptr);
    int64_t start = -1;
    for (auto& [pid, si] : streams(ctx)) {
      auto first = std::find_if(all.begin(), all.end(), [pid = pid](const Stamp& s) { return s.pid == pid; });
      ASSERT_NE(first, all.end()) << "PID " << pid;
      EXPECT_EQ(si->firstPos, first->pos) << "PID " << pid;
      if (start < 0 || first->pts < start) start = first->pts;
    }
    EXPECT_EQ(ctx->startTime, start);
    close(ctx);
  }
}

// The largest stamp of each PID in the end of the file that a walk back
// from its end reads: 512 KiB, and 1 MiB more at a time until each of the
// `pids` has a stamp there.
std::map<int32_t, int64_t> lastStamps(const std::vector<uint8_t>& file, const std::vector<int32_t>& pids) {
  for (size_t span = 512 * 1024;; span += 1024 * 1024) {
    std::map<int32_t, int64_t> largest;
    for (const Stamp& s : stamps(file, file.size() > span ? file.size() - span : 0))
      if (!largest.count(s.pid) || s.pts > largest[s.pid]) largest[s.pid] = s.pts;
    bool all = true;
    for (int32_t pid : pids) all = all && largest.count(pid);
    if (all || span >= file.size()) return largest;
  }
}

// The end walk reads the last 512 KiB, then steps back until every stream
// met a stamp (looped, 1.2 MB: the walk reads one window; late_audio: 580 KB
// pictures, the last of which starts more than 512 KiB before the end, so the
// walk reads on). Each stream's last stamp is the largest the walk meets, and
// the open reads neither the middle of the file nor its head twice.
TEST_F(TsProbeTest, TheLastStampsAreTheLargestOfTheEndWalkAndTheHeadIsReadOnce) {
  struct Case {
    const char* name;
    double mostKb;  // the open's reads, without its first frame
  };
  // looped: 655 KB, 128 KiB at the head and 512 KiB at the end. late_audio:
  // 3,563 KB, the audio's first frames 2 MB in (the head), the last 512 KiB
  // and the 1 MiB before them (the last picture's start).
  for (const Case& c : {Case{"looped.ts", 700}, Case{"late_audio.ts", 3650}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = testsupport::readWholeFile(media(c.name));
    Host::get().resetIoStats();
    TsDemuxContext* ctx = open(media(c.name));
    ASSERT_NE(ctx, nullptr);
    const double kb = double(Host::get().ioStats().systemBytes) / 1e3;
    std::vector<int32_t> pids;
    for (auto& [pid, si] : streams(ctx)) pids.push_back(pid);
    std::map<int32_t, int64_t> largest = lastStamps(file, pids);
    for (auto& [pid, si] : streams(ctx)) {
      EXPECT_TRUE(largest.count(pid)) << "PID " << pid;
      EXPECT_EQ(si->lastTs, largest[pid]) << "PID " << pid;
    }
    EXPECT_EQ(ctx->dataEnd, int64_t(file.size()));
    EXPECT_LE(kb, c.mostKb);
    close(ctx);
  }
}

}  // namespace
