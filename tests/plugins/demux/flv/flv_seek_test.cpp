// Seeks by byte-rate estimate over a file long enough that a seek's walks
// run for a second of tags in both directions, with damage inside what they
// walk: each landing is the key frame that the frame reader itself keeps.
#include <algorithm>

#include "flv_test_support.h"

using namespace flvtest;

namespace {

struct Frame {
  uint32_t kind;
  int32_t timeMs;
  uint8_t last;  // the payload's last byte: 'K' on key frames, 'P' on the others
};

// Twenty seconds of H.263 at 25 frames a second, a key frame every second
// (12 KB, the others 1.5 to 4.5 KB), and 300-byte MP3 tags every 26 ms: a
// group of pictures is about 95 KB.
FlvBuilder longFile(std::vector<size_t>* starts) {
  FlvBuilder b;
  int v = 0, a = 0;
  const int videoTags = 500, audioTags = 769;
  while (v < videoTags || a < audioTags) {
    if (v < videoTags && (a >= audioTags || v * 40 <= a * 26)) {
      bool key = v % 25 == 0;
      Bytes body = {uint8_t(key ? 0x12 : 0x22), 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00};
      body.resize(key ? 12000 : 1500 + size_t(v * 977 % 3000), 0x55);
      body.push_back(key ? 'K' : 'P');
      starts->push_back(b.tag(9, uint32_t(v++ * 40), body));
    } else {
      Bytes body = mp3Body(300);
      starts->push_back(b.tag(8, uint32_t(a++ * 26), body));
    }
  }
  return b;
}

uint32_t be24At(const Bytes& b, size_t at) { return uint32_t(b[at] << 16 | b[at + 1] << 8 | b[at + 2]); }
uint32_t timeAt(const Bytes& b, size_t at) { return be24At(b, at + 4) | uint32_t(b[at + 7]) << 24; }

// The tag of `type` nearest after `ms`.
size_t tagAfter(const Bytes& b, const std::vector<size_t>& starts, uint8_t type, uint32_t ms) {
  for (size_t at : starts)
    if (b[at] == type && timeAt(b, at) >= ms) return at;
  return 0;
}

void breakSizeField(Bytes* b, size_t at) {
  size_t field = at + 11 + be24At(*b, at + 1);
  (*b)[field + 3] ^= 0x40;
}

class FlvSeekTest : public EntryTest {
 protected:
  int32_t open(uint32_t flags, uint32_t cache) { return EntryTest::open(path_, flags, FLVD_OP_OPEN, cache); }
  int32_t read(Frame* f, uint32_t kind) {
    FlvdFrameRequest req{nullptr, 0, kind};
    FlvdFrame out{};
    int32_t r = entry_(FLVD_OP_READ, &slot_, &req, &out);
    if (r == 0) *f = Frame{out.kind, out.timeMs, out.length ? out.data[out.length - 1] : uint8_t(0)};
    return r;
  }
  int32_t seek(int32_t ms, uint32_t flags, int32_t* landed) {
    FlvdSeekRequest req{ms, flags};
    FlvdSeekAnswer out{-1};
    int32_t r = entry_(FLVD_OP_SEEK, &slot_, &req, &out);
    *landed = out.timeMs;
    return r;
  }
};

TEST_F(FlvSeekTest, EstimateSeeksAcrossDamageLandOnTheKeyFramesTheReaderKeeps) {
  std::vector<size_t> starts;
  FlvBuilder b = longFile(&starts);
  Bytes& file = b.bytes;
  // Latest first, so that the offsets of the earlier tags stay true:
  // junk longer than a walk's window between two tags at 15.5 s, a tag with
  // a type no tag has at 12.2 s, the key frame of 8 s lost to its size
  // field, a picture of 4.36 s too.
  size_t junk = tagAfter(file, starts, 9, 15500);
  file.insert(file.begin() + long(junk), 70000, 0xEE);
  file[tagAfter(file, starts, 8, 12200)] = 0x07;
  breakSizeField(&file, tagAfter(file, starts, 9, 8000));
  breakSizeField(&file, tagAfter(file, starts, 9, 4360));
  path_ = dir_.file("long.flv");
  writeFile(path_, file);

  for (uint32_t cache : {0u, 1024u, 65536u}) {
    for (uint32_t flags : {0u, uint32_t(FLVD_OPEN_SEPARATE_HANDLES)}) {
      SCOPED_TRACE("cache " + std::to_string(cache) + ", flags " + std::to_string(flags));
      ASSERT_EQ(open(flags, cache), 0);
      ASSERT_EQ(result_.file->seekMode, uint32_t(FLVD_SEEK_ESTIMATE));
      // The key frames the reader delivers.
      std::vector<int32_t> keys;
      Frame f{};
      while (read(&f, FLVD_KIND_VIDEO) == 0)
        if (f.last == 'K') keys.push_back(f.timeMs);
      ASSERT_EQ(keys.size(), 19u) << "the key frame of 8 s is lost";
      ASSERT_EQ(std::count(keys.begin(), keys.end(), 8000), 0);

      std::vector<int32_t> targets;
      for (int32_t t = 1; t < 19960; t += 97) targets.push_back(t);
      for (int32_t k : keys)
        for (int32_t d : {-1, 0, 1}) targets.push_back(k + d);
      for (int32_t t : targets) {
        if (t <= 0) continue;
        for (uint32_t direction : {uint32_t(FLVD_SEEK_BACKWARD), uint32_t(FLVD_SEEK_FORWARD)}) {
          bool back = direction == FLVD_SEEK_BACKWARD;
          auto it = back ? std::upper_bound(keys.begin(), keys.end(), t) : std::lower_bound(keys.begin(), keys.end(), t);
          if (!back && it == keys.end()) continue;  // after the last key frame: the end of the file
          int32_t expected = back ? *(it - 1) : *it;
          SCOPED_TRACE(std::to_string(t) + (back ? " backwards" : " forwards"));
          int32_t landed = -1;
          ASSERT_EQ(seek(t, direction, &landed), 0);
          EXPECT_EQ(landed, expected);
          ASSERT_EQ(read(&f, FLVD_KIND_VIDEO), 0);
          EXPECT_EQ(f.timeMs, expected);
          EXPECT_EQ(f.last, 'K');
        }
      }
      close();
    }
  }
}

}  // namespace
