// AVI demuxer: the walk's block refill (avi_fio_peek_blocks) held to the
// plain peek it stands for, and the packed "idx1" entries to the index as
// read (at the end). The library's sources are compiled into this
// program: two readers on one memory file, one opened with its slack, are
// put in the same state (a position, then a read that leaves a few bytes
// in the cache), and the block peek of one is compared with the plain peek
// of the other: the bytes shown, the position, and every byte read after
// it. The host reads are recorded: a block refill asks for the bytes up to
// the end of a block, a cache at most, where the plain peek asks for a
// cache less what it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "avi_fio.h"
#include "mediahost/host.h"
extern "C" {
#include "avi_internal.h"
}

namespace {

using Bytes = std::vector<uint8_t>;

// The host reads of the table below: how many bytes each asked for and
// where the file stood after it.
std::vector<std::pair<size_t, int64_t>> g_reads;

size_t recordingRead(void* dst, size_t size, size_t count, void* file) {
  const size_t got = mediahost::hostFread(dst, size, count, file);
  g_reads.push_back({size * count, mediahost::hostFtell64(file)});
  return got;
}

AviFioTable tableOf(const KvrHostServices& s) {
  AviFioTable t{};
  t.malloc = s.malloc_fn;
  t.realloc = s.realloc_fn;
  t.free = s.free_fn;
  t.memcpy = s.memcpy_fn;
  t.memmove = s.memmove_fn;
  t.memset = s.memset_fn;
  t.fopen = s.fopen_fn;
  t.fclose = s.fclose_fn;
  t.fread = recordingRead;
  t.fwrite = s.fwrite_fn;
  t.fseek = s.fseek_fn;
  t.ftell = s.ftell_fn;
  t.feof = s.feof_fn;
  t.fflush = s.fflush_fn;
  t.fseek64 = s.fseek64_fn;
  t.ftell64 = s.ftell64_fn;
  return t;
}

const uint32_t kSlack = 16, kBlock = 4096;

class AviBlockPeek : public ::testing::Test {
 protected:
  void SetUp() override {
    mediahost::Host::get().reset();
    table_ = tableOf(mediahost::Host::get().services());
    __AVI_DMX__fioSetFunc(reinterpret_cast<void* const*>(&table_));
    file_.resize(300000);
    for (size_t i = 0; i < file_.size(); ++i) file_[i] = uint8_t(i * 7 + (i >> 9));
    mediahost::Host::get().addMemoryFile(kName, file_.data(), file_.size());
  }
  void TearDown() override {
    mediahost::Host::get().removeMemoryFile(kName);
    EXPECT_EQ(mediahost::Host::get().leakReport(), "");
  }

  // A reader at `at` after a read of `taken` bytes: a read within a cache
  // refills it whole, so that `capacity - taken` bytes (or fewer at the
  // end) are left.
  AviFioHandle* reader(uint32_t capacity, uint32_t slack, int64_t at, uint32_t taken) {
    AviFioHandle* h = slack ? avi_fio_open_reader(kName, capacity, slack)
                            : __AVI_DMX__fioOpen(kName, AVI_FIO_READ_BINARY, capacity);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(__AVI_DMX__fioSeek64(h, at, KVR_SEEK_SET), 0);
    Bytes b(taken);
    if (taken) EXPECT_EQ(__AVI_DMX__fioRead(b.data(), 1, taken, h), taken);
    return h;
  }

  // Reads both to the end in the same steps (peeks, skips and reads of
  // sizes around the cache's); "" where every byte agrees with the file.
  std::string restAlike(AviFioHandle* a, AviFioHandle* b) {
    const uint32_t steps[] = {8, 12, 3000, 1, 65536, 70000, 511, 4096, 17};
    for (size_t i = 0;; ++i) {
      const int64_t at = __AVI_DMX__fioTell64(a);
      if (at != __AVI_DMX__fioTell64(b)) return "positions apart at step " + std::to_string(i);
      const uint32_t n = steps[i % 9];
      Bytes x(n), y(n);
      const uint32_t gx = __AVI_DMX__fioRead(x.data(), 1, n, a), gy = __AVI_DMX__fioRead(y.data(), 1, n, b);
      if (gx != gy) return "reads of " + std::to_string(gx) + " and " + std::to_string(gy) + " bytes";
      if (!std::equal(x.begin(), x.begin() + gx, file_.begin() + at)) return "other bytes at " + std::to_string(at);
      if (gx < n) return "";
    }
  }

