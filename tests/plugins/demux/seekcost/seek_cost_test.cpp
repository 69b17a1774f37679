// What a seek costs each demuxer library: the bytes and read calls of a
// seek and the video frame after it, over 20 seeded seeks on one open (after
// a seek to the middle of the file) in a ten-minute file, against a bound
// per container; and what the open with its first video frame costs the
// libraries whose open reads the head and the end of a file to know its
// streams and its duration (below, OpenCost).
//
// A row's bound is what libavformat reads for the same seeks in the same file
// (bench_<fmt>_demux, row "10 min, 0.27 Mb/s, test", the seeks on one open:
// the same bytes, the same seek to the middle first, the same targets from
// mediahost::seekTargets) times the row's factors. Both sides are counted at
// the read system call: ours below the media host's read-ahead buffer
// (IoStats::systemBytes), libavformat's at the read(2) of its 32 KiB I/O
// buffer, opened as the benchmarks open it: without its parsers, but for
// the seeks in the transport and program streams (where it flags no key
// frame without them). A factor is what today's library needs, a little
// above it; the row's comment gives the bound and today's figure. Every
// factor stays below 25, so a seek that reads 25 times what libavformat
// needs fails its row; a container's owner lowers the factors as the
// library's seek improves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "mediahost/adapter.h"
#include "mediahost/host.h"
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
  {"ts",         TS_PLUGIN_PATH,  "low-10min.ts",  "",  0x11,   93,   2.9,      1.95, 4.8},       // at most 181 KB, 13.9 reads; today 168 KB, 12.8 reads
  {"ps_direct",  MPG_PLUGIN_PATH, "low-10min.vob", "0", 0x1002, 126,  3.9,      1.1,  0.55},      // at most 139 KB, 2.1 reads; today 128 KB, 1.9 reads
  {"ps_two",     MPG_PLUGIN_PATH, "low-10min.vob", "1", 0x1002, 126,  3.9,      1.1,  0.55},      // at most 139 KB, 2.1 reads; today 125 KB, 1.9 reads
  // libavformat has no index in this file: it reads on from where it has been.
  {"flv",        FLV_PLUGIN_PATH, "low-10min.flv", "",  0x100,  546,  17,       0.33, 0.26},      // at most 180 KB, 4.4 reads; today 164 KB, 4 reads
  {"mkv",        MKV_PLUGIN_PATH, "low-10min.mkv", "",  0,      33,   1,        1.95, 1.1},       // at most 64 KB, 1.1 reads; today 60 KB, 1 read
  {"avi",        AVI_PLUGIN_PATH, "low-10min.avi", "",  0,      38,   1.1,      0.36, 1.1},       // at most 13.7 KB, 1.2 reads; today 12.3 KB, 1 read
  {"mp4",        MP4_PLUGIN_PATH, "low-10min.mp4", "",  0,      33,   1,        0.29, 1.5},       // at most 9.6 KB, 1.5 reads; today 8.6 KB, 1 read
  // A seek reads a cache block (4 KB, the open record's default) per probe,
  // then the pages its first packets need, each stream's as it needs them,
  // in refills that double while they follow each other: 19 calls of the
  // library per seek, which the host's read-ahead serves with 18 system calls.
  {"ogg",        OGG_PLUGIN_PATH, "low-10min.ogg", "",  0x3,    299,  11,       0.9,  1.85},      // at most 269 KB, 20.4 reads; today 240 KB, 18.2 reads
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

// Opens a file of the media folder with the library a row names, in the
// program stream's reader mode it names ("" for the library's default); the
// host's read counts start at the open. Null, with the failure added, where
// the library or the open fails.
std::unique_ptr<mediahost::DemuxSession> openRow(const char* pluginPath, const char* mode, const char* file) {
  std::string error;
  mediahost::Plugin* plugin = library(pluginPath, &error);
  const mediahost::DemuxAdapter* adapter = plugin ? mediahost::findDemuxAdapter(*plugin) : nullptr;
  if (!adapter) {
    ADD_FAILURE() << "no demuxer in " << pluginPath << ": " << error;
    return nullptr;
  }
  if (*mode) setenv("MEDIAHOST_MPG_MODE", mode, 1);
  mediahost::Host::get().resetIoStats();
  int code = 0;
  auto session = adapter->open(plugin->entry(), std::string(SEEKCOST_MEDIA_DIR "/") + file, &code);
  unsetenv("MEDIAHOST_MPG_MODE");
  if (!session) ADD_FAILURE() << "open failed with " << code;
  return session;
}

// A failure names the row, not its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class SeekCost : public ::testing::TestWithParam<Row> {};

