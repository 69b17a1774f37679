// MP4 demuxer: its fast functions held to their plain versions, each on the
// inputs that decide it. The library is compiled into this program: a file
// is opened once with a fast path on and once with it off, and the same
// internal call is made on both contexts.
// - A sample's offset and size found through the runs of chunks
//   (mp4_chunk_runs) against the index entry per sample: every sample of
//   crafted sample-to-chunk and chunk tables, asked in order, backwards and
//   in a shuffled order (each lookup away from the last one), gives the same
//   offset and size, and the index holds the same samples.
// - A sample's bytes read through the block (mp4_block_reads) against the
//   reader's way: reads inside one block, across a block's end, of a block
//   and more (straight to the caller's buffer), up to and past the file's
//   end, backwards and of nothing give the same bytes and results.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "demux_test_support.h"
#include "mp4_internal.h"
#include "mp4_test_support.h"

using namespace mp4test;

namespace {

// A context of the library compiled in, opened on a file with the fast
// paths that `general` names off.
struct Context {
  void* slot = nullptr;
  std::string path;
  int32_t code = 0;
  Mp4Info info{};
  Context(const std::string& file, const char* general) : path(file) {
    Mp4OpenRecord r = hostOpenRecord(path.c_str());
    setenv("HOLVIK_GENERAL_PATHS", general, 1);
    code = KVR_MP4_DMX(MP4_OP_OPEN, &slot, &r, &info);
    unsetenv("HOLVIK_GENERAL_PATHS");
  }
  ~Context() {
    if (slot) KVR_MP4_DMX(MP4_OP_CLOSE, &slot, nullptr, nullptr);
  }
  Mp4Context* ctx() const { return static_cast<Mp4Context*>(slot); }
};

class Mp4FastFunctions : public ::testing::Test {
 protected:
  void SetUp() override { mediahost::Host::get().reset(); }
  void TearDown() override { EXPECT_EQ(mediahost::Host::get().leakReport(), ""); }
  std::string write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.file(name);
    writeFile(path, bytes);
    return path;
  }
  demuxtest::TempDir dir_{"mp4_fast_functions_test"};
};

Bytes stscOf(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
  Bytes body;
  be32(body, uint32_t(runs.size()));
  for (const auto& r : runs) be32(body, r.first), be32(body, r.second), be32(body, 1);
  return fullBox("stsc", 0, body);
}

Bytes chunksOf(const std::vector<uint64_t>& offsets, bool wide) {
  Bytes body;
  be32(body, uint32_t(offsets.size()));
  for (uint64_t o : offsets) wide ? be64(body, o) : be32(body, uint32_t(o));
  return fullBox(wide ? "co64" : "stco", 0, body);
}

// The movie's samples start 28 bytes into the file (after "ftyp" and the
// "mdat" header); chunk offsets are given from there.
constexpr uint64_t kData = 28;

struct Case {
  const char* name;
  Bytes stsc;
  std::vector<uint64_t> chunks;  // from kData, or past the file
  bool wide;
  std::vector<uint32_t> sizes;  // empty: one constant size
  uint32_t constSize;
  uint32_t samples;
};

std::vector<uint32_t> sizesFrom(uint32_t n, uint32_t seed) {
  std::vector<uint32_t> s;
  for (uint32_t i = 0; i < n; ++i) s.push_back(1 + (i * 37 + seed) % 61);
  return s;
}

// Chunks of `perChunk[i % n]` samples laid end to end with a gap of 5
// bytes between them.
std::vector<uint64_t> packed(const std::vector<uint32_t>& sizes, std::initializer_list<uint32_t> perChunk,
                             uint32_t constSize = 0) {
  std::vector<uint32_t> pattern(perChunk);
  std::vector<uint64_t> out;
  uint64_t at = kData;
  for (size_t s = 0, c = 0; s < (constSize ? 200 : sizes.size()); ++c) {
    out.push_back(at);
    for (uint32_t j = 0; j < pattern[c % pattern.size()]; ++j, ++s) at += constSize ? constSize : sizes[s % sizes.size()];
    at += 5;
  }
  return out;
}

