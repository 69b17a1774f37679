// The program-stream demuxer's fast paths read every input as the general
// paths do: the blocks the two readers share (each byte and position a
// reader sees is the file's, wherever the readers stand, and the file is
// read once where they read side by side), the video frames handed out in
// place in the ring and the payloads in the reader's block (the bytes and
// the buffer's size of the copy), and
// whole readings with seeks of the media files, both ways, frame by frame.
#include <algorithm>

#include "demux_both_ways.h"
#include "mediahost/adapter.h"
#include "mpg_internal.h"
#include "mpg_test_support.h"

using namespace mpgtest;

namespace {

// HOLVIK_GENERAL_PATHS for the sessions opened while it lives.
struct GeneralPaths {
  explicit GeneralPaths(const char* names) { setenv("HOLVIK_GENERAL_PATHS", names, 1); }
  ~GeneralPaths() { unsetenv("HOLVIK_GENERAL_PATHS"); }
};

using PathsTest = MpgTest;

MpgContext* context(const Session& s) { return static_cast<MpgContext*>(s.slot); }

// Whether `p` lies in the probe reader's cache (the library's function is
// not exported).
bool ps_frame_lent_in_test(const MpgContext* c, const uint8_t* p) {
  return c->probe.cache && p >= c->probe.cache && p < c->probe.cache + c->probe.cache_size;
}

// One step of a walk of the two readers: which reader, and a read of `n`
// bytes, a skip of `n`, or a seek to `n`.
struct Step {
  int audio;
  enum { kRead, kSkip, kSeek } what;
  uint64_t n;
};

// Walks the two readers of a two-reader session by `steps`, checking each
// byte read against the file and each reader's position after each step.
void walk(Session& s, const std::vector<uint8_t>& file, const std::vector<Step>& steps, PathsTest* t) {
  auto read = t->fn<int32_t (*)(MpgByteReader*, uint8_t*, int32_t)>("bs_read_bytes");
  auto skip = t->fn<int32_t (*)(MpgByteReader*, kvr_u64)>("bs_skip_bytes");
  auto seek = t->fn<int32_t (*)(MpgByteReader*, kvr_u64)>("bs_fseek");
  auto pos = t->fn<kvr_u64 (*)(const MpgByteReader*)>("bs_file_pos");
  MpgContext* c = context(s);
  uint64_t at[2] = {pos(&c->video_reader), pos(&c->audio_reader)};
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    MpgByteReader* r = st.audio ? &c->audio_reader : &c->video_reader;
    uint64_t& here = at[st.audio];
    if (st.what == Step::kRead) {
      std::vector<uint8_t> got(st.n);
      const uint64_t n = std::min<uint64_t>(st.n, file.size() - here);
      ASSERT_EQ(read(r, got.data(), int32_t(st.n)), n == st.n ? int32_t(st.n) : int32_t(MPG_ERR_END));
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + long(n), file.begin() + long(here)));
      here += n;
    } else if (st.what == Step::kSkip) {
      ASSERT_EQ(skip(r, st.n), MPG_OK);
      here += st.n;
    } else {
      ASSERT_EQ(seek(r, st.n), MPG_OK);
      here = st.n;
    }
    ASSERT_EQ(pos(r), here);
  }
}

TEST_F(PathsTest, TheSharedBlocksGiveEachReaderTheFilesBytesWhereverTheReadersStand) {
  // 4 KiB blocks, eight of them kept: the readers side by side, one ahead
  // of the other past what is kept, one standing inside a block while the
  // other reads far on (its block must stay), skips across blocks, seeks
  // back into a kept block and past the kept ones, and both to the end,
  // whose block is short.
  const std::string path = media("dvd_500k.vob");
  const std::vector<uint8_t> file = readFile(path);
  ASSERT_GT(file.size(), 400000u);
  const uint64_t size = file.size();
  const std::vector<Step> steps = {
      {0, Step::kSeek, 0},        {1, Step::kSeek, 0},        {0, Step::kRead, 10000},
      {1, Step::kRead, 5000},     {1, Step::kRead, 9000},     {0, Step::kSkip, 3000},
      {1, Step::kRead, 3000},     {1, Step::kRead, 100},      {0, Step::kRead, 60000},
      {1, Step::kRead, 100},      {0, Step::kRead, 60000},    {1, Step::kRead, 30000},
      {0, Step::kSeek, 70000},    {0, Step::kRead, 4096},     {1, Step::kSkip, 50000},
      {1, Step::kRead, 20000},    {0, Step::kSeek, 200001},   {0, Step::kRead, 9000},
      {1, Step::kSeek, 199000},   {1, Step::kRead, 12000},    {0, Step::kRead, 5000},
      {1, Step::kSeek, size - 5000}, {1, Step::kRead, 6000},  {0, Step::kSeek, size - 9000},
      {0, Step::kRead, 10000},
  };
  for (const char* general : {"", "ps_shared_blocks"}) {
    SCOPED_TRACE(std::string("general paths: ") + general);
    GeneralPaths paths(general);
    Session s(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS, MPG_DURATION_MEASURE, 0, 4096));
    ASSERT_EQ(s.opened, MPG_OK);
    EXPECT_EQ(context(s)->pool.size, *general ? 0u : 4096u);
    walk(s, file, steps, this);
  }
}

