// What the Matroska library's seeks read against what their walk from the
// cue point needs, each direction apart, in the seek-cost file: the same 20
// targets on one open after a seek to the middle as the seek-cost row. A
// backward seek (target before the frame the last seek landed on) walks
// from the cue point at or before the target up to the first video frame
// timed after it, landing on the last key frame before that, which lies
// behind; a forward seek walks on to the first video key frame at or after
// the target and hands that frame out. The walk is worked out here from
// the file's own blocks (the file is ffmpeg's: SimpleBlocks without lacing,
// the video track first, one cue point per key frame), and a seek may read
// past where it stops by what its one read estimates ahead: a sixteenth of
// the cue points' distance and a few KB.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mediahost/adapter.h"
#include "mediahost/host.h"
#include "mediahost/plugin.h"
#include "mediahost/seek_cost.h"

namespace {

struct Block {
  uint64_t pos, end;
  uint64_t track;
  int64_t timeMs;
  bool key;
};

struct Point {
  int64_t timeMs;
  uint64_t pos;  // absolute
};

struct Layout {
  std::vector<Point> points;
  std::vector<Block> blocks;
};

// A variable-size integer at `p`, with its marker bit kept for IDs.
uint64_t vint(const std::vector<uint8_t>& b, size_t& p, bool marker) {
  const uint8_t x = b.at(p);
  int length = 1;
  uint8_t mask = 0x80;
  while (length <= 8 && !(x & mask)) {
    ++length;
    mask >>= 1;
  }
  uint64_t v = marker ? x : x & (mask - 1);
  for (int i = 1; i < length; ++i) v = v << 8 | b.at(p + size_t(i));
  p += size_t(length);
  return v;
}

uint64_t number(const std::vector<uint8_t>& b, size_t p, uint64_t size) {
  uint64_t v = 0;
  for (uint64_t i = 0; i < size; ++i) v = v << 8 | b.at(p + size_t(i));
  return v;
}

Layout layoutOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Layout l;
  size_t p = 0;
  vint(d, p, true);
  p += size_t(vint(d, p, false));  // the EBML header
  vint(d, p, true);
  vint(d, p, false);
  const uint64_t segment = p;
  while (p + 4 <= d.size()) {
    const uint64_t id = vint(d, p, true), size = vint(d, p, false), body = p;
    if (id == 0x1F43B675) {  // Cluster
      int64_t tc = 0;
      for (size_t q = body; q < body + size;) {
        const size_t at = q;
        const uint64_t cid = vint(d, q, true), csize = vint(d, q, false);
        if (cid == 0xE7) tc = int64_t(number(d, q, csize));
        if (cid == 0xA3) {
          size_t h = q;
          const uint64_t track = vint(d, h, false);
          const int16_t rel = int16_t(uint16_t(d.at(h) << 8 | d.at(h + 1)));
          l.blocks.push_back({at, q + csize, track, tc + rel, (d.at(h + 2) & 0x80) != 0});
        }
        q += size_t(csize);
      }
    } else if (id == 0x1C53BB6B) {  // Cues
      for (size_t q = body; q < body + size;) {
        const uint64_t pid = vint(d, q, true), psize = vint(d, q, false), end = q + psize;
        Point point{0, 0};
        for (size_t r = q; pid == 0xBB && r < end;) {
          const uint64_t eid = vint(d, r, true), esize = vint(d, r, false);
          if (eid == 0xB3) point.timeMs = int64_t(number(d, r, esize));
          for (size_t u = r; eid == 0xB7 && u < r + esize;) {
            const uint64_t tid = vint(d, u, true), tsize = vint(d, u, false);
            if (tid == 0xF1) point.pos = segment + number(d, u, tsize);
            u += size_t(tsize);
          }
          r += size_t(esize);
        }
        if (pid == 0xBB) l.points.push_back(point);
        q = end;
      }
    }
    p = body + size_t(size);
  }
  return l;
}

struct Walk {
  bool backward;
  int64_t landingMs;
  uint64_t bytes;  // from the cue point's cluster to where the walk, and the frame handed out, end
  uint64_t span;   // the cue points' distance there
};

