// The buffered file module as each library exports it (transport stream,
// FLV, AVI): what a caller sees of its cache, its skips and seeks, its
// writes and the host's failures, through the bytes it hands out, its
// results, its positions and the host calls it makes. Where the libraries'
// rules differ, each case says what every library does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "demux_test_support.h"
#include "kvr_plugin.h"
#include "mediahost/host.h"

namespace {

using demuxtest::Bytes;

// What the host was asked since the last reset.
struct Calls {
  int reads = 0, seeks = 0, flushes = 0;
  std::vector<size_t> writes;  // the size of every fwrite
  bool failReads = false;
  long writeResult = 0;        // > 0: every fwrite takes at most this; < 0: returns it
};
Calls g_calls;

size_t countedRead(void* b, size_t size, size_t n, void* f) {
  ++g_calls.reads;
  if (g_calls.failReads) return size_t(-1);
  return mediahost::hostFread(b, size, n, f);
}
size_t countedWrite(const void* b, size_t size, size_t n, void* f) {
  g_calls.writes.push_back(size * n);
  if (g_calls.writeResult < 0) return size_t(g_calls.writeResult);
  if (g_calls.writeResult > 0 && size * n > size_t(g_calls.writeResult)) n = size_t(g_calls.writeResult) / size;
  return mediahost::hostFwrite(b, size, n, f);
}
int32_t countedSeek(void* f, int32_t off, int32_t whence) {
  ++g_calls.seeks;
  return mediahost::hostFseek(f, off, whence);
}
int32_t countedSeek64(void* f, int64_t off, int32_t whence) {
  ++g_calls.seeks;
  return mediahost::hostFseek64(f, off, whence);
}
int32_t countedFlush(void* f) {
  ++g_calls.flushes;
  return mediahost::hostFflush(f);
}

// One library's exported module. Handles are opaque here: a caller sees
// the results, the bytes and the positions.
struct Lib {
  const char* name;
  const char* path;
  const char* prefix;  // of the exported names
  bool widePeekRefused;
  bool skipReads;
  bool writesInPieces;

  mediahost::Plugin* plugin = nullptr;
  void (*setFunc)(void* const*) = nullptr;
  void* openFn = nullptr;
  int32_t (*close)(void*) = nullptr;
  int32_t (*peek)(const uint8_t**, uint32_t, void*) = nullptr;
  void* skipFn = nullptr;
  uint32_t (*read)(void*, uint32_t, uint32_t, void*) = nullptr;
  uint32_t (*write)(const void*, uint32_t, uint32_t, void*) = nullptr;
  int32_t (*seek64)(void*, int64_t, int32_t) = nullptr;
  int64_t (*tell64)(void*) = nullptr;
  int32_t (*flush)(void*) = nullptr;
  int32_t (*setFill)(void*, uint32_t) = nullptr;

  void* sym(const std::string& what) const {
    void* p = plugin->symbol((prefix + what).c_str());
    EXPECT_NE(p, nullptr) << prefix << what;
    return p;
  }
  template <class F>
  void take(F* fn, const std::string& what) {
    *fn = reinterpret_cast<F>(sym(what));
  }