// Every frame of a two-reader session, the earlier kind first as a player
// asks, with the frame record's buffer size after each.
struct Reading {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int32_t> times;
  std::vector<uint32_t> capacities;
};

Reading readSideBySide(Session& s) {
  Reading r;
  bool ended[2] = {false, false};
  int32_t last[2] = {INT32_MIN, INT32_MIN};
  while (!ended[0] || !ended[1]) {
    const int k = ended[0] ? 1 : ended[1] ? 0 : last[0] <= last[1] ? 0 : 1;
    if (s.next(k ? MPG_KIND_AUDIO : MPG_KIND_VIDEO) != MPG_OK) {
      ended[k] = true;
      continue;
    }
    last[k] = s.frame.time_ms;
    r.frames.push_back(s.payload());
    r.times.push_back(s.frame.time_ms);
    r.capacities.push_back(context(s)->frame_capacity);
  }
  return r;
}

TEST_F(PathsTest, ReadersSideBySideReadTheFileOnce) {
  // The bytes either reader reads are lent to the other: the two read the
  // file once (its head and tail again for the open's scan, and a block at
  // most where they stand apart), where each read all of it on its own.
  const std::string path = media("dvd_500k.vob");
  const uint64_t size = readFile(path).size();
  for (const char* general : {"", "ps_shared_blocks"}) {
    SCOPED_TRACE(std::string("general paths: ") + general);
    GeneralPaths paths(general);
    Session s(this, ReadLog::record(openRecord(path.c_str(), MPG_MODE_TWO_READERS)));
    ASSERT_EQ(s.opened, MPG_OK);
    ReadLog::clear();
    EXPECT_GT(readSideBySide(s).frames.size(), 100u);
    if (*general) {
      EXPECT_GT(ReadLog::total(), size + size / 2);
    } else {
      EXPECT_LE(ReadLog::total(), size);
      EXPECT_EQ(ReadLog::again(), 0u);
    }
  }
}

