// Small hand-built fragmented files for what ffmpeg does not write: runs
// and track fragments that place their data in each of the ways the format
// allows, sample flags, fragments announced and not written or cut by the
// end of the file, and sample counts larger than the file.
#include "mp4_test_support.h"

using namespace mp4test;

namespace {

class Mp4Fragments : public Mp4Test {};

// A fragmented movie: an empty movie box with track defaults, then
// fragments of `per` samples and an "mfra" box at the end.
// The first sample of each fragment takes `firstFlags`, the others the
// track's default `flags`.
Bytes fragmented(int fragments, int per, uint32_t trunCount = 0, bool mfra = true, uint32_t flags = 0x01010000,
                 uint32_t firstFlags = 0x02000000) {
  MiniMovie m;
  m.samples = 0;
  m.stss = fullBox("stss", 0, words({0}));
  Bytes trex = fullBox("trex", 0, words({1, 1, 40, 50, flags}));
  m.moovExtra = box("mvex", trex);
  Bytes file = m.build();
  for (int f = 0; f < fragments; ++f) {
    Bytes tfhd = fullBox("tfhd", 0x020000, words({1}));  // base is the moof
    Bytes trunBody = words({trunCount ? trunCount : uint32_t(per), 0, firstFlags});
    Bytes trun = fullBox("trun", 0x000005, trunBody);  // data offset, first-sample flags
    Bytes moof = box("moof", cat({fullBox("mfhd", 0, words({uint32_t(f + 1)})), box("traf", cat({tfhd, trun}))}));
    uint32_t dataOffset = uint32_t(moof.size() + 8);
    size_t at = moof.size() - trun.size() + 16;  // the data offset word
    moof[at] = uint8_t(dataOffset >> 24), moof[at + 1] = uint8_t(dataOffset >> 16);
    moof[at + 2] = uint8_t(dataOffset >> 8), moof[at + 3] = uint8_t(dataOffset);
    Bytes data(size_t(per) * 50);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(f * 31 + i);
    add(file, cat({moof, box("mdat", data)}));
  }
  if (mfra) add(file, box("mfra", fullBox("mfro", 0, words({16}))));
  return file;
}

// A fragment whose first track fragment is of track 7, which the file does
// not have, with 90 bytes of media data first; then the video's (track 1)
// five samples of 50 bytes in two runs, the second without a data offset:
// it follows the first. Where the video's data starts is said in each of the
// ways a track fragment may say it; without a base of its own, where track
// 7's data ended, however its sample sizes are given: per sample alone, or
// beside per-sample durations (1000 each, which are no sizes), or beside
// every per-sample field.
TEST_F(Mp4Fragments, TrackFragmentsAndRunsWithoutAnOffsetFollowTheDataBefore) {
  enum Sizes { kHeaderSize, kPerSample, kPerSampleWithDurations, kEveryPerSampleField, kTrexSize };
  enum Base { kAfterTrack7, kOffsetZero, kMoof, kExplicit };
  struct Case {
    const char* what;
    Sizes sizes;
    Base base;
  };
  const Case cases[] = {
      {"after track 7's data, its size in its header", kHeaderSize, kAfterTrack7},
      {"after track 7's data, its sizes per sample", kPerSample, kAfterTrack7},
      {"after track 7's data, its sizes and durations per sample", kPerSampleWithDurations, kAfterTrack7},
      {"after track 7's data, every field per sample", kEveryPerSampleField, kAfterTrack7},
      {"after track 7's data, its size from its track defaults", kTrexSize, kAfterTrack7},
      {"a data offset of 0 from the end of track 7's data", kHeaderSize, kOffsetZero},
      {"a data offset from the moof (default-base-is-moof)", kPerSample, kMoof},
      {"a base of its own", kTrexSize, kExplicit},
  };
  for (const Case& c : cases) {
    for (bool oneHandle : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (oneHandle ? ", one handle" : ", by kind"));
      MiniMovie m;
      m.samples = 0;
      m.stss = fullBox("stss", 0, words({0}));
      Bytes trex = fullBox("trex", 0, words({1, 1, 40, 50, 0}));
      if (c.sizes == kTrexSize) add(trex, fullBox("trex", 0, words({7, 1, 40, 30, 0})));
      m.moovExtra = box("mvex", trex);
      Bytes head = m.build();
      auto moofOf = [&](uint32_t moofSize) {
        uint32_t dataStart = uint32_t(head.size()) + moofSize + 8;
        Bytes tfhd7 = c.sizes == kHeaderSize ? fullBox("tfhd", 0x10, words({7, 30})) : fullBox("tfhd", 0, words({7}));
        Bytes trun7 = fullBox("trun", 0x1, words({3, moofSize + 8}));
        if (c.sizes == kPerSample) trun7 = fullBox("trun", 0x201, words({3, moofSize + 8, 20, 30, 40}));
        if (c.sizes == kPerSampleWithDurations)
          trun7 = fullBox("trun", 0x301, words({3, moofSize + 8, 1000, 20, 1000, 30, 1000, 40}));
        if (c.sizes == kEveryPerSampleField)  // duration, size, flags, composition offset
          trun7 = fullBox("trun", 0xF01, words({3, moofSize + 8, 1000, 20, 0x10000, 5, 1000, 30, 0x10000, 5,
                                                1000, 40, 0x10000, 5}));
        Bytes tfhd1 = fullBox("tfhd", 0, words({1})), run1 = fullBox("trun", 0, words({2}));
        if (c.base == kOffsetZero) run1 = fullBox("trun", 0x1, words({2, 0}));
        if (c.base == kMoof) {
          tfhd1 = fullBox("tfhd", 0x20000, words({1}));
          run1 = fullBox("trun", 0x1, words({2, moofSize + 8 + 90}));
        }
        if (c.base == kExplicit) {
          Bytes b = words({1});
          be64(b, dataStart + 90);
          tfhd1 = fullBox("tfhd", 0x1, b);
        }
        Bytes run2 = fullBox("trun", 0, words({3}));
        return box("moof", cat({fullBox("mfhd", 0, words({1})), box("traf", cat({tfhd7, trun7})),
                                box("traf", cat({tfhd1, run1, run2}))}));
      };
      Bytes moof = moofOf(uint32_t(moofOf(0).size()));
      Bytes data(90 + 5 * 50);
      for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 50);
      Bytes file = cat({head, moof, box("mdat", data)});
      const size_t video = head.size() + moof.size() + 8 + 90;
      ASSERT_EQ(openFile(write("f.mp4", file), oneHandle), 0);
      Mp4Packet p{};
      int n = 0;
      while (next(oneHandle ? 0 : MP4_KIND_VIDEO, &p) == 0) {
        ASSERT_LT(n, 5);
        EXPECT_EQ(p.offset_low, video + 50 * size_t(n)) << "sample " << n;
        ASSERT_EQ(p.length, 50);
        EXPECT_TRUE(std::equal(p.data, p.data + 50, file.begin() + long(video) + 50 * n)) << "sample " << n;
        EXPECT_EQ(p.time_ms, 40 * n);
        ++n;
      }
      EXPECT_EQ(n, 5);
      closeFile();
    }
  }
}

