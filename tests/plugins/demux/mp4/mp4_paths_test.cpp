// MP4 sample times looked up by duration run read as the times kept per
// sample, and samples found through the runs of chunks as through an index
// entry each: ffmpeg's files, hand-built ones whose time-to-sample tables
// come in a few runs, and a seeded round of their mutants, each read with
// the fast paths on and with each off (HOLVIK_GENERAL_PATHS=mp4_stts_run,
// mp4_chunk_runs, mp4_block_reads: samples read through the library's block)
// and compared frame by frame with seeks; a fragmented movie
// whose movie box holds samples of several runs.
#include "demux_both_ways.h"
#include "mediahost/adapter.h"
#include "mp4_test_support.h"

using namespace mp4test;

namespace {

class Mp4Paths : public Mp4Test {
 protected:
  const mediahost::DemuxAdapter& adapter() {
    const mediahost::DemuxAdapter* a = mediahost::findDemuxAdapter(*plugin_);
    if (!a) abort();
    return *a;
  }
  // The reading with every fast path on against one with each off in turn.
  std::string compare(const std::string& name, const demuxboth::Plan& plan) {
    const demuxboth::Reading fast = demuxboth::read(adapter(), plugin_->entry(), name, "", plan);
    if (fast.openCode == mediahost::kOk && fast.frames.empty() && fast.endCode < 0 && fast.endCode != MP4_END)
      return "";  // nothing to compare
    for (const char* off : {"mp4_stts_run", "mp4_chunk_runs", "mp4_block_reads"}) {
      const demuxboth::Reading general = demuxboth::read(adapter(), plugin_->entry(), name, off, plan);
      const std::string d = demuxboth::difference(fast, general);
      if (!d.empty()) return std::string(off) + " off: " + d;
    }
    return "";
  }
};

// The time-to-sample runs {count, delta}, as a "stts" box.
Bytes sttsOf(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
  Bytes body;
  be32(body, uint32_t(runs.size()));
  for (const auto& r : runs) be32(body, r.first), be32(body, r.second);
  return fullBox("stts", 0, body);
}

// 40 samples in three runs: ten of 40, one of 50 (a joint), 29 of 40.
MiniMovie threeRuns(uint32_t samples = 40) {
  MiniMovie m;
  m.samples = samples;
  m.sampleSize = 30;
  m.stts = sttsOf({{10, 40}, {1, 50}, {samples - 11, 40}});
  return m;
}

int32_t threeRunsMs(uint32_t i) { return int32_t(i <= 10 ? i * 40 : 450 + (i - 11) * 40); }

demuxboth::Plan seekPlan() {
  demuxboth::Plan plan;
  plan.maxFrames = 100000;
  plan.seeks = {{1000, 0}, {0, 0}, {430, 0}, {100, 0x10}, {1590, 0}, {1620, 0}, {600000, 0}, {3, 0}};
  return plan;
}

// ffmpeg's files (faststart, 64-bit offsets, sound read a chunk at a time,
// NTSC rates whose durations alternate, fragmented ones with and without
// samples in the movie box) and hand-built movies of a few runs (a table
// that names fewer samples than the sizes, one that names more, a run of
// no samples), in file order, and by kind with tracks trimmed to the file,
// under each end-of-file seek policy: the same frames and seeks both ways.
TEST_F(Mp4Paths, DurationRunsReadAsTimesPerSample) {
  std::vector<std::string> inputs;
  for (const char* name : {"h264_aac.mp4", "h264_aac_faststart.mp4", "co64.mp4", "ntsc.mp4", "frag_ntsc.mp4",
                           "frag_moov.mp4", "frag.mp4", "intra.mp4", "pcm.mov", "ima_video.mov", "motion.mp4",
                           "text.mp4", "amr.3gp"})
    inputs.push_back(media(name));
  inputs.push_back(write("runs.mp4", threeRuns().build()));
  MiniMovie shortTable = threeRuns();
  shortTable.stts = sttsOf({{10, 40}, {1, 50}, {20, 40}});  // nine samples past its runs
  inputs.push_back(write("short_table.mp4", shortTable.build()));
  MiniMovie longTable = threeRuns();
  longTable.stts = sttsOf({{10, 40}, {0, 70}, {1, 50}, {100, 40}});
  inputs.push_back(write("long_table.mp4", longTable.build()));
  for (const char* options : {"0x60", "0x43"})
    for (const char* policy : {"0", "1", "2"}) {
      setenv("MEDIAHOST_MP4_OPTIONS", options, 1);
      setenv("MEDIAHOST_MP4_EOF_POLICY", policy, 1);
      for (const std::string& path : inputs) {
        SCOPED_TRACE(path + " options " + options + " end policy " + policy);
        EXPECT_EQ(compare(path, seekPlan()), "");
      }
    }
  unsetenv("MEDIAHOST_MP4_OPTIONS");
  unsetenv("MEDIAHOST_MP4_EOF_POLICY");
}

// A seeded round of mutants of a movie of a few runs, each read both ways
// from memory.
TEST_F(Mp4Paths, MutantsReadAsTimesPerSample) {
  MiniMovie m = threeRuns(60);
  m.stts = sttsOf({{10, 40}, {1, 50}, {20, 40}, {3, 41}, {26, 40}});
  const Bytes seed = m.build();
  demuxboth::Plan plan = seekPlan();
  int differing = 0;
  for (uint32_t i = 0; i < 150; ++i) {
    Bytes mutant = demuxboth::mutant(seed, i);
    // Most mutants hit the samples; every other one is aimed at the movie box.
    if (i % 2 && mutant.size() == seed.size()) {
      const size_t moov = seed.size() - (trakOf(seed).size() + 8 + 108);
      for (int n = 0; n < 3; ++n) mutant[moov + (i * 131 + size_t(n) * 977) % (seed.size() - moov)] ^= uint8_t(1 + i);
    }
    setenv("MEDIAHOST_MP4_OPTIONS", i % 3 ? "0x60" : "0x40", 1);
    mediahost::Host::get().addMemoryFile("mem:mutant.mp4", mutant.data(), mutant.size());
    const std::string d = compare("mem:mutant.mp4", plan);
    mediahost::Host::get().removeMemoryFile("mem:mutant.mp4");
    if (!d.empty() && ++differing <= 5) ADD_FAILURE() << "mutant " << i << ": " << d;
  }
  unsetenv("MEDIAHOST_MP4_OPTIONS");
  EXPECT_EQ(differing, 0);
}

// A fragmented movie whose movie box holds 40 samples in three runs, then a
// fragment of eight samples of 40: the movie's samples are timed by their
// runs (looked up by run, or kept per sample) and the fragment's run on
// from the end of the last run, 1610 ms; the runs are released once the
// fragment tables take over (the leak check at the end of each test); the
// same frames and seeks both ways.
TEST_F(Mp4Paths, FragmentedMovieWithSamplesInRuns) {
  MiniMovie m = threeRuns();
  m.moovExtra = box("mvex", fullBox("trex", 0, words({1, 1, 40, 50, 0x01010000})));
  Bytes file = m.build();
  Bytes tfhd = fullBox("tfhd", 0x020000, words({1}));
  Bytes trun = fullBox("trun", 0x000005, words({8, 0, 0x02000000}));
  Bytes moof = box("moof", cat({fullBox("mfhd", 0, words({1})), box("traf", cat({tfhd, trun}))}));
  const uint32_t dataOffset = uint32_t(moof.size() + 8);
  const size_t at = moof.size() - trun.size() + 16;
  moof[at] = uint8_t(dataOffset >> 24), moof[at + 1] = uint8_t(dataOffset >> 16);
  moof[at + 2] = uint8_t(dataOffset >> 8), moof[at + 3] = uint8_t(dataOffset);
  add(file, cat({moof, box("mdat", Bytes(8 * 50, 0x5A))}));
  const std::string path = write("frag_runs.mp4", file);
  std::vector<int32_t> landings[2];
  for (const char* general : {"", "mp4_stts_run"}) {
    SCOPED_TRACE(std::string("general paths: ") + general);
    setenv("HOLVIK_GENERAL_PATHS", general, 1);
    ASSERT_EQ(openFile(path), 0);
    unsetenv("HOLVIK_GENERAL_PATHS");
    EXPECT_EQ(info_.fragmented, 1);
    Mp4Packet p{};
    uint32_t i = 0;
    int32_t r;
    while ((r = next(0, &p)) == 0) {
      EXPECT_EQ(p.time_ms, i < 40 ? threeRunsMs(i) : 1610 + int32_t(i - 40) * 40) << "sample " << i;
      EXPECT_EQ(p.length, i < 40 ? 30 : 50) << "sample " << i;
      ++i;
    }
    EXPECT_EQ(i, 48u);
    EXPECT_EQ(r, MP4_END);
    // Seeks into each run of the movie box and into the fragment land
    // alike both ways.
    for (int32_t target : {200, 1000, 430, 1610, 1650, 0, 1230}) {
      Mp4SeekRequest to{target, 0};
      const int32_t code = call(MP4_OP_SEEK, &to, &p);
      landings[general[0] != 0].push_back(code);
      if (code == 0 && next(0, &p) == 0) landings[general[0] != 0].push_back(p.time_ms);
    }
    closeFile();
  }
  EXPECT_EQ(landings[0], landings[1]);
  EXPECT_EQ(landings[0].size(), 14u);
  EXPECT_TRUE(mediahost::Host::get().violations().empty());
}

// Sample indexes past the samples the time-to-sample runs describe (a table
// that names 31 of 40 samples): those samples are timed where the table
// ends, 1250 ms, as the time kept per sample has them (the table's end
// lasts on, without a duration), and so is the time one past the last
// sample (each packet's next time). A table that names more samples than
// the sizes, or exactly as many, ends its last sample where its runs do.
TEST_F(Mp4Paths, IndexesPastTheRunsTakeTheEndOfTheTable) {
  struct Case {
    const char* name;
    Bytes stts;
    int32_t lastMs, endMs;
  } cases[] = {
      {"short table", sttsOf({{10, 40}, {1, 50}, {20, 40}}), 1250, 1250},
      {"long table", sttsOf({{10, 40}, {1, 50}, {100, 40}}), 1570, 1610},
      {"exact table", sttsOf({{10, 40}, {1, 50}, {29, 40}}), 1570, 1610},
      {"a run of no samples last", sttsOf({{10, 40}, {1, 50}, {29, 40}, {0, 90}}), 1570, 1610},
  };
  for (const Case& c : cases) {
    MiniMovie m = threeRuns();
    m.stts = c.stts;
    const std::string path = write("table.mp4", m.build());
    for (const char* general : {"", "mp4_stts_run"}) {
      SCOPED_TRACE(std::string(c.name) + ", general paths: " + general);
      setenv("HOLVIK_GENERAL_PATHS", general, 1);
      ASSERT_EQ(openFile(path), 0);
      unsetenv("HOLVIK_GENERAL_PATHS");
      Mp4Packet p{};
      uint32_t i = 0;
      while (next(0, &p) == 0) {
        const int32_t ms = std::min(threeRunsMs(i), c.lastMs);
        EXPECT_EQ(p.time_ms, ms) << "sample " << i;
        EXPECT_EQ(p.next_time_ms, i + 1 < 40 ? std::min(threeRunsMs(i + 1), c.lastMs == 1250 ? 1250 : 1610) : c.endMs)
            << "sample " << i;
        ++i;
      }
      EXPECT_EQ(i, 40u);
      closeFile();
    }
  }
}


// The sample times looked up by run, held to the times kept per sample at
// every sample of a table whose runs hold what decides the lookup: runs of
// one sample, runs of no samples between others (their first sample is the
// next run's), a run whose times pass 2^32 ticks within it and one of a
// single duration past 2^31; each sample's time and the milliseconds around
// it sought in a shuffled order, so that each lookup starts from a run far
// from the last one's.
TEST_F(Mp4Paths, EverySampleTimeLooksUpAsTheTimesPerSample) {
  MiniMovie m;
  m.timescale = 1000000;
  m.sampleSize = 4;
  m.stts = sttsOf({{300, 40000},
                   {0, 7},
                   {1, 55555},
                   {5, 40000},
                   {0, 0},
                   {1, 3000000000u},
                   {1500, 3000000},
                   {7, 1},
                   {0, 99},
                   {1, 40000},
                   {186, 40001}});
  m.samples = 300 + 1 + 5 + 1 + 1500 + 7 + 1 + 186;
  m.delta = 0xFFFFFFFFu / m.samples;  // the headers' duration, as far as 32 bits go
  // The samples' times in ms, as the runs give them.
  std::vector<int32_t> ms;
  uint64_t ticks = 0;
  for (auto [count, delta] : std::vector<std::pair<uint32_t, uint64_t>>{
           {300, 40000}, {1, 55555}, {5, 40000}, {1, 3000000000u}, {1500, 3000000}, {7, 1}, {1, 40000}, {186, 40001}})
    for (uint32_t i = 0; i < count; ++i, ticks += delta) ms.push_back(int32_t(ticks / 1000));
  ASSERT_EQ(ms.size(), m.samples);
  ASSERT_GT(ticks, uint64_t(1) << 32);
  const std::string path = write("many_runs.mp4", m.build());
  demuxboth::Plan plan;
  plan.maxFrames = 100000;
  plan.framesAfterSeek = 2;
  std::vector<size_t> order(ms.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = order.size(); i > 1; --i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::swap(order[i - 1], order[x % i]);
  }
  for (size_t i : order)
    for (int32_t d : {-1, 0, 1}) plan.seeks.push_back({ms[i] + d, i % 2 ? 0x10 : 0});
  const demuxboth::Reading fast = demuxboth::read(adapter(), plugin_->entry(), path, "", plan);
  const demuxboth::Reading general = demuxboth::read(adapter(), plugin_->entry(), path, "mp4_stts_run", plan);
  EXPECT_EQ(demuxboth::difference(fast, general), "");
  ASSERT_EQ(fast.frames.size(), ms.size());
  for (size_t i = 0; i < ms.size(); ++i) ASSERT_EQ(fast.frames[i].timeMs, ms[i]) << "sample " << i;
  // Most seeks land (those past the duration the headers give, which 32
  // bits cut short, are refused both ways alike).
  size_t landed = 0;
  for (const demuxboth::Landing& l : fast.seeks) landed += l.code == mediahost::kOk && !l.frames.empty();
  EXPECT_GT(landed, fast.seeks.size() / 2);
}
}  // namespace
