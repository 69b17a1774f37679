// What a seek costs each demuxer library: the bytes and read calls of a
// seek and the video frame after it, as the media host counts them, over 20
// seeded seeks in a ten-minute file, against a bound per container.
//
// A row's bound is what libavformat reads for the same seeks in the same file
// (bench_<fmt>_demux, row "10 min, 0.27 Mb/s, test": the same bytes, the
// same targets from mediahost::seekTargets, its 32 KiB buffer counted as our
// host counts a library's reads) times the row's factors. A factor is what
// today's library needs, a little above it; the row's comment gives the
// bound and today's figure. Every factor stays below 25, so a seek that reads
// 25 times what libavformat needs fails its row; a container's owner lowers
// the factors as the library's seek improves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "mediahost/adapter.h"
#include "mediahost/plugin.h"
#include "mediahost/seek_cost.h"

namespace {

struct Row {
  const char* name;
  const char* plugin;
  const char* file;  // in SEEKCOST_MEDIA_DIR
  const char* mode;  // MEDIAHOST_MPG_MODE for the program stream, else ""
  int flags;         // the library's seek backward (to a key frame at or before the target)
  // libavformat per seek in this file.
  double lavfKb;
  double lavfReads;
  // The bound: at most lavfKb * kbTimes kilobytes and lavfReads * readsTimes
  // read calls per seek, on average.
  double kbTimes;
  double readsTimes;
};

// clang-format off
const Row kRows[] = {
  // name        library          file             mode flags   lavf: KB reads  bound: x KB x reads
  {"ts",         TS_PLUGIN_PATH,  "low-10min.ts",  "",  0x11,   60,   2.5,      2.1,  5.6},       // at most 126 KB, 14 reads; today 115 KB, 12.9 reads
  {"ps_direct",  MPG_PLUGIN_PATH, "low-10min.vob", "0", 0x1002, 85,   3,        1.6,  0.7},       // at most 136 KB, 2.1 reads; today 128 KB, 1.9 reads
  {"ps_two",     MPG_PLUGIN_PATH, "low-10min.vob", "1", 0x1002, 85,   3,        1.6,  0.7},       // at most 136 KB, 2.1 reads; today 125 KB, 1.9 reads
  // libavformat has no index in this file: it reads on from where it has been.
  {"flv",        FLV_PLUGIN_PATH, "low-10min.flv", "",  0x100,  1050, 32,       0.16, 0.15},      // at most 168 KB, 4.8 reads; today 157 KB, 4.1 reads
  {"mkv",        MKV_PLUGIN_PATH, "low-10min.mkv", "",  0,      33,   1.1,      1.9,  1},         // at most 63 KB, 1.1 reads; today 58 KB, 1 read
  {"avi",        AVI_PLUGIN_PATH, "low-10min.avi", "",  0,      33,   1,        0.3,  1.2},       // at most 9.9 KB, 1.2 reads; today 8.2 KB, 1 read
  {"mp4",        MP4_PLUGIN_PATH, "low-10min.mp4", "",  0,      33,   1,        0.2,  1.5},       // at most 6.6 KB, 1.5 reads; today 4.4 KB, 1 read
  // The 4 KB cache of the open record's default makes a read call of each
  // 4 KB, and a seek's first packet fills every stream's page queue.
  {"ogg",        OGG_PLUGIN_PATH, "low-10min.ogg", "",  0x3,    304,  11,       1.2,  8},         // at most 365 KB, 88 reads; today 334 KB, 81.6 reads
};
// clang-format on

constexpr long long kDurationMs = 10 * 60 * 1000;

// The library at `path`, loaded on first use and kept until the program
// ends (a library may still be called while it ends); null with `error`.
mediahost::Plugin* library(const std::string& path, std::string* error) {
  static auto* loaded = new std::map<std::string, mediahost::Plugin*>();
  mediahost::Plugin*& p = (*loaded)[path];
  if (!p) p = mediahost::Plugin::load(path, error).release();
  return p;
}

// A failure names the row, not its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class SeekCost : public ::testing::TestWithParam<Row> {};

TEST_P(SeekCost, SeeksReadWithinTheirBound) {
  const Row& row = GetParam();
  std::string error;
  mediahost::Plugin* plugin = library(row.plugin, &error);
  ASSERT_NE(plugin, nullptr) << error;
  const mediahost::DemuxAdapter* adapter = mediahost::findDemuxAdapter(*plugin);
  ASSERT_NE(adapter, nullptr);
  if (*row.mode) setenv("MEDIAHOST_MPG_MODE", row.mode, 1);
  int code = 0;
  auto session = adapter->open(plugin->entry(), std::string(SEEKCOST_MEDIA_DIR "/") + row.file, &code);
  unsetenv("MEDIAHOST_MPG_MODE");
  ASSERT_NE(session, nullptr) << "open failed with " << code;

  const std::vector<long long> targets = mediahost::seekTargets(kDurationMs);
  double bytes = 0, reads = 0;
  for (long long target : targets) {
    mediahost::SeekCost cost = mediahost::measureSeek(*session, target, row.flags, "video");
    // Where it lands is each library's own tests' concern (some choose the
    // direction by the time they are at): here only that it succeeds.
    EXPECT_TRUE(cost.ok) << "seek to " << target << " ms";
    bytes += double(cost.bytes);
    reads += double(cost.reads);
  }
  session->close();
  const double kb = bytes / 1e3 / double(targets.size());
  const double perSeek = reads / double(targets.size());
  printf("%s: %.1f KB and %.1f reads per seek (libavformat %.1f KB, %.1f reads): %.2f x KB, %.1f x reads\n", row.name,
         kb, perSeek, row.lavfKb, row.lavfReads, kb / row.lavfKb, perSeek / row.lavfReads);
  EXPECT_LE(kb, row.lavfKb * row.kbTimes) << "KB per seek";
  EXPECT_LE(perSeek, row.lavfReads * row.readsTimes) << "read calls per seek";
}

INSTANTIATE_TEST_SUITE_P(Containers, SeekCost, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