  static constexpr const char* kName = "mem:block-peek";
  AviFioTable table_;
  Bytes file_;
};

TEST_F(AviBlockPeek, ShowsWhatThePlainPeekShowsAndReadsToABlockEnd) {
  struct Case {
    uint32_t capacity;
    int64_t at;
    uint32_t taken, n;
  } cases[] = {
      {65536, 0, 65536, 8},          // the cache used up, the file at a block's start
      {65536, 1000, 65531, 8},       // 5 bytes kept, the file 1000 bytes into a block
      {65536, 4095, 65529, 12},      // 7 kept for a 12-byte peek
      {65536, 123457, 65536 - 11, 12},
      {8192, 300, 8185, 8},          // a smaller cache
      {65536, 299990, 0, 8},         // a few bytes before the end: the peek is short
      {65536, 300000 - 65536 - 3, 65536, 8},  // 3 bytes left in the file
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "cache " << k.capacity << " at " << k.at << ", " << k.taken << " read, peek "
                                    << k.n);
    AviFioHandle* fast = reader(k.capacity, kSlack, k.at, k.taken);
    AviFioHandle* plain = reader(k.capacity, 0, k.at, k.taken);
    ASSERT_EQ(fast->fill, plain->fill);
    const uint32_t kept = fast->fill;
    uint8_t x[16] = {}, y[16] = {};
    g_reads.clear();
    const int32_t got = avi_fio_peek_blocks(fast, x, k.n, kSlack, kBlock, &table_);
    ASSERT_EQ(g_reads.size(), 1u);
    const auto [asked, end] = g_reads[0];
    EXPECT_EQ(got, __AVI_DMX__fioShowBytesByCopy(y, k.n, plain));
    EXPECT_EQ(0, memcmp(x, y, sizeof x));
    EXPECT_EQ(__AVI_DMX__fioTell64(fast), __AVI_DMX__fioTell64(plain));
    // A cache at most, after the bytes kept, and to a block's end.
    EXPECT_LE(asked, k.capacity);
    EXPECT_GT(asked, k.capacity - kBlock);
    if (end < int64_t(file_.size())) EXPECT_EQ(end % kBlock, 0);
    EXPECT_EQ(fast->fill, kept + uint32_t(std::min<int64_t>(asked, int64_t(file_.size()) - (k.at + k.taken + kept))));
    EXPECT_EQ(restAlike(fast, plain), "");
    __AVI_DMX__fioClose(fast);
    __AVI_DMX__fioClose(plain);
  }
}

// Where the plain peek must serve: the bytes are cached, more are kept than
// the slack holds, the peek asks for more than a cache, the refill size was
// lowered (a seek's narrowed refill), or the block is larger than the cache.
TEST_F(AviBlockPeek, LeavesThePlainPeekWhatItCannotServe) {
  uint8_t x[32];
  AviFioHandle* h = reader(8192, kSlack, 100, 8192 - 20);
  g_reads.clear();
  EXPECT_EQ(avi_fio_peek_blocks(h, x, 12, kSlack, kBlock, &table_), -1);  // 20 cached
  EXPECT_EQ(avi_fio_peek_blocks(h, x, 21, kSlack, kBlock, &table_), -1);  // 20 kept, above the slack
  EXPECT_EQ(avi_fio_peek_blocks(h, x, 8193, 8192, kBlock, &table_), -1);  // more than a cache
  EXPECT_EQ(avi_fio_peek_blocks(h, x, 21, 32, 16384, &table_), -1);       // a block past the cache
  ASSERT_EQ(__AVI_DMX__fioSetCacheReadSize(h, 4096), 1);
  EXPECT_EQ(avi_fio_peek_blocks(h, x, 21, 32, kBlock, &table_), -1);      // refill lowered
  ASSERT_EQ(__AVI_DMX__fioSetCacheReadSize(h, 0), 1);
  EXPECT_TRUE(g_reads.empty());
  EXPECT_EQ(avi_fio_peek_blocks(h, x, 21, 32, kBlock, &table_), 21);
  EXPECT_EQ(0, memcmp(x, file_.data() + 100 + 8192 - 20, 21));
  __AVI_DMX__fioClose(h);
}

}  // namespace

