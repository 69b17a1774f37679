// The Ogg reader going round in its buffer (ogg_ring) held to the plain
// reader, which starts a buffer again only when no page points into any of
// it. The library's sources are compiled into this program: two readers of
// one memory file, one going round, read the same pages, lend each page's
// data where it lies and keep the pages as a stream's current page and its
// queue keep them (a page, or several, held while later ones are read, some
// for long), with seeks back among the pages held. Both must hand out the
// same pages, and every page's bytes must still be the file's when it is
// released: a refill that wrote over a page still lent would show there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "mediahost/host.h"
extern "C" {
#include "ogg_internal.h"
}

namespace {

using Bytes = std::vector<uint8_t>;

void installHost() {
  const KvrHostServices& s = mediahost::Host::get().services();
  ogg_dmx_pMalloc = s.malloc_fn;
  ogg_dmx_pFree = s.free_fn;
  ogg_dmx_pMemcpy = s.memcpy_fn;
  ogg_dmx_pMemmove = s.memmove_fn;
  ogg_dmx_pMemset = s.memset_fn;
  ogg_dmx_pRealloc = s.realloc_fn;
  ogg_dmx_pFopen = s.fopen_fn;
  ogg_dmx_pFread = s.fread_fn;
  ogg_dmx_pFseek = s.fseek_fn;
  ogg_dmx_pFtell = s.ftell_fn;
  ogg_dmx_pFclose = s.fclose_fn;
  ogg_dmx_pFeof = s.feof_fn;
  ogg_dmx_pFseek64 = s.fseek64_fn;
  ogg_dmx_pFtell64 = s.ftell64_fn;
}

// Pages of one stream with `sizes` data bytes each (at most 255 segments).
Bytes pagesOf(const std::vector<size_t>& sizes) {
  Bytes out;
  uint32_t sequence = 0;
  for (size_t size : sizes) {
    const size_t segments = size / 255 + 1;
    out.insert(out.end(), {'O', 'g', 'g', 'S', 0, 0});
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(sequence) >> (i * 8)));  // granule
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(0x11 * (i + 1)));        // serial
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(sequence >> (i * 8)));
    for (int i = 0; i < 4; ++i) out.push_back(0);  // checksum, not checked
    out.push_back(uint8_t(segments));
    for (size_t s = 0; s + 1 < segments; ++s) out.push_back(255);
    out.push_back(uint8_t(size % 255));
    for (size_t i = 0; i < size; ++i) out.push_back(uint8_t(i * 131 + sequence * 7 + (i >> 8)));
    ++sequence;
  }
  return out;
}

// One reading: for page n, holdFor(n) is how many later pages are read
// before it is released (0: released before the next is read); seekAt maps
// a page count to the index of an earlier page the reader is put back to
// then.
struct Plan {
  uint32_t room = OGG_BLOCK_ROOM;
  std::function<size_t(size_t)> holdFor = [](size_t) { return size_t(0); };
  std::vector<std::pair<size_t, size_t>> seeks;  // after this many pages, back to page index
  size_t pages = 0;                              // pages to read in all
};

struct Walk {
  std::vector<std::pair<int64_t, uint32_t>> pages;  // data position and size, in order
  size_t lent = 0;
  unsigned long allocations = 0;
  std::string error;
};

const char kName[] = "mem:ogg-ring";

