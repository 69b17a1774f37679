// Matroska demuxer: its fast functions held to their plain versions on
// crafted states, each on the inputs that decide it. The library is
// compiled into this program: two contexts are opened on one input, one
// with a fast path on and one with it off, their readers are put in the
// same state, and the same internal call is made in both.
// - The run of plain SimpleBlocks parsed from the window (plain_blocks)
//   against the parse of each block through the reader: parse steps over a
//   crafted cluster queue the same frames, leave the same positions and end
//   alike, where the run takes blocks and where it must leave them.
// - A frame reader's request served by a view of another reader's window
//   (lend) against the reader loading its own cache: the reader stands
//   where it was asked with the bytes asked for, as many as its own load
//   holds, and they are the file's.
#include "mkv_test_support.h"

using namespace mkvtest;

namespace {

// A context of the library compiled in, opened on a memory file, with the
// fast paths `fast` (MKV_FAST_*).
struct Context : Session {
  Context(const std::string& name, uint32_t videoCache, uint32_t audioCache, uint32_t fast)
      : Session(KVR_MKV_DMX, name, videoCache, audioCache) {
    if (slot) ctx()->fast_paths = fast;
  }
  mkv_dmx_t* ctx() const { return static_cast<mkv_dmx_t*>(slot); }
};

struct MemoryFile {
  std::string name;
  MemoryFile(const std::string& n, const Bytes& b) : name(n) { Host::get().addMemoryFile(n, b.data(), b.size()); }
  ~MemoryFile() { Host::get().removeMemoryFile(name); }
};

const uint64_t kAudioFrameNs = 21333333;

// Video track 1, audio track 2 (selected, with a default duration) and
// audio track 3 (not selected), a first cluster that open reads, then a
// cluster at 1 s whose blocks are `blocks`. *at: where that cluster starts;
// *blocksAt: where its first block does.
Bytes fileWith(const Bytes& blocks, uint64_t* at, uint64_t* blocksAt) {
  const Bytes info = uintEl(0x2AD7B1, 1000000);
  const Bytes tracks =
      cat({el(0xAE, cat({uintEl(0xD7, 1), uintEl(0x83, 1), strEl(0x86, "V_VP8"),
                          el(0xE0, cat({uintEl(0xB0, 320), uintEl(0xBA, 240)}))})),
           audioTrack(2, "A_AC3", uintEl(0x23E383, kAudioFrameNs)), audioTrack(3, "A_AC3")});
  const Bytes first = el(0x1F43B675, cat({uintEl(0xE7, 0), simpleBlock(1, 0, 0x80, Bytes(500, 1)),
                                          simpleBlock(2, 0, 0x80, Bytes(100, 2))}));
  const Bytes before = cat({el(0x1549A966, info), el(0x1654AE6B, tracks), first});
  const Bytes timecode = uintEl(0xE7, 1000);
  const Bytes cluster = el(0x1F43B675, cat({timecode, blocks}));
  const Bytes payload = cat({before, cluster});
  *at = ebmlHeader().size() + 4 + sizeBytes(payload.size()).size() + before.size();
  *blocksAt = *at + cluster.size() - blocks.size();
  return cat({ebmlHeader(), segment(payload)});
}

std::string nodes(const mkv_dmx_t* c) {
  std::string out;
  for (uint32_t i = 0; i < c->track_count; ++i)
    for (const mkv_node_t* n = c->queues[i].head; n; n = n->next)
      out += "[" + std::to_string(i) + " @" + std::to_string(n->pos) + " n" + std::to_string(n->size) + " t" +
             std::to_string(n->time) + " e" + std::to_string(n->end) + " f" + std::to_string(n->flags) + "]";
  return out;
}

int readerIndex(const mkv_dmx_t* c, const mkv_dmx_bs_t* bs) {
  const mkv_dmx_bs_t* readers[] = {&c->bs_main, &c->bs_video, &c->bs_audio, &c->bs_subtitle, &c->bs_index};
  for (int i = 0; i < 5; ++i)
    if (readers[i] == bs) return i;
  return -1;
}

// Parse steps from the cluster at `at`, the video reader's window loaded
// from there (its first load: 32 KiB of its cache) and the audio reader
// put there too (a view of that window where views are lent); each step's
// result, error, positions and queued frames, one line a step.
std::string steps(const Context& s, uint64_t at, const Bytes& stale, uint32_t staleAt) {
  mkv_dmx_t* c = s.ctx();
  std::string out;
  // Only the video reader's window holds the cluster: the audio reader's
  // request is served from it (the main reader's window from open is dropped).
  if (mkv_restart_at(c, at, 0) < 0 || mkv_dmx_bs_fseek_reset(&c->bs_main, at) != 0 ||
      mkv_dmx_bs_fseek_reset(&c->bs_video, at) != 0 || mkv_dmx_bs_fseek_reset(&c->bs_audio, at) != 0)
    return "restart failed";
  c->step_budget = 0x40000;  // a step reaches as far as the window
  if (mkv_bs_load_at(&c->bs_video, at, 1) < 0 || mkv_bs_load_at(&c->bs_audio, at, 1) < 0) return "load failed";
  if (c->bs_audio.m_pBuf != c->bs_video.m_pBuf) return "the audio reader does not read the video reader's window";
  if (!stale.empty()) {
    // Bytes of the cache past what its load read: what an earlier window
    // left there, shaped as a block the file does not hold there.
    if (c->bs_video.cache_pos != at || c->bs_video.valid > staleAt || staleAt + stale.size() > c->cache_room[1])
      return "the window is not where the case puts its stale bytes: " + std::to_string(c->bs_video.cache_pos) + " " +
             std::to_string(c->bs_video.valid) + " " + std::to_string(c->cache_room[1]) + " " + std::to_string(at) +
             " " + std::to_string(staleAt);
    std::copy(stale.begin(), stale.end(), c->bs_video.cache + staleAt);
  }
  c->pst_cur_bs = &c->bs_video;
  for (int i = 0; i < 32; ++i) {
    const int32_t r = read_more_blocks(c);
    out += "r" + std::to_string(r) + " e" + std::to_string(c->err.code) + " next " + std::to_string(c->next_pos) +
           " elem " + std::to_string(c->elem_pos) + " reader " + std::to_string(readerIndex(c, c->pst_cur_bs)) +
           " at " + std::to_string(mkv_bs_pos(c->pst_cur_bs)) + " " + nodes(c) + "\n";
    if (r < 0) break;
  }
  return out;
}

Bytes raw(std::initializer_list<uint8_t> b) { return Bytes(b); }

// Crafted clusters, each parsed step by step with the plain-block run and
// without it: the same frames, positions and ends.
TEST_F(MkvTest, PlainBlockRunQueuesWhatTheBlockParseQueues) {
  const Bytes v = Bytes(3000, 0x11), a = Bytes(200, 0x22);
  const struct Case {
    const char* name;
    Bytes cluster;
    // Where a block straddles the first window's end: the stale block
    // written past that end, at its offset from the cluster.
    bool stale = false;
  } cases[] = {
      {"key and other pictures, audio with a default duration, a discardable frame",
       cat({simpleBlock(1, 0, 0x80, v), simpleBlock(2, 0, 0x80, a), simpleBlock(1, 40, 0x00, v),
            simpleBlock(2, 21, 0x81, a), simpleBlock(1, -20, 0x01, Bytes(5, 7)), simpleBlock(2, 42, 0x80, a)})},
      {"blocks of a track nobody reads among them",
       cat({simpleBlock(1, 0, 0x80, v), simpleBlock(3, 0, 0x80, a), simpleBlock(2, 0, 0x80, a),
            simpleBlock(3, 21, 0x80, a), simpleBlock(1, 40, 0x00, v), simpleBlock(3, 42, 0x80, a)})},
      {"a SimpleBlock of unknown size",
       cat({simpleBlock(1, 0, 0x80, v), simpleBlock(2, 0, 0x80, a),
            cat({raw({0xA3, 0xFF, 0x81, 0x00, 0x10, 0x80}), Bytes(120, 0x33)}), simpleBlock(2, 21, 0x80, a)})},
      {"a block running past the window's valid bytes",
       cat({simpleBlock(1, 0, 0x80, Bytes(10000, 0x44)), simpleBlock(2, 0, 0x80, a),
            simpleBlock(1, 40, 0x00, Bytes(10000, 0x45)), simpleBlock(2, 21, 0x80, a),
            simpleBlock(1, 80, 0x00, Bytes(15000, 0x46)), simpleBlock(2, 42, 0x80, a), simpleBlock(1, 120, 0, v)}),
       true},
      {"blocks the run leaves to the block parse: laced, in a group, a two-byte track number, too short, of an "
       "unknown track",
       cat({simpleBlock(1, 0, 0x80, v), simpleBlock(2, 0, 0x82, cat({raw({1}), Bytes(200, 5)})),
            el(0xA0, el(0xA1, cat({raw({0x81, 0x00, 0x15, 0x00}), a}))),
            el(0xA3, cat({raw({0x40, 0x02, 0x00, 0x2A, 0x80}), a})), el(0xA3, raw({0x82, 0x00})),
            simpleBlock(1, 40, 0x00, v), simpleBlock(9, 60, 0x80, a)})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint64_t at = 0, blocksAt = 0;
    const Bytes bytes = fileWith(k.cluster, &at, &blocksAt);
    const MemoryFile f("mem:plain-run.mkv", bytes);
    Bytes stale;
    uint32_t staleAt = 0;
    if (k.stale) {
      // Past the block that crosses the window's first 32 KiB, the cache
      // holds a picture at 999 ms of 40 bytes; the file holds an audio
      // frame there. (Every block of the case has a two-byte size.)
      const uint64_t windowEnd = at + MKV_FIRST_FILL;
      uint64_t q = blocksAt;
      while (q < bytes.size()) {
        ASSERT_EQ(bytes[q], 0xA3);
        ASSERT_EQ(bytes[q + 1] & 0xC0, 0x40);
        const uint64_t end = q + 3 + (uint64_t(bytes[q + 1] & 0x3F) << 8 | bytes[q + 2]);
        if (q < windowEnd && end > windowEnd) break;
        q = end;
      }
      ASSERT_LT(q, bytes.size());
      staleAt = uint32_t(q + 3 + (uint64_t(bytes[q + 1] & 0x3F) << 8 | bytes[q + 2]) - at);
      stale = simpleBlock(1, 999, 0x80, Bytes(40, 0x66));
    }
    Context fast(f.name, 131072, 131072, MKV_FAST_PLAIN | MKV_FAST_LENT);
    Context plain(f.name, 131072, 131072, MKV_FAST_LENT);
    ASSERT_EQ(fast.result, 0);
    ASSERT_EQ(plain.result, 0);
    const std::string a1 = steps(fast, at, stale, staleAt), b1 = steps(plain, at, stale, staleAt);
    EXPECT_EQ(a1, b1);
    EXPECT_NE(b1.find("[0 @"), std::string::npos) << b1;  // the steps queued pictures
  }
}

// A frame reader's request at `pos` for `need` bytes, from a state where
// the video reader (the leading one) loaded its window at `videoAt`: with
// the lent views the reader stands at `pos` with as many of the bytes asked
// for as its own load holds, and they are the file's bytes.
TEST_F(MkvTest, LentViewHoldsWhatTheReadersOwnLoadHolds) {
  // A file of 400 KB whose bytes all differ from their neighbours', so a
  // window at the wrong place or past its valid bytes shows.
  Bytes body;
  for (int i = 0; i < 40; ++i) {
    Bytes picture(10000);
    for (size_t j = 0; j < picture.size(); ++j) picture[j] = uint8_t((j * 131 + size_t(i) * 7) >> 1);
    body = cat({body, simpleBlock(1, int16_t(i * 40), i % 10 ? 0 : 0x80, picture)});
  }
  uint64_t at = 0, blocksAt = 0;
  const Bytes bytes = fileWith(body, &at, &blocksAt);
  const MemoryFile f("mem:lent.mkv", bytes);
  const uint64_t base = at + 100;
  const struct Case {
    const char* name;
    uint32_t videoCache, audioCache;
    uint64_t pos, need;
  } cases[] = {
      {"inside the leading window", 131072, 131072, base + 1000, 2000},
      {"the leading window holds its start only", 131072, 131072, base + MKV_FIRST_FILL - 100, 1000},
      {"just past the leading window, where it reads on to", 131072, 131072, base + MKV_FIRST_FILL + 500, 1000},
      {"more than the leading reader's cache holds", 40000, 200000, base + 100, 150000},
      {"far past the leading window", 131072, 131072, base + 250000, 3000},
      {"across the end of the file", 131072, 131072, bytes.size() - 500, 2000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const uint32_t fastPaths : {uint32_t(MKV_FAST_LENT), 0u}) {
      SCOPED_TRACE(fastPaths ? "lent views" : "own caches");
      Context s(f.name, k.videoCache, k.audioCache, fastPaths);
      ASSERT_EQ(s.result, 0);
      mkv_dmx_t* c = s.ctx();
      ASSERT_EQ(mkv_restart_at(c, base, 0), 0);
      ASSERT_EQ(mkv_dmx_bs_fseek_reset(&c->bs_video, base), 0);
      ASSERT_EQ(mkv_dmx_bs_fseek_reset(&c->bs_audio, base), 0);
      ASSERT_EQ(mkv_bs_load_at(&c->bs_video, base, 1), 0);
      ASSERT_EQ(c->bs_video.cache_pos, base);
      // What the video reader's cache holds past its load: never read.
      const uint32_t room = c->cache_room[1];
      if (room > c->bs_video.valid) std::fill(c->bs_video.cache + c->bs_video.valid, c->bs_video.cache + room, 0xEE);
      mkv_dmx_bs_t* bs = &c->bs_audio;
      ASSERT_EQ(mkv_bs_load_at(bs, k.pos, k.need), 0);
      ASSERT_EQ(mkv_bs_pos(bs), k.pos);
      const uint64_t wanted = std::min<uint64_t>({k.need, k.audioCache, bytes.size() - k.pos});
      const uint64_t held = bs->m_ulBufBytes < bs->valid ? bs->valid - bs->m_ulBufBytes : 0;
      EXPECT_GE(held, wanted);
      const uint64_t n = std::min(held, wanted);
      EXPECT_TRUE(std::equal(bs->m_pBuf + bs->m_ulBufBytes, bs->m_pBuf + bs->m_ulBufBytes + n,
                             bytes.begin() + long(k.pos)));
    }
  }
}

}  // namespace
