// Seeking by every strategy of the AVI demuxer, and the dispatcher's rules.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "avi_test_support.h"
#include "temp_dir.h"

namespace avitest {
namespace {

class AviSeekTest : public AviTest {
 public:
  // Seeks and reads the next packet of `kind`; the landed time.
  int32_t seekAndRead(int32_t target, uint32_t flags, int32_t kind, AviPacket* p, int32_t* result = nullptr) {
    AviSeekResult r;
    int32_t rc = seek(target, flags, &r);
    if (result) *result = rc;
    if (rc != AVI_OK) return -1;
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(next(p, kind), AVI_OK);
    return r.reached_ms;
  }

  // Hands the host's index of the file built from `f` over (op 12); nodes
  // holds it. The duration the index covers, in ms.
  uint32_t giveHostIndex(const FileSpec& f, std::vector<AviHostIndexNode>* nodes) {
    nodes->assign(f.items.size(), AviHostIndexNode{});
    int64_t pos = ctx()->movi_start;
    for (size_t i = 0; i < nodes->size(); ++i) {
      AviHostIndexNode& n = (*nodes)[i];
      std::memcpy(&n.id, f.items[i].id.data(), 4);
      n.size = uint32_t(f.items[i].data.size());
      n.pos = pos;
      pos += 8 + int64_t((f.items[i].data.size() + 1) & ~size_t(1));
      n.next = i + 1 < nodes->size() ? &(*nodes)[i + 1] : nullptr;
    }
    AviHostIndex head{0, uint32_t(nodes->size()), &nodes->front(), &nodes->back()};
    uint32_t covered = 0;
    EXPECT_EQ(entry(AVI_OP_HOST_INDEX, &slot_, &head, &covered), AVI_OK);
    return covered;
  }

