// A seek's forward walks through the walk window held to the same walks
// through the handle, from every start position that decides them: over
// damage longer than the window's first load, so that the tag after it lies
// at each place of a load (its last offset with 13 bytes after it, and the
// 12 offsets a load carries over to the next), and at the first tag after
// the header, a script tag whose size field is wrong. (A seek starts its
// walk where the byte rate puts its target, which reaches such a start by
// chance only.)
#include "flv_internal.h"
#include "flv_test_support.h"

using namespace flvtest;

namespace {

struct Walks {
  decltype(&FLVD_MoveToNextTag) moveToNext = sym<decltype(moveToNext)>("FLVD_MoveToNextTag");
  decltype(&FLVD_GetCurrTagInfo) currentTag = sym<decltype(currentTag)>("FLVD_GetCurrTagInfo");
  decltype(&__FLV_DMX__fioSeek64) seek = sym<decltype(seek)>("__FLV_DMX__fioSeek64");
  decltype(&__FLV_DMX__fioTell64) tell = sym<decltype(tell)>("__FLV_DMX__fioTell64");
};

// What one walk answered.
struct Answer {
  int32_t result = 0;
  FlvTagInfo info{};
  uint32_t kind = 0;
  int64_t position = 0;
  bool operator==(const Answer& o) const {
    return result == o.result && info.type == o.info.type && info.dataSize == o.info.dataSize &&
           info.timestamp == o.info.timestamp && kind == o.kind && position == o.position;
  }
};

std::string describe(const Answer& a) {
  return "result " + std::to_string(a.result) + ", type " + std::to_string(a.info.type) + ", size " +
         std::to_string(a.info.dataSize) + ", time " + std::to_string(a.info.timestamp) + ", kind " +
         std::to_string(a.kind) + ", at " + std::to_string(a.position);
}

// H.263 video every 40 ms (a key frame every fifth) and MP3 audio every
// 26 ms. The first tag is a script tag whose size field is 7 too large and
// whose data holds what reads like a script tag with a true size field (a
// search from inside it finds that one); `damage` zero bytes follow the
// tags up to 600 ms; the tag after them has a wrong size field.
struct DamagedFile {
  Bytes bytes;
  size_t damageStart = 0, damageEnd = 0;
};
DamagedFile damagedFile(size_t damage) {
  FlvBuilder b;
  Bytes script = {0x02, 0x00, 0x0A, 'o', 'n', 'C', 'u', 'e', 'P', 'o', 'i', 'n', 't', 0x05};
  const Bytes inner = {18, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x05, 0x05, 0, 0, 0, 14};
  script.insert(script.end(), inner.begin(), inner.end());
  b.tag(18, 0, script, 7);
  DamagedFile f;
  int v = 0, a = 0;
  while (v < 30 || a < 45) {
    const bool video = v < 30 && (a >= 45 || v * 40 <= a * 26);
    const uint32_t ms = uint32_t(video ? v * 40 : a * 26);
    if (!f.damageStart && ms > 600) {
      f.damageStart = b.bytes.size();
      b.bytes.insert(b.bytes.end(), damage, 0);
      f.damageEnd = b.bytes.size();
    }
    const int delta = b.bytes.size() == f.damageEnd ? 5 : 0;
    if (video) {
      Bytes body = {uint8_t(v % 5 == 0 ? 0x12 : 0x22), 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x55, uint8_t(v)};
      b.tag(9, ms, body, delta);
      ++v;
    } else {
      Bytes body = mp3Body(30);
      body.push_back(uint8_t(a));
      b.tag(8, ms, body, delta);
      ++a;
    }
  }
  f.bytes = b.bytes;
  return f;
}

class FlvWindowTest : public EntryTest {
 protected:
  // The open handle's context.
  FlvDemuxContext* ctx() const { return static_cast<FlvDemuxContext*>(slot_); }

  // One walk from `start`, through the window (an empty one, whose first
  // load starts where the walk looks first) or through the handle.
  Answer walk(bool window, bool moveOn, int64_t start, uint32_t wanted) {
    FlvFioHandle* h = ctx()->videoHandle;
    ctx()->walkInWindow = window;
    if (window) {
      FlvWindow* w = ctx()->walkWindow;
      if (w) {
        w->count = 0;
        w->load = 0;
      }
    }
    Answer a;
    if (walks_.seek(h, start, KVR_SEEK_SET) != 0) {
      a.result = 99;
      return a;
    }
    a.result = moveOn ? walks_.moveToNext(ctx(), h, &a.info, wanted, &a.kind)
                      : walks_.currentTag(ctx(), h, &a.info, wanted, 1);
    a.position = walks_.tell(h);
    ctx()->walkInWindow = 0;
    return a;
  }

  Walks walks_;
};

}  // namespace

TEST_F(FlvWindowTest, WalksThroughTheWindowAnswerAsThroughTheHandleFromEveryStart) {
  const uint32_t wantedSets[] = {FLV_TAG_VIDEO | FLV_TAG_AUDIO | FLV_TAG_SCRIPT, FLV_TAG_VIDEO | FLV_TAG_KEY,
                                 FLV_TAG_AUDIO};
  // Damage longer than the window's smallest load: the walk's first load
  // starts at the walk's start, so the tag after the damage lies at every
  // offset of it as the start moves through the damage.
  const DamagedFile f = damagedFile(FLV_WINDOW_MIN + 300);
  ASSERT_EQ(openBytes(f.bytes), 0);
  // The window exists once a seek walked through it.
  FlvdSeekRequest req{1000, FLVD_SEEK_FORWARD};
  FlvdSeekAnswer out{-1};
  ASSERT_EQ(entry_(FLVD_OP_SEEK, &slot_, &req, &out), 0);
  EXPECT_GE(out.timeMs, 1000);
  ASSERT_NE(ctx()->walkWindow, nullptr);
  // The first tags and those before the damage with every wanted set;
  // every start in the damage and the tags after it with the first.
  std::vector<std::pair<int64_t, size_t>> starts;
  for (int64_t s = ctx()->dataOffset; s < int64_t(ctx()->dataOffset) + 80; ++s) starts.push_back({s, 3});
  for (int64_t s = int64_t(f.damageStart) - 80; s < int64_t(f.damageStart); ++s) starts.push_back({s, 3});
  for (int64_t s = int64_t(f.damageStart); s < int64_t(f.damageEnd) + 120; ++s) starts.push_back({s, 1});
  int differing = 0, found = 0;
  for (const auto& [s, sets] : starts)
    for (bool moveOn : {false, true})
      for (size_t k = 0; k < sets; ++k) {
        const uint32_t wanted = wantedSets[k];
        const Answer general = walk(false, moveOn, s, wanted);
        const Answer fast = walk(true, moveOn, s, wanted);
        found += general.result == 0;
        if (!(fast == general) && ++differing <= 5)
          ADD_FAILURE() << (moveOn ? "next tag" : "current tag") << " from " << s << " wanting 0x" << std::hex
                        << wanted << std::dec << ": window " << describe(fast) << ", handle "
                        << describe(general);
      }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(found, int(starts.size()));
  // The first tag: the script tag whose size field is wrong is found,
  // and stepped over whole.
  const Answer first = walk(true, false, ctx()->dataOffset, wantedSets[0]);
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.position, ctx()->dataOffset + 4);
  EXPECT_EQ(first.info.type, 18u);
  const Answer second = walk(true, true, ctx()->dataOffset + 4, wantedSets[0]);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.info.type, 9u);
  close();
}