TEST_F(Mp4Fragments, FragmentsReadToTheirEndWithOnlyTheFirstSampleKey) {
  ASSERT_EQ(openFile(write("f.mp4", fragmented(3, 5))), 0);
  EXPECT_EQ(info_.fragmented, 1);
  EXPECT_EQ(info_.video_key_samples, 3);
  Mp4Packet p{};
  int n = 0, keys = 0;
  int32_t r;
  while ((r = next(0, &p)) == 0) {
    EXPECT_EQ(p.time_ms, n * 40);  // times run on across fragments
    EXPECT_EQ(p.key, n % 5 == 0 ? 1 : 0);
    EXPECT_EQ(p.length, 50);
    ++n, keys += p.key;
  }
  EXPECT_EQ(r, MP4_END);  // "mfra" closes the file
  EXPECT_EQ(n, 15);
  closeFile();
  // 8193 samples in one fragment take a second table chunk.
  ASSERT_EQ(openFile(write("big.mp4", fragmented(1, 8193))), 0);
  int32_t end = 0;
  EXPECT_EQ(readAll(0, nullptr, &end), 8193);
  EXPECT_EQ(end, MP4_END);
}

TEST_F(Mp4Fragments, FragmentSampleFlagsMarkKeyFramesAsTheStandardReadsThem) {
  // A sample is a sync sample unless it is marked non-sync (0x10000) or as
  // depending on others (0x01000000); the other bits say nothing of it.
  struct Case {
    uint32_t first, others;
    int keys;  // of 3 fragments of 5 samples
  };
  for (const Case& c : {Case{0x02000000, 0x01010000, 3}, Case{0x00000001, 0x00010000, 3},
                        Case{0x00000001, 0x01000000, 3}, Case{0, 0, 15}, Case{0x00400000, 0x02000000, 15},
                        Case{0x00010000, 0x01010000, 0}, Case{0x01000000, 0x00010000, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.others);
    ASSERT_EQ(openFile(write("f.mp4", fragmented(3, 5, 0, true, c.others, c.first))), 0);
    EXPECT_EQ(info_.video_key_samples, c.keys);
    int keys = 0;
    EXPECT_EQ(readAll(0, &keys), 15);
    EXPECT_EQ(keys, c.keys);
    closeFile();
  }
}

TEST_F(Mp4Fragments, FragmentsAnnouncedButNoneWrittenEndAtTheLastSample) {
  // Track defaults and no fragment; after the media data the movie box and
  // user data, as a phone writes them.
  MiniMovie m;
  m.moovExtra = box("mvex", fullBox("trex", 0, words({1, 1, 0, 0, 0})));
  ASSERT_EQ(openFile(write("m.mp4", cat({m.build(), box("udta", Bytes(8, 0))}))), 0);
  EXPECT_EQ(info_.fragmented, 1);
  int32_t end = 0;
  EXPECT_EQ(readAll(0, nullptr, &end), 10);
  EXPECT_EQ(end, MP4_END);
}

// A fragment cut by the end of the file announces samples it does not hold:
// one of 4088 samples, each a key frame, of which the file holds 8 and part
// of the ninth. A seek past the eighth fails as one past the last sample
// does, where it reported success and delivered nothing; the reading stays
// where it was. A seek to a sample the file holds lands on it.
TEST_F(Mp4Fragments, SeekIntoAFragmentCutByTheEndOfTheFile) {
  Bytes whole = fragmented(1, 4088, 0, false, 0, 0);
  const size_t data = whole.size() - 4088 * 50;
  Bytes cut(whole.begin(), whole.begin() + long(data + 8 * 50 + 20));
  std::string path = write("cut.mp4", cut);
  for (bool oneHandle : {true, false}) {
    SCOPED_TRACE(oneHandle ? "one handle" : "by kind");
    int32_t kind = oneHandle ? 0 : MP4_KIND_VIDEO;
    ASSERT_EQ(openFile(path, oneHandle), 0);
    Mp4Packet p{};
    ASSERT_EQ(next(kind, &p), 0);
    ASSERT_EQ(next(kind, &p), 0);
    for (int32_t target : {40000, 320}) {
      Mp4SeekRequest past{target, 0};
      EXPECT_EQ(call(MP4_OP_SEEK, &past, &p), MP4_ERR_SEEK) << target;
    }
    ASSERT_EQ(next(kind, &p), 0);
    EXPECT_EQ(p.time_ms, 80);
    Mp4SeekRequest last{280, 0};
    ASSERT_EQ(call(MP4_OP_SEEK, &last, &p), 0);
    EXPECT_EQ(p.time_ms, 280);
    ASSERT_EQ(next(kind, &p), 0);
    EXPECT_EQ(p.time_ms, 280);
    EXPECT_EQ(p.length, 50);
    EXPECT_NE(next(kind, &p), 0);  // the ninth sample is not whole
    closeFile();
  }
}

TEST_F(Mp4Fragments, FragmentSampleCountsAreBoundedByTheFile) {
  ASSERT_EQ(openFile(write("huge.mp4", fragmented(1, 4, 0xFFFFFFFFu))), 0);
  EXPECT_LT(mediahost::Host::get().allocStats().peakBytes, size_t(64) << 20);
  readAll(0);
}

}  // namespace