  // An audio-only file: 40 PCM chunks of 800 bytes (50 ms each).
  Bytes audioOnly(bool idx1) {
    FileSpec f = simpleSpec(40);
    f.streams.erase(f.streams.begin());
    f.items.erase(std::remove_if(f.items.begin(), f.items.end(), [](const Item& i) { return i.id == "00dc"; }),
                  f.items.end());
    for (Item& i : f.items) i.id = "00wb";
    f.streams[0].length = 40 * 400;
    f.idx1 = idx1;
    return buildAvi(f);
  }
};

TEST_F(AviSeekTest, VideoScanLandsOnAnyFrameAndRemembersScanPoints) {
  FileSpec f = simpleSpec(40);
  f.idx1 = false;
  ASSERT_EQ(openBytes(buildAvi(f)), AVI_OK);
  ASSERT_EQ(ctx()->index_mode, AVI_INDEX_NONE);
  AviPacket p;
  ASSERT_EQ(next(&p), AVI_OK);
  EXPECT_EQ(seekAndRead(1250, 0, 0, &p), 1300);  // forward: the first frame at or after, key or not
  EXPECT_EQ(p.kind, AVI_KIND_VIDEO);
  EXPECT_EQ(p.time_ms, 1300);
  EXPECT_GE(ctx()->scan[0].count, 2u);
  EXPECT_EQ(seekAndRead(3050, 0, 0, &p), 3100);
  // Backward: the frame that holds the target, from a scan point.
  EXPECT_EQ(seekAndRead(2050, 0, 0, &p), 2000);
  EXPECT_EQ(p.time_ms, 2000);
  // The audio counters followed the shared reader.
  ASSERT_EQ(next(&p), AVI_OK);
  EXPECT_EQ(p.kind, AVI_KIND_AUDIO);
  EXPECT_EQ(p.time_ms, 1000);
  // Beyond the end nothing moves.
  AviSeekResult r;
  EXPECT_EQ(seek(9000, 0, &r), AVI_END);
  EXPECT_EQ(lastError(), AVI_ERR_SEEK_NOT_FOUND);
  EXPECT_EQ(r.flags, 0u);
  ASSERT_EQ(next(&p), AVI_OK);
  EXPECT_EQ(p.time_ms, 2100);
}

// A file cut inside its last chunk of the kind sought: the scan does not
// land there (nothing of it can be read); a forward seek past the last whole
// chunk fails and leaves the reader where it was.
TEST_F(AviSeekTest, ScanSeeksStopBeforeAChunkCutByTheEndOfTheFile) {
  FileSpec f = simpleSpec(40);
  f.idx1 = false;
  Bytes video = buildAvi(f);
  // Frame 39 (139 bytes, padded) and the last audio chunk (800 bytes) end the file.
  video.resize(video.size() - 808 - 148 + 8 + 50);
  Bytes audio = audioOnly(false);
  audio.resize(audio.size() - 400);
  struct Case {
    const char* what;
    Bytes file;
    int32_t past, lastWhole, error, second;  // `second`: the time of the second packet
  } const cases[] = {
      {"video", video, 3850, 3800, AVI_ERR_SEEK_NOT_FOUND, 0},
      {"audio only", audio, 1920, 1900, AVI_ERR_SCAN_AUDIO, 50},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(openBytes(c.file), AVI_OK) << c.what;
    ASSERT_EQ(ctx()->index_mode, AVI_INDEX_NONE) << c.what;
    AviPacket p;
    ASSERT_EQ(next(&p), AVI_OK) << c.what;
    AviSeekResult r;
    EXPECT_EQ(seek(c.past, 0, &r), AVI_END) << c.what;
    EXPECT_EQ(lastError(), c.error) << c.what;
    ASSERT_EQ(next(&p), AVI_OK) << c.what;
    EXPECT_EQ(p.time_ms, c.second) << c.what;
    EXPECT_EQ(seekAndRead(c.lastWhole, 0, 0, &p), c.lastWhole) << c.what;
    EXPECT_EQ(p.time_ms, c.lastWhole) << c.what;
  }
}

// Two files open at once, one opened without the look at the end of the file
// (flag 0x10) and one cut inside its last frame: each seeks and reads as it
// does alone, whichever of the two was opened last.
TEST_F(AviSeekTest, TwoFilesOpenAtOnceKeepTheirOwnEndOfFileRule) {
  FileSpec f = simpleSpec(40);
  f.idx1 = false;
  // Bytes ahead of the movi data: without the look at the end the file size
  // is the movi data's size, which the later chunks' positions pass.
  f.beforeMovi = chunk("JUNK", Bytes(20000, 0));
  Bytes whole = buildAvi(f);
  Bytes cut = whole;
  cut.resize(cut.size() - 808 - 148 + 8 + 50);  // frame 39 cut, its audio gone
  // The seek's result, time reached and error; the next packet's result, time and size.
  using Step = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t>;
  struct File {
    const char* what;
    std::string path;
    uint32_t flags;
    AviOpenRecord rec;
    void* slot;
    std::vector<Step> alone;
  } files[] = {{"without the end", addMemory(whole), AVI_FLAG_NO_EOF_SEEK, {}, nullptr, {}},
               {"cut", addMemory(cut), 0, {}, nullptr, {}}};
  auto open = [&](File& x) {
    x.rec = AviOpenRecord{};
    x.rec.host = mediahost::Host::get().services();
    x.rec.file_name = x.path.c_str();
    x.rec.cache_size = 4096;
    x.rec.flags = x.flags;
    AviOpenResult res{};
    ASSERT_EQ(entry(AVI_OP_OPEN, &x.slot, &x.rec, &res), AVI_OK) << x.what;
    ASSERT_EQ(static_cast<AviContext*>(x.slot)->index_mode, AVI_INDEX_NONE) << x.what;
  };
  auto close = [&](File& x) {
    EXPECT_EQ(entry(AVI_OP_CLOSE, &x.slot, nullptr, nullptr), AVI_OK) << x.what;
    x.slot = nullptr;
  };
  // Seeks to the target, then reads the next packet.
  auto step = [&](File& x, int32_t target) {
    AviSeekRequest req{target, 0};
    AviSeekResult r{};
    int32_t rc = entry(AVI_OP_SEEK, &x.slot, &req, &r);
    int32_t error = rc == AVI_OK ? 0 : entry(AVI_OP_LAST_ERROR, &x.slot, nullptr, nullptr);
    AviPacketRequest pr{nullptr, 0, 0};
    AviPacket p{};
    int32_t got = entry(AVI_OP_PACKET, &x.slot, &pr, &p);
    return Step{rc, r.reached_ms, error, got, got == AVI_OK ? p.time_ms : -1, got == AVI_OK ? p.size : 0};
  };
  const int32_t targets[] = {3050, 3850, 1000, 3800, 2050};
  for (File& x : files) {
    open(x);
    for (int32_t t : targets) x.alone.push_back(step(x, t));
    close(x);
  }
  // Alone, the whole file reaches its last frame; the cut one stops before it.
  EXPECT_EQ(std::get<1>(files[0].alone[1]), 3900);
  EXPECT_EQ(std::get<0>(files[1].alone[1]), AVI_END);
  EXPECT_EQ(std::get<2>(files[1].alone[1]), AVI_ERR_SEEK_NOT_FOUND);
  for (int first = 0; first < 2; ++first) {
    open(files[first]);
    open(files[1 - first]);
    for (size_t i = 0; i < std::size(targets); ++i)
      for (File& x : files)
        EXPECT_EQ(step(x, targets[i]), x.alone[i])
            << x.what << ", opened first: " << files[first].what << ", target " << targets[i];
    close(files[0]);
    close(files[1]);
  }
}

TEST_F(AviSeekTest, AudioScanWithSeparateReaders) {
  FileSpec f = simpleSpec(40);
  f.idx1 = false;
  ASSERT_EQ(openBytes(buildAvi(f), AVI_FLAG_SEPARATE), AVI_OK);
  AviPacket p;
  EXPECT_EQ(seekAndRead(1250, 0, AVI_KIND_VIDEO, &p), 1300);
  // The audio reader went to the chunk that holds the video time.
  ASSERT_EQ(next(&p, AVI_KIND_AUDIO), AVI_OK);
  EXPECT_EQ(p.time_ms, 1300);  // audio chunk 26 of 50 ms each
  ASSERT_EQ(openBytes(audioOnly(false)), AVI_OK);
  ASSERT_EQ(res_.video_count, 0);
  EXPECT_EQ(seekAndRead(730, 0, 0, &p), 750);  // forward: the first chunk starting at or after
  EXPECT_EQ(p.time_ms, 750);
  EXPECT_EQ(seekAndRead(530, 0, 0, &p), 500);  // backward: the chunk that holds it
  EXPECT_GE(ctx()->scan[1].count, 1u);
}

TEST_F(AviSeekTest, Idx1OnDiskAndInMemoryLandOnKeyFrames) {
  for (uint32_t flags : {0u, uint32_t(AVI_FLAG_SINGLE)}) {
    ASSERT_EQ(openPath(media("idx1_relative.avi"), flags), AVI_OK);
    EXPECT_EQ(ctx()->index_mode, flags ? AVI_INDEX_IDX1_MEMORY : AVI_INDEX_IDX1);
    AviPacket p;
    ASSERT_EQ(next(&p), AVI_OK);
    EXPECT_EQ(seekAndRead(1200, 0, 0, &p), 1500);
    EXPECT_EQ(p.kind, AVI_KIND_VIDEO);
    EXPECT_EQ(p.time_ms, 1500);
    ASSERT_EQ(next(&p), AVI_OK);
    EXPECT_EQ(p.kind, AVI_KIND_AUDIO);
    EXPECT_EQ(p.time_ms, 1500);  // audio counters exact at the chosen entry
    EXPECT_EQ(seekAndRead(2400, 0, 0, &p), 2500);
    EXPECT_EQ(seekAndRead(1200, 0, 0, &p), 1000);  // backward: the last key at or before
    // Backward before the first key frame after frame 0: the start.
    EXPECT_EQ(seekAndRead(300, 0, 0, &p), 0);
    AviSeekResult r;
    EXPECT_EQ(seek(3900, 0, &r), AVI_END);  // no key frame after 3.9 s
    EXPECT_EQ(lastError(), AVI_ERR_SEEK_NOT_FOUND);
  }
}

TEST_F(AviSeekTest, Idx1AudioFollowsTheVideoWithSeparateReaders) {
  ASSERT_EQ(openPath(media("idx1_relative.avi"), AVI_FLAG_SEPARATE), AVI_OK);
  AviPacket p;
  EXPECT_EQ(seekAndRead(2200, 0, AVI_KIND_VIDEO, &p), 2500);
  ASSERT_EQ(next(&p, AVI_KIND_AUDIO), AVI_OK);
  EXPECT_EQ(p.time_ms, 2500);
  // Variable-rate AAC (1024 samples at 48 kHz a chunk, 5 s) whose
  // nAvgBytesPerSec puts its end near 4.2 s: the audio is found up to its
  // last chunk, and only past it is there none.
  ASSERT_EQ(openPath(media("h264_vbr_aac.avi"), AVI_FLAG_SEPARATE), AVI_OK);
  ASSERT_LT(ctx()->audio_duration_ms, 4500u);
  auto audioSeek = reinterpret_cast<int32_t (*)(AviContext*, int32_t, int32_t*, int32_t)>(
      plugin_->symbol("aviFrameSeekbyAudioOldMode"));
  int32_t reached = 0;
  ASSERT_EQ(audioSeek(ctx(), 4500, &reached, 0), AVI_OK);
  EXPECT_EQ(reached, 4501);  // chunk 211
  ASSERT_EQ(next(&p, AVI_KIND_AUDIO), AVI_OK);
  EXPECT_EQ(p.time_ms, 4501);
  EXPECT_EQ(audioSeek(ctx(), 5100, &reached, 0), AVI_END);
  EXPECT_EQ(lastError(), AVI_ERR_SEEK_AUDIO_BEYOND);
  // Audio-led with an index: a target beyond the audio ends there.
  ASSERT_EQ(openBytes(audioOnly(true)), AVI_OK);
  EXPECT_EQ(ctx()->index_mode, AVI_INDEX_IDX1);
  EXPECT_EQ(seekAndRead(730, 0, 0, &p), 750);
  EXPECT_EQ(p.time_ms, 750);
  AviSeekResult r;
  EXPECT_EQ(seek(5000, 0, &r), AVI_END);
  EXPECT_EQ(lastError(), AVI_ERR_SEEK_AUDIO_BEYOND);
}

// Without video every reader mode seeks by the audio chunks: by idx1 on
// disk or kept in memory (one handle), or by scanning; chunk n (800 bytes,
// 50 ms) starts at n * 50 ms. Past the audio nothing is found.
TEST_F(AviSeekTest, AudioOnlySeeksLandOnTheAudioChunksInEveryReaderMode) {
  struct Case {
    const char* name;
    bool idx1;
    uint32_t flags;
    int32_t mode, beyond;  // the index mode, the error of a seek past the audio
  };
  const Case cases[] = {
      {"idx1 on disk", true, 0, AVI_INDEX_IDX1, AVI_ERR_SEEK_AUDIO_BEYOND},
      {"idx1 on disk, separate readers", true, AVI_FLAG_SEPARATE, AVI_INDEX_IDX1, AVI_ERR_SEEK_AUDIO_BEYOND},
      {"idx1 in memory", true, AVI_FLAG_SINGLE, AVI_INDEX_IDX1_MEMORY, AVI_ERR_SEEK_AUDIO_BEYOND},
      {"scan", false, 0, AVI_INDEX_NONE, AVI_ERR_SCAN_AUDIO},
      {"scan, one handle", false, AVI_FLAG_SINGLE, AVI_INDEX_NONE, AVI_ERR_SCAN_AUDIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(openBytes(audioOnly(c.idx1), c.flags), AVI_OK);
    ASSERT_EQ(res_.video_count, 0);
    ASSERT_EQ(ctx()->index_mode, c.mode);
    const int32_t kind = (c.flags & AVI_FLAG_SEPARATE) ? AVI_KIND_AUDIO : 0;
    // The chunk read after landing at `ms` is the one stored there.
    auto landsOn = [&](int32_t target, uint32_t flags, int32_t ms) {
      SCOPED_TRACE(target);
      AviPacket p;
      EXPECT_EQ(seekAndRead(target, flags, kind, &p), ms);
      EXPECT_EQ(p.kind, AVI_KIND_AUDIO);
      EXPECT_EQ(p.time_ms, ms);
      ASSERT_EQ(p.size, 800u);
      EXPECT_EQ(p.data[0], uint8_t(100 + ms / 50));
    };
    landsOn(730, 0, 750);                  // forward: the first chunk starting at or after
    landsOn(530, 0, 500);                  // backward: the chunk that holds it
    landsOn(200, AVI_SEEK_RELATIVE, 750);  // from the end of the chunk read, 550 ms
    landsOn(1950, 0, 1950);                // the last chunk
    AviSeekResult r;
    EXPECT_EQ(seek(5000, 0, &r), AVI_END);
    EXPECT_EQ(lastError(), c.beyond);
    landsOn(0, 0, 0);
  }
}

TEST_F(AviSeekTest, OpenDmlOnDiskAndInMemoryLandOnKeyFrames) {
  for (uint32_t flags : {0u, uint32_t(AVI_FLAG_SINGLE), uint32_t(AVI_FLAG_SEPARATE)}) {
    ASSERT_EQ(openPath(media("odml.avi"), flags), AVI_OK);
    EXPECT_EQ(ctx()->index_mode, flags == AVI_FLAG_SINGLE ? AVI_INDEX_ODML_MEMORY : AVI_INDEX_ODML);
    int32_t kind = flags == AVI_FLAG_SEPARATE ? AVI_KIND_VIDEO : 0;
    AviPacket p;
    ASSERT_EQ(next(&p, kind), AVI_OK);
    EXPECT_EQ(seekAndRead(1200, 0, kind, &p), 1500) << flags;
    EXPECT_EQ(p.time_ms, 1500);
    EXPECT_EQ(seekAndRead(2700, 0, kind, &p), 3000) << flags;  // in the AVIX part
    EXPECT_EQ(seekAndRead(2700, 0, kind, &p), 2500) << flags;  // backward
    if (flags == AVI_FLAG_SEPARATE) {
      ASSERT_EQ(next(&p, AVI_KIND_AUDIO), AVI_OK);
      EXPECT_EQ(p.time_ms, 2500);
    } else {
      ASSERT_EQ(next(&p), AVI_OK);
      EXPECT_EQ(p.kind, AVI_KIND_AUDIO);
      EXPECT_EQ(p.time_ms, 2500);
    }
  }
  // On disk, a target beyond the duration fails at once and moves nothing.
  ASSERT_EQ(openPath(media("odml.avi")), AVI_OK);
  AviPacket p;
  ASSERT_EQ(next(&p), AVI_OK);
  AviSeekResult r;
  EXPECT_EQ(seek(9000, 0, &r), AVI_END);
  EXPECT_EQ(r.flags, 0u);
  ASSERT_EQ(next(&p), AVI_OK);
  EXPECT_EQ(p.kind, AVI_KIND_AUDIO);
  EXPECT_EQ(p.time_ms, 0);
}

TEST_F(AviSeekTest, OpenDmlFieldIndexesHaveTwelveByteEntries) {
  for (uint32_t flags : {0u, uint32_t(AVI_FLAG_SINGLE)}) {
    ASSERT_EQ(openPath(media("odml_fields.avi"), flags), AVI_OK);
    AviPacket p;
    EXPECT_EQ(seekAndRead(1200, 0, 0, &p), 1500);
    EXPECT_EQ(seekAndRead(2700, 0, 0, &p), 3000);
    EXPECT_EQ(seekAndRead(2700, 0, 0, &p), 2500);
    EXPECT_EQ(p.kind, AVI_KIND_VIDEO);
    EXPECT_EQ(p.time_ms, 2500);
  }
}

TEST_F(AviSeekTest, OpenDmlAudioStrategyDirectly) {
  ASSERT_EQ(openPath(media("odml.avi"), AVI_FLAG_SEPARATE), AVI_OK);
  auto audioOdml = reinterpret_cast<int32_t (*)(AviContext*, int32_t, int32_t*, int32_t)>(
      plugin_->symbol("aviFrameSeekbyAudioOdmlMode"));
  ASSERT_NE(audioOdml, nullptr);
  int32_t reached = -1;
  ASSERT_EQ(audioOdml(ctx(), 1730, &reached, 0), AVI_OK);
  EXPECT_EQ(reached, 1800);
  ASSERT_EQ(audioOdml(ctx(), 1730, &reached, 1), AVI_OK);
  EXPECT_EQ(reached, 1700);
  AviPacket p;
  ASSERT_EQ(next(&p, AVI_KIND_AUDIO), AVI_OK);
  EXPECT_EQ(p.time_ms, 1700);
  EXPECT_EQ(audioOdml(ctx(), 99000, &reached, 0), AVI_END);
  EXPECT_EQ(ctx()->last_error, AVI_ERR_SEEK_NOT_FOUND);
}

TEST_F(AviSeekTest, HostIndexStrategies) {
  FileSpec f = simpleSpec(20);
  f.idx1 = false;
  for (uint32_t flags : {uint32_t(AVI_FLAG_HOST_INDEX), uint32_t(AVI_FLAG_HOST_INDEX | AVI_FLAG_SEPARATE)}) {
    ASSERT_EQ(openBytes(buildAvi(f), flags), AVI_OK);
    std::vector<AviHostIndexNode> nodes;
    EXPECT_EQ(giveHostIndex(f, &nodes), 2000u);
    int32_t kind = (flags & AVI_FLAG_SEPARATE) ? AVI_KIND_VIDEO : 0;
    AviPacket p;
    EXPECT_EQ(seekAndRead(750, 0, kind, &p), 800);  // every frame counts
    EXPECT_EQ(p.time_ms, 800);
    if (flags & AVI_FLAG_SEPARATE) {
      ASSERT_EQ(next(&p, AVI_KIND_AUDIO), AVI_OK);
      EXPECT_EQ(p.time_ms, 800);  // the first audio chunk starting at or after the video
    } else {
      ASSERT_EQ(next(&p), AVI_OK);
      EXPECT_EQ(p.time_ms, 400);  // the audio chunk stored after that frame
    }
    AviSeekResult r;
    EXPECT_EQ(seek(5000, 0, &r), AVI_END);
    EXPECT_EQ(lastError(), AVI_ERR_SEEK_NOT_FOUND);
  }
}

// At 30000/1001 frames a second the key frames (every fifth) lie between
// whole milliseconds: 166.8 ms is reported as 166. Every strategy lands on
// the key frame whose reported time it is given: forwards, backwards from
// the frame after it and backwards from the end.
TEST_F(AviSeekTest, EveryStrategyLandsOnTheKeyFrameWhoseReportedTimeItIsGiven) {
  FileSpec ntsc = simpleSpec(40);
  ntsc.streams[0].scale = 1001, ntsc.streams[0].rate = 30000;
  FileSpec bare = ntsc;
  bare.idx1 = false;
  struct Case {
    const char* name;
    Bytes bytes;  // or the file below
    const char* file;
    uint32_t flags;
    int32_t mode;
  };
  const Case cases[] = {
      {"idx1 on disk", buildAvi(ntsc), nullptr, 0, AVI_INDEX_IDX1},
      {"idx1 in memory", buildAvi(ntsc), nullptr, AVI_FLAG_SINGLE, AVI_INDEX_IDX1_MEMORY},
      {"scan", buildAvi(bare), nullptr, 0, AVI_INDEX_NONE},
      {"host index", buildAvi(bare), nullptr, AVI_FLAG_HOST_INDEX, AVI_INDEX_HOST},
      {"OpenDML on disk", {}, "odml_ntsc.avi", 0, AVI_INDEX_ODML},
      {"OpenDML in memory", {}, "odml_ntsc.avi", AVI_FLAG_SINGLE, AVI_INDEX_ODML_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.file ? openPath(media(c.file), c.flags) : openBytes(c.bytes, c.flags), AVI_OK);
    std::vector<AviHostIndexNode> nodes;
    if (c.flags & AVI_FLAG_HOST_INDEX) giveHostIndex(bare, &nodes);
    std::vector<int32_t> keys;  // reported times of frames 0, 5, 10, ...
    int frame = 0;
    for (const Got& g : readAll())
      if (g.kind == AVI_KIND_VIDEO && frame++ % 5 == 0) keys.push_back(g.time);
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[1], 166);
    ASSERT_EQ(ctx()->index_mode, c.mode);
    auto landsOn = [&](int32_t t, const char* how) {
      SCOPED_TRACE(std::string(how) + " to " + std::to_string(t));
      AviPacket p;
      EXPECT_EQ(seekAndRead(t, 0, 0, &p), t);
      EXPECT_EQ(p.kind, AVI_KIND_VIDEO);
      EXPECT_EQ(p.time_ms, t);
    };
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) landsOn(*it, "backwards from later");
    for (int32_t t : keys) {
      landsOn(t, "forwards");
      landsOn(t, "backwards from the frame after");
    }
  }
}

TEST_F(AviSeekTest, DispatcherRules) {
  ASSERT_EQ(openPath(media("idx1_relative.avi"), AVI_FLAG_SEPARATE | AVI_FLAG_KIND10), AVI_OK);
  AviPacket p;
  EXPECT_EQ(seekAndRead(3000, 0, AVI_KIND_VIDEO, &p), 3000);
  // Relative -5000 from 3000 lands at 0: the start, flags 0.
  AviSeekResult r;
  ASSERT_EQ(seek(-5000, AVI_SEEK_RELATIVE, &r), AVI_OK);
  EXPECT_EQ(r.reached_ms, 0);
  EXPECT_EQ(r.flags, 0u);
  ASSERT_EQ(next(&p, AVI_KIND_VIDEO), AVI_OK);
  EXPECT_EQ(p.time_ms, 0);
  ASSERT_EQ(next(&p, AVI_KIND_AUDIO), AVI_OK);
  EXPECT_EQ(p.time_ms, 0);
  // Relative forward from the current frame.
  EXPECT_EQ(seekAndRead(1400, AVI_SEEK_RELATIVE, AVI_KIND_VIDEO, &p), 1500);
  // Zero: the start again.
  ASSERT_EQ(seek(0, 0, &r), AVI_OK);
  EXPECT_EQ(r.reached_ms, 0);
  // An index mode that no strategy serves: nothing moves.
  EXPECT_EQ(seekAndRead(2000, 0, AVI_KIND_VIDEO, &p), 2000);
  ctx()->index_mode = 64;
  ASSERT_EQ(seek(1000, 0, &r), AVI_OK);
  EXPECT_EQ(r.reached_ms, 0);
  ASSERT_EQ(next(&p, AVI_KIND_VIDEO), AVI_OK);
  EXPECT_EQ(p.time_ms, 2100);
}

TEST_F(AviSeekTest, FailedSeekRetriesEarlierWithTheRetryFlag) {
  ASSERT_EQ(openPath(media("idx1_relative.avi"), AVI_FLAG_SEEK_RETRY | AVI_FLAG_STOP_AFTER_SEEK_MISS), AVI_OK);
  AviPacket p;
  ASSERT_EQ(next(&p), AVI_OK);
  // No key frame after 3.9 s: the retry lands on the last key frame.
  AviSeekResult r;
  ASSERT_EQ(seek(3900, 0, &r), AVI_OK);
  EXPECT_EQ(r.reached_ms, 3500);
  EXPECT_EQ(lastError(), 0);
  ASSERT_EQ(openPath(media("idx1_relative.avi"), AVI_FLAG_STOP_AFTER_SEEK_MISS), AVI_OK);
  EXPECT_EQ(seek(3900, 0, &r), AVI_END);
  EXPECT_EQ(next(&p), AVI_END);  // reading stops while the miss stands
}

TEST_F(AviSeekTest, ZeroRateAudioSeeksFailCleanly) {
  auto old = reinterpret_cast<int32_t (*)(AviContext*, int32_t, int32_t*, int32_t)>(
      plugin_->symbol("aviFrameSeekbyAudioOldMode"));
  auto scan = reinterpret_cast<int32_t (*)(AviContext*, int32_t, int32_t*, int32_t)>(
      plugin_->symbol("aviFrameSeekbyAudioScan"));
  auto odml = reinterpret_cast<int32_t (*)(AviContext*, int32_t, int32_t*, int32_t)>(
      plugin_->symbol("aviFrameSeekbyAudioOdmlMode"));
  ASSERT_EQ(openPath(media("idx1_relative.avi"), AVI_FLAG_SEPARATE), AVI_OK);
  ctx()->audio_avg = 0;
  ctx()->audio_duration_ms = 0;
  int32_t reached = 0;
  EXPECT_EQ(old(ctx(), 500, &reached, 0), AVI_FAIL);
  EXPECT_EQ(ctx()->last_error, AVI_ERR_AUDIO_ZERO_RATE);
  EXPECT_EQ(scan(ctx(), 500, &reached, 0), AVI_FAIL);
  EXPECT_EQ(ctx()->last_error, AVI_ERR_SCAN_AUDIO);
  EXPECT_EQ(odml(ctx(), 500, &reached, 0), AVI_FAIL);
  EXPECT_EQ(ctx()->last_error, AVI_ERR_ODML_AUDIO_ZERO_RATE);
}

// The OpenDML index lists an empty audio chunk that takes no time: after a
// seek past it, each audio chunk keeps the time a plain read gives it.
TEST_F(AviSeekTest, AudioAfterASeekPastAnEmptyChunkKeepsItsTime) {
  struct Case {
    uint32_t flags;
    std::vector<int32_t> targets;
  } cases[] = {{0, {1400, 600, 1900}}, {AVI_FLAG_SINGLE, {1400, 600, 1900}}, {AVI_FLAG_SEPARATE, {600, 900}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    const int32_t kind = (c.flags & AVI_FLAG_SEPARATE) ? AVI_KIND_AUDIO : 0;
    ASSERT_EQ(openPath(media("odml_empty_audio.avi"), c.flags), AVI_OK);
    std::map<Bytes, int> timeOf;
    for (const Got& g : readAll(kind))
      if (g.kind == AVI_KIND_AUDIO) timeOf[g.data] = g.time;
    ASSERT_GT(timeOf.size(), 30u);
    for (int32_t target : c.targets) {
      SCOPED_TRACE(target);
      AviSeekResult r;
      ASSERT_EQ(seek(target, 0, &r), AVI_OK);
      int audio = 0;
      AviPacket p;
      for (int i = 0; i < 8 && next(&p, kind) == AVI_OK; ++i) {
        if (p.kind != AVI_KIND_AUDIO) continue;
        auto it = timeOf.find(Bytes(p.data, p.data + p.size));
        ASSERT_NE(it, timeOf.end()) << "a chunk the plain read did not give, at " << p.time_ms;
        EXPECT_EQ(p.time_ms, it->second);
        ++audio;
      }
      EXPECT_GT(audio, 0);
    }
  }
}

// Two audio streams with OpenDML indexes: the first (selected at open, its
// index kept in memory) ends in the first of three parts, the second runs
// on through all three. After a change to the second, a seek places its
// audio by its own index, not by the kept blocks of the first, and the
// close releases what was kept, not as many blocks as the new index has.
TEST_F(AviSeekTest, AfterAnAudioChangeSeeksGoByTheNewStreamsIndex) {
  for (uint32_t flags : {0u, uint32_t(AVI_FLAG_SEPARATE), uint32_t(AVI_FLAG_SINGLE)}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    ASSERT_EQ(openPath(media("odml_two_audio.avi"), flags), AVI_OK);
    ASSERT_EQ(ctx()->index_mode, flags == AVI_FLAG_SINGLE ? AVI_INDEX_ODML_MEMORY : AVI_INDEX_ODML);
    ASSERT_EQ(ctx()->super_count[1], 1u);
    AviSelectRequest change{2, 0, 31};
    AviSelectResult selected{};
    ASSERT_EQ(entry(AVI_OP_SELECT, &slot_, &change, &selected), AVI_OK);
    ASSERT_EQ(ctx()->super_count[1], 3u);
    const int32_t kind = (flags & AVI_FLAG_SEPARATE) ? AVI_KIND_AUDIO : 0;
    AviSeekResult r;
    ASSERT_EQ(seek(0, 0, &r), AVI_OK);
    std::map<Bytes, int> timeOf;
    for (const Got& g : readAll(kind))
      if (g.kind == AVI_KIND_AUDIO) timeOf[g.data] = g.time;
    ASSERT_EQ(timeOf.size(), 40u);
    for (int32_t target : {2500, 1000, 3500}) {
      SCOPED_TRACE(target);
      ASSERT_EQ(seek(target, 0, &r), AVI_OK);
      EXPECT_EQ(r.reached_ms, target);
      AviPacket p;
      do {
        ASSERT_EQ(next(&p, kind), AVI_OK);
      } while (p.kind != AVI_KIND_AUDIO);
      auto it = timeOf.find(Bytes(p.data, p.data + p.size));
      ASSERT_NE(it, timeOf.end()) << "a chunk of the first audio stream, at " << p.time_ms;
      EXPECT_EQ(p.time_ms, it->second);
      EXPECT_EQ(p.time_ms, target);
    }
  }
}

// ---- a long idx1 ----

// 6000 frames of 10 fps video, each followed by its 100 ms of audio, key
// frames at 0, 1 s, every 150 s and at 511.9 s, the last frame before the
// checkpoint at 512 s: 12000 "idx1" entries, a checkpoint every 256 of them
// (12.8 s), and stretches of many blocks without a key frame. `junk`
// makes the entry of frame 50 one that is no stream chunk and whose flags
// read "00dc": a walk that passes it byte by byte miscounts from there on.
Bytes longIdx1(bool junk) {
  FileSpec f = simpleSpec(0);
  f.streams[0].length = 6000;
  StreamSpec& a = f.streams[1];
  a.scale = 1, a.rate = 80, a.length = 6000 * 8;
  a.strf = waveFormat(1, 1, 80, 160, 2, 16);
  for (int i = 0; i < 6000; ++i) {
    f.items.push_back({"00dc", payload(4, uint8_t(i)), i == 0 || i == 10 || i % 1500 == 0 || i == 5119});
    f.items.push_back({"01wb", payload(16, uint8_t(i)), true});
  }
  Bytes b = buildAvi(f);
  if (junk) {
    const size_t entries = b.size() - 12000 * 16;
    std::memcpy(&b[entries + 100 * 16], "JUNK00dc", 8);
  }
  return b;
}

// Wherever a seek or a look-up starts, at the checkpoint before its target
// or (the table hidden) at the first entry, and whether it takes the entries
// the open kept or (those hidden) reads them from the file, it gives the
// same answer and leaves the same counters, in every reader mode that walks
// the index.
TEST_F(AviSeekTest, LongIdx1WalksFromTheirCheckpointAsFromTheFirstEntry) {
  struct Landing {
    int32_t rc, reached;
    uint32_t frame, chunk, chunks;
    uint64_t bytes;
    int64_t repairAt[2];
    uint32_t repairEntries[2];
    int32_t videoMs = -1, audioMs = -1;
    bool operator==(const Landing& o) const {
      return std::tie(rc, reached, frame, chunk, chunks, bytes, repairAt[0], repairAt[1], repairEntries[0],
                      repairEntries[1], videoMs, audioMs) ==
             std::tie(o.rc, o.reached, o.frame, o.chunk, o.chunks, o.bytes, o.repairAt[0], o.repairAt[1],
                      o.repairEntries[0], o.repairEntries[1], o.videoMs, o.audioMs);
    }
  };
  auto land = [&](int32_t from, int32_t target, bool separate) {
    AviSeekResult r;
    Landing l{};
    EXPECT_EQ(seek(from, 0, &r), AVI_OK);  // 0: the start
    l.rc = seek(target, 0, &r);
    l.reached = r.reached_ms;
    AviContext* c = ctx();
    l.frame = c->video_frame, l.chunk = c->audio_chunk, l.chunks = c->chunks, l.bytes = c->audio_bytes;
    for (int k = 0; k < 2; ++k) l.repairAt[k] = c->repair[k].entry_pos, l.repairEntries[k] = c->repair[k].entries;
    AviPacket p;
    if (l.rc == AVI_OK && next(&p, separate ? AVI_KIND_VIDEO : 0) == AVI_OK && p.kind == AVI_KIND_VIDEO) {
      EXPECT_EQ(p.size, 4u);
      l.videoMs = p.time_ms;
      if (next(&p, separate ? AVI_KIND_AUDIO : 0) == AVI_OK && p.kind == AVI_KIND_AUDIO) l.audioMs = p.time_ms;
    }
    return l;
  };
  // Runs `body` with the checkpoints and again without them; with the
  // entries kept at open (unless the index is the one kept in memory) also
  // with those hidden, the walks reading the file: the same result each way.
  auto bothWays = [&](auto body) {
    const uint32_t marks = ctx()->idx1_mark_count;
    auto with = body();
    ctx()->idx1_mark_count = 0;
    auto without = body();
    ctx()->idx1_mark_count = marks;
    if (ctx()->index_mode == AVI_INDEX_IDX1) {
      EXPECT_TRUE(ctx()->idx1_mem != nullptr || ctx()->idx1_pack != nullptr);
      uint8_t* kept = ctx()->idx1_mem;
      AviIdx1Pack* packed = ctx()->idx1_pack;
      ctx()->idx1_mem = nullptr;
      ctx()->idx1_pack = nullptr;
      auto fromFile = body();
      ctx()->idx1_mem = kept;
      ctx()->idx1_pack = packed;
      EXPECT_TRUE(fromFile == with);
    }
    return std::make_pair(with, without);
  };
  const uint32_t kMarks = (12000 + (1u << AVI_IDX1_MARK_SHIFT) - 1) >> AVI_IDX1_MARK_SHIFT;
  struct Target {
    int32_t from, target, landed;  // landed -1: no key frame, the seek fails
  };
  const Target targets[] = {
      {0, 102400, 150000}, {0, 150000, 150000}, {0, 150001, 300000}, {0, 307300, 450000},
      {0, 450000, 450000}, {0, 450001, 511900},
      // a key frame just before the checkpoint at its target: the walk
      // starts before it, not at the checkpoint past it
      {0, 511900, 511900}, {0, 511901, -1},
      // backwards from the last key frame; from 449 s through two blocks without one
      {440000, 449000, 300000}, {440000, 310000, 300000}, {440000, 307200, 300000}, {440000, 299999, 150000},
      {440000, 102500, 1000}, {440000, 500, 0},
  };
  const struct {
    const char* name;
    uint32_t flags;
    int32_t mode;
  } modes[] = {{"on disk", 0, AVI_INDEX_IDX1},
               {"on disk, separate readers", AVI_FLAG_SEPARATE, AVI_INDEX_IDX1},
               {"in memory", AVI_FLAG_SINGLE, AVI_INDEX_IDX1_MEMORY}};
  for (bool junk : {false, true}) {
    const Bytes file = longIdx1(junk);
    // The seeks walk whole entries: the junk entry changes nothing for them.
    for (const auto& m : modes) {
      if (junk) break;
      SCOPED_TRACE(m.name);
      ASSERT_EQ(openBytes(file, m.flags), AVI_OK);
      ASSERT_EQ(ctx()->index_mode, m.mode);
      ASSERT_EQ(ctx()->idx1_mark_count, kMarks);
      EXPECT_EQ(ctx()->idx1_mark_aligned, kMarks);
      const bool separate = (m.flags & AVI_FLAG_SEPARATE) != 0;
      for (const Target& t : targets) {
        SCOPED_TRACE(testing::Message() << t.from << " to " << t.target);
        auto [with, without] = bothWays([&] { return land(t.from, t.target, separate); });
        EXPECT_TRUE(with == without) << "landed " << with.reached << " / " << without.reached;
        if (t.landed < 0) {
          EXPECT_EQ(with.rc, AVI_END);
          continue;
        }
        EXPECT_EQ(with.rc, AVI_OK);
        EXPECT_EQ(with.reached, t.landed);
        EXPECT_EQ(with.videoMs, t.landed);
        EXPECT_EQ(with.audioMs, t.landed);
      }
    }
    // The look-ups of the index on disk; past the junk entry the n-th chunk
    // is found by a walk from the first entry.
    ASSERT_EQ(openBytes(file), AVI_OK);
    EXPECT_EQ(ctx()->idx1_mark_aligned, junk ? 1u : kMarks);
    auto offsetOf = reinterpret_cast<int32_t (*)(AviContext*, int32_t, uint32_t, int64_t*, uint32_t*)>(
        plugin_->symbol("aviGetOffsetbyIndex"));
    auto countBefore = reinterpret_cast<int32_t (*)(AviContext*, int32_t, int64_t, uint32_t*, uint64_t*)>(
        plugin_->symbol("aviGetPosInfobyOffset"));
    for (int32_t kind : {int32_t(-1), int32_t(AVI_KIND_VIDEO), int32_t(AVI_KIND_AUDIO)}) {
      for (uint32_t n : {0u, 1023u, 1024u, 2047u, 2048u, 4500u, 5999u, 6000u, 11999u, 12000u}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << ", entry " << n << (junk ? ", junk entry" : ""));
        auto [with, without] = bothWays([&] {
          int64_t pos = -1;
          uint32_t size = 0;
          int32_t r = offsetOf(ctx(), kind, n, &pos, &size);
          return std::make_tuple(r, pos, size);
        });
        EXPECT_EQ(with, without);
        int64_t pos = std::get<1>(with);
        if (junk || kind == -1 || std::get<0>(with) == 0) continue;
        // The n-th chunk of the kind, and n of them before it.
        EXPECT_EQ(std::string(file.begin() + long(pos) - 8, file.begin() + long(pos) - 4),
                  kind == AVI_KIND_VIDEO ? "00dc" : "01wb");
        auto [count, counted] = bothWays([&] {
          uint32_t chunks = 0;
          uint64_t bytes = 0;
          EXPECT_EQ(countBefore(ctx(), kind, pos - 8, &chunks, &bytes), 0);
          return std::make_pair(chunks, bytes);
        });
        EXPECT_EQ(count, counted);
        EXPECT_EQ(count.first, n);
        EXPECT_EQ(count.second, uint64_t(n) * (kind == AVI_KIND_VIDEO ? 4 : 16));
      }
    }
  }
}

// Audio alone, 4096 PCM chunks of 1 ms but chunk 2047, the last before the
// second checkpoint, of 2 bytes: it starts at 2047 ms and so does the chunk
// after it. A seek to 2047 ms lands on the first of them; the checkpoint,
// whose audio ends at the target, is no place to start from.
TEST_F(AviSeekTest, AnAudioSeekTakesTheChunkBeforeACheckpointThatStartsAtTheTarget) {
  FileSpec f = simpleSpec(0);
  f.streams.erase(f.streams.begin());
  for (int i = 0; i < 4096; ++i) f.items.push_back({"00wb", payload(i == 2047 ? 2 : 16, uint8_t(i)), true});
  f.streams[0].length = 4095 * 8 + 1;
  const Bytes file = buildAvi(f);
  for (uint32_t flags : {0u, uint32_t(AVI_FLAG_SEPARATE), uint32_t(AVI_FLAG_SINGLE)}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(openBytes(file, flags), AVI_OK);
    ASSERT_GE(ctx()->idx1_mark_count, 2u);
    const int32_t kind = flags == AVI_FLAG_SEPARATE ? AVI_KIND_AUDIO : 0;
    AviPacket p;
    EXPECT_EQ(seekAndRead(2047, 0, kind, &p), 2047);
    EXPECT_EQ(p.time_ms, 2047);
    ASSERT_EQ(p.size, 2u);
    EXPECT_EQ(p.data[0], uint8_t(2047));
    ASSERT_EQ(next(&p, kind), AVI_OK);
    EXPECT_EQ(p.time_ms, 2047);
    ASSERT_EQ(p.size, 16u);
    EXPECT_EQ(p.data[0], uint8_t(2048));
  }
}

// ---- what a seek reads in a big file ----

// An OpenDML file over 1 GiB laid out as ffmpeg writes one: 25 fps video of
// 36000-byte frames, a key frame each second, 40 ms of 48 kHz PCM after
// each frame; a RIFF part closes past 512 MiB (three parts, so that a cut
// in the last leaves an OpenDML index) with a standard index per stream at
// the end of its movi list (and "idx1" after the first). Without OpenDML
// (`odml` false) the same frames make one RIFF part with an "idx1" of all
// 60000 chunks and no other index. Only the headers, the indexes and the
// chunk headers around the key frames are written: the frames are holes of
// a sparse file, so it costs a few MB of disk and no time to make.
struct BigAvi {
  static constexpr uint32_t kFrames = 30000, kFrameBytes = 36000, kAudioBytes = 3840, kKeyEvery = 25;
  std::string path;
  uint64_t size = 0;
  std::vector<uint32_t> videoIndexBytes, audioIndexBytes;  // per RIFF part, the whole ix## chunk
  std::vector<uint32_t> partFrames;                        // frames per RIFF part
  uint32_t idx1Bytes = 0;                                  // the whole "idx1" chunk