  // A handle with a cache of `cache` bytes refilled by its size; flags name
  // the open mode in the shared bits (0x10 r, 0x20 w, 0x30 r+; 0x200 b).
  void* open(const std::string& file, uint32_t mode, uint32_t cache) const {
    std::string n(name);
    if (n == "ts")
      return reinterpret_cast<void* (*)(const char*, uint32_t, uint32_t, uint32_t)>(openFn)(file.c_str(),
                                                                                            mode | 0x1000, cache, 0);
    if (n == "flv")
      return reinterpret_cast<void* (*)(const char*, uint32_t, uint32_t, uint32_t, uint32_t)>(openFn)(
          file.c_str(), mode, cache, 0, 0);
    return reinterpret_cast<void* (*)(const char*, uint32_t, uint32_t)>(openFn)(file.c_str(), mode, cache);
  }
  // The AVI skip returns no count.
  void skip(uint32_t n, void* h) const {
    if (std::string(name) == "avi")
      reinterpret_cast<void (*)(uint32_t, void*)>(skipFn)(n, h);
    else
      reinterpret_cast<int32_t (*)(uint32_t, void*)>(skipFn)(n, h);
  }
};

Lib g_libs[] = {
    {"ts", TS_PLUGIN_PATH, "__TS_DMX__", false, false, false},
    {"flv", FLV_PLUGIN_PATH, "__FLV_DMX__", false, false, false},
    {"avi", AVI_PLUGIN_PATH, "__AVI_DMX__", true, true, true},
};

class FioTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    for (Lib& l : g_libs) {
      if (l.plugin) continue;
      std::string error;
      l.plugin = mediahost::Plugin::load(l.path, &error).release();
      ASSERT_NE(l.plugin, nullptr) << error;
      l.take(&l.setFunc, "fioSetFunc");
      l.openFn = l.sym("fioOpen");
      l.take(&l.close, "fioClose");
      l.take(&l.peek, "fioShowBytesByPtr");
      l.skipFn = l.sym("fioSkipBytes");
      l.take(&l.read, "fioRead");
      l.take(&l.write, std::string(l.name) == "avi" ? "IoWrite" : "fioWrite");
      l.take(&l.seek64, "fioSeek64");
      l.take(&l.tell64, "fioTell64");
      l.take(&l.flush, "fioFlush");
      l.take(&l.setFill, "fioSetCacheReadSize");
    }
  }

  void SetUp() override {
    mediahost::Host::get().reset();
    g_calls = Calls();
    install(true);
    bytes_.resize(5000);
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = uint8_t(i * 7 + i / 251);
    file_ = dir_.file("data.bin");
    demuxtest::writeFile(file_, bytes_);
  }
  void TearDown() override {
    EXPECT_EQ(mediahost::Host::get().leakReport(), "");
    EXPECT_TRUE(mediahost::Host::get().violations().empty());
  }

  // The host's callbacks, counted; without the 64-bit seek and tell when
  // `wide` is false.
  void install(bool wide) {
    const KvrHostServices& s = mediahost::Host::get().services();
    KvrFioTable t{};
    t.malloc = s.malloc_fn;
    t.realloc = s.realloc_fn;
    t.free = s.free_fn;
    t.reserved = s.reserved;
    t.memcpy = s.memcpy_fn;
    t.memmove = s.memmove_fn;
    t.memset = s.memset_fn;
    t.fopen = s.fopen_fn;
    t.fclose = s.fclose_fn;
    t.fread = countedRead;
    t.fwrite = countedWrite;
    t.fseek = countedSeek;
    t.ftell = s.ftell_fn;
    t.feof = s.feof_fn;
    t.fflush = countedFlush;
    t.fseek64 = wide ? countedSeek64 : nullptr;
    t.ftell64 = wide ? s.ftell64_fn : nullptr;
    table_ = t;
    lib().setFunc(reinterpret_cast<void* const*>(&table_));
  }

  const Lib& lib() const { return g_libs[GetParam()]; }
  Bytes at(size_t from, size_t n) const { return Bytes(bytes_.begin() + long(from), bytes_.begin() + long(from + n)); }
  static Bytes view(const uint8_t* p, int32_t n) { return n > 0 ? Bytes(p, p + n) : Bytes(); }

  demuxtest::TempDir dir_{"kvr_fio_test"};
  KvrFioTable table_{};
  Bytes bytes_;
  std::string file_;
  int reads_ = 0;
};