// Every sample of each case asked for in order, backwards and shuffled
// gives the index entry's offset and size; the index holds the same
// samples (count, bytes, largest size, those wholly in the file) and the
// track lasts as long.
TEST_F(Mp4FastFunctions, SamplesFoundThroughChunkRunsAsInTheIndex) {
  const std::vector<uint32_t> sizes = sizesFrom(200, 3);
  std::vector<Case> cases = {
      // An entry per chunk: one and two samples in turn, as interleaved sound.
      {"alternating runs", stscOf({{1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 1}, {6, 2}, {7, 3}}),
       packed(sizes, {1, 2, 1, 2, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                      3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                      3, 3, 3, 3}),
       false, sizes, 0, 200},
      // Chunks before the first entry and a run of empty chunks hold none;
      // the chunks after them, of as many samples as those before, are
      // another run.
      {"empty chunks", stscOf({{3, 4}, {10, 0}, {13, 4}, {20, 5}}),
       [&] {
         std::vector<uint64_t> c = {kData, kData, kData};
         std::vector<uint64_t> rest = packed(sizes, {4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 5});
         c.insert(c.end(), rest.begin(), rest.end());
         return c;
       }(),
       false, sizes, 0, 200},
      // Entries whose first chunks go back: the walk follows the table as it is.
      {"entries out of order", stscOf({{1, 3}, {6, 2}, {4, 7}, {9, 1}, {12, 4}}),
       packed(sizes, {3, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 4}), false, sizes, 0, 200},
      // One size for every sample, several to a chunk.
      {"constant size", stscOf({{1, 6}, {5, 1}, {9, 9}}), packed({}, {6, 6, 6, 6, 1, 1, 1, 1, 9}, 13), false, {}, 13,
       200},
      // The file ends inside a chunk: the index ends at the sample that
      // starts past it.
      {"chunk past the end", stscOf({{1, 10}}), packed(sizes, {10}), false, sizes, 0, 200},
      // 64-bit offsets past 2^32, kept without the file's bound.
      {"wide offsets past 4 GiB", stscOf({{1, 3}, {20, 5}}),
       [&] {
         std::vector<uint64_t> c = packed(sizes, {3});
         for (size_t i = 19; i < c.size(); ++i) c[i] = (uint64_t(1) << 32) + 1000 * i;
         return c;
       }(),
       true, sizes, 0, 200},
  };
  // The chunk past the end: the last chunk is named far past the file.
  cases[4].chunks.back() = 1u << 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MiniMovie m;
    m.video = false;
    m.samples = c.samples;
    m.sampleSize = 70;
    m.sizes = c.sizes;
    m.constSize = c.constSize;
    m.stsc = c.stsc;
    m.chunkTable = chunksOf(c.chunks, c.wide);
    if (std::string(c.name) == "chunk past the end") {
      // The next-to-last chunk starts 30 bytes before the file's end.
      std::vector<uint64_t> chunks = c.chunks;
      chunks[chunks.size() - 2] = m.build().size() - 30;
      m.chunkTable = chunksOf(chunks, c.wide);
    }
    const std::string path = write("chunks.mp4", m.build());
    Context fast(path, "mp4_stts_run");
    Context plain(path, "mp4_stts_run,mp4_chunk_runs");
    ASSERT_EQ(fast.code, 0);
    ASSERT_EQ(plain.code, 0);
    ASSERT_EQ(fast.ctx()->track_count, 1);
    Mp4Track* f = fast.ctx()->tracks[0];
    Mp4Track* p = plain.ctx()->tracks[0];
    ASSERT_NE(f->chunk_runs, nullptr);
    ASSERT_EQ(p->chunk_runs, nullptr);
    EXPECT_EQ(f->entries, p->entries);
    EXPECT_GT(f->entries, 0);
    EXPECT_EQ(f->total_bytes, p->total_bytes);
    EXPECT_EQ(f->largest, p->largest);
    EXPECT_EQ(f->whole, p->whole);
    EXPECT_EQ(f->duration, p->duration);
    const int32_t n = std::min(f->entries, p->entries);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i) order.push_back(i);
    for (int32_t i = n - 1; i >= 0; --i) order.push_back(i);
    std::vector<int32_t> shuffled(order.begin(), order.begin() + n);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = shuffled.size(); i > 1; --i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::swap(shuffled[i - 1], shuffled[x % i]);
    }
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    int differing = 0;
    for (int32_t i : order) {
      int64_t fo = -1, po = -2;
      uint32_t fs = 1, ps = 2;
      mp4_track_entry(f, i, &fo, &fs);
      mp4_track_entry(p, i, &po, &ps);
      if ((fo != po || fs != ps) && ++differing <= 5)
        ADD_FAILURE() << "sample " << i << ": " << fo << "+" << fs << " against " << po << "+" << ps;
    }
    EXPECT_EQ(differing, 0);
  }
}

