// Video times of the program-stream demuxer over hand-built H.264 and
// MPEG-2 streams: the rate an H.264 header gives without promising it,
// the two-reader mode's times of slices and of pictures without a time
// stamp of their own (read whole and found by a seek), and video that
// carries no time at all.
#include "mpg_test_support.h"

using namespace mpgtest;

namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit with its start code; the payload gets its emulation
// prevention bytes.
Bytes nal(uint8_t header, const Bytes& rbsp) {
  Bytes out = {0, 0, 0, 1, header};
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b ? 0 : zeros + 1;
  }
  return out;
}

// A baseline SPS of 64x48 whose timing gives `timeScale` / 2 frames per
// second, with or without the fixed-rate flag.
Bytes sps(uint32_t timeScale, bool fixedRate) {
  BitWriter w;
  w.bits(66, 8);
  w.bits(0, 8);
  w.bits(30, 8);
  w.ue(0);  // seq_parameter_set_id
  w.ue(0);  // log2_max_frame_num - 4
  w.ue(2);  // picture order count type 2: no B-pictures
  w.ue(1);  // reference frames
  w.bit(0);
  w.ue(3);  // 4 macroblocks wide
  w.ue(2);  // 3 high
  w.bit(1);  // frames only
  w.bit(1);
  w.bit(0);  // no cropping
  w.bit(1);  // VUI
  for (int i = 0; i < 4; ++i) w.bit(0);  // aspect, overscan, signal type, chroma location
  w.bit(1);  // timing
  w.bits(1, 32);
  w.bits(timeScale, 32);
  w.bit(fixedRate);
  w.bit(0);
  w.bit(0);
  w.bit(0);
  w.bit(0);
  w.bit(0);
  w.bit(1);  // stop bit
  return nal(0x67, w.bytes);
}

