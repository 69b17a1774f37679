// Matroska demuxer: the fast paths (the plain-block run, the lent views)
// read every input as the general paths do: ffmpeg's files, hand-built ones
// and a seeded round of their mutants, each read both ways and compared
// frame by frame; a track masked while reading, frame end times from a
// track's default duration and the key flags of a file without Cues, both
// ways.
#include "demux_both_ways.h"
#include "mediahost/adapter.h"
#include "mkv_test_support.h"

using namespace mkvtest;

namespace {

// HOLVIK_GENERAL_PATHS for the sessions opened while it lives.
struct GeneralPaths {
  explicit GeneralPaths(const char* names) { setenv("HOLVIK_GENERAL_PATHS", names, 1); }
  ~GeneralPaths() { unsetenv("HOLVIK_GENERAL_PATHS"); }
};

Bytes videoTrack(uint32_t number, uint64_t defaultDuration) {
  return el(0xAE, cat({uintEl(0xD7, number), uintEl(0x83, 1), strEl(0x86, "V_VP8"), uintEl(0x23E383, defaultDuration),
                       el(0xE0, cat({uintEl(0xB0, 320), uintEl(0xBA, 240)}))}));
}

// Video (track 1, 40 ms a frame by its default duration) and audio (track 2)
// in `clusters` one-second clusters of plain SimpleBlocks, no Cues: the
// blocks after the first are the plain-block run's. Video frames whose
// index `keyEvery` divides are key frames (every one for 1).
Bytes plainFile(int clusters, int keyEvery) {
  const Bytes info = uintEl(0x2AD7B1, 1000000);
  const Bytes tracks = cat({videoTrack(1, 40000000), audioTrack(2, "A_AC3", uintEl(0x23E383, 40000000))});
  Bytes all;
  for (int c = 0; c < clusters; ++c) {
    Bytes blocks = uintEl(0xE7, uint64_t(c) * 1000);
    for (int f = 0; f < 25; ++f) {
      const int index = c * 25 + f;
      blocks = cat({blocks, simpleBlock(1, int16_t(f * 40), index % keyEvery ? 0x00 : 0x80, Bytes(64 + f, uint8_t(index))),
                    simpleBlock(2, int16_t(f * 40), 0x80, Bytes(32, uint8_t(0x40 + f)))});
    }
    all = cat({all, el(0x1F43B675, blocks)});
  }
  return file(info, tracks, all);
}

struct Read {
  uint32_t type, time, end, size, key;
  Bytes bytes;
  bool operator==(const Read& o) const {
    return type == o.type && time == o.time && end == o.end && size == o.size && key == o.key && bytes == o.bytes;
  }
};

// Every frame of a session with its end time, and the end code; after
// `maskAfter` frames the track indexes of `mask` are switched off.
std::vector<Read> readSession(Session& s, int32_t* last, int maskAfter = -1, uint32_t mask = 0) {
  using SetMask = void (*)(void*, uint32_t);
  const SetMask setMask = reinterpret_cast<SetMask>(plugin().symbol("mkv_set_track_mask"));
  std::vector<Read> frames;
  mkv_dmx_outstream_t out{};
  for (int n = 0;; ++n) {
    if (n == maskAfter) setMask(s.slot, mask);
    if ((*last = s.read(&out)) != 0) break;
    frames.push_back({out.m_ulTrackType, out.m_ulTimestamp, out.m_ulEndTime, out.m_ulDataLength, *out.m_pulKeyFrame,
                      Bytes(out.m_pbyData, out.m_pbyData + out.m_ulDataLength)});
  }
  return frames;
}

const mediahost::DemuxAdapter& adapter() {
  const mediahost::DemuxAdapter* a = mediahost::findDemuxAdapter(plugin());
  if (!a) abort();
  return *a;
}

// Seeks before, into and past the file, by video and by audio (0x100).
demuxboth::Plan seekPlan() {
  demuxboth::Plan plan;
  plan.maxFrames = 100000;
  plan.seeks = {{2500, 0}, {0, 0}, {1200, 0x100}, {4000, 0}, {600000, 0}, {700, 0}};
  return plan;
}

// ffmpeg's and mkvmerge's files (laced and plain blocks, BlockGroups,
// several audio tracks, damaged clusters, no Cues) and hand-built ones, in
// each open mode and with frame readers of the default cache and of 1000
// bytes and 4 KiB
// (which move their windows past each other and read each other's in place
// all through the file): the same frames in the same order across the
// streams, ends and seeks both ways. A parse step took its budget from the
// window the reader it started from read, its own or another's: with the
// default caches a 60 fps stream's audio frame at 4.56 s came after a
// picture through the lent views and before it through the readers' own
// caches, and with 4 KiB caches ffmpeg's files interleaved otherwise too.
TEST_F(MkvTest, FastPathsReadAsTheGeneralPaths) {
  TempDir dir;
  // A fuzz finding whose Segment ends inside a cluster (at 7383, inside a
  // picture's block, before an audio block at 7388): whether that audio
  // block was read depended on where a parse step stopped, and so on which
  // way the frame readers had read. Another, damaged again inside the
  // cluster that reading resynchronised to: whether that damage used up one
  // of the resynchronisation's attempts depended on whether the step after
  // it met the damage or a later step did (with frame readers of 4 KiB the
  // general paths ended with -265031, the lent views at the end).
  std::vector<std::string> inputs = {dir.file("plain.mkv", plainFile(5, 5)), dir.file("all_key.mkv", plainFile(3, 1)),
                                     std::string(MKV_SOURCE_DIR) + "/segment_ends_inside_cluster.mkv",
                                     std::string(MKV_SOURCE_DIR) + "/damage_in_resynced_cluster.mkv"};
  for (const char* name : {"h264_aac.mkv", "vp9_opus.webm", "xiph_lacing.mkv", "ebml_lacing.mkv", "fixed_lacing.mkv",
                           "blockgroups.mkv", "header_strip.mkv", "two_audio.mkv", "no_cues.mkv", "cut_laced.mkv",
                           "clusters_200ms_swapped.mkv", "subtitles.mkv", "negative_times.mkv", "pictures_60fps.mkv"})
    inputs.push_back(media(name));
  const struct {
    const char* op;
    const char* cache;
  } modes[] = {{"0", "0"}, {"0", "1000"}, {"0", "4096"}, {"3000", "0"}, {"7", "0"}};
  for (const auto& m : modes) {
    setenv("MEDIAHOST_MKV_OP", m.op, 1);
    setenv("MEDIAHOST_MKV_CACHE", m.cache, 1);
    for (const std::string& path : inputs) {
      SCOPED_TRACE(path + " op " + m.op + " cache " + m.cache);
      const demuxboth::Reading fast = demuxboth::read(adapter(), plugin().entry(), path, "", seekPlan());
      const demuxboth::Reading general = demuxboth::read(adapter(), plugin().entry(), path, "all", seekPlan());
      EXPECT_EQ(demuxboth::difference(fast, general), "");
      if (std::string(m.op) == "0") {
        EXPECT_GT(fast.frames.size(), 0u);
      }
    }
  }
  unsetenv("MEDIAHOST_MKV_OP");
  unsetenv("MEDIAHOST_MKV_CACHE");
}

// A seeded round of mutants of a hand-built file and two of ffmpeg's, each
// read both ways from memory (with small frame caches for every other one).
TEST_F(MkvTest, MutantsReadAsTheGeneralPaths) {
  std::vector<Bytes> seeds = {plainFile(2, 5)};
  for (const char* name : {"xiph_lacing.mkv", "blockgroups.mkv"}) {
    std::ifstream in(media(name), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GT(seeds.back().size(), 0u) << name;
    if (seeds.back().size() > 65536) seeds.back().resize(65536);
  }
  demuxboth::Plan plan = seekPlan();
  plan.maxFrames = 400;
  int differing = 0;
  for (size_t s = 0; s < seeds.size(); ++s)
    for (uint32_t i = 0; i < 60; ++i) {
      const Bytes m = demuxboth::mutant(seeds[s], uint32_t(s * 1000 + i));
      setenv("MEDIAHOST_MKV_CACHE", i % 2 ? "1000" : "0", 1);
      Host::get().addMemoryFile("mem:mutant.mkv", m.data(), m.size());
      const demuxboth::Reading fast = demuxboth::read(adapter(), plugin().entry(), "mem:mutant.mkv", "", plan);
      const demuxboth::Reading general = demuxboth::read(adapter(), plugin().entry(), "mem:mutant.mkv", "all", plan);
      Host::get().removeMemoryFile("mem:mutant.mkv");
      const std::string d = demuxboth::difference(fast, general);
      if (!d.empty() && ++differing <= 5) ADD_FAILURE() << "seed " << s << " mutant " << i << ": " << d;
    }
  unsetenv("MEDIAHOST_MKV_CACHE");
  EXPECT_EQ(differing, 0);
}

// The audio track switched off by the track mask while the file is read
// (parsed a step at a time: the blocks after the mask are parsed after
// it): the plain-block run leaves its blocks to the block parse, which
// refuses the first one (MKV_ERR_INVALID, as a block of an unknown track),
// instead of delivering them as a selected track's.
TEST_F(MkvTest, TrackMaskedWhileReadingIsNotDeliveredByThePlainRun) {
  TempDir dir;
  const std::string path = dir.file("masked.mkv", plainFile(40, 5));
  std::vector<Read> ways[2];
  int32_t ends[2] = {0, 0};
  const char* names[2] = {"", "all"};
  for (int w = 0; w < 2; ++w) {
    SCOPED_TRACE(names[w]);
    GeneralPaths g(names[w]);
    Session s(path);
    ASSERT_EQ(s.result, 0) << s.text();
    ways[w] = readSession(s, &ends[w], 6, 0x2);
  }
  ASSERT_GE(ways[1].size(), 6u);
  for (size_t i = 6; i < ways[0].size(); ++i) EXPECT_NE(ways[0][i].type, uint32_t(MKV_TRACK_AUDIO)) << "frame " << i;
  EXPECT_EQ(ways[0].size(), ways[1].size());
  EXPECT_TRUE(ways[0] == ways[1]);
  EXPECT_EQ(ends[0], ends[1]);
  EXPECT_EQ(ends[1], MKV_ERR_INVALID);
}

// Plain blocks of a track with a default duration end that long after
// their start, and in a file without Cues whose every video block is marked
// a key block each is a key frame (no cue point to say otherwise); a file
// with key frames every fifth keeps its marks. Both ways alike.
TEST_F(MkvTest, PlainBlocksTakeEndTimesAndKeyFlagsAsTheBlockParse) {
  TempDir dir;
  for (int keyEvery : {1, 5}) {
    const std::string path = dir.file("keys.mkv", plainFile(3, keyEvery));
    for (const char* names : {"", "all"}) {
      SCOPED_TRACE(std::string("every ") + std::to_string(keyEvery) + " key, general paths: " + names);
      GeneralPaths g(names);
      Session s(path);
      ASSERT_EQ(s.result, 0) << s.text();
      int32_t last = 0;
      const std::vector<Read> frames = readSession(s, &last);
      EXPECT_EQ(last, MKV_ERR_END) << s.text();
      ASSERT_EQ(frames.size(), 150u);
      int video = 0;
      for (const Read& f : frames) {
        EXPECT_EQ(f.end, f.time + 40) << "frame at " << f.time;
        if (f.type != MKV_TRACK_VIDEO) continue;
        EXPECT_EQ(f.key, video % keyEvery ? 0u : 1u) << "video frame " << video;
        ++video;
      }
      EXPECT_EQ(video, 75);
    }
  }
}

// Fuzz inputs whose damage was met or not, or counted or not, by where a
// parse step had stopped (and so by the frame readers' caches and by which
// way they read): each ends alike, with the same frames of each stream and
// the same end, with every frame cache, and both ways through one cache
// frame by frame.
// - Damage met again inside the cluster that reading resynchronised to uses
//   up one of the resynchronisation's attempts whichever step meets it (with
//   4 KiB caches the general paths met it in the step after the
//   resynchronisation, the lent views in a later one that counted afresh).
// - A Position of 31 bytes inside a cluster is damage whether the step that
//   meets it entered the cluster or resumed inside it (a resumed step
//   skipped it: with 1000-byte caches one way delivered the three frames
//   after it, the other searched on past them).
TEST_F(MkvTest, DamageEndsAlikeWhereverAStepStopped) {
  const struct {
    const char* name;
    int endCode;
  } cases[] = {{"damage_in_resynced_cluster.mkv", MKV_ERR_INVALID}, {"long_position_in_cluster.mkv", mediahost::kEnd}};
  demuxboth::Plan plan;
  for (const auto& c : cases) {
    const std::string path = std::string(MKV_SOURCE_DIR) + "/" + c.name;
    demuxboth::Reading first, fast;
    bool have = false;
    for (const char* cache : {"0", "300", "1000", "4096"})
      for (const char* general : {"", "all"}) {
        SCOPED_TRACE(std::string(c.name) + ", cache " + cache + ", general paths: " + general);
        setenv("MEDIAHOST_MKV_CACHE", cache, 1);
        const demuxboth::Reading r = demuxboth::read(adapter(), plugin().entry(), path, general, plan);
        EXPECT_EQ(r.openCode, 0);
        EXPECT_GT(r.frames.size(), 0u);
        EXPECT_EQ(r.endCode, c.endCode);
        // The same caches read both ways: alike, frame by frame; other
        // caches: alike stream by stream.
        if (*general) {
          EXPECT_EQ(demuxboth::difference(r, fast), "");
        } else {
          fast = r;
        }
        if (have) {
          EXPECT_EQ(demuxboth::differenceByStream(r, first), "");
        } else {
          first = r;
        }
        have = true;
      }
  }
  unsetenv("MEDIAHOST_MKV_CACHE");
}

// A fuzz input read both ways up to a limit of 400 frames, whose streams
// the two ways interleaved differently (a parse step took its budget from
// the window a frame reader read, its own or another's): both cuts hold the
// same frames in the same order. Two neighbouring frames of different
// streams swapped is a difference, as is a frame that differs.
TEST_F(MkvTest, ReadingsCutAtTheLimitAgreeFrameByFrame) {
  const std::string path = std::string(MKV_SOURCE_DIR) + "/interleaving_at_the_cut.mkv";
  demuxboth::Plan plan;
  setenv("MEDIAHOST_MKV_CACHE", "4096", 1);
  const demuxboth::Reading fast = demuxboth::read(adapter(), plugin().entry(), path, "", plan);
  demuxboth::Reading general = demuxboth::read(adapter(), plugin().entry(), path, "all", plan);
  unsetenv("MEDIAHOST_MKV_CACHE");
  ASSERT_EQ(fast.frames.size(), size_t(plan.maxFrames));
  ASSERT_EQ(general.frames.size(), size_t(plan.maxFrames));
  EXPECT_EQ(demuxboth::difference(fast, general), "");
  size_t i = 1;
  while (i < general.frames.size() && general.frames[i].kind == general.frames[i - 1].kind) ++i;
  ASSERT_LT(i, general.frames.size());
  demuxboth::Reading swapped = general;
  std::swap(swapped.frames[i - 1], swapped.frames[i]);
  EXPECT_NE(demuxboth::difference(fast, swapped), "");
  general.frames[1].bytes.push_back(0);
  EXPECT_NE(demuxboth::difference(fast, general), "");
}

}  // namespace