Walk walk(const Bytes& file, bool ring, const Plan& plan) {
  Walk out;
  // Where each page's data lies, from the file itself.
  std::vector<int64_t> starts;
  for (size_t at = 0; at + 27 <= file.size();) {
    const size_t segments = file[at + 26];
    size_t size = 0;
    for (size_t s = 0; s < segments; ++s) size += file[at + 27 + s];
    starts.push_back(int64_t(at));
    at += 27 + segments + size;
  }
  mediahost::Host& host = mediahost::Host::get();
  const unsigned long before = host.allocStats().allocations;
  OggInputReader reader{};
  if (ogg_reader_open(&reader, kName, 4096, plan.room) != 0) {
    out.error = "open";
    return out;
  }
  reader.serialFilter = OGG_ANY_SERIAL;
  reinterpret_cast<OggOwnCache*>(reader.cache)->ring = ring;
  struct Held {
    OggPageRecord page;
    int64_t at;
    size_t until;
  };
  std::deque<Held> held;
  auto release = [&](Held& h) {
    if (out.error.empty() && memcmp(h.page.data, file.data() + h.at, h.page.dataSize) != 0)
      out.error = "the page at " + std::to_string(h.at) + " changed while lent";
    ogg_page_release(&h.page);
  };
  size_t seek = 0;
  for (size_t n = 0; n < plan.pages && out.error.empty(); ++n) {
    if (seek < plan.seeks.size() && plan.seeks[seek].first == n) {
      if (ogg_reader_seek_abs(&reader, starts[plan.seeks[seek].second]) != 0) out.error = "seek";
      ++seek;
    }
    OggPageRecord page;
    if (ogg_page_head(&page, &reader) != 0) {
      out.error = "no page " + std::to_string(n);
      break;
    }
    const int64_t at = ogg_reader_tell(&reader);
    if (page.dataSize && ogg_load_in_place(&page, &reader) != 0) {
      out.error = "no data " + std::to_string(n);
      break;
    }
    out.pages.push_back({at, page.dataSize});
    out.lent += page.tailOffset != 0;
    for (auto it = held.begin(); it != held.end();) {
      if (it->until <= n) {
        release(*it);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
    held.push_back({page, at, n + plan.holdFor(n)});
  }
  for (Held& h : held) release(h);
  ogg_reader_close(&reader);
  out.allocations = host.allocStats().allocations - before;
  return out;
}

class OggRing : public ::testing::Test {
 protected:
  void SetUp() override {
    mediahost::Host::get().reset();
    installHost();
  }
  void TearDown() override {
    mediahost::Host::get().removeMemoryFile(kName);
    EXPECT_EQ(mediahost::Host::get().leakReport(), "");
  }
  void use(const Bytes& file) { mediahost::Host::get().addMemoryFile(kName, file.data(), file.size()); }
};

// Page sizes from 100 bytes to the largest page, in no order, so that the
// buffer's end cuts pages anywhere.
std::vector<size_t> mixedSizes(size_t count) {
  std::vector<size_t> sizes;
  for (size_t n = 0; n < count; ++n) sizes.push_back(100 + n * 7919 % 64900);
  return sizes;
}

TEST_F(OggRing, GoingRoundHandsOutTheSamePagesAndNeverWritesOverALentOne) {
  const Bytes file = pagesOf(mixedSizes(240));
  use(file);
  // The current page alone; a queue of a few; every seventh page held for
  // long (an audio page read while the video goes on), in the buffer's
  // start when the reading comes round; seeks back among pages still held;
  // and a buffer little larger than the largest page.
  std::vector<std::pair<std::string, Plan>> plans;
  Plan current;
  current.pages = 240;
  plans.push_back({"current page", current});
  Plan queue = current;
  queue.holdFor = [](size_t n) { return n % 5; };
  plans.push_back({"queue", queue});
  Plan longHeld = current;
  longHeld.holdFor = [](size_t n) { return n % 7 == 0 ? size_t(20) : size_t(1); };
  plans.push_back({"long held", longHeld});
  Plan seeks = longHeld;
  seeks.pages = 400;
  seeks.seeks = {{30, 25}, {90, 3}, {200, 170}, {260, 0}};
  plans.push_back({"seeks back", seeks});
  Plan small = queue;
  small.room = 70000;
  plans.push_back({"small buffer", small});
  Plan smallLong = longHeld;
  smallLong.room = 70000;
  plans.push_back({"small buffer, long held", smallLong});
  for (const auto& [name, plan] : plans) {
    SCOPED_TRACE(name);
    const Walk plain = walk(file, false, plan);
    const Walk round = walk(file, true, plan);
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(round.error, "");
    EXPECT_EQ(round.pages, plain.pages);
    ASSERT_EQ(round.pages.size(), plan.pages);
    // Going round never takes more buffers than starting them again.
    EXPECT_LE(round.allocations, plain.allocations);
    EXPECT_GT(round.lent, plan.pages * 9 / 10);
  }
}

TEST_F(OggRing, AReaderThatGoesRoundKeepsOneBufferWhileOnlyTheCurrentPageIsHeld) {
  // The plain reader leaves its buffer for another whenever the page it
  // reads on from points into it (nearly at every refill); one that goes
  // round writes the buffer's start again, which no page points into.
  const Bytes file = pagesOf(mixedSizes(240));
  use(file);
  Plan plan;
  plan.pages = 240;
  plan.holdFor = [](size_t) { return size_t(1); };
  const Walk plain = walk(file, false, plan);
  const Walk round = walk(file, true, plan);
  ASSERT_EQ(round.error, "");
  ASSERT_EQ(plain.error, "");
  // The reader's descriptor, its buffer and one spare taken before lending.
  EXPECT_LE(round.allocations, 3u);
  EXPECT_GE(plain.allocations, 3u);
  EXPECT_EQ(round.lent, plan.pages);
}

}  // namespace