// The "idx1" entries packed as the open reads them, held to the index as
// read: every 16 bytes at every byte of it (the walk that passes damage a
// byte at a time looks across two entries) and every entry a walk gives,
// for indexes that pack and for those kept as read (a length past 24 bits,
// more ids or flag values than the tables take), fed in pieces that cut
// entries anywhere, with a partial last entry.
namespace {

struct IndexCase {
  const char* what;
  Bytes index;
  std::vector<uint32_t> pieces;  // sizes, repeated to the end
  bool packs;
};

Bytes entries(uint32_t n, uint32_t ids, uint32_t flagValues, uint32_t bigAt, uint32_t tail) {
  Bytes b;
  auto put = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = i % ids;
    put(i % 2 || ids > 2 ? AVI_FOURCC('0' + s / 10, '0' + s % 10, 'd', 'c') : AVI_FOURCC('0', '1', 'w', 'b'));
    put((i % flagValues) * 0x10);
    put(4 + i * 1000);
    put(i == bigAt ? 0x1000000u : (i * 37) % 70000);
  }
  for (uint32_t i = 0; i < tail; ++i) b.push_back(uint8_t(0xA0 + i));
  return b;
}

TEST(AviIdx1Pack, GivesBackEveryByteOfTheIndexAsRead) {
  const KvrHostServices s = mediahost::Host::get().services();
  avi_malloc = s.malloc_fn;
  avi_free = s.free_fn;
  avi_memcpy = s.memcpy_fn;
  avi_memset = s.memset_fn;
  const IndexCase cases[] = {
      {"two ids, two flag values", entries(3000, 2, 2, ~0u, 7), {4096}, true},
      {"pieces that cut entries", entries(3000, 2, 2, ~0u, 9), {7, 4105, 16, 1}, true},
      {"64 ids, 4 flag values", entries(2000, 64, 4, ~0u, 0), {65536}, true},
      {"no whole entry", entries(0, 1, 1, ~0u, 10), {3}, true},
      {"a length past 24 bits", entries(3000, 2, 2, 1000, 5), {4105}, false},
      {"65 ids", entries(2000, 65, 1, ~0u, 0), {333}, false},
      {"5 flag values", entries(2000, 2, 5, ~0u, 3), {65536}, false},
  };
  for (const IndexCase& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> room(sizeof(AviContext));
    AviContext* c = reinterpret_cast<AviContext*>(room.data());
    const uint32_t size = uint32_t(k.index.size());
    AviIdx1Packer p;
    ASSERT_EQ(avi_idx1_pack_begin(c, &p, size), 0);
    for (size_t at = 0, i = 0; at < size; ++i) {
      const uint32_t n = std::min<uint32_t>(k.pieces[i % k.pieces.size()], size - uint32_t(at));
      avi_idx1_pack_piece(&p, k.index.data() + at, n);
      at += n;
    }
    avi_idx1_pack_end(&p);
    EXPECT_EQ(c->idx1_pack != nullptr, k.packs);
    EXPECT_EQ(c->idx1_mem != nullptr, !k.packs);
    ASSERT_EQ(c->idx1_mem_size, size);
    uint8_t out[16];
    for (uint32_t at = 0; at + 16 <= size; ++at)
      ASSERT_EQ(0, memcmp(avi_idx1_at(c, at, out), k.index.data() + at, 16)) << "at byte " << at;
    AviIdx1Walk w;
    ASSERT_EQ(avi_idx1_open(c, &w, 0, 0), 0);
    uint32_t walked = 0;
    for (const uint8_t* e; (e = avi_idx1_next(&w)) != nullptr; ++walked)
      ASSERT_EQ(0, memcmp(e, k.index.data() + 16 * walked, 16)) << "entry " << walked;
    EXPECT_EQ(walked, size / 16);
    avi_free(c->idx1_mem);
    avi_idx1_pack_release(c);
  }
  EXPECT_EQ(mediahost::Host::get().leakReport(), "");
}

}  // namespace
