// Matroska demuxer: what a seek and an open read of the file, counted byte
// by byte and call by call at the host's fread.
#include <algorithm>

#include "mkv_test_support.h"

using namespace mkvtest;

namespace {

const mkv_dmx_t* context(Session& s) { return static_cast<const mkv_dmx_t*>(s.slot); }

// From the cue point a seek to `ms` starts from: the bytes and milliseconds
// to the next point's cluster, or to the end after the last point.
struct Interval {
  uint64_t bytes = 0, ms = 0;
};

Interval intervalAt(const mkv_dmx_t* ctx, uint32_t ms, uint64_t fileBytes, uint32_t durationMs) {
  uint32_t i = 0;
  while (i + 1 < ctx->cue_count && ctx->cues[i + 1].time <= uint64_t(ms) * 1000000) ++i;
  Interval r{fileBytes - ctx->segment_start - ctx->cues[i].cluster_pos, durationMs - ctx->cues[i].time / 1000000};
  for (uint32_t j = i + 1; j < ctx->cue_count; ++j)
    if (ctx->cues[j].cluster_pos > ctx->cues[i].cluster_pos) {
      r.bytes = ctx->cues[j].cluster_pos - ctx->cues[i].cluster_pos;
      r.ms = (ctx->cues[j].time - ctx->cues[i].time) / 1000000;
      break;
    }
  return r;
}

// Targets both ways over the file (the direction follows from where the
// reading stands), with the video frames read after each: key frames'
// times and a millisecond either side, the middle of groups of pictures,
// and the last group, sought backward from within it.
std::vector<std::pair<uint32_t, int>> targets(const mkv_dmx_t* ctx, uint32_t durationMs) {
  const uint32_t last = uint32_t(ctx->cues[ctx->cue_count - 1].time / 1000000);
  return {{durationMs / 2, 1}, {durationMs / 5, 1}, {durationMs * 3 / 5, 1}, {1500, 1}, {1499, 1}, {2001, 1},
          {2000, 1}, {1000, 1}, {last, 8}, {last + 1, 1}, {999, 1}};
}

// A seek reads the stretch its search parses once, from the cue point at
// or before the target up to the frame that ends the search, and lands from
// what it read. Where the frames lie close together (mkvmerge's 200 ms
// clusters) that is one read of about the cue points' distance; where the
// pictures lie about 100 KB apart each is passed over with a read of its
// header (one read per picture of the group at most), and the landing
// picture is read once, whole.
TEST_F(MkvTest, SeekReadsTheStretchItSearchesOnce) {
  KvrHostServices host = Host::get().services();
  host.fread_fn = ReadMap::fread;
  struct Case {
    const char* file;
    bool far;
  } cases[] = {{"clusters_200ms.mkv", false}, {"big_frames.mkv", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const uint64_t size = fileSize(media(c.file));
    Session s(media(c.file), MKV_OP_OPEN, 0, 0, &host);
    ASSERT_EQ(s.result, 0) << s.text();
    for (const auto& target : targets(context(s), s.info.file_info->duration_ms)) {
      const uint32_t t = target.first;
      SCOPED_TRACE("seek to " + std::to_string(t));
      const Interval in = intervalAt(context(s), t, size, s.info.file_info->duration_ms);
      ReadMap::clear(size);
      mkv_dmx_outstream_t out{};
      ASSERT_EQ(s.seek(int32_t(t), 0, &out), 0) << s.text();
      ASSERT_EQ(s.read(&out, MKV_KIND_VIDEO), 0) << s.text();
      EXPECT_EQ(*out.m_pulKeyFrame, 1u);
      const uint32_t landing = out.m_ulDataLength;
      if (!c.far) {
        EXPECT_LE(ReadMap::calls(), 2u);
        EXPECT_LE(ReadMap::total(), in.bytes + 32768);
        EXPECT_EQ(ReadMap::twice(), 0u);
      } else {
        // The forward search passes the whole group, the backward one part.
        EXPECT_LE(ReadMap::calls(), in.ms / 40 + 4);
        EXPECT_LE(ReadMap::total(), landing + (in.ms / 40 + 4) * 4096);
        EXPECT_LE(ReadMap::twice(), 4096u);
      }
      for (int i = 1; i < target.second; ++i) ASSERT_EQ(s.read(&out, MKV_KIND_VIDEO), 0) << s.text();
    }
  }
}

// The open of a file of 100 KB pictures reads only headers where it parses
// frames it does not deliver (the end search, the estimate of the audio
// frames' duration): less than one picture in all.
TEST_F(MkvTest, OpenOfFarApartPicturesReadsLessThanOnePicture) {
  KvrHostServices host = Host::get().services();
  host.fread_fn = ReadMap::fread;
  const uint64_t size = fileSize(media("big_frames.mkv"));
  ReadMap::clear(size);
  Session s(media("big_frames.mkv"), MKV_OP_OPEN, 0, 0, &host);
  ASSERT_EQ(s.result, 0) << s.text();
  EXPECT_LT(ReadMap::total(), 100000u);
  EXPECT_EQ(s.info.file_info->duration_ms / 100, 40u);
}

}  // namespace

namespace {

// The open and its first frame read and take memory as far as they reach:
// the first frame costs about a first fill more than its own bytes, not a
// whole parse step of 256 KiB, and every memory block the open and the
// frame took together stays below one frame reader's default cache (520833
// bytes), which a reader takes as its fills reach into it, not whole at
// open.
TEST_F(MkvTest, OpenAndFirstFrameTakeWhatTheyReach) {
  KvrHostServices host = Host::get().services();
  host.fread_fn = ReadMap::fread;
  for (const char* name : {"h264_aac.mkv", "clusters_200ms.mkv", "big_frames.mkv"}) {
    SCOPED_TRACE(name);
    Host::get().reset();
    const uint64_t size = fileSize(media(name));
    Session s(media(name), MKV_OP_OPEN, 0, 0, &host);
    ASSERT_EQ(s.result, 0) << s.text();
    ReadMap::clear(size);
    mkv_dmx_outstream_t out{};
    ASSERT_EQ(s.read(&out), 0) << s.text();
    EXPECT_LE(ReadMap::total(), out.m_ulDataLength + 2 * MKV_FIRST_FILL);
    EXPECT_LT(Host::get().allocStats().peakBytes, 520833u);
  }
}

// The frame readers read one window between them: the kinds whose reader
// does not lead read the leading reader's window in place instead of
// copying it into caches of their own, so a full read of interleaved kinds
// through frame caches of 256 KiB takes less memory than two of them (one
// window, at most half of it more while it grows, the frames' buffers and
// the tables). And the end search at open reads the stretch before the end
// a piece at a time into the same memory: the open of a file whose last cue
// point lies some 100 KB of large FLAC frames before the end takes less
// than half a cache.
TEST_F(MkvTest, InterleavedKindsShareOneFrameWindow) {
  constexpr uint32_t kCache = 262144;
  for (const char* name : {"clusters_200ms.mkv", "vp9_opus.webm", "tiny_video_flac.mkv"}) {
    SCOPED_TRACE(name);
    Host::get().reset();
    Session s(media(name), MKV_OP_OPEN, 0, kCache);
    ASSERT_EQ(s.result, 0) << s.text();
    if (std::string(name) == "tiny_video_flac.mkv") {
      EXPECT_LT(Host::get().allocStats().peakBytes, kCache / 2);
    }
    EXPECT_GT(readAll(s).size(), 100u);
    EXPECT_LT(Host::get().allocStats().peakBytes, 2 * kCache);
  }
}

}  // namespace