// Peeks come from the cache while it holds what they ask for, without a
// copy of the file's bytes going wrong as the cache moves its rest to the
// front; skips and relative seeks inside it leave the file alone, and a
// relative seek by exactly what it holds goes on at the right place.
TEST_P(FioTest, CachedPeeksSkipsAndSeeksReadTheFileOnce) {
  const Lib& l = lib();
  void* h = l.open(file_, 0x210, 1024);
  ASSERT_NE(h, nullptr);
  const uint8_t* p = nullptr;
  ASSERT_EQ(l.peek(&p, 188, h), 188);
  EXPECT_EQ(view(p, 188), at(0, 188));
  EXPECT_EQ(g_calls.reads, 1);
  EXPECT_EQ(l.tell64(h), 0) << "a peek consumes nothing";
  l.skip(1024 - 188, h);
  EXPECT_EQ(l.tell64(h), 1024 - 188);
  ASSERT_EQ(l.peek(&p, 188, h), 188) << "exactly what is cached";
  EXPECT_EQ(view(p, 188), at(1024 - 188, 188));
  EXPECT_EQ(g_calls.reads, 1);
  ASSERT_EQ(l.peek(&p, 189, h), 189) << "one byte more than is cached";
  EXPECT_EQ(view(p, 189), at(1024 - 188, 189));
  EXPECT_EQ(g_calls.reads, 2);
  EXPECT_EQ(l.tell64(h), 1024 - 188);
  // The cache now holds 1024 bytes from 836: a relative seek by all of them.
  int seeks = g_calls.seeks;
  EXPECT_EQ(l.seek64(h, 100, KVR_SEEK_CUR), 0);
  EXPECT_EQ(g_calls.seeks, seeks) << "inside the cache";
  EXPECT_EQ(l.tell64(h), 936);
  EXPECT_EQ(l.seek64(h, 1024 - 100, KVR_SEEK_CUR), 0);
  EXPECT_EQ(l.tell64(h), 1860);
  ASSERT_EQ(l.peek(&p, 16, h), 16);
  EXPECT_EQ(view(p, 16), at(1860, 16));
  // Skipping to the last cached byte, then a peek: the file is read on.
  ASSERT_EQ(l.seek64(h, 0, KVR_SEEK_SET), 0);
  ASSERT_EQ(l.peek(&p, 8, h), 8);
  reads_ = g_calls.reads;
  l.skip(1024, h);
  EXPECT_EQ(g_calls.reads, reads_);
  ASSERT_EQ(l.peek(&p, 8, h), 8);
  EXPECT_EQ(view(p, 8), at(1024, 8));
  // A peek wider than the cache: what fits, or nothing at all.
  reads_ = g_calls.reads;
  int32_t got = l.peek(&p, 4096, h);
  if (l.widePeekRefused) {
    EXPECT_EQ(got, 0);
    EXPECT_EQ(g_calls.reads, reads_) << "refused without a read";
  } else {
    ASSERT_EQ(got, 1024);
    EXPECT_EQ(view(p, got), at(1024, 1024));
  }
  EXPECT_EQ(l.setFill(h, 4096), 0) << "a fill size beyond the cache";
  EXPECT_EQ(l.setFill(h, 0), 1);
  EXPECT_EQ(l.close(h), 0);
}

// A host whose read fails with a negative count delivers nothing: no
// cache's worth of stale bytes counted as read.
TEST_P(FioTest, AFailedHostReadDeliversNothing) {
  const Lib& l = lib();
  void* h = l.open(file_, 0x210, 1024);
  ASSERT_NE(h, nullptr);
  g_calls.failReads = true;
  const uint8_t* p = nullptr;
  EXPECT_EQ(l.peek(&p, 188, h), 0);
  Bytes out(2000);
  EXPECT_EQ(l.read(out.data(), 1, 2000, h), 0u);
  EXPECT_EQ(l.read(out.data(), 1, 100, h), 0u);
  g_calls.failReads = false;
  EXPECT_EQ(l.close(h), 0);
}

// A write the host fails (a negative count) is not counted as written: the
// write that needs the pending bytes out first takes nothing, and the flush
// and the close that cannot write them say so.
TEST_P(FioTest, AFailedHostWriteIsNotCountedAsWritten) {
  const Lib& l = lib();
  std::string out = dir_.file("out.bin");
  void* h = l.open(out, 0x220, 512);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(l.write(bytes_.data(), 1, 100, h), 100u) << "kept in the cache";
  g_calls.writeResult = -1;
  EXPECT_EQ(l.write(bytes_.data() + 100, 1, 600, h), 0u);
  EXPECT_NE(l.flush(h), 0);
  EXPECT_EQ(l.write(bytes_.data(), 1, 100, h), 100u);
  EXPECT_NE(l.close(h), 0);
  EXPECT_TRUE(demuxtest::readFile(out).empty());

  // A straight write of a cache or more that the host refuses takes nothing.
  g_calls = Calls();
  h = l.open(out, 0x220, 512);
  ASSERT_NE(h, nullptr);
  g_calls.writeResult = -1;
  EXPECT_EQ(l.write(bytes_.data(), 100, 7, h), 0u);
  g_calls.writeResult = 0;
  EXPECT_EQ(l.close(h), 0);
}