Walk walkOf(const Layout& l, int64_t target, int64_t current) {
  const int64_t start = l.blocks.front().timeMs;
  const uint64_t video = l.blocks.front().track;
  size_t i = 0;
  while (i + 1 < l.points.size() && l.points[i + 1].timeMs <= target) ++i;
  const uint64_t cluster = l.points[i].pos;
  const uint64_t span = i + 1 < l.points.size() ? l.points[i + 1].pos - cluster : 0;
  size_t k = 0;
  while (l.blocks[k].pos < cluster) ++k;
  Walk w{current > target, -1, 0, span};
  for (; k < l.blocks.size(); ++k) {
    const Block& b = l.blocks[k];
    const int64_t t = b.timeMs - start;
    if (b.track != video) continue;
    if (w.backward) {
      if (t > target) {
        w.bytes = b.pos + 16 - cluster;  // its header
        return w;
      }
      if (b.key) w.landingMs = t;
    } else if (b.key && t >= target && t > current) {
      w.landingMs = t;
      w.bytes = b.end - cluster;
      return w;
    }
  }
  return w;
}

TEST(MkvWalkCost, EachDirectionReadsAboutWhatItsWalkNeedsInOneRead) {
  const std::string path = std::string(SEEKCOST_MEDIA_DIR) + "/low-10min.mkv";
  const Layout layout = layoutOf(path);
  ASSERT_GT(layout.points.size(), 100u);
  ASSERT_GT(layout.blocks.size(), 1000u);

  std::string error;
  std::unique_ptr<mediahost::Plugin> plugin = mediahost::Plugin::load(MKV_PLUGIN_PATH, &error);
  ASSERT_NE(plugin, nullptr) << error;
  const mediahost::DemuxAdapter* adapter = mediahost::findDemuxAdapter(*plugin);
  ASSERT_NE(adapter, nullptr);
  int code = 0;
  auto session = adapter->open(plugin->entry(), path, &code);
  ASSERT_NE(session, nullptr) << code;

  constexpr long long kDurationMs = 10 * 60 * 1000;
  mediahost::SeekCost middle = mediahost::measureSeek(*session, kDurationMs / 2, 0, "video");
  ASSERT_TRUE(middle.ok);
  long long current = middle.frameMs;
  struct Sum {
    int seeks = 0;
    double kb = 0, reads = 0, needKb = 0, slackKb = 0;
  } sum[2];
  for (long long target : mediahost::seekTargets(kDurationMs)) {
    SCOPED_TRACE("seek to " + std::to_string(target) + " from " + std::to_string(current));
    const Walk w = walkOf(layout, target, current);
    mediahost::SeekCost cost = mediahost::measureSeek(*session, target, 0, "video");
    ASSERT_TRUE(cost.ok);
    // The landing is the rule's: the walk worked out here finds it too.
    EXPECT_EQ(cost.frameMs, w.landingMs);
    Sum& s = sum[w.backward ? 1 : 0];
    ++s.seeks;
    s.kb += double(cost.systemBytes) / 1e3;
    s.reads += double(cost.systemReads);
    s.needKb += double(w.bytes) / 1e3;
    s.slackKb += double(w.span / 16 + 8192) / 1e3;
    current = cost.frameMs;
  }
  session->close();
  for (int backward = 0; backward < 2; ++backward) {
    const Sum& s = sum[backward];
    ASSERT_GT(s.seeks, 3);
    printf("%s: %d seeks, %.1f KB and %.2f reads a seek; the walk needs %.1f KB\n",
           backward ? "backward" : "forward", s.seeks, s.kb / s.seeks, s.reads / s.seeks, s.needKb / s.seeks);
    EXPECT_GE(s.kb, s.needKb) << (backward ? "backward" : "forward");
    EXPECT_LE(s.kb, s.needKb + s.slackKb) << (backward ? "backward" : "forward");
    EXPECT_LE(s.reads, 1.1 * s.seeks) << (backward ? "backward" : "forward");
  }
}

}  // namespace