TEST_F(PathsTest, AFrameLentFromTheRingHasTheCopysBytesAndSizesTheBufferAlike) {
  // The frames handed out in place hold the bytes the copy held, and the
  // frame record's buffer grows as for the copy, frame by frame; a frame
  // still lent at the close goes with the ring.
  for (const char* file : {"dvd_500k.vob", "h264_slices.vob", "mpeg4_mp2.vob", "subpictures.vob"}) {
    SCOPED_TRACE(file);
    const std::string path = media(file);
    Reading lent, copied;
    {
      Session s(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
      ASSERT_EQ(s.opened, MPG_OK);
      lent = readSideBySide(s);
      ASSERT_EQ(s.next(MPG_KIND_VIDEO), MPG_ERR_END);
    }
    {
      GeneralPaths paths("ps_lend_frames");
      Session s(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
      ASSERT_EQ(s.opened, MPG_OK);
      copied = readSideBySide(s);
    }
    ASSERT_GT(lent.frames.size(), 50u);
    EXPECT_TRUE(lent.frames == copied.frames);
    EXPECT_TRUE(lent.times == copied.times);
    EXPECT_TRUE(lent.capacities == copied.capacities);
  }
  const std::string path = media("mpeg2_mp2.vob");
  Session s(this, openRecord(path.c_str(), MPG_MODE_TWO_READERS));
  ASSERT_EQ(s.opened, MPG_OK);
  ASSERT_EQ(s.next(MPG_KIND_VIDEO), MPG_OK);
  const MpgContext* c = context(s);
  ASSERT_TRUE(s.frame.data >= c->vring.data && s.frame.data < c->vring.data + c->vring.size);
  EXPECT_EQ(s.close(), MPG_OK);
  s.slot = nullptr;
  EXPECT_EQ(s.frame.data, nullptr);
}

TEST_F(PathsTest, APayloadLentFromTheReadersBlockHasTheCopysBytesAndSizesTheBufferAlike) {
  // Direct mode (and audio in two-reader mode) hands out a payload where
  // the reader's block holds it, else copies it: the same bytes, times and
  // buffer sizes as the copy, with 64 KiB blocks (most payloads in them)
  // and with blocks smaller than a payload (none in them); a frame still
  // lent at the close goes with the reader.
  for (uint32_t cache : {65536u, 1500u})
    for (const char* file : {"dvd_500k.vob", "two_audio.vob", "mpeg1_mp2.mpg", "subpictures.vob"}) {
      SCOPED_TRACE(std::string(file) + " cache " + std::to_string(cache));
      const std::string path = media(file);
      Reading readings[2];
      for (int general = 0; general < 2; ++general) {
        GeneralPaths paths(general ? "ps_lend_payloads" : "");
        Session s(this, openRecord(path.c_str(), MPG_MODE_DIRECT, MPG_DURATION_MEASURE, 0, cache));
        ASSERT_EQ(s.opened, MPG_OK);
        s.request.subpicture_id = 0x20;
        while (s.next() == MPG_OK) {
          readings[general].frames.push_back(s.payload());
          readings[general].times.push_back(s.frame.time_ms);
          readings[general].capacities.push_back(context(s)->frame_capacity);
        }
      }
      ASSERT_GT(readings[0].frames.size(), 50u);
      EXPECT_TRUE(readings[0].frames == readings[1].frames);
      EXPECT_TRUE(readings[0].times == readings[1].times);
      EXPECT_TRUE(readings[0].capacities == readings[1].capacities);
    }
  const std::string path = media("mpeg2_mp2.vob");
  Session s(this, openRecord(path.c_str(), MPG_MODE_DIRECT));
  ASSERT_EQ(s.opened, MPG_OK);
  ASSERT_EQ(s.next(), MPG_OK);
  ASSERT_TRUE(ps_frame_lent_in_test(context(s), s.frame.data));
  EXPECT_EQ(s.close(), MPG_OK);
  s.slot = nullptr;
  EXPECT_EQ(s.frame.data, nullptr);
}

// Whole readings through the media host's adapter, in both modes, with
// seeks forward and back, the fast paths on against each of them off.
TEST_F(PathsTest, MediaFilesReadAlikeBothWays) {
  const mediahost::DemuxAdapter* adapter = mediahost::findDemuxAdapter(*plugin_);
  ASSERT_NE(adapter, nullptr);
  demuxboth::Plan plan;
  plan.maxFrames = 100000;
  plan.seeks = {{1500, MPG_SEEK_ABSOLUTE | MPG_SEEK_FORWARD},
                {400, MPG_SEEK_ABSOLUTE | MPG_SEEK_BACKWARD},
                {3000, MPG_SEEK_ABSOLUTE | MPG_SEEK_BACKWARD},
                {0, MPG_SEEK_ABSOLUTE}};
  plan.framesAfterSeek = 40;
  for (const char* mode : {"1", "0"})
    for (const char* file : {"dvd_500k.vob", "mpeg2_mp2.vob", "mpeg1_mp2.mpg", "h264_mp2.vob", "mpeg4_mp2.vob",
                             "pal_dvd.vob", "wrap.vob", "offset.vob", "subpictures.vob", "dvd_nav.vob",
                             "two_audio.vob", "h264_slices.vob", "mpeg1_groups.mpg", "late_video.vob",
                             "audio_only.mpg", "video_only.mpg"}) {
      SCOPED_TRACE(std::string(file) + (*mode == '1' ? " two readers" : " direct"));
      setenv("MEDIAHOST_MPG_MODE", mode, 1);
      setenv("MEDIAHOST_MPG_SUBPICTURE", "0x20", 1);
      const std::string path = media(file);
      const demuxboth::Reading fast = demuxboth::read(*adapter, plugin_->entry(), path, "", plan);
      ASSERT_EQ(fast.openCode, mediahost::kOk);
      EXPECT_GT(fast.frames.size(), 20u);
      for (const char* general : {"all", "ps_shared_blocks", "ps_lend_frames", "ps_lend_payloads"}) {
        const demuxboth::Reading slow = demuxboth::read(*adapter, plugin_->entry(), path, general, plan);
        EXPECT_EQ(demuxboth::difference(fast, slow), "") << general;
      }
      unsetenv("MEDIAHOST_MPG_MODE");
      unsetenv("MEDIAHOST_MPG_SUBPICTURE");
    }
}

}  // namespace