// A slice of a picture: IDR or not, the first of its picture or a further
// one, with `fill` bytes of data.
Bytes slice(bool idr, bool first, size_t fill) {
  // first_mb_in_slice ue(0) is the bit 1; a further slice starts at
  // macroblock 1 (ue(1): 010).
  Bytes body = {uint8_t(first ? 0x88 : 0x44)};
  body.insert(body.end(), fill, 0x55);
  Bytes out = {0, 0, 1, uint8_t(idr ? 0x65 : 0x41)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes picture(bool idr, int slices, size_t fill) {
  Bytes out;
  for (int i = 0; i < slices; ++i) {
    Bytes s = slice(idr, i == 0, fill);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// The SPS and a picture parameter set before the first picture.
Bytes head(uint32_t timeScale, bool fixedRate) {
  Bytes out = sps(timeScale, fixedRate), pps = nal(0x68, {0xCE, 0x38, 0x80});
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

// A frame playback can start at, by its first start code: H.264, an IDR
// slice or the parameter sets before one; MPEG-4 (`mpeg4`), the headers
// before a picture or an intra picture.
bool isKey(const Bytes& frame, bool mpeg4 = false) {
  for (size_t i = 0; i + 4 < frame.size() && i < 8; ++i)
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
      const uint8_t code = frame[i + 3];
      if (!mpeg4) return (code & 0x1F) == 5 || (code & 0x1F) == 7;
      return code == 0xB6 ? (frame[i + 4] >> 6) == 0 : code != 0xB2;
    }
  return false;
}

struct Delivered {
  std::vector<int32_t> times;
  std::vector<bool> keys;
};

Delivered readVideo(Session& s, bool mpeg4 = false) {
  Delivered d;
  while (s.next(MPG_KIND_VIDEO) == MPG_OK) {
    if (s.frame.kind != MPG_KIND_VIDEO) continue;
    d.times.push_back(s.frame.time_ms);
    d.keys.push_back(isKey(s.payload(), mpeg4));
  }
  return d;
}

using TimingTest = MpgTest;

// A two-reader seek of the video reader lands on a picture at its landing
// time, and the next video frame read is that picture again.
struct SeekStep {
  int32_t target;
  uint32_t mode;
  int32_t landing;
};

template <size_t N>
void expectVideoLandings(Session& s, const SeekStep (&steps)[N], bool keyPictures) {
  for (const SeekStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "to " << step.target << " mode " << step.mode);
    ASSERT_EQ(s.seek(step.target, step.mode | MPG_SEEK_ABSOLUTE | MPG_SEEK_VIDEO_READER), MPG_OK);
    EXPECT_EQ(s.frame.time_ms, step.landing);
    if (keyPictures) {
      EXPECT_TRUE(isKey(s.payload()));
    }
    ASSERT_EQ(s.next(MPG_KIND_VIDEO), MPG_OK);
    EXPECT_EQ(s.frame.time_ms, step.landing);
    if (keyPictures) {
      EXPECT_TRUE(isKey(s.payload()));
    }
  }
}

// x264 writes its encoder's time base as the timing of an H.264 stream it
// does not promise a fixed rate for (1000 frames/s for millisecond input
// stamps). The open takes the stamps' rate where 8 or more of the stream's
// first packets carry one and their step is no few of the header's frames;
// with fewer the header's rate stands, as it does where it is promised.
TEST_F(TimingTest, AnUnpromisedH264RateIsCheckedByEightTimeStampsOrMore) {
  struct Case {
    int stamps;
    uint32_t timeScale;
    bool fixedRate;
    uint32_t rate;
  } cases[] = {{5, 2000, false, 1000000}, {7, 2000, false, 1000000}, {8, 2000, false, 25000},
               {12, 2000, false, 25000},  {12, 2000, true, 1000000},  {12, 50, false, 25000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stamps << " stamps, time scale " << c.timeScale << ", fixed " << c.fixedRate);
    PsBuilder b;
    b.pack(0);
    for (int i = 0; i < c.stamps; ++i) {
      Bytes es = i == 0 ? head(c.timeScale, c.fixedRate) : Bytes();
      Bytes p = picture(i == 0, 1, 200);
      es.insert(es.end(), p.begin(), p.end());
      b.pes(0xE0, 90 * (1000 + 40 * i), es);
    }
    // Packets after them without a time stamp change nothing.
    for (int i = 0; i < 4; ++i) b.pes(0xE0, -1, picture(false, 1, 200));
    std::string path = file("rate.vob", b.out);
    Session s(this, openRecord(path.c_str()));
    ASSERT_EQ(s.opened, MPG_OK);
    ASSERT_EQ(s.info.video_count, 1u);
    EXPECT_EQ(s.info.video[0].codec, uint32_t(MPG_VIDEO_AVC1));
    EXPECT_EQ(s.info.video[0].frame_rate, c.rate);
  }
}

// Two-reader mode, H.264 at 25 frames/s without B-pictures, each picture in
// four slices: every slice is a frame, and the slices of a picture share its
// time. A picture that begins in a packet after another one has no time
// stamp of its own and lies a frame after the picture before it.
TEST_F(TimingTest, TwoReaderSlicesShareTheirPicturesTimeAndUnstampedPicturesFollowByAFrame) {
  // Packets of one picture each, but the third and fourth, and the sixth to
  // eighth pictures, share a packet.
  const std::vector<std::vector<int>> packets = {{0}, {1}, {2, 3}, {4}, {5, 6, 7}, {8}};
  PsBuilder b;
  b.pack(0);
  for (const std::vector<int>& pictures : packets) {
    Bytes es = pictures[0] == 0 ? head(50, true) : Bytes();
    for (int n : pictures) {
      Bytes p = picture(n == 0, 4, 60);
      es.insert(es.end(), p.begin(), p.end());
    }
    b.pes(0xE0, 90 * (1000 + 40 * pictures[0]), es);
  }
  std::string path = file("slices.vob", b.out);
  Session s(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
  ASSERT_EQ(s.opened, MPG_OK);
  Delivered d = readVideo(s);
  // The parameter sets, then four slices per picture; nine pictures (video
  // alone: times from the clock's zero).
  std::vector<int32_t> want = {1000};
  for (int n = 0; n < 9; ++n) want.insert(want.end(), 4, 1000 + 40 * n);
  EXPECT_EQ(d.times, want);
}

// Two-reader seeks over H.264 in packets of three pictures, the packet's
// time stamp the first picture's, and a key picture every tenth: most key
// pictures begin inside a packet. A seek finds a key picture by the time a
// whole reading gives it, counting the pictures it passes over, and lands
// on it: on the first at or after a target ahead of the current picture,
// on the last at or before one behind it.
TEST_F(TimingTest, TwoReaderSeeksLandOnKeyPicturesWithoutTimeStampsOfTheirOwn) {
  const int kPictures = 90, kGroup = 10, kPerPacket = 3;
  PsBuilder b;
  for (int first = 0; first < kPictures; first += kPerPacket) {
    b.pack(uint64_t(90 * 40 * first));
    Bytes es = first == 0 ? head(50, true) : Bytes();
    for (int n = first; n < first + kPerPacket; ++n) {
      Bytes p = picture(n % kGroup == 0, 1, n % kGroup == 0 ? 900 : 150);
      es.insert(es.end(), p.begin(), p.end());
    }
    b.pes(0xE0, 90 * (1000 + 40 * first), es);
    b.pes(0xC0, 90 * (1000 + 40 * first), mp2Audio(100));
  }
  std::string path = file("groups.vob", b.out);
  std::vector<int32_t> keys;
  {
    Session whole(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
    ASSERT_EQ(whole.opened, MPG_OK);
    Delivered d = readVideo(whole);
    for (size_t i = 0; i < d.times.size(); ++i)
      if (d.keys[i] && (keys.empty() || keys.back() != d.times[i])) keys.push_back(d.times[i]);
  }
  std::vector<int32_t> want;
  for (int n = 0; n < kPictures; n += kGroup) want.push_back(40 * n);
  ASSERT_EQ(keys, want);

  Session s(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
  ASSERT_EQ(s.opened, MPG_OK);
  const SeekStep steps[] = {{500, MPG_SEEK_FORWARD, 800},    {1300, MPG_SEEK_FORWARD, 1600}, {2100, MPG_SEEK_FORWARD, 2400},
               {3000, MPG_SEEK_FORWARD, 3200},   {2700, MPG_SEEK_BACKWARD, 2400}, {1900, MPG_SEEK_BACKWARD, 1600},
               {1100, MPG_SEEK_BACKWARD, 800}, {300, MPG_SEEK_BACKWARD, 0}};
  expectVideoLandings(s, steps, true);
}

// Two-reader seeks over MPEG-2 in groups of six pictures in display order,
// a group header before each I picture and one picture to a packet: the
// second group's I picture has no time stamp and the third group none at
// all. Their pictures lie their temporal reference after the start of
// their group, which the group before tells by its length: a seek that
// passes that group over while it looks for a key picture still counts it,
// and lands where a whole reading puts the key picture.
TEST_F(TimingTest, TwoReaderSeeksTimeAnUnstampedGroupByTheGroupTheyPassedOver) {
  const int kGroups = 5, kGroup = 6;
  const Bytes groupHeader = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
  PsBuilder b;
  for (int n = 0; n < kGroups * kGroup; ++n) {
    const int group = n / kGroup, order = n % kGroup;
    b.pack(uint64_t(90 * 40 * n));
    Bytes es = n == 0 ? mpeg2Group() : order == 0 ? groupHeader : Bytes();
    Bytes p = mpeg2Picture(order, order == 0 ? 1 : 2, order == 0 ? 600 : 120);
    es.insert(es.end(), p.begin(), p.end());
    const bool stamped = group != 2 && !(group == 1 && order == 0);
    b.pes(0xE0, stamped ? 90 * (1000 + 40 * n) : -1, es);
    b.pes(0xC0, 90 * (1000 + 40 * n), mp2Audio(100));
  }
  std::string path = file("mpeg2_groups.vob", b.out);
  {
    Session whole(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
    ASSERT_EQ(whole.opened, MPG_OK);
    std::vector<int32_t> times;
    while (whole.next(MPG_KIND_VIDEO) == MPG_OK) times.push_back(whole.frame.time_ms);
    std::vector<int32_t> want = {0};  // the sequence header
    for (int n = 0; n < kGroups * kGroup; ++n) want.push_back(40 * n);
    ASSERT_EQ(times, want);
  }
  Session s(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
  ASSERT_EQ(s.opened, MPG_OK);
  const SeekStep steps[] = {{300, MPG_SEEK_FORWARD, 480}, {0, MPG_SEEK_START, 0}, {500, MPG_SEEK_FORWARD, 720},
               {900, MPG_SEEK_FORWARD, 960}, {600, MPG_SEEK_BACKWARD, 480}, {300, MPG_SEEK_BACKWARD, 240}};
  expectVideoLandings(s, steps, false);
}

// The same over x264's H.264 and ffmpeg's MPEG-4 with B-pictures as ffmpeg
// multiplexes them (a packet stamped every few pictures, decoding times
// beside the stamps): a region of the search that starts at a B-picture's
// stamp is not yet on the times of a whole reading, so its pictures are
// timed only from the first packet that shows the most reordering seen.
// Every key picture is sought forward from the start and backward from the
// key picture after it and from the last one, from targets next to it,
// half-way and next to the key picture on its other side, and the file is
// walked forward seek after seek; a few pictures are read after each
// landing, and the seek after them runs forward or backward by where the
// target lies from the last of them.
TEST_F(TimingTest, TwoReaderSeeksOverBPicturesLandWhereAWholeReadingPutsTheKeyPictures) {
  for (const char* name : {"h264_mp2.vob", "mpeg4_mp2.vob"}) {
    SCOPED_TRACE(name);
    const bool mpeg4 = name[1] == 'p';
    const std::string path = media(name);
    std::vector<int32_t> keys;
    {
      Session whole(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
      ASSERT_EQ(whole.opened, MPG_OK);
      Delivered d = readVideo(whole, mpeg4);
      for (size_t i = 0; i < d.times.size(); ++i)
        if (d.keys[i] && (keys.empty() || keys.back() != d.times[i])) keys.push_back(d.times[i]);
    }
    ASSERT_GE(keys.size(), 5u);
    Session s(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
    ASSERT_EQ(s.opened, MPG_OK);
    auto land = [&](int32_t target, uint32_t mode, int32_t landing) {
      SCOPED_TRACE(testing::Message() << "to " << target << " mode " << mode);
      ASSERT_EQ(s.seek(target, mode | MPG_SEEK_ABSOLUTE | MPG_SEEK_VIDEO_READER), MPG_OK);
      EXPECT_EQ(s.frame.time_ms, landing);
      EXPECT_TRUE(isKey(s.payload(), mpeg4));
      // The key picture comes next, and reading goes on after it.
      for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(s.next(MPG_KIND_VIDEO), MPG_OK);
        if (n == 0) {
          EXPECT_EQ(s.frame.time_ms, landing);
        }
      }
    };
    // Targets just after the key picture before, half-way, just before the
    // one sought and at it.
    for (size_t i = 1; i < keys.size(); ++i)
      for (int32_t target : {keys[i - 1] + 1, (keys[i - 1] + keys[i]) / 2, keys[i] - 1, keys[i]}) {
        ASSERT_EQ(s.seek(0, MPG_SEEK_START), MPG_OK);
        land(target, MPG_SEEK_FORWARD, keys[i]);
      }
    // Backward, each from the key picture after the target, sought from
    // the start and its first picture.
    for (size_t i = 0; i + 1 < keys.size(); ++i)
      for (int32_t target : {keys[i] + 1, (keys[i] + keys[i + 1]) / 2, keys[i + 1] - 1}) {
        ASSERT_EQ(s.seek(0, MPG_SEEK_START), MPG_OK);
        ASSERT_EQ(s.next(MPG_KIND_VIDEO), MPG_OK);
        land(keys[i + 1], MPG_SEEK_FORWARD, keys[i + 1]);
        land(target, MPG_SEEK_BACKWARD, keys[i]);
      }
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      land(keys.back(), MPG_SEEK_FORWARD, keys.back());
      land(keys[i] + 1, MPG_SEEK_BACKWARD, keys[i]);
    }
    // Forward from the start in steps of 130 ms, each seek from where the
    // one before landed.
    ASSERT_EQ(s.seek(0, MPG_SEEK_START), MPG_OK);
    for (int32_t target = 130; target <= keys.back(); target += 130) {
      const int32_t next = *std::lower_bound(keys.begin(), keys.end(), target);
      if (target > s.frame.time_ms) land(target, MPG_SEEK_FORWARD, next);
    }
  }
}

// Video whose packets carry no time at all beside audio that does: every
// picture comes, with no time (-1), in both modes; a seek to the start lands
// on the first picture and a seek to a time, with nothing to find it by, is
// refused.
TEST_F(TimingTest, VideoWithoutAnyTimeIsDeliveredWithNoneAndCannotBeSoughtByTime) {
  PsBuilder b;
  for (int i = 0; i < 12; ++i) {
    b.pack(uint64_t(90 * 40 * i));
    b.pes(0xE0, -1, i % 4 == 0 ? mpeg2Video(1, 120) : mpeg2Picture(i % 4, 2, 80));
    b.pes(0xC0, 90 * (1000 + 40 * i), mp2Audio(100));
  }
  std::string path = file("untimed.vob", b.out);
  for (uint32_t mode : {MPG_MODE_DIRECT, MPG_MODE_TWO_READERS}) {
    SCOPED_TRACE(mode);
    Session s(this, openRecord(path.c_str(), mode));
    ASSERT_EQ(s.opened, MPG_OK);
    ASSERT_EQ(s.info.video_count, 1u);
    EXPECT_EQ(s.info.video[0].first_ms, MPG_TIME_NONE);
    int pictures = 0;
    while (s.next(MPG_KIND_VIDEO) == MPG_OK) {
      if (s.frame.kind != MPG_KIND_VIDEO) continue;
      EXPECT_EQ(s.frame.time_ms, MPG_TIME_NONE);
      const Bytes p = s.payload();
      for (size_t i = 0; i + 3 < p.size(); ++i) pictures += p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0;
    }
    EXPECT_EQ(pictures, 12);
    EXPECT_EQ(s.seek(200, MPG_SEEK_FORWARD | MPG_SEEK_ABSOLUTE), MPG_ERR_ARGUMENT);
    ASSERT_EQ(s.seek(0, MPG_SEEK_START), MPG_OK);
    EXPECT_EQ(s.frame.time_ms, MPG_TIME_NONE);
  }
}

}  // namespace
