// Matroska demuxer: the memory a frame reader's window takes while a full
// read goes on, counted block by block at the host's malloc.
#include "mkv_test_support.h"

using namespace mkvtest;

namespace {

// The host's malloc, counting the blocks of 64 KiB and more (a frame
// reader's window; every other block the library takes is smaller).
struct LargeBlocks {
  static unsigned long& count() {
    static unsigned long n = 0;
    return n;
  }
  static void* malloc(size_t n) {
    if (n >= 65536) ++count();
    return Host::get().services().malloc_fn(n);
  }
};

// A reader that reads on steadily comes to its whole cache. It takes it in
// two blocks: a first fill's, then the whole cache once reading goes on
// where the last fill ended; growing by doubling took a block of each size
// between, each with what the window kept copied into it and its pages
// touched afresh at every open. The pictures of about 100 KB read on in
// steps that reach half the default cache.
TEST_F(MkvTest, SteadyReadingTakesTheWholeCacheInOneBlock) {
  KvrHostServices host = Host::get().services();
  host.malloc_fn = LargeBlocks::malloc;
  Session s(media("big_frames.mkv"), MKV_OP_OPEN, 0, 0, &host);
  ASSERT_EQ(s.result, 0) << s.text();
  const unsigned long atOpen = LargeBlocks::count();
  int32_t last = 0;
  const std::vector<Frame> frames = readAll(s, &last);
  EXPECT_EQ(last, MKV_ERR_END) << s.text();
  EXPECT_GT(frames.size(), 100u);
  EXPECT_LE(LargeBlocks::count() - atOpen, 2u) << "blocks of 64 KiB or more taken after the open";
  EXPECT_LT(Host::get().allocStats().peakBytes, 2 * 520833u);
}

}  // namespace