  BigAvi(const std::string& file, bool odml) : path(file) {
    const uint64_t partBytes = odml ? uint64_t(1) << 29 : uint64_t(1) << 32;
    struct Write {
      uint64_t at;
      Bytes bytes;
    };
    std::vector<Write> writes;
    auto superIndex = [](const char* id) {
      Bytes b;
      put16(b, 4);
      b.push_back(0);
      b.push_back(0);
      put32(b, 0);  // entries in use, patched
      putId(b, id);
      b.resize(b.size() + 12, 0);
      b.resize(b.size() + 16 * 8, 0);  // room for eight parts
      return chunk("indx", b);
    };
    StreamSpec v;
    v.handler = "MJPG";
    v.rate = 25;
    v.length = kFrames;
    v.suggested = kFrameBytes + 8;
    v.strf = bitmapInfo(640, 480, "MJPG");
    StreamSpec a;
    a.type = "auds";
    a.handler = std::string(4, '\0');
    a.scale = 2;
    a.rate = 96000;
    a.sampleSize = 2;
    a.length = kFrames * kAudioBytes / 2;
    a.strf = waveFormat(1, 1, 48000, 96000, 2, 16);
    Bytes avih;
    put32(avih, 40000);
    avih.resize(12, 0);
    put32(avih, 0x10 | 0x100);
    put32(avih, kFrames);
    put32(avih, 0);
    put32(avih, 2);
    put32(avih, kFrameBytes + 8);
    put32(avih, 640);
    put32(avih, 480);
    avih.resize(56, 0);
    Bytes vstrl = strl(v), astrl = strl(a);
    const size_t vIndx = vstrl.size(), aIndx = astrl.size();  // where each "indx" chunk will start in its list
    Bytes odmlList;
    if (odml) {
      Bytes vs = superIndex("00dc"), as = superIndex("01wb");
      vstrl.insert(vstrl.end(), vs.begin(), vs.end());
      astrl.insert(astrl.end(), as.begin(), as.end());
      set32(vstrl, 4, uint32_t(vstrl.size() - 8));
      set32(astrl, 4, uint32_t(astrl.size() - 8));
      Bytes dmlh;
      put32(dmlh, kFrames);
      odmlList = list("odml", chunk("dmlh", dmlh));
    }
    Bytes hdrl = list("hdrl", cat({chunk("avih", avih), vstrl, astrl, odmlList}));
    Bytes head;
    putId(head, "RIFF");
    put32(head, 0);
    putId(head, "AVI ");
    const uint64_t vSuperAt = head.size() + 12 + 8 + 56 + vIndx;
    const uint64_t aSuperAt = head.size() + 12 + 8 + 56 + vstrl.size() + aIndx;
    head.insert(head.end(), hdrl.begin(), hdrl.end());
    Bytes junk = chunk("JUNK", Bytes(2048 - (head.size() + 8) % 2048, 0));
    head.insert(head.end(), junk.begin(), junk.end());

    struct SuperEntry {
      uint64_t at;
      uint32_t size, duration;
    };
    std::vector<SuperEntry> vSuper, aSuper;
    uint64_t pos = head.size();
    uint64_t riffAt = 0;
    Bytes idx1;
    uint32_t frame = 0;
    while (frame < kFrames) {
      const bool first = riffAt == 0;
      if (!first) {
        Bytes riff;
        putId(riff, "RIFF");
        put32(riff, 0);
        putId(riff, "AVIX");
        writes.push_back({riffAt, riff});
        pos = riffAt + 12;
      }
      const uint64_t moviAt = pos;
      pos += 12;
      Bytes vix, aix;
      uint32_t n = 0;
      for (; frame < kFrames && pos - riffAt < partBytes; ++frame, ++n) {
        const bool key = frame % kKeyEvery == 0;
        const uint64_t vAt = pos, aAt = pos + 8 + kFrameBytes;
        if (key) {
          Bytes h;
          putId(h, "00dc");
          put32(h, kFrameBytes);
          writes.push_back({vAt, h});
          Bytes ah;
          putId(ah, "01wb");
          put32(ah, kAudioBytes);
          writes.push_back({aAt, ah});
        }
        put32(vix, uint32_t(vAt + 8 - moviAt));
        put32(vix, kFrameBytes | (key ? 0 : 0x80000000u));
        put32(aix, uint32_t(aAt + 8 - moviAt));
        put32(aix, kAudioBytes);
        if (first) {
          putId(idx1, "00dc");
          put32(idx1, key ? 0x10 : 0);
          put32(idx1, uint32_t(vAt - (moviAt + 8)));
          put32(idx1, kFrameBytes);
          putId(idx1, "01wb");
          put32(idx1, 0x10);
          put32(idx1, uint32_t(aAt - (moviAt + 8)));
          put32(idx1, kAudioBytes);
        }
        pos = aAt + 8 + kAudioBytes;
      }
      for (auto [id, chunkId, entries, super] : {std::make_tuple("ix00", "00dc", &vix, &vSuper),
                                                  std::make_tuple("ix01", "01wb", &aix, &aSuper)}) {
        if (!odml) break;
        Bytes ix;
        put16(ix, 2);
        ix.push_back(0);
        ix.push_back(1);
        put32(ix, n);
        putId(ix, chunkId);
        put32(ix, uint32_t(moviAt));
        put32(ix, uint32_t(moviAt >> 32));
        put32(ix, 0);
        ix.insert(ix.end(), entries->begin(), entries->end());
        Bytes c = chunk(id, ix);
        super->push_back({pos, uint32_t(c.size()), n});
        (std::string(id) == "ix00" ? videoIndexBytes : audioIndexBytes).push_back(uint32_t(c.size()));
        writes.push_back({pos, c});
        pos += c.size();
      }
      partFrames.push_back(n);
      Bytes movi;
      putId(movi, "LIST");
      put32(movi, uint32_t(pos - moviAt - 8));
      putId(movi, "movi");
      writes.push_back({moviAt, movi});
      if (first) {
        Bytes c = chunk("idx1", idx1);
        writes.push_back({pos, c});
        pos += c.size();
        idx1Bytes = uint32_t(c.size());
        set32(head, 4, uint32_t(pos - 8));
      } else {
        Bytes size;
        put32(size, uint32_t(pos - riffAt - 8));
        writes.push_back({riffAt + 4, size});
      }
      riffAt = pos;
    }
    size = pos;
    for (auto [at, super] : {std::make_pair(vSuperAt, &vSuper), std::make_pair(aSuperAt, &aSuper)}) {
      if (!odml) break;
      set32(head, size_t(at) + 12, uint32_t(super->size()));
      for (size_t i = 0; i < super->size(); ++i) {
        const size_t e = size_t(at) + 32 + 16 * i;
        set32(head, e, uint32_t((*super)[i].at));
        set32(head, e + 4, uint32_t((*super)[i].at >> 32));
        set32(head, e + 8, (*super)[i].size);
        set32(head, e + 12, (*super)[i].duration);
      }
    }
    writes.push_back({0, head});
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return;
    EXPECT_EQ(::ftruncate(fd, off_t(size)), 0);
    for (const Write& w : writes)
      EXPECT_EQ(::pwrite(fd, w.bytes.data(), w.bytes.size(), off_t(w.at)), ssize_t(w.bytes.size()));
    ::close(fd);
  }
};

// What the library asks the host to read.
struct ReadCount {
  static inline uint64_t bytes = 0;
  static size_t fread(void* buffer, size_t size, size_t count, void* file) {
    size_t got = mediahost::hostFread(buffer, size, count, file);
    bytes += uint64_t(got) * size;
    return got;
  }
};

// After a seek the reader brings in the chosen chunk alone: key frames of
// sizes around one, two and three caches (4096 bytes here), odd ones with
// their padding byte, come whole, and the packets after them follow in
// order, in every reader mode, forwards and backwards. The seek and its
// frame read the chunk and less than a block (4 KiB) more.
TEST_F(AviSeekTest, AKeyFrameAroundTheCacheSizeComesWholeAfterASeek) {
  const uint32_t keySizes[] = {4087, 4088, 4089, 4095, 4096, 4097, 8183, 8184, 8185, 8191, 12289, 1};
  FileSpec f = simpleSpec(0);
  const int frames = int(std::size(keySizes)) * 5;
  f.streams[0].length = uint32_t(frames);
  f.streams[1].length = uint32_t(frames) * 800;
  for (int i = 0; i < frames; ++i) {
    const uint32_t size = i % 5 == 0 ? keySizes[i / 5] : 100 + uint32_t(i);
    f.items.push_back({"00dc", payload(size, uint8_t(i)), i % 5 == 0});
    f.items.push_back({"01wb", payload(1600, uint8_t(100 + i)), true});  // 100 ms
  }
  const Bytes file = buildAvi(f);
  const std::string name = addMemory(file);
  for (uint32_t flags : {0u, uint32_t(AVI_FLAG_SEPARATE), uint32_t(AVI_FLAG_SINGLE)}) {
    closeIt();
    record(name, flags);
    rec_.host.fread_fn = ReadCount::fread;
    ASSERT_EQ(entry(AVI_OP_OPEN, &slot_, &rec_, &res_), AVI_OK);
    const uint32_t cache = rec_.cache_size;
    ASSERT_EQ(cache, 4096u);
    const bool separate = flags == AVI_FLAG_SEPARATE;
    for (bool back : {false, true}) {
      // Backwards from the last key frame, to each one before it.
      for (int k = 0; k + (back ? 1 : 0) < int(std::size(keySizes)); ++k) {
        SCOPED_TRACE(testing::Message() << "flags " << flags << (back ? ", backwards" : ", forwards") << ", key "
                                        << k);
        const int frame = k * 5;
        AviPacket p;
        ASSERT_EQ(seekAndRead(back ? 100 * (frames - 5) : 0, 0, separate ? AVI_KIND_VIDEO : 0, &p),
                  back ? 100 * (frames - 5) : 0);
        ReadCount::bytes = 0;
        ASSERT_EQ(seekAndRead(100 * frame + (back ? 99 : 0), 0, separate ? AVI_KIND_VIDEO : 0, &p), 100 * frame);
        ASSERT_EQ(p.kind, AVI_KIND_VIDEO);
        EXPECT_EQ(Bytes(p.data, p.data + p.size), f.items[size_t(2 * frame)].data);
        const uint64_t chunk = 8 + keySizes[k] + (keySizes[k] & 1);
        EXPECT_GE(ReadCount::bytes, chunk);
        EXPECT_LT(ReadCount::bytes, chunk + AVI_READ_BLOCK);
        if (separate) {
          // The audio reader went to the chunk that holds the video's time.
          ASSERT_EQ(next(&p, AVI_KIND_AUDIO), AVI_OK);
          EXPECT_EQ(p.time_ms, 100 * frame);
          EXPECT_EQ(Bytes(p.data, p.data + p.size), f.items[size_t(2 * frame + 1)].data);
          ASSERT_EQ(next(&p, AVI_KIND_VIDEO), AVI_OK);
        } else {
          ASSERT_EQ(next(&p), AVI_OK);
          EXPECT_EQ(Bytes(p.data, p.data + p.size), f.items[size_t(2 * frame + 1)].data);
          ASSERT_EQ(next(&p), AVI_OK);
        }
        EXPECT_EQ(p.time_ms, 100 * (frame + 1));
        EXPECT_EQ(Bytes(p.data, p.data + p.size), f.items[size_t(2 * frame + 2)].data);
      }
    }
  }
}

// The open reads the headers and the indexes, not the frames between them,
// and a seek reads no index the open kept ("idx1" or OpenDML): only an
// OpenDML index left on disk, each standard index it walks once (in blocks,
// not a cache-full per entry). The frame after the seek is read in whole
// blocks of 4 KiB, not with a cache-full of what follows it.
TEST_F(AviSeekTest, OpenAndSeekInAFileOverOneGibReadTheIndexesOnce) {
  struct Dir {
    std::string path = testsupport::makeTempDir("avi_seek_test");
    ~Dir() { std::filesystem::remove_all(path); }
  } dir;
  BigAvi f(dir.path + "/big.avi", true);
  ASSERT_GT(f.size, uint64_t(1) << 30);
  ASSERT_EQ(f.partFrames.size(), 3u);
  uint64_t allIndexes = 0;
  for (size_t i = 0; i < 3; ++i) allIndexes += f.videoIndexBytes[i] + f.audioIndexBytes[i];
  // Both kinds' indexes of the first two parts: what a seek into the second may walk.
  const uint64_t firstTwo = f.videoIndexBytes[0] + f.audioIndexBytes[0] + f.videoIndexBytes[1] + f.audioIndexBytes[1];
  BigAvi legacy(dir.path + "/idx1.avi", false);
  ASSERT_GT(legacy.size, uint64_t(1) << 30);
  ASSERT_EQ(legacy.idx1Bytes, 8 + 2 * BigAvi::kFrames * 16);
  const uint64_t kCache = 65536;
  const uint64_t kChunk = 8 + BigAvi::kFrameBytes;
  auto open = [&](const std::string& path, uint32_t flags) {
    closeIt();
    record(path, flags);
    rec_.cache_size = uint32_t(kCache);
    rec_.host.fread_fn = ReadCount::fread;
    ReadCount::bytes = 0;
    return entry(AVI_OP_OPEN, &slot_, &rec_, &res_);
  };
  struct Case {
    const char* name;
    bool idx1;  // the file without OpenDML
    bool cut;   // the file cut inside its last part: its index stays on disk
    uint32_t flags;
    int32_t mode;
    int32_t from, target, landed;  // a seek to `from` first makes the seek a backward one
    uint64_t walked;               // bytes of the indexes the seek reads
  };
  const Case cases[] = {
      {"forwards", false, false, 0, AVI_INDEX_ODML, 0, 600000, 600000, 0},
      {"into the AVIX part", false, false, 0, AVI_INDEX_ODML, 0, 1150020, 1151000, 0},
      {"backwards", false, false, 0, AVI_INDEX_ODML, 1000000, 600500, 600000, 0},
      {"separate readers", false, false, AVI_FLAG_SEPARATE, AVI_INDEX_ODML, 0, 1000000, 1000000, 0},
      {"idx1: forwards near the end", true, false, 0, AVI_INDEX_IDX1, 0, 1190020, 1191000, 0},
      {"idx1: backwards", true, false, 0, AVI_INDEX_IDX1, 1191000, 1150500, 1150000, 0},
      {"idx1: separate readers", true, false, AVI_FLAG_SEPARATE, AVI_INDEX_IDX1, 0, 1190000, 1190000, 0},
      {"idx1 in memory", true, false, AVI_FLAG_SINGLE, AVI_INDEX_IDX1_MEMORY, 0, 1190000, 1190000, 0},
      // the video indexes up to the key frame, the audio ones up to its position
      {"cut: forwards", false, true, 0, AVI_INDEX_ODML, 0, 600000, 600000, firstTwo},
      {"cut: backwards", false, true, 0, AVI_INDEX_ODML, 1000000, 600500, 600000, firstTwo},
      {"cut: separate readers", false, true, AVI_FLAG_SEPARATE, AVI_INDEX_ODML, 0, 1000000, 1000000, firstTwo},
  };
  bool cut = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cut && !cut) {
      // Before the standard indexes of the last part.
      ASSERT_EQ(::truncate(f.path.c_str(), off_t(f.size - f.videoIndexBytes[2] - f.audioIndexBytes[2] - 1000)), 0);
      cut = true;
    }
    ASSERT_EQ(open(c.idx1 ? legacy.path : f.path, c.flags), AVI_OK);
    const uint64_t openBytes = ReadCount::bytes;
    // One cache-full of headers (looked at twice, read once), the super
    // indexes, and the indexes: all of them kept, or the last one before the
    // cut counted. The walks that choose the index at open leave the reader
    // where the last one stopped: one that put it back each time would read
    // the "idx1" the search has peeked at again.
    const uint64_t indexes = c.idx1 ? legacy.idx1Bytes : c.cut ? f.videoIndexBytes[1] + 4096 : allIndexes;
    EXPECT_LE(openBytes, indexes + kCache + 4096) << "the open read " << openBytes;
    ASSERT_EQ(ctx()->index_mode, c.mode);
    EXPECT_EQ(ctx()->odml_truncated, c.cut);
    AviSeekResult r;
    AviPacket p;
    if (c.from) {
      ASSERT_EQ(seek(c.from, 0, &r), AVI_OK);
    }
    ReadCount::bytes = 0;
    const uint64_t visited = ctx()->odml_visited;
    ASSERT_EQ(seek(c.target, 0, &r), AVI_OK);
    const uint64_t seekBytes = ReadCount::bytes;
    const int32_t kind = (c.flags & AVI_FLAG_SEPARATE) ? AVI_KIND_VIDEO : 0;
    // The OpenDML index kept in memory: the seek goes to its entries by the
    // marks made at open, as many whatever the length of the file, not
    // walking some 10,000 to 40,000 of them from the first.
    if (!c.idx1 && !c.cut) {
      EXPECT_LE(ctx()->odml_visited - visited, 2u * AVI_ODML_MARK_ENTRIES + 100u);
      // ... and lands where the walk from the first entry does, with the
      // same counters.
      AviContext* x = ctx();
      auto landing = [&] {
        AviSeekResult again;
        EXPECT_EQ(seek(c.from, 0, &again), AVI_OK);  // 0: the start
        EXPECT_EQ(seek(c.target, 0, &again), AVI_OK);
        auto counters = std::make_tuple(again.reached_ms, x->video_frame, x->audio_chunk, x->audio_bytes, x->chunks);
        AviPacket v, a;
        EXPECT_EQ(next(&v, kind), AVI_OK);
        EXPECT_EQ(next(&a, kind ? AVI_KIND_AUDIO : 0), AVI_OK);
        return std::make_tuple(counters, v.kind, v.time_ms, v.size, a.kind, a.time_ms, a.size);
      };
      const auto marked = landing();
      const AviOdmlMarks kept[2] = {x->odml_marks[0], x->odml_marks[1]};
      x->odml_marks[0].first = x->odml_marks[1].first = nullptr;
      const auto walked = landing();
      x->odml_marks[0] = kept[0];
      x->odml_marks[1] = kept[1];
      EXPECT_EQ(marked, walked);
      ASSERT_EQ(seek(c.from, 0, &r), AVI_OK);
      ASSERT_EQ(seek(c.target, 0, &r), AVI_OK);
    }
    EXPECT_EQ(r.reached_ms, c.landed);
    EXPECT_LE(seekBytes, c.walked) << "the seek read " << seekBytes;
    ReadCount::bytes = 0;
    ASSERT_EQ(next(&p, kind), AVI_OK);
    EXPECT_GE(ReadCount::bytes, kChunk) << "the frame after the seek";
    EXPECT_LT(ReadCount::bytes, kChunk + AVI_READ_BLOCK) << "the frame after the seek";
    EXPECT_EQ(p.kind, AVI_KIND_VIDEO);
    EXPECT_EQ(p.time_ms, c.landed);
    EXPECT_EQ(p.size, BigAvi::kFrameBytes);
    ASSERT_EQ(next(&p, kind ? AVI_KIND_AUDIO : 0), AVI_OK);
    EXPECT_EQ(p.kind, AVI_KIND_AUDIO);
    EXPECT_EQ(p.time_ms, c.landed);
    RecordProperty(std::string(c.name) + " open", std::to_string(openBytes));
    RecordProperty(std::string(c.name) + " seek", std::to_string(seekBytes));
  }
}

}  // namespace
}  // namespace avitest