// Ranges of a file of about 330 KB that decide the block's way, read in
// this order on one context with the block and one without: each gives the
// same result, and a read that succeeds the file's bytes. A range is given
// from the file's start, from its end, or from the end of what the block
// holds then (reading on from a block's end); the first read, and a jump,
// take the reader's way, and reading on from them the block's.
TEST_F(Mp4FastFunctions, SampleBytesReadThroughTheBlockAsThroughTheReader) {
  MiniMovie m;
  m.video = false;
  m.samples = 330;
  m.sampleSize = 1000;
  const Bytes file = m.build();
  const std::string path = write("block.mp4", file);
  const int64_t n = int64_t(file.size());
  enum From { kStart, kEnd, kBlockEnd };
  struct Range {
    const char* what;
    From from;
    int64_t offset;
    uint32_t size;
  } ranges[] = {
      {"the first read: the reader's", kStart, 0, 100},
      {"reading on: a block from the sample's page", kStart, 100, 3000},
      {"inside the block up to its end", kStart, 4095, 61441},
      {"across the block's end", kStart, 65000, 1000},
      {"reading on, just short of a block", kStart, 66000, 65535},
      {"from the block's end, a block and more", kBlockEnd, 0, 140000},
      {"a jump back: the reader's", kStart, 1000, 3000},
      {"reading on after the jump", kStart, 4000, 5000},
      {"nothing", kStart, 9000, 0},
      {"from the block's end, exactly a block", kBlockEnd, 0, 65536},
      {"up to the file's end", kEnd, 10, 10},
      {"past the file's end", kEnd, 10, 20},
      {"a jump to a block past the file's end", kEnd, 100, 65536},
      {"a jump back again", kStart, 200, 50},
      {"reading on into a short last block", kEnd, 3000, 3000},
      {"reading on past the file's end", kEnd, 0, 10},
  };
  Context fast(path, "");
  Context plain(path, "mp4_block_reads");
  ASSERT_EQ(fast.code, 0);
  ASSERT_EQ(plain.code, 0);
  ASSERT_NE(fast.ctx()->fast_paths & MP4_FAST_BLOCK_READS, 0u);
  ASSERT_EQ(plain.ctx()->fast_paths & MP4_FAST_BLOCK_READS, 0u);
  int blocked = 0;
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.what);
    const Mp4Blocks& b = fast.ctx()->blocks;
    const int64_t offset = r.from == kStart ? r.offset : r.from == kEnd ? n - r.offset : b.start + b.length;
    Bytes a(r.size + 1, 0xA5), p(r.size + 1, 0x5A);
    fast.ctx()->reader = &fast.ctx()->readers[RD_MAIN];
    plain.ctx()->reader = &plain.ctx()->readers[RD_MAIN];
    const int32_t ra = mp4_read_bytes_at(fast.ctx(), offset, a.data(), r.size);
    const int32_t rp = mp4_read_bytes_at(plain.ctx(), offset, p.data(), r.size);
    EXPECT_EQ(ra, rp);
    EXPECT_EQ(ra == 0, offset + r.size <= n);
    if (ra == 0 && rp == 0) {
      const Bytes want(file.begin() + offset, file.begin() + offset + r.size);
      EXPECT_TRUE(Bytes(a.begin(), a.end() - 1) == want);
      EXPECT_TRUE(Bytes(p.begin(), p.end() - 1) == want);
      EXPECT_EQ(a.back(), 0xA5);  // nothing past the range
    }
    blocked += b.data != nullptr;
    // The first read leaves the block untaken; reading on takes it.
    if (&r == ranges) EXPECT_EQ(b.data, nullptr);
  }
  EXPECT_EQ(blocked, int(sizeof ranges / sizeof ranges[0]) - 1);
  EXPECT_EQ(uintptr_t(fast.ctx()->blocks.data) % MP4_BLOCK_ALIGN, 0u);
  EXPECT_EQ(plain.ctx()->blocks.data, nullptr);
}

}  // namespace