// A short host write keeps what did not go out pending: the next write
// sends it first, and the file ends up whole and in order.
TEST_P(FioTest, AShortHostWriteKeepsTheRestForTheNextWrite) {
  const Lib& l = lib();
  std::string out = dir_.file("out.bin");
  void* h = l.open(out, 0x220, 512);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(l.write(bytes_.data(), 1, 400, h), 400u);
  g_calls.writeResult = 150;
  EXPECT_EQ(l.write(bytes_.data() + 400, 1, 200, h), 0u) << "the cache could not be emptied";
  g_calls.writeResult = 0;
  EXPECT_EQ(l.write(bytes_.data() + 400, 1, 200, h), 200u);
  EXPECT_EQ(l.close(h), 0);
  EXPECT_EQ(demuxtest::readFile(out), at(0, 600));
}

// A tell after a write counts the bytes still pending in the cache: they
// lie after the file's position, not before it.
TEST_P(FioTest, TellAfterAWriteCountsThePendingBytes) {
  const Lib& l = lib();
  std::string out = dir_.file("out.bin");
  void* h = l.open(out, 0x220, 512);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(l.write(bytes_.data(), 1, 100, h), 100u);
  EXPECT_EQ(l.tell64(h), 100);
  EXPECT_EQ(l.write(bytes_.data() + 100, 1, 1000, h), 1000u);
  EXPECT_EQ(l.tell64(h), 1100);
  EXPECT_EQ(l.close(h), 0);
  EXPECT_EQ(demuxtest::readFile(out), at(0, 1100));
}

// A write that fills the cache: the transport-stream and FLV modules give
// the file all of it at once; the AVI one whole caches, keeping the rest
// pending until the flush.
TEST_P(FioTest, AWriteOfACacheOrMoreGoesOutByTheLibrarysRule) {
  const Lib& l = lib();
  std::string out = dir_.file("out.bin");
  void* h = l.open(out, 0x220, 512);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(l.write(bytes_.data(), 1, 1300, h), 1300u);
  if (l.writesInPieces) {
    EXPECT_EQ(g_calls.writes, (std::vector<size_t>{512, 512}));
  } else {
    EXPECT_EQ(g_calls.writes, (std::vector<size_t>{1300}));
  }
  EXPECT_EQ(l.flush(h), 0);
  EXPECT_EQ(demuxtest::readFile(out), at(0, 1300));
  EXPECT_EQ(l.close(h), 0);
}

// A skip on a handle that has not read yet: the AVI module is reading from
// then on, so that a write after it flushes the file first, as after a
// read; the others stay where they were. Either way the write lands after
// the skipped bytes.
TEST_P(FioTest, AWriteAfterASkipFlushesWhereTheSkipEntersReading) {
  const Lib& l = lib();
  std::string out = dir_.file("out.bin");
  demuxtest::writeFile(out, at(0, 64));
  void* h = l.open(out, 0x230, 512);
  ASSERT_NE(h, nullptr);
  l.skip(16, h);
  EXPECT_EQ(l.write("abcd", 1, 4, h), 4u);
  EXPECT_EQ(g_calls.flushes, l.skipReads ? 1 : 0);
  EXPECT_EQ(l.close(h), 0);
  Bytes want = at(0, 64);
  std::memcpy(want.data() + 16, "abcd", 4);
  EXPECT_EQ(demuxtest::readFile(out), want);
}

// Without the host's 64-bit seek a position beyond 32 bits is refused: cut
// to its low bits it would land near the start and report success.
TEST_P(FioTest, WithoutTheWideSeekAFarPositionIsRefused) {
  const Lib& l = lib();
  install(false);
  void* h = l.open(file_, 0x210, 1024);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(l.seek64(h, (int64_t(1) << 32) + 100, KVR_SEEK_SET), 0);
  EXPECT_EQ(l.seek64(h, 100, KVR_SEEK_SET), 0);
  const uint8_t* p = nullptr;
  ASSERT_EQ(l.peek(&p, 8, h), 8);
  EXPECT_EQ(view(p, 8), at(100, 8));
  EXPECT_EQ(l.close(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, FioTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(g_libs[i.param].name); });

}  // namespace
