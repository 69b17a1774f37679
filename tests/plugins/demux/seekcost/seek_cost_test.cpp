// What a seek costs each demuxer library: the bytes and read calls of a
// seek and the video frame after it, as the media host counts them, over 20
// seeded seeks in a ten-minute file, against a bound per container.
//
// A row's bound is what libavformat reads for the same seeks in the same file
// (bench_<fmt>_demux, row "10 min, 0.27 Mb/s, test": the same bytes, the
// same targets from mediahost::seekTargets, its 32 KiB buffer counted as our
// host counts a library's reads) times the row's factors. A factor is what
// today's library needs, a little above its figure (in the row's comment); a
// container's owner lowers it as the library's seek improves.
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
  // name        library          file             mode flags   lavf: KB reads  bound: x KB x reads   today's library
  {"ts",         TS_PLUGIN_PATH,  "low-10min.ts",  "",  0x11,   60,   2.5,      6,    10},            // 329 KB, 23 reads
  {"ps_direct",  MPG_PLUGIN_PATH, "low-10min.vob", "0", 0x1002, 85,   3,        1.6,  0.7},           // 128 KB, 1.9 reads
  {"ps_two",     MPG_PLUGIN_PATH, "low-10min.vob", "1", 0x1002, 85,   3,        1.6,  0.7},           // 125 KB, 1.9 reads
  // libavformat has no index in this file: it reads on from where it has been.
  {"flv",        FLV_PLUGIN_PATH, "low-10min.flv", "",  0x100,  1050, 32,       0.15, 11},            // 115 KB, 321 reads
  {"mkv",        MKV_PLUGIN_PATH, "low-10min.mkv", "",  0,      33,   1.1,      19,   58},            // 578 KB, 58 reads
  {"avi",        AVI_PLUGIN_PATH, "low-10min.avi", "",  0,      33,   1,        5,    8},             // 151 KB, 7 reads
  {"mp4",        MP4_PLUGIN_PATH, "low-10min.mp4", "",  0,      33,   1,        0.2,  1.5},           // 4.4 KB, 1 read
  {"ogg",        OGG_PLUGIN_PATH, "low-10min.ogg", "",  0x3,    304,  11,       3.5,  23},            // 933 KB, 228 reads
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