TEST_P(SeekCost, SeeksReadWithinTheirBound) {
  const Row& row = GetParam();
  auto session = openRow(row.plugin, row.mode, row.file);
  ASSERT_NE(session, nullptr);

  const std::vector<long long> targets = mediahost::seekTargets(kDurationMs);
  EXPECT_TRUE(mediahost::measureSeek(*session, kDurationMs / 2, row.flags, "video").ok) << "seek to the middle";
  double bytes = 0, reads = 0, libraryBytes = 0, libraryReads = 0;
  for (long long target : targets) {
    mediahost::SeekCost cost = mediahost::measureSeek(*session, target, row.flags, "video");
    // Where it lands is each library's own tests' concern (some choose the
    // direction by the time they are at): here only that it succeeds.
    EXPECT_TRUE(cost.ok) << "seek to " << target << " ms";
    bytes += double(cost.systemBytes);
    reads += double(cost.systemReads);
    libraryBytes += double(cost.bytes);
    libraryReads += double(cost.reads);
  }
  session->close();
  const double kb = bytes / 1e3 / double(targets.size());
  const double perSeek = reads / double(targets.size());
  printf("%s: %.1f KB and %.1f reads per seek (libavformat %.1f KB, %.1f reads): %.2f x KB, %.1f x reads; "
         "the library's own reads: %.1f KB in %.1f calls\n",
         row.name, kb, perSeek, row.lavfKb, row.lavfReads, kb / row.lavfKb, perSeek / row.lavfReads,
         libraryBytes / 1e3 / double(targets.size()), libraryReads / double(targets.size()));
  EXPECT_LE(kb, row.lavfKb * row.kbTimes) << "KB per seek";
  EXPECT_LE(perSeek, row.lavfReads * row.readsTimes) << "read calls per seek";
}

INSTANTIATE_TEST_SUITE_P(Containers, SeekCost, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The open with its first video frame, in the same files, counted as the
// seeks are (below the media host's read-ahead). Its bound is in bytes and
// read calls of its own: what the library must read to know the streams,
// the duration and the first frame, a little above today's figure, which the
// row's comment gives with what makes it up. libavformat's open without
// probing (33 KB in one read in each file) learns neither the durations nor
// the streams that come late, so it is no measure here.
struct OpenRow {
  const char* name;
  const char* plugin;
  const char* file;
  const char* mode;  // MEDIAHOST_MPG_MODE for the program stream, else ""
  double kb;         // at most this many kilobytes
  double reads;      // in at most this many read calls
};

// clang-format off
const OpenRow kOpenRows[] = {
  // The head (128 KiB: the packet size, the tables, each stream's first
  // frames and time stamps), the end walk's first window (the last 512 KiB,
  // where every stream's last time stamp lies) and 128 KiB again from the
  // start for the first frame: 788 KB in 8 reads. It read 1,102 KB in 14 when
  // it read a cache's worth at the head, the head again for the first time
  // stamps and probed the middle of the file for the end of the data.
  {"ts",        TS_PLUGIN_PATH,  "low-10min.ts",  "",  850,  9},
  // The format check reads 2 MiB at the head (every stream that starts there)
  // and the last 2 MiB (the last times), then the first frame: 4,325 KB in 67
  // reads of the 64 KiB cache the media host gives; the second reader of the
  // two-reader mode reads the head once more (4,391 KB in 68).
  {"ps_direct", MPG_PLUGIN_PATH, "low-10min.vob", "0", 4500, 70},
  {"ps_two",    MPG_PLUGIN_PATH, "low-10min.vob", "1", 4560, 71},
};
// clang-format on

void PrintTo(const OpenRow& row, std::ostream* os) { *os << row.name; }

class OpenCost : public ::testing::TestWithParam<OpenRow> {};

TEST_P(OpenCost, OpenWithItsFirstFrameReadsWithinItsBound) {
  const OpenRow& row = GetParam();
  auto session = openRow(row.plugin, row.mode, row.file);
  ASSERT_NE(session, nullptr);
  mediahost::Host& host = mediahost::Host::get();
  mediahost::Frame frame;
  ASSERT_EQ(session->next("video", &frame), mediahost::kOk) << "the first video frame";
  const mediahost::IoStats io = host.ioStats();
  session->close();
  const double kb = double(io.systemBytes) / 1e3;
  printf("%s: the open with its first video frame read %.1f KB in %lu reads (the library's own: %.1f KB in %lu calls)\n",
         row.name, kb, io.systemReads, double(io.bytesRead) / 1e3, io.reads);
  EXPECT_LE(kb, row.kb) << "KB of the open";
  EXPECT_LE(double(io.systemReads), row.reads) << "read calls of the open";
}

INSTANTIATE_TEST_SUITE_P(Containers, OpenCost, ::testing::ValuesIn(kOpenRows),
                         [](const ::testing::TestParamInfo<OpenRow>& info) { return std::string(info.param.name); });

}  // namespace
