/*
 * Tests for the mediahost command-line host: its MD5 helper, the split of library prints from its
 * own rows and messages, plugin loading, the dump, info, decode and serve commands, the
 * allocator's books and injected faults, file callbacks over disk and memory, and WAV parsing.
 * Helpers build toy container and WAV images in memory. The fixture writes those images into a
 * fresh temporary directory and drives commands through runCli with string streams, so whole
 * outputs can be compared. The Host from Host::get() is state shared across calls: each fixture
 * test starts from reset() and must end with an empty leak report.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mediahost/adapter.h"
#include "mediahost/cli.h"
#include "mediahost/host.h"
#include "mediahost/md5.h"
#include "mediahost/output.h"
#include "mediahost/plugin.h"
#include "mediahost/wav.h"
#include "temp_dir.h"
#include "toy_adapters.h"

using namespace mediahost;

namespace {

// A 64-bit record field sits on an 8-byte boundary as on the board, also in
// the i386 build where int64_t alone would be 4-aligned.
struct LayoutProbe {
  // Four bytes, followed by four bytes of padding so that wide starts at offset 8.
  int32_t word;
  kvr_i64 wide;
  int32_t tail;
};
// The offset follows from an 8-byte alignment of kvr_i64: word takes bytes 0 to 3, and 4 to 7 are
// padding.
KVR_ASSERT_OFFSET32(LayoutProbe, wide, 8);
// 24 = 4 (word) + 4 (pad) + 8 (wide) + 4 (tail) + 4 of trailing padding that keeps the struct size
// a multiple of 8.
KVR_ASSERT_SIZE32(LayoutProbe, 24);

// One frame of the toy container; dump prints time in its time_ms column and key as 0 or 1.
struct ToyFrame {
  uint32_t time;
  uint8_t key;
  std::vector<uint8_t> payload;
};

// Encodes "TOY1", a frame count, then for each frame its payload size, time, key byte and payload,
// with every 32-bit field little-endian. The first sample frame {0, 1, {1,2,3}} becomes 03 00 00
// 00, 00 00 00 00, 01, 01 02 03, after the 8-byte header.
std::vector<uint8_t> toyFile(const std::vector<ToyFrame>& frames) {
  std::vector<uint8_t> b = {'T', 'O', 'Y', '1'};
  auto put32 = [&](uint32_t v) {
    // Low byte first: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put32(uint32_t(frames.size()));
  for (const ToyFrame& f : frames) {
    put32(uint32_t(f.payload.size()));
    put32(f.time);
    b.push_back(f.key);
    b.insert(b.end(), f.payload.begin(), f.payload.end());
  }
  return b;
}

std::vector<ToyFrame> sampleFrames() {
  // Times 0, 40, 80 and 120, with key flags 1, 0, 1, 0 and payloads of 3, 300, 0 and 1 bytes, so
  // an empty payload and one larger than a byte-sized length are both covered.
  return {{0, 1, {1, 2, 3}}, {40, 0, std::vector<uint8_t>(300, 0x5A)}, {80, 1, {}}, {120, 0, {9}}};
}

// Builds the row dump prints for one frame under the header kind,track,time_ms,size,key,md5. The
// key is cast to int so that a uint8_t is not streamed as a character; the empty frame still gets
// the MD5 of zero bytes.
std::string csvLine(const ToyFrame& f) {
  std::ostringstream o;
  o << "data,0," << f.time << ',' << f.payload.size() << ',' << int(f.key) << ','
    << md5Hex(f.payload.data(), f.payload.size()) << '\n';
  return o.str();
}

class MediaHostTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array and not a
  // literal.
  void SetUp() override {
    char tmpl[] = "/tmp/mediahost-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Clears the Host's allocations, faults and counters so nothing carries over from an earlier
    // test.
    Host::get().reset();
  }
  // Only files registered by write are removed, and rmdir fails on a directory that is not empty,
  // so any file created another way is left behind.
  void TearDown() override {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
    // Every fixture test fails here if it leaves a host allocation live.
    EXPECT_EQ(Host::get().leakReport(), "");
  }
  // Registers the path for TearDown; an empty byte vector gives an empty file, used as a target
  // for the serve tests' outputs.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    files_.push_back(path);
    return path;
  }
  // Prepends "mediahost" as argv[0]. args is taken by value, so the char pointers into its strings
  // stay valid for the whole runCli call. out is required; err is optional.
  int run(std::vector<std::string> args, std::string* out, std::string* err = nullptr) {
    args.insert(args.begin(), "mediahost");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    std::ostringstream o, e;
    int status = runCli(int(argv.size()), argv.data(), o, e);
    *out = o.str();
    if (err) *err = e.str();
    return status;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

// Inputs of 55, 56 and 64 bytes sit on MD5's padding edge. 55 bytes leave room for the 0x80 byte
// and the 8-byte length in one 64-byte block, 56 push the length into a second block, and 64 fill
// a block exactly; 1000 bytes span many blocks.
TEST(Md5, KnownDigestsAcrossBlockBoundaries) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(md5Hex(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()), c.digest)
        << c.input.size() << " bytes";
}

// What a library prints, with or without a newline, between the host's rows
// and messages: the rows stay whole on the program's standard output, and
// each printed piece comes on standard error on a line of its own, before
// the message written after it.
TEST(SeparatedOutput, LibraryTextNeverSplitsARowAndEndsItsOwnLine) {
  // The child writes into these files and the parent reads them back after it exits.
  const std::string dir = testsupport::makeTempDir("mediahost-output");
  const std::string outPath = dir + "/out", errPath = dir + "/err";
  // Flushes stdio buffers before fork so that text pending in the parent is not written a second
  // time by the child.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Each failure gets its own exit code, 2 or 3 below, so a setup failure cannot pass for the
    // expected status 0.
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(2);
    {
      // The inner block makes SeparatedOutput's destructor run before _exit. The expected error
      // file shows that the final print, which has no newline, still arrives with a newline added.
      SeparatedOutput output;
      std::string error;
      if (!output.start(&error)) _exit(3);
      output.out() << "video,0,3481,";
      printf("$$$$ end_of_file");  // as a library prints it: no newline
      output.out() << "2041,0,4281e41\n";
      output.err() << "first message\n";
      printf("a whole line\n");
      output.out() << "audio,1,0,4,1,ab\n";
      printf("left open");
      output.err() << "second message\n";
      printf("after the last message");
    }
    // _exit skips the test framework's exit handlers, which the forked child must not run a second
    // time.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto slurp = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  // The row split by the printf arrives whole, and the plain printf text appears only on standard
  // error.
  EXPECT_EQ(slurp(outPath), "video,0,3481,2041,0,4281e41\naudio,1,0,4,1,ab\n");
  EXPECT_EQ(slurp(errPath),
            "$$$$ end_of_file\nfirst message\na whole line\nleft open\nsecond message\n"
            "after the last message\n");
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  rmdir(dir.c_str());
}

TEST(Loader, FindsTheEntryThroughTheTableAndPicksItsAdapter) {
  std::string error;
  // TOYDMX_PATH, TOYDEC_PATH, BADTABLE_PATH and LIBC_PATH are paths supplied to this file at build
  // time.
  auto toy = Plugin::load(TOYDMX_PATH, &error);
  ASSERT_TRUE(toy) << error;
  EXPECT_TRUE(toy->entryIs("KVR_TOY_DMX"));
  EXPECT_FALSE(toy->entryIs("KVR_TOY_DEC"));
  // Adapters are compared by address, so the lookup must return the shared table itself, not a
  // copy.
  EXPECT_EQ(findDemuxAdapter(*toy), &kToyDemuxAdapter);
  EXPECT_EQ(findDecoderAdapter(*toy), nullptr);

  auto dec = Plugin::load(TOYDEC_PATH, &error);
  ASSERT_TRUE(dec) << error;
  EXPECT_EQ(findDecoderAdapter(*dec), &kToyDecoderAdapter);
}

// The three cases are a library with a non-null slot 1 in its table, a path that cannot be loaded,
// and a real library that lacks the exported list. Messages are matched as substrings, so the
// surrounding text may change.
TEST(Loader, RefusesLibrariesThatBreakTheConvention) {
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {BADTABLE_PATH, "slot 1 is not null"},
      {"/nonexistent/libnothing.so", "cannot load"},
      {LIBC_PATH, "exports no FucntionList"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Plugin::load(c.path, &error), nullptr) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(MediaHostTest, DumpPrintsOneLinePerFrameAndSeeks) {
  const std::vector<ToyFrame> frames = sampleFrames();
  std::string path = write("a.toy", toyFile(frames));
  const std::string header = "kind,track,time_ms,size,key,md5\n";

  std::string full = header;
  for (const ToyFrame& f : frames) full += csvLine(f);
  // A seek to 50 is reported as landing at 80 and is followed by the rows from that frame to the
  // end.
  full += "seek,50,80\n" + csvLine(frames[2]) + csvLine(frames[3]);
  std::string out, err;
  EXPECT_EQ(run({"dump", TOYDMX_PATH, path, "--seek", "50"}, &out, &err), 0) << err;
  EXPECT_EQ(out, full);

  // --frames limits every run; a failed seek is reported and the dump goes on.
  std::string limited = header + csvLine(frames[0]) + "seek,50,80\n" + csvLine(frames[2]) +
                        "seek,500,failed -1\n" + "seek,0,0\n" + csvLine(frames[0]);
  // The stdio and --memory runs must give identical rows.
  for (bool memory : {false, true}) {
    std::vector<std::string> args = {"dump", TOYDMX_PATH, path, "--frames", "1", "--seek", "50",
                                     "--seek", "500", "--seek", "0"};
    if (memory) args.push_back("--memory");
    EXPECT_EQ(run(args, &out, &err), 0) << err;
    EXPECT_EQ(out, limited) << (memory ? "memory" : "stdio");
  }
}

TEST_F(MediaHostTest, InfoListsStreamsAndRefusalsGiveTheLibraryCode) {
  std::string good = write("a.toy", toyFile(sampleFrames()));
  std::string bad = write("b.toy", {'N', 'O', 'P', 'E', 0, 0, 0, 0});
  std::string out, err;
  // The info row lists kind, track and codec name.
  EXPECT_EQ(run({"info", TOYDMX_PATH, good}, &out, &err), 0) << err;
  EXPECT_EQ(out, "data,0,codec_name=toy\n");
  // Status 2 means the library refused; the negative codes -4 (bad magic) and -3 (missing file)
  // are the library's own, passed through.
  EXPECT_EQ(run({"info", TOYDMX_PATH, bad}, &out, &err), 2);
  EXPECT_NE(err.find("open failed: -4"), std::string::npos) << err;
  EXPECT_EQ(run({"info", TOYDMX_PATH, dir_ + "/missing.toy"}, &out, &err), 2);
  EXPECT_NE(err.find("open failed: -3"), std::string::npos) << err;
  // The toy adapter offers no stream selection.
  EXPECT_EQ(run({"dump", TOYDMX_PATH, good, "--select", "data:0"}, &out, &err), 2);
  EXPECT_NE(err.find("selecting data:0 failed: 1000"), std::string::npos) << err;
  // The header row is printed before the selection fails.
  EXPECT_EQ(out, "kind,track,time_ms,size,key,md5\n");
  // Status 1 covers the host's own refusals: a --select value with no track, a decoder library
  // given to info, and an unknown command.
  EXPECT_EQ(run({"dump", TOYDMX_PATH, good, "--select", "data"}, &out, &err), 1);
  EXPECT_EQ(run({"info", TOYDEC_PATH, good}, &out, &err), 1);
  EXPECT_EQ(run({"frobnicate", TOYDMX_PATH, good}, &out, &err), 1);
}

// One server runs a test's commands as processes of their own would: the
// same rows, messages and statuses, each under exactly the MEDIAHOST_
// variables its request names. A line that is not a request is refused and
// the next one still runs.
TEST_F(MediaHostTest, ServeRunsEachRequestAsItsOwnCommandWould) {
  std::string good = write("a.toy", toyFile(sampleFrames()));
  std::string bad = write("b.toy", {'N', 'O', 'P', 'E', 0, 0, 0, 0});
  struct Request {
    std::vector<std::string> env, args;
  };
  const std::vector<Request> commands = {
      {{"MEDIAHOST_TOY_ONE=1"}, {"dump", TOYDMX_PATH, good, "--seek", "50"}},
      {{}, {"info", TOYDMX_PATH, bad}},
      {{"MEDIAHOST_TOY_TWO=a=b"}, {"dump", TOYDMX_PATH, good, "--frames", "1", "--memory"}},
      {{}, {"frobnicate", TOYDMX_PATH, good}},
  };
  // Set before serving so that the check at the end can show the server leaves no MEDIAHOST_
  // variable behind, including ones it did not receive in a request.
  setenv("MEDIAHOST_TOY_OUTER", "x", 1);
  std::string requests, answers;
  std::vector<std::string> outPaths, errPaths, wantOut(commands.size()), wantErr(commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    outPaths.push_back(write("out" + std::to_string(i), {}));
    errPaths.push_back(write("err" + std::to_string(i), {}));
    // Request line: out path, err path, any NAME=VALUE entries, "--", then the arguments, all
    // separated by tabs.
    requests += outPaths[i] + '\t' + errPaths[i];
    for (const std::string& e : commands[i].env) requests += '\t' + e;
    requests += "\t--";
    for (const std::string& a : commands[i].args) requests += '\t' + a;
    requests += '\n';
    // The expected files and status come from running the same arguments in-process, so each
    // served request must reproduce them exactly.
    answers += "exit " + std::to_string(run(commands[i].args, &wantOut[i], &wantErr[i])) + '\n';
    // After request 1 come a line with no "--" and a request that names PATH, which has no
    // MEDIAHOST_ prefix. Both are answered "exit 1". The second reuses request 0's files, and the
    // checks below still find request 0's output there, so a refused request does not write to its
    // files.
    if (i == 1) {
      requests += "not a request\n" + outPaths[0] + '\t' + errPaths[0] + "\tPATH=/nowhere\t--\tinfo\t" +
                  TOYDMX_PATH + '\t' + good + '\n';
      answers += "exit 1\nexit 1\n";
    }
  }
  std::istringstream in(requests);
  std::ostringstream out, err;
  // The server's own status stays 0 while individual commands fail.
  EXPECT_EQ(serveCli(in, out, err, nullptr), 0);
  EXPECT_EQ(out.str(), answers);
  EXPECT_NE(err.str().find("not a request"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("PATH=/nowhere"), std::string::npos) << err.str();
  auto text = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(text(outPaths[i]), wantOut[i]) << "request " << i;
    EXPECT_EQ(text(errPaths[i]), wantErr[i]) << "request " << i;
  }
  EXPECT_EQ(getenv("MEDIAHOST_TOY_OUTER"), nullptr);
  EXPECT_EQ(getenv("MEDIAHOST_TOY_ONE"), nullptr);
  EXPECT_EQ(getenv("MEDIAHOST_TOY_TWO"), nullptr);
}

// A command whose rows or messages cannot be written (a full disk) is
// answered "exit 1" with the fault on the server's error stream, not with
// the status of a command whose output was lost; the next request runs.
TEST_F(MediaHostTest, ServeAnswersAFailedWriteAsAFault) {
  std::string good = write("a.toy", toyFile(sampleFrames()));
  std::string bad = write("b.toy", {'N', 'O', 'P', 'E', 0, 0, 0, 0});
  std::string out = write("out", {}), err = write("err", {});
  struct Case {
    const char* what;
    std::string out, err, command;
  };
  const Case cases[] = {
      {"rows to a full disk", "/dev/full", err, std::string("dump\t") + TOYDMX_PATH + '\t' + good},
      {"messages to a full disk", out, "/dev/full", std::string("info\t") + TOYDMX_PATH + '\t' + bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each failing request is followed by a good info request to the normal files, which must
    // still answer exit 0.
    std::istringstream in(c.out + '\t' + c.err + "\t--\t" + c.command + '\n' + out + '\t' + err + "\t--\tinfo\t" +
                          TOYDMX_PATH + '\t' + good + '\n');
    std::ostringstream answers, faults;
    EXPECT_EQ(serveCli(in, answers, faults, nullptr), 0);
    EXPECT_EQ(answers.str(), "exit 1\nexit 0\n");
    EXPECT_NE(faults.str().find("writing /dev/full failed"), std::string::npos) << faults.str();
  }
}

// Every allocation of an open and a read run fails once in turn: each run
// ends with the library's own code and nothing left allocated or open.
TEST_F(MediaHostTest, FailedAllocationsAndShortReadsLeaveNothingBehind) {
  std::string path = write("a.toy", toyFile(sampleFrames()));
  bool sawSuccess = false;
  // The nth allocation fails for n = 1 up to 8. The loop stops at the first run that succeeds with
  // no failed allocation, meaning n has passed the number of allocations the dump makes. If that
  // never happens within 8 runs, the check after the loop fails.
  for (int n = 1; n <= 8 && !sawSuccess; ++n) {
    std::string out, err;
    int status = run({"dump", TOYDMX_PATH, path, "--fail-alloc", std::to_string(n), "--stats"}, &out, &err);
    // Every injected failure must end either in success or in a library refusal, never in a crash
    // or a usage error.
    ASSERT_TRUE(status == 0 || status == 2) << "allocation " << n << ": " << err;
    EXPECT_NE(err.find("live bytes: 0"), std::string::npos) << err;
    EXPECT_EQ(Host::get().allocStats().liveBlocks, 0u);
    sawSuccess = status == 0 && Host::get().allocStats().failedAllocations == 0;
  }
  EXPECT_TRUE(sawSuccess) << "the dump never ran past the injected failures";

  std::string out, err;
  // --short-read 8 caps the reads, so reading a frame ends in the library's -5.
  EXPECT_EQ(run({"dump", TOYDMX_PATH, path, "--short-read", "8"}, &out, &err), 2);
  EXPECT_NE(err.find("reading a frame failed: -5"), std::string::npos) << err;
  // --fail-seek 1 makes the first seek fail. The dump reports it in the row and still exits 0.
  EXPECT_EQ(run({"dump", TOYDMX_PATH, path, "--seek", "40", "--fail-seek", "1"}, &out, &err), 0);
  EXPECT_NE(out.find("seek,40,failed -5"), std::string::npos) << out;
}

TEST_F(MediaHostTest, HostReportsLeaksAndMisuse) {
  Host& h = Host::get();
  void* a = hostMalloc(10);
  void* b = hostMalloc(20);
  EXPECT_EQ(h.allocStats().liveBytes, 30u);
  std::string report = h.leakReport();
  EXPECT_NE(report.find("leaked block: 10 bytes"), std::string::npos) << report;
  EXPECT_NE(report.find("leaked block: 20 bytes"), std::string::npos) << report;

  memset(b, 7, 20);
  // The block is moved, not grown in place, so a caller that keeps using the old pointer can be
  // found.
  void* c = hostRealloc(b, 40);  // always moves, keeps the bytes
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, b);
  EXPECT_EQ(static_cast<uint8_t*>(c)[19], 7);
  EXPECT_EQ(h.allocStats().liveBytes, 50u);
  // The peak is 70, not 50, because during the move the 10-byte block, the old 20 bytes and the
  // new 40 bytes are all live at once.
  EXPECT_EQ(h.allocStats().peakBytes, 70u);

  Faults f;
  // Allocations are counted from setFaults: hostMalloc(1) is the first and the realloc the second,
  // so only the realloc fails.
  f.failAllocAt = 2;
  h.setFaults(f);
  void* d = hostMalloc(1);
  EXPECT_EQ(hostRealloc(c, 80), nullptr);  // the second call fails; c stays valid
  EXPECT_EQ(static_cast<uint8_t*>(c)[19], 7);
  EXPECT_EQ(h.allocStats().failedAllocations, 1u);

  hostFree(a);
  hostFree(c);
  hostFree(d);
  EXPECT_TRUE(h.violations().empty());
  // A second free of the same block is recorded as a violation, not passed on.
  hostFree(a);  // twice
  ASSERT_EQ(h.violations().size(), 1u);
  // The address of a Faults value was never returned by hostFopen, so the close is refused with -1
  // and a second violation is recorded.
  EXPECT_EQ(hostFclose(&f), -1);  // not a host file
  EXPECT_EQ(h.violations().size(), 2u);
  // reset clears the books and violations, so TearDown's leak check passes.
  h.reset();
  EXPECT_EQ(h.leakReport(), "");
}

// The benchmarks' allocator: plain malloc and realloc under the same books,
// also for blocks handed out before the switch or freed after it (the
// sanitizer reports a block released by the other allocator's call).
TEST_F(MediaHostTest, PlayerMemoryKeepsTheBooksAndTheBytes) {
  Host& h = Host::get();
  // Allocated under the strict kind before the switch, to show a realloc across the two
  // allocators.
  void* strict = hostMalloc(16);
  memset(strict, 3, 16);
  h.setPlayerMemory(true);
  void* a = hostMalloc(1 << 20);
  ASSERT_NE(a, nullptr);
  memset(a, 7, 1 << 20);
  void* b = hostRealloc(a, 2 << 20);  // may stay where it is
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(b)[(1 << 20) - 1], 7);
  void* moved = hostRealloc(strict, 32);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(moved)[15], 3);
  // 2 MiB from b plus the 32-byte block moved from the strict allocation; a has become b and is
  // not counted twice.
  EXPECT_EQ(h.allocStats().liveBytes, size_t(2 << 20) + 32);
  EXPECT_NE(h.leakReport().find("leaked block: 32 bytes"), std::string::npos);

  Faults f;
  // Counting restarts at setFaults, so the very next allocation, the realloc to 4 MiB, fails.
  f.failAllocAt = 1;
  h.setFaults(f);
  EXPECT_EQ(hostRealloc(b, 4 << 20), nullptr);  // b stays valid
  EXPECT_EQ(static_cast<uint8_t*>(b)[0], 7);
  EXPECT_EQ(h.allocStats().failedAllocations, 1u);

  h.setPlayerMemory(false);
  // Reallocating a player block under the strict kind moves it and keeps the first 1 MiB of bytes.
  void* c = hostRealloc(b, 3 << 20);  // back to the tests' kind: it moves
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, b);
  EXPECT_EQ(static_cast<uint8_t*>(c)[(1 << 20) - 1], 7);
  hostFree(c);
  // The block moved under player memory is freed under player memory, and the empty violation list
  // shows the books accept it.
  h.setPlayerMemory(true);
  hostFree(moved);
  EXPECT_TRUE(h.violations().empty());
  h.reset();
}

TEST_F(MediaHostTest, FileCallbacksOverStdioAndMemoryAgree) {
  std::vector<uint8_t> bytes(1000);
  // bytes[i] = i * 13 mod 256, so the compared ranges at offsets 990 and 100 hold different bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13);
  std::string path = write("f.bin", bytes);
  Host::get().addMemoryFile("mem:f", bytes.data(), bytes.size());
  for (const std::string& name : {path, std::string("mem:f")}) {
    SCOPED_TRACE(name);
    void* f = hostFopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t buf[16];
    // 1000 - 10 = 990. A 16-byte read there returns only the 10 bytes left and sets end-of-file.
    EXPECT_EQ(hostFseek64(f, -10, KVR_SEEK_END), 0);
    EXPECT_EQ(hostFtell64(f), 990);
    EXPECT_EQ(hostFread(buf, 1, 16, f), 10u);
    EXPECT_EQ(memcmp(buf, &bytes[990], 10), 0);
    EXPECT_NE(hostFeof(f), 0);
    // A successful seek clears end-of-file.
    EXPECT_EQ(hostFseek(f, 100, KVR_SEEK_SET), 0);
    EXPECT_EQ(hostFeof(f), 0);
    // Two 4-byte items: the result is 2, the position becomes 108, and the seek of -50 from there
    // gives 58.
    EXPECT_EQ(hostFread(buf, 4, 2, f), 2u);  // counts in items
    EXPECT_EQ(memcmp(buf, &bytes[100], 8), 0);
    EXPECT_EQ(hostFseek(f, -50, KVR_SEEK_CUR), 0);
    EXPECT_EQ(hostFtell(f), 58);
    // A position before the start is refused, and the position stays where it was.
    EXPECT_NE(hostFseek64(f, -1, KVR_SEEK_SET), 0);
    EXPECT_EQ(hostFtell(f), 58);
    Faults faults;
    faults.shortReadMax = 3;
    // The next seek fails and leaves the position at 58. The following read returns at most 3
    // bytes.
    faults.failSeekAt = 1;
    Host::get().setFaults(faults);
    EXPECT_NE(hostFseek(f, 0, KVR_SEEK_SET), 0);
    EXPECT_EQ(hostFtell(f), 58);
    EXPECT_EQ(hostFread(buf, 1, 16, f), 3u);
    Host::get().setFaults(Faults());
    EXPECT_EQ(hostFclose(f), 0);
  }
  // Memory files open only for reading; an update mode is refused.
  EXPECT_EQ(hostFopen("mem:f", "r+b"), nullptr);
  Host::get().removeMemoryFile("mem:f");
  EXPECT_EQ(hostFopen("mem:f", "rb"), nullptr);
  EXPECT_TRUE(Host::get().violations().empty());
}

// The disk file's read-ahead buffer gives what the file holds after any mix
// of seeks and reads, small and over a whole buffer, as the memory file does.
TEST_F(MediaHostTest, DiskReadsAgreeWithTheBytesAfterAnyMixOfSeeksAndReads) {
  std::vector<uint8_t> bytes(300 * 1024 + 77);
  // A multiplicative hash of the offset gives neighbouring bytes different values, so a read from
  // the wrong position fails the memcmp. The size of 300 KiB + 77 puts the end of the file
  // mid-buffer.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 2654435761u) >> 13);
  std::string path = write("big.bin", bytes);
  Host::get().addMemoryFile("mem:big", bytes.data(), bytes.size());
  void* disk = hostFopen(path.c_str(), "rb");
  void* mem = hostFopen("mem:big", "rb");
  ASSERT_NE(disk, nullptr);
  ASSERT_NE(mem, nullptr);
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator makes every run replay the same 3000 operations.
  // The low 8 bits are dropped because they repeat with a short period.
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  std::vector<uint8_t> a(200 * 1024), b(200 * 1024);
  for (int op = 0; op < 3000; ++op) {
    SCOPED_TRACE(op);
    switch (next(4)) {
      case 0: {  // a seek anywhere, sometimes past the end
        const int whence = int(next(3));
        const int64_t size = int64_t(bytes.size());
        // SEEK_SET offsets go up to 5000 past the end. SEEK_CUR moves up to 70000 either way.
        // SEEK_END goes up to 10 bytes before the start, which must fail on both files alike.
        int64_t offset = whence == KVR_SEEK_SET   ? int64_t(next(uint32_t(size + 5000)))
                         : whence == KVR_SEEK_CUR ? int64_t(next(140000)) - 70000
                                                  : -int64_t(next(uint32_t(size + 10)));
        ASSERT_EQ(hostFseek64(disk, offset, whence), hostFseek64(mem, offset, whence));
        break;
      }
      case 1: {  // a read of a whole buffer or more
        // n runs from kFileBufferBytes to a.size() - 1, which requires a to be larger than
        // kFileBufferBytes.
        const size_t n = mediahost::kFileBufferBytes + next(uint32_t(a.size() - mediahost::kFileBufferBytes));
        const size_t got = hostFread(a.data(), 1, n, disk);
        ASSERT_EQ(got, hostFread(b.data(), 1, n, mem));
        ASSERT_EQ(memcmp(a.data(), b.data(), got), 0);
        break;
      }
      default: {  // reads in order of a few bytes to a few pages
        for (int i = 0, reads = 1 + int(next(8)); i < reads; ++i) {
          // Odd-numbered reads go up to 20000 bytes and even-numbered ones up to 300, so buffered
          // reads mix with reads that cross a refill.
          const size_t n = 1 + next(i % 2 ? 20000 : 300);
          const size_t got = hostFread(a.data(), 1, n, disk);
          ASSERT_EQ(got, hostFread(b.data(), 1, n, mem));
          ASSERT_EQ(memcmp(a.data(), b.data(), got), 0);
        }
        break;
      }
    }
    // Position and end-of-file must agree after every operation, not only the bytes read.
    ASSERT_EQ(hostFtell64(disk), hostFtell64(mem));
    ASSERT_EQ(hostFeof(disk), hostFeof(mem));
  }
  EXPECT_EQ(hostFclose(disk), 0);
  EXPECT_EQ(hostFclose(mem), 0);
  Host::get().removeMemoryFile("mem:big");
  EXPECT_TRUE(Host::get().violations().empty());
}

// Below the read-ahead the host counts its own read system calls and their
// bytes, the level at which the benchmarks count libavformat's reads: whole
// pages and growing refills for small reads, one call for a read of a
// buffer or more, none for a memory file.
TEST_F(MediaHostTest, SystemCountsAreTheReadsBelowTheReadAhead) {
  constexpr size_t kPage = 4096;
  std::vector<uint8_t> bytes(300 * 1024);
  std::string path = write("counted.bin", bytes);
  Host::get().addMemoryFile("mem:counted", bytes.data(), bytes.size());
  struct Case {
    const char* name;
    // The seek is done before resetIoStats, so only the reads are counted.
    const char* file;  // null: the file on disk
    int64_t at;        // where the reads start
    size_t each;       // bytes per read
    int reads;
    uint64_t systemBytes;
    unsigned long systemReads;
  };
  const Case cases[] = {
      // the first refill is a page, the next twice that
      {"small reads from the start", nullptr, 0, 100, 100, 3 * kPage, 2},
      // a seek starts again from the page that holds the position
      {"one small read after a seek", nullptr, 150000, 10, 1, kPage, 1},
      {"a read straddling a page", nullptr, 2 * kPage - 5, 10, 1, 2 * kPage, 1},
      {"a whole buffer and one byte", nullptr, 1000, mediahost::kFileBufferBytes + 1, 1,
       mediahost::kFileBufferBytes + 1, 1},
      {"a memory file", "mem:counted", 0, 100, 100, 0, 0},
  };
  // Large enough for the largest read among the cases.
  std::vector<uint8_t> buffer(mediahost::kFileBufferBytes + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* f = hostFopen(c.file ? c.file : path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(hostFseek64(f, c.at, KVR_SEEK_SET), 0);
    Host::get().resetIoStats();
    for (int i = 0; i < c.reads; ++i) ASSERT_EQ(hostFread(buffer.data(), 1, c.each, f), c.each);
    const mediahost::IoStats io = Host::get().ioStats();
    EXPECT_EQ(io.bytesRead, uint64_t(c.each) * uint64_t(c.reads));
    EXPECT_EQ(io.reads, static_cast<unsigned long>(c.reads));
    EXPECT_EQ(io.systemBytes, c.systemBytes);
    EXPECT_EQ(io.systemReads, c.systemReads);
    EXPECT_EQ(hostFclose(f), 0);
  }
  Host::get().removeMemoryFile("mem:counted");
  EXPECT_TRUE(Host::get().violations().empty());
}

// Builds a WAV image at 8000 Hz. The RIFF size is left at 0. The fmt chunk length is 16, plus 2
// and the extra bytes when fmtExtra is given. dataLength is written separately from the data, so
// it can claim more than is present. For example, wav(1, 2, 16, ...) writes a byte rate of 32000
// and a block align of 4.
std::vector<uint8_t> wav(uint16_t tag, uint16_t channels, uint16_t bits, const std::vector<uint8_t>& data,
                         uint32_t dataLength, const std::vector<uint8_t>& fmtExtra = {},
                         bool junkFirst = false) {
  std::vector<uint8_t> b;
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto tag4 = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  tag4("RIFF");
  put(0, 4);
  tag4("WAVE");
  if (junkFirst) {
    tag4("JUNK");
    put(3, 4);
    put(0, 4);  // three bytes and the pad byte
  }
  tag4("fmt ");
  put(16 + (fmtExtra.empty() ? 0 : 2 + fmtExtra.size()), 4);
  put(tag, 2);
  put(channels, 2);
  put(8000, 4);
  put(8000 * channels * bits / 8, 4);
  put(channels * bits / 8, 2);
  put(bits, 2);
  if (!fmtExtra.empty()) {
    put(fmtExtra.size(), 2);
    b.insert(b.end(), fmtExtra.begin(), fmtExtra.end());
  }
  tag4("data");
  put(dataLength, 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(Wav, ParsesFormatAndClampsTheData) {
  // A 22-byte extension: valid bits at bytes 0 to 1, channel mask at 2 to 5, and the sub-format
  // from byte 6, whose first byte 1 makes the sub-format PCM.
  std::vector<uint8_t> ext(22, 0);
  ext[0] = 20;    // valid bits
  ext[2] = 0x3F;  // channel mask
  ext[6] = 1;     // sub-format PCM
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool ok;
    uint16_t tag;
    size_t dataSize;
    size_t extra;
  } cases[] = {
      {"plain", wav(1, 2, 16, {1, 2, 3, 4}, 4), true, 1, 4, 0},
      {"junk chunk first", wav(1, 1, 8, {1, 2}, 2, {}, true), true, 1, 2, 0},
      {"length past the end", wav(1, 2, 16, {1, 2, 3, 4}, 0xFFFFFFFF), true, 1, 4, 0},
      {"extensible", wav(0xFFFE, 6, 24, {0}, 1, ext), true, 1, 1, 0},
      {"adpcm extra", wav(0x11, 1, 4, {0}, 1, {0xF9, 0x01}), true, 0x11, 1, 2},
      {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0, 0, 0},
      {"no chunks", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    WavFormat f;
    size_t off = 0, size = 0;
    std::string error;
    EXPECT_EQ(parseWav(c.image.data(), c.image.size(), &f, &off, &size, &error), c.ok) << c.name << error;
    if (!c.ok) continue;
    EXPECT_EQ(f.formatTag, c.tag) << c.name;
    EXPECT_EQ(size, c.dataSize) << c.name;
    EXPECT_EQ(f.extra.size(), c.extra) << c.name;
    // In every accepted image the data chunk is last, so offset plus clamped size reaches the end.
    EXPECT_EQ(off + size, c.image.size()) << c.name;
  }
  WavFormat f;
  size_t off, size;
  std::vector<uint8_t> image = wav(0xFFFE, 6, 24, {0}, 1, ext);
  ASSERT_TRUE(parseWav(image.data(), image.size(), &f, &off, &size, nullptr));
  EXPECT_TRUE(f.extensible);
  EXPECT_EQ(f.validBits, 20);
  EXPECT_EQ(f.channelMask, 0x3Fu);
  EXPECT_EQ(f.channels, 6);
  // A format chunk cut short by the end of the file.
  image = wav(1, 2, 16, {}, 0);
  // 12 bytes of RIFF header plus 8 of chunk header leave only 10 of the fmt chunk's 16 bytes.
  image.resize(30);
  EXPECT_FALSE(parseWav(image.data(), image.size(), &f, &off, &size, nullptr));
}

// The decoder takes whole sample frames only: odd chunk sizes make it ask
// for more input and consume part of what it is given.
TEST_F(MediaHostTest, DecodeFeedsTheDecoderAndWritesInterleavedSamples) {
  std::vector<uint8_t> samples;
  // 1001 stereo 8-bit frames of 2 bytes each, then one extra byte, for 2003 in all.
  for (int i = 0; i < 1001 * 2; ++i) samples.push_back(uint8_t(i * 7));
  samples.push_back(0x80);  // half a sample frame at the end is dropped
  std::string path = write("a.wav", wav(1, 2, 8, samples, uint32_t(samples.size())));
  std::string expected;
  for (size_t i = 0; i + 1 < samples.size(); ++i) {
    // Unsigned 8-bit samples become signed 16-bit as (s - 128) * 256, written in host byte order:
    // 0 gives -32768 and 0x80 gives 0.
    int16_t v = int16_t((samples[i] - 128) * 256);
    expected.append(reinterpret_cast<const char*>(&v), 2);
  }
  // A chunk of 1 byte is less than a 2-byte frame, and one of 3 leaves a byte over, so both
  // exercise partial consumption; 4096 takes the whole file at once.
  for (const char* chunk : {"1", "3", "4096"}) {
    std::string out, err;
    EXPECT_EQ(run({"decode", TOYDEC_PATH, path, "--chunk", chunk}, &out, &err), 0) << err;
    EXPECT_EQ(out, expected) << "chunk " << chunk;
  }
  std::string out, err;
  // The same samples declared with nine channels, which the decoder's open refuses with -5.
  std::string mono5 = write("b.wav", wav(1, 9, 8, samples, uint32_t(samples.size())));
  EXPECT_EQ(run({"decode", TOYDEC_PATH, mono5}, &out, &err), 2);
  EXPECT_NE(err.find("decoder open failed: -5"), std::string::npos) << err;
}

}  // namespace
