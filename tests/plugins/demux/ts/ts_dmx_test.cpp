// Entry, open, frame delivery, selection and seek of the transport-stream
// demuxer through its exported entry, plus the buffered file I/O module.
#include <gtest/gtest.h>

#include "demux_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "es/ts_es.h"
#include "kvr_ts_dmx.h"
#include "mediahost/adapter.h"
#include "mediahost/host.h"
#include "mediahost/md5.h"
#include "mediahost/plugin.h"
#include "ts_fio.h"
#include "ts_internal.h"
#include "ts_plugin_test.h"
#include "whole_file.h"

using namespace mediahost;

namespace {

std::string media(const std::string& name) { return std::string(TS_MEDIA_DIR) + "/" + name; }

std::vector<uint8_t> readFile(const std::string& path) {
  return testsupport::readWholeFile(path);
}

// A file in a folder of this test process's own, removed when the process
// ends, so runs side by side never read each other's files.
std::string scratch(const std::string& name) {
  static demuxtest::TempDir folder("ts-dmx-test");
  return folder.file(name);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The mutation rounds' numbers: the same from the same seed in every run.
struct SeededNumbers {
  uint32_t seed;
  uint32_t operator()() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  }
};

struct Read {
  int32_t pid;
  uint32_t kind;
  int32_t timeMs;
  int32_t discontinuity;
  std::vector<uint8_t> bytes;
};

class TsTest : public TsPluginTest {
 protected:
  int32_t call(int32_t op, void* h, void* in, void* out) { return plugin_->entry()(op, h, in, out); }
  int32_t lastError(void* h) { return call(TSD_OP_LAST_ERROR, h, nullptr, nullptr); }
  int32_t globalError() { return *static_cast<int32_t*>(plugin_->symbol("g_tsd_lLastError")); }

  // Reads an open file to its end across program changes: with a reader per
  // kind each kind of `order` in turn, else one reader (the first kind's
  // turn). Each -10010 (the only failure allowed before the end, -10009)
  // is counted and answered by `changed`; its fatal failures end the read.
  void readAcrossChanges(void* h, uint32_t flags, const std::vector<int32_t>& order,
                         const std::function<void()>& changed, std::vector<Read>* frames, int* changes) {
    const bool perKind = flags & TSD_OPEN_SEPARATE_READERS;
    for (int32_t kind : order) {
      for (int guard = 0; guard < 10000; ++guard) {
        TsdReadInput in{};
        in.kind = perKind ? kind : 0;
        TsdFrame f{};
        if (call(TSD_OP_READ, h, &in, &f) == 1) {
          frames->push_back({f.pid, f.kind, f.timeMs, f.discontinuity, {}});
          continue;
        }
        int32_t e = lastError(h);
        if (e == -10009) break;
        ASSERT_EQ(e, -10010);
        ++*changes;
        changed();
        if (::testing::Test::HasFatalFailure()) return;
      }
      if (!perKind) return;
    }
  }

  TsdOpenRecord record(const std::string& path, uint32_t flags = 0) {
    path_ = path;
    TsdOpenRecord r{};
    r.path = path_.c_str();
    r.sourceMode = 2;
    r.openFlags = flags;
    r.host = Host::get().services();
    return r;
  }

  void* open(const std::string& path, uint32_t flags = 0, TsdOpenOutput* outp = nullptr,
             int op = TSD_OP_OPEN) {
    TsdOpenRecord r = record(path, flags);
    TsdOpenOutput out{};
    int32_t ok = call(op, nullptr, &r, &out);
    if (outp) *outp = out;
    if (ok != 1) {
      EXPECT_EQ(out.handle, nullptr);
      return nullptr;
    }
    EXPECT_NE(out.handle, nullptr);
    return out.handle;
  }

  void close(void* h) { EXPECT_EQ(call(TSD_OP_CLOSE, h, nullptr, nullptr), 1); }

  // Reads every frame; a frame whose read fails with -4014 is retried with
  // a buffer of the size asked for when `tinyFirst`.
  std::vector<Read> readAll(void* h, bool callerBuffers = false, bool tinyFirst = false) {
    std::vector<Read> frames;
    std::vector<uint8_t> big(4 << 20);
    uint8_t tiny[1];
    for (int guard = 0; guard < 100000; ++guard) {
      TsdReadInput in{};
      TsdFrame out{};
      if (callerBuffers) {
        in.buffer = tinyFirst ? tiny : big.data();
        in.bufferSize = tinyFirst ? 1 : int32_t(big.size());
      }
      if (call(TSD_OP_READ, h, &in, &out) != 1) {
        int32_t e = lastError(h);
        if (e == -4014 && tinyFirst) {
          EXPECT_GT(out.neededSize, 0);
          EXPECT_EQ(out.neededSize % 65536, 0);
          in.buffer = big.data();
          in.bufferSize = out.neededSize;
          out = TsdFrame{};
          if (call(TSD_OP_READ, h, &in, &out) != 1) {
            ADD_FAILURE() << "retry with " << in.bufferSize << " bytes failed: " << lastError(h);
            break;
          }
          EXPECT_LE(out.length, in.bufferSize);
          EXPECT_GT(out.length + 65536, in.bufferSize);
        } else {
          EXPECT_EQ(e, -10009);
          break;
        }
      }
      frames.push_back({out.pid, out.kind, out.timeMs, out.discontinuity,
                        std::vector<uint8_t>(out.data, out.data + out.length)});
    }
    return frames;
  }

  static size_t count(const std::vector<Read>& f, uint32_t kind) {
    size_t n = 0;
    for (const Read& r : f) n += r.kind == kind;
    return n;
  }
  // Frames of one PID (a frame after a discontinuity reports kind 0).
  static size_t countPid(const std::vector<Read>& f, int32_t pid) {
    size_t n = 0;
    for (const Read& r : f) n += r.pid == pid;
    return n;
  }

  // What a generated file starts with, to build small files on: its video
  // and audio PIDs, the packets before its first PES (the tables) and the
  // first 120 bytes of its first video and audio PES payloads.
  struct FileStart {
    int videoPid = -1, audioPid = -1;
    std::vector<uint8_t> tables, picture, audio;
  };
  FileStart startOf(const std::string& name) {
    FileStart st;
    TsdOpenOutput out{};
    void* h = open(media(name), 0, &out);
    if (h == nullptr) return st;
    close(h);
    st.videoPid = out.selection.videoPid;
    st.audioPid = out.selection.audioPid > 0 ? out.selection.audioPid : -1;
    std::vector<uint8_t> real = readFile(media(name));
    for (size_t i = 0; i + 188 <= real.size(); i += 188) {
      if (!st.picture.empty() && (st.audioPid < 0 || !st.audio.empty())) break;
      const uint8_t* p = &real[i];
      int pid = ((p[1] & 0x1F) << 8) | p[2];
      if (!(p[1] & 0x40) || (pid != st.videoPid && pid != st.audioPid)) {
        if (st.picture.empty() && st.audio.empty()) st.tables.insert(st.tables.end(), p, p + 188);
        continue;
      }
      const uint8_t* q = p + 4 + ((p[3] & 0x20) ? p[4] + 1 : 0);
      const uint8_t* payload = q + 9 + q[8];
      std::vector<uint8_t>& into = pid == st.videoPid ? st.picture : st.audio;
      if (into.empty()) into.assign(payload, payload + 120);
    }
    return st;
  }

  std::string path_;
};

// PES starts of one PID in a file of 188-byte packets.
size_t pesStarts(const std::vector<uint8_t>& file, int pid) {
  size_t n = 0;
  for (size_t i = 0; i + 188 <= file.size(); i += 188) {
    const uint8_t* p = &file[i];
    if (p[0] == 0x47 && (p[1] & 0x40) && (((p[1] & 0x1F) << 8) | p[2]) == pid) n++;
  }
  return n;
}

// A scratch folder that cannot be made fails the test instead of handing
// out paths in the root folder.
TEST(ScratchFolder, FolderThatCannotBeMadeFailsTheTest) {
  const char* old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent-scratch-parent", 1);
  EXPECT_THROW(demuxtest::TempDir("ts-dmx-test"), std::runtime_error);
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

TEST_F(TsTest, FunctionTableHoldsTheEntryInSlotZeroOnly) {
  auto* table = static_cast<void**>(plugin_->symbol("FucntionList"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], plugin_->symbol("KVR_TS_DMX"));
  for (int i = 1; i < 9; ++i) EXPECT_EQ(table[i], nullptr) << i;
}

TEST_F(TsTest, ErrorPairAndOperationsWithoutAHandle) {
  EXPECT_EQ(open(media("does-not-exist.ts")), nullptr);
  EXPECT_EQ(lastError(nullptr), -15);
  EXPECT_EQ(lastError(nullptr), -15);  // op 5 clears nothing

  struct { int op; int32_t code; } cases[] = {
      {0, -4012}, {6, -4012}, {102, -4012}, {-3, -4012}, {3, -4026},
      {4, -4026}, {10, -4026}, {11, -4026}, {12, -4026}, {21, -4026}, {100, -4026}, {101, -4026}};
  for (auto c : cases) {
    EXPECT_EQ(call(c.op, nullptr, nullptr, nullptr), 0) << c.op;
    EXPECT_EQ(globalError(), c.code) << c.op;
  }
}

TEST_F(TsTest, OpenRefusals) {
  struct { int32_t sourceMode; int32_t packetType; uint32_t flags; int32_t code; } cases[] = {
      {1, 0, 0, -4030},          // source mode 1
      {2, 3, 0, -1007},          // packet type 3
      {2, 6, 0, -1007},          // packet type above 5
      {2, 0, 0x2000000, -4034},  // keep the PAT without growing-file mode
  };
  for (auto c : cases) {
    TsdOpenRecord r = record(media("mpeg2_mp2.ts"), c.flags);
    r.sourceMode = c.sourceMode;
    r.packetType = c.packetType;
    TsdOpenOutput out{};
    EXPECT_EQ(call(TSD_OP_OPEN, nullptr, &r, &out), 0);
    EXPECT_EQ(out.handle, nullptr);
    EXPECT_EQ(lastError(nullptr), c.code);
  }
  // Fewer than 10 x 1920 bytes cannot be told apart from noise.
  std::vector<uint8_t> f = readFile(media("mpeg2_mp2.ts"));
  f.resize(10 * 1920 - 188);
  writeFile(scratch("short.ts"), f);
  EXPECT_EQ(open(scratch("short.ts")), nullptr);
  EXPECT_EQ(lastError(nullptr), -1007);
  // Not a transport stream at all.
  writeFile(scratch("zeros.ts"), std::vector<uint8_t>(200000, 0));
  EXPECT_EQ(open(scratch("zeros.ts")), nullptr);
  EXPECT_EQ(lastError(nullptr), -1007);
}

TEST_F(TsTest, SourceModeWithoutFileGivesAQuietHandle) {
  TsdOpenRecord r = record(media("mpeg2_mp2.ts"));
  r.sourceMode = 0;
  TsdOpenOutput out{};
  ASSERT_EQ(call(TSD_OP_OPEN, nullptr, &r, &out), 1);
  ASSERT_NE(out.handle, nullptr);
  TsdReadInput in{};
  TsdFrame f{};
  EXPECT_EQ(call(TSD_OP_READ, out.handle, &in, &f), 0);
  EXPECT_EQ(lastError(out.handle), 0);
  close(out.handle);
  EXPECT_EQ(Host::get().openFiles(), 0u);
}

TEST_F(TsTest, PacketSizeIsDetected) {
  struct { const char* file; int32_t type; } cases[] = {
      {"mpeg2_mp2.ts", 1}, {"m2ts_lpcm.ts", 2}, {"packets204.ts", 4}, {"packets208.ts", 5}};
  for (auto c : cases) {
    TsdOpenOutput out{};
    void* h = open(media(c.file), 0, &out);
    ASSERT_NE(h, nullptr) << c.file << " " << lastError(nullptr);
    EXPECT_EQ(out.packetType, c.type) << c.file;
    EXPECT_EQ(out.timingKnown, 1) << c.file;
    EXPECT_GT(out.selection.durationMs, 2500) << c.file;
    close(h);
  }
}

TEST_F(TsTest, InformationOnlyHandleRefusesReadingOperations) {
  void* h = open(media("mpeg2_mp2.ts"), 0, nullptr, TSD_OP_OPEN_INFO);
  ASSERT_NE(h, nullptr);
  TsdReadInput in{};
  TsdFrame f{};
  TsdSelectInput sel{};
  TsdBufferInput buf{};
  for (int op : {TSD_OP_READ, TSD_OP_READ2, TSD_OP_SELECT, TSD_OP_SET_BUFFERS}) {
    void* input = op == TSD_OP_SELECT ? static_cast<void*>(&sel)
                  : op == TSD_OP_SET_BUFFERS ? static_cast<void*>(&buf) : static_cast<void*>(&in);
    EXPECT_EQ(call(op, h, input, &f), 0) << op;
    EXPECT_EQ(lastError(h), -4032) << op;
  }
  TsdProgramListOutput list{};
  EXPECT_EQ(call(TSD_OP_PROGRAM_LIST, h, nullptr, &list), 1);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(call(TSD_OP_PROGRAM_LIST, h, nullptr, nullptr), 1);  // null output allowed
  for (int op : {20, 22, 23}) {
    EXPECT_EQ(call(op, h, nullptr, nullptr), 0);
    EXPECT_EQ(lastError(h), -4005);
  }
  close(h);
}

// The last video PES of a file has no successor to end it: it must still be
// delivered, in both reading modes.
TEST_F(TsTest, EveryPesIsDeliveredUpToTheEndOfTheFile) {
  std::vector<uint8_t> file = readFile(media("mpeg2_mp2.ts"));
  for (uint32_t flags : {0u, 0x4u}) {
    TsdOpenOutput out{};
    void* h = open(media("mpeg2_mp2.ts"), flags, &out);
    ASSERT_NE(h, nullptr);
    std::vector<Read> frames = readAll(h);
    EXPECT_EQ(count(frames, TSD_KIND_VIDEO), pesStarts(file, out.selection.videoPid)) << flags;
    EXPECT_EQ(count(frames, TSD_KIND_AUDIO), pesStarts(file, out.selection.audioPid)) << flags;
    // Reading on at the end keeps answering "end of data".
    TsdReadInput in{};
    TsdFrame f{};
    EXPECT_EQ(call(TSD_OP_READ, h, &in, &f), 0);
    EXPECT_EQ(lastError(h), -10009);
    // The PMTs read on the way leave the streams as probing described them:
    // the audio is still Layer II (the table's stream type says only MPEG
    // audio).
    TsdProgramListOutput list{};
    ASSERT_EQ(call(TSD_OP_PROGRAM_LIST, h, nullptr, &list), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(out.selection.formatTag, 0x50u);
    for (int i = 0; i < list.entries[0].streamCount; ++i) {
      if (list.entries[0].streams[i].kind == TSD_KIND_AUDIO) {
        EXPECT_EQ(list.entries[0].streams[i].u.audio.formatTag, 0x50u) << flags;
      }
    }
    close(h);
  }
}

// A host hands its handle to the exported header parsers after a read: they
// parse the frame just read, whichever buffer holds it.
TEST_F(TsTest, HeaderParsersReadTheLastFrameOfTheHandle) {
  using VideoFn = int32_t (*)(void*, uint32_t, TsdVideoHeader*);
  using AudioFn = int32_t (*)(void*, uint32_t, AudioHeaderInfo*);
  auto video = reinterpret_cast<VideoFn>(plugin_->symbol("TSD_ParseVideoHeader"));
  auto audio = reinterpret_cast<AudioFn>(plugin_->symbol("TSD_ParseAudioHeader"));
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  std::vector<uint8_t> buffer(4 << 20);
  for (uint32_t flags : {0u, 0x2u, 0x4u}) {
    void* h = open(media("h264_aac.ts"), flags);
    ASSERT_NE(h, nullptr);
    bool sawVideo = false, sawAudio = false;
    for (int i = 0; i < 400 && !(sawVideo && sawAudio); ++i) {
      TsdReadInput in{};
      in.buffer = buffer.data();
      in.bufferSize = int32_t(buffer.size());
      TsdFrame f{};
      ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1) << flags << " " << lastError(h);
      if ((f.kind & TSD_KIND_VIDEO) && !sawVideo) {
        TsdVideoHeader vh{};
        ASSERT_EQ(video(h, 0x2001B, &vh), 1) << flags << " " << lastError(h);
        EXPECT_EQ(vh.width, 320u);
        EXPECT_EQ(vh.height, 240u);
        EXPECT_EQ(std::memcmp(&vh.codecTag, "H264", 4), 0);
        sawVideo = true;
      } else if ((f.kind & TSD_KIND_AUDIO) && !sawAudio) {
        AudioHeaderInfo ah{};
        ASSERT_EQ(audio(h, 0x2000F, &ah), 1) << flags << " " << lastError(h);
        EXPECT_EQ(ah.sampleRate, 48000u);
        EXPECT_EQ(ah.channelCount, 1u);
        sawAudio = true;
      }
    }
    EXPECT_TRUE(sawVideo && sawAudio) << flags;
    close(h);
  }

  // Switching programs away and back renews the stream buffers: the frame
  // read before is gone, and the parser says so instead of reading freed
  // memory.
  TsdOpenOutput out{};
  void* h = open(media("multi_program.ts"), 0, &out);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 400; ++i) {
    TsdReadInput in{};
    TsdFrame f{};
    ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1) << lastError(h);
    if (f.kind & TSD_KIND_VIDEO) break;
  }
  TsdVideoHeader vh{};
  EXPECT_EQ(video(h, 0x20002, &vh), 1) << lastError(h);
  for (int32_t program : {2, 1}) {
    TsdSelectInput in{};
    in.request = 0x10000000 | 0x3;
    in.programNumber = program;
    TsdSelectOutput sel{};
    ASSERT_EQ(call(TSD_OP_SELECT, h, &in, &sel), 1) << lastError(h);
  }
  EXPECT_EQ(video(h, 0x20002, &vh), 0);
  EXPECT_EQ(lastError(h), -4001);
  close(h);
}

// A PES as 188-byte packets of `pid`, continuing the PID's continuity
// counter; the last packet is padded with adaptation stuffing.
std::vector<uint8_t> pesPackets(std::map<int, int>& cc, int pid, uint8_t streamId, bool bounded,
                                int64_t pts, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> pes = {0, 0, 1, streamId, 0, 0, 0x80, uint8_t(pts >= 0 ? 0x80 : 0),
                              uint8_t(pts >= 0 ? 5 : 0)};
  if (pts >= 0)
    for (uint8_t b : {uint8_t(0x21 | ((pts >> 29) & 0x0E)), uint8_t(pts >> 22),
                      uint8_t(((pts >> 14) & 0xFE) | 1), uint8_t(pts >> 7), uint8_t((pts << 1) | 1)})
      pes.push_back(b);
  if (bounded) {
    size_t len = pes.size() - 6 + payload.size();
    pes[4] = uint8_t(len >> 8);
    pes[5] = uint8_t(len);
  }
  pes.insert(pes.end(), payload.begin(), payload.end());
  std::vector<uint8_t> out;
  for (size_t off = 0; off < pes.size();) {
    size_t n = std::min<size_t>(184, pes.size() - off);
    uint8_t pkt[188];
    std::memset(pkt, 0xFF, sizeof(pkt));
    int c = cc.count(pid) ? (cc[pid] + 1) & 15 : 0;
    cc[pid] = c;
    pkt[0] = 0x47;
    pkt[1] = uint8_t((off == 0 ? 0x40 : 0) | (pid >> 8));
    pkt[2] = uint8_t(pid);
    if (n == 184) {
      pkt[3] = uint8_t(0x10 | c);
    } else {
      pkt[3] = uint8_t(0x30 | c);
      pkt[4] = uint8_t(183 - n);  // adaptation field stuffs the rest
      if (pkt[4] > 0) pkt[5] = 0;
    }
    std::memcpy(pkt + 188 - n, &pes[off], n);
    out.insert(out.end(), pkt, pkt + 188);
    off += n;
  }
  return out;
}

// Host memory whose realloc grows a block in place while the room it keeps
// behind the block suffices, and otherwise moves it into twice the room, as
// a C library's realloc of a large block may do. Blocks still come from the
// test host, which counts them. A PES of many MiB grown in 64 KiB steps is
// then not copied again at every step (which the test host's realloc, moving
// every block, would make take minutes).
struct RoomyRealloc {
  struct Block {
    size_t used, room;
  };
  static std::map<void*, Block>& blocks() {
    static std::map<void*, Block> b;
    return b;
  }
  static void* allocate(size_t used, size_t room) {
    void* p = Host::get().services().malloc_fn(room);
    if (p) blocks()[p] = {used, room};
    return p;
  }
  static void* malloc_(size_t n) { return allocate(n, n); }
  static void free_(void* p) {
    blocks().erase(p);
    Host::get().services().free_fn(p);
  }
  static void* realloc_(void* p, size_t n) {
    auto it = blocks().find(p);
    if (p == nullptr || it == blocks().end()) return p ? nullptr : malloc_(n);
    if (n <= it->second.room) {
      it->second.used = n;
      return p;
    }
    void* q = allocate(n, std::max(n, 2 * it->second.room));
    if (q == nullptr) return nullptr;
    std::memcpy(q, p, std::min(n, it->second.used));
    free_(p);
    return q;
  }
  static KvrHostServices services() {
    KvrHostServices s = Host::get().services();
    s.malloc_fn = malloc_;
    s.free_fn = free_;
    s.realloc_fn = realloc_;
    return s;
  }
};

// A PES that would grow past its cap (16 MiB for video, 1 MiB for the other
// kinds) is dropped whole, while short PES of the other kind interleaved with
// it, and the PES after it on the same PID, come intact. (The short PES also
// carry time stamps, so that the end-of-data search sees data all along.)
TEST_F(TsTest, PesGrowthIsCappedPerKind) {
  std::vector<uint8_t> file = readFile(media("mpeg2_mp2.ts"));
  TsdOpenOutput out{};
  void* h = open(media("mpeg2_mp2.ts"), 0, &out);
  ASSERT_NE(h, nullptr);
  std::vector<Read> plain = readAll(h);
  close(h);
  const int vpid = out.selection.videoPid, apid = out.selection.audioPid;
  std::map<int, int> cc;
  int64_t pts = 0;
  for (size_t i = 0; i + 188 <= file.size(); i += 188) {
    const uint8_t* p = &file[i];
    int pid = ((p[1] & 0x1F) << 8) | p[2];
    if (p[3] & 0x10) cc[pid] = p[3] & 15;
    const uint8_t* q = p + 4 + ((p[3] & 0x20) ? p[4] + 1 : 0);
    if ((p[1] & 0x40) && (pid == vpid || pid == apid) && (q[7] & 0x80))
      pts = std::max<int64_t>(pts, (int64_t(q[9] & 0x0E) << 29) | (q[10] << 22) |
                                       ((q[11] & 0xFE) << 14) | (q[12] << 7) | (q[13] >> 1));
  }
  std::vector<uint8_t> smallVideo(5000), smallAudio(1152);
  for (size_t i = 0; i < smallVideo.size(); ++i) smallVideo[i] = uint8_t(i * 7);
  for (size_t i = 0; i < smallAudio.size(); ++i) smallAudio[i] = uint8_t(i * 3);
  // Each oversized PES, with a short PES of the other kind every 1400 packets.
  size_t shortVideo = 0, shortAudio = 0;
  auto oversized = [&](int pid, uint8_t id, size_t size, int otherPid, uint8_t otherId,
                       const std::vector<uint8_t>& other, size_t& count) {
    std::vector<uint8_t> big = pesPackets(cc, pid, id, false, -1, std::vector<uint8_t>(size, 0x11));
    for (size_t off = 0; off < big.size(); off += 1400 * 188) {
      size_t n = std::min<size_t>(1400 * 188, big.size() - off);
      file.insert(file.end(), big.begin() + off, big.begin() + off + n);
      pts += 1800;
      std::vector<uint8_t> s = pesPackets(cc, otherPid, otherId, true, pts, other);
      file.insert(file.end(), s.begin(), s.end());
      count++;
    }
  };
  oversized(vpid, 0xE0, (16 << 20) + 1000, apid, 0xC0, smallAudio, shortAudio);
  oversized(apid, 0xC0, (1 << 20) + 1000, vpid, 0xE0, smallVideo, shortVideo);
  std::vector<uint8_t> tail = pesPackets(cc, vpid, 0xE0, false, pts + 1800, smallVideo);
  file.insert(file.end(), tail.begin(), tail.end());
  std::string path = scratch("pes_cap.ts");
  writeFile(path, file);

  for (uint32_t flags : {0u, 0x4u}) {
    TsdOpenRecord r = record(path, flags);
    r.host = RoomyRealloc::services();
    TsdOpenOutput o{};
    ASSERT_EQ(call(TSD_OP_OPEN, nullptr, &r, &o), 1) << flags << " " << globalError();
    h = o.handle;
    std::vector<Read> frames = readAll(h);
    close(h);
    EXPECT_TRUE(RoomyRealloc::blocks().empty());
    ASSERT_EQ(countPid(frames, vpid), countPid(plain, vpid) + shortVideo + 1) << flags;
    ASSERT_EQ(countPid(frames, apid), countPid(plain, apid) + shortAudio) << flags;
    for (size_t i = plain.size(); i < frames.size(); ++i)
      EXPECT_EQ(frames[i].bytes, frames[i].pid == vpid ? smallVideo : smallAudio) << flags << " " << i;
  }
}

// A file of several MiB holding only video PES without announced lengths:
// every bisection step of the end-of-data search lands on such a PES, which
// must count as data going on (the open finishes, the data end is not cut
// short and every frame is read), and the duration comes from the last time
// stamp.
TEST_F(TsTest, EndOfDataSearchOverUnboundedVideoOnly) {
  std::vector<uint8_t> file = readFile(media("mpeg2_video_only.ts"));
  ASSERT_GT(file.size(), size_t(3) << 20);
  TsdOpenOutput out{};
  void* h = open(media("mpeg2_video_only.ts"), 0, &out);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(out.timingKnown, 1);
  EXPECT_GE(out.selection.durationMs, 3800);  // 100 pictures at 25 per second
  EXPECT_LE(out.selection.durationMs, 4000);
  std::vector<Read> frames = readAll(h);
  EXPECT_EQ(countPid(frames, out.selection.videoPid), pesStarts(file, out.selection.videoPid));
  close(h);
}

// Pictures of about 580 KB, audio muxed 0.7 s behind them that ends 0.4 s
// before them: the last picture's PES begins some 600 KB before the end of
// the file, and the tail holds audio only. The end search must go on until
// it has the pictures' last time stamp too: the duration is the pictures',
// every picture keeps its own time (they took the previous one's past a
// duration that missed them), and a seek past the audio's end lands, on the
// last picture too, which no unit start ends.
TEST_F(TsTest, EndSearchFindsThePicturesBehindAnAudioOnlyTail) {
  std::vector<uint8_t> file = readFile(media("late_audio.ts"));
  TsdOpenOutput out{};
  void* h = open(media("late_audio.ts"), 0, &out);
  ASSERT_NE(h, nullptr);
  const int vpid = out.selection.videoPid;
  size_t lastPicture = 0;
  for (size_t i = 0; i + 188 <= file.size(); i += 188)
    if ((file[i + 1] & 0x40) && (((file[i + 1] & 0x1F) << 8) | file[i + 2]) == vpid) lastPicture = i;
  ASSERT_GT(file.size() - lastPicture, size_t(600000));
  std::vector<Read> frames = readAll(h);
  std::vector<int32_t> pictures;
  int32_t lastAudio = -1;
  for (const Read& r : frames) {
    if (r.pid == vpid) pictures.push_back(r.timeMs);
    else lastAudio = r.timeMs;
  }
  ASSERT_EQ(pictures.size(), 12u);  // 3 s at 4 per second
  for (size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i] - pictures[i - 1], 250) << i;
  EXPECT_LT(lastAudio + 300, pictures.back());
  EXPECT_GE(out.selection.durationMs, pictures.back());
  EXPECT_LT(out.selection.durationMs, pictures.back() + 250);
  for (uint32_t flags : {0x21u, 0x11u}) {
    TsdSeekInput in{pictures.back() - 100, flags};
    TsdSeekOutput at{};
    ASSERT_EQ(call(TSD_OP_SEEK, h, &in, &at), 1) << flags << " " << lastError(h);
    EXPECT_EQ(at.reachedMs, flags == 0x21 ? pictures.back() : pictures[pictures.size() - 2]) << flags;
  }
  close(h);
}

// A caller buffer that is too small must leave the frame pending: the retry
// with a large enough buffer returns it, and nothing of the stream is lost,
// repeated or marked discontinuous.
TEST_F(TsTest, TooSmallCallerBufferKeepsTheFrameForTheRetry) {
  for (const char* name : {"mpeg2_mp2.ts", "h264_aac.ts"}) {
    void* h = open(media(name));
    ASSERT_NE(h, nullptr);
    std::vector<Read> plain = readAll(h);
    close(h);
    h = open(media(name), TSD_OPEN_CALLER_BUFFERS);
    ASSERT_NE(h, nullptr);
    std::vector<Read> retried = readAll(h, true, true);
    close(h);
    ASSERT_EQ(retried.size(), plain.size()) << name;
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(retried[i].pid, plain[i].pid) << name << " " << i;
      EXPECT_EQ(retried[i].kind, plain[i].kind) << name << " " << i;
      EXPECT_EQ(retried[i].discontinuity, 0) << name << " " << i;
      EXPECT_EQ(retried[i].bytes, plain[i].bytes) << name << " " << i;
      EXPECT_EQ(retried[i].timeMs, plain[i].timeMs) << name << " " << i;
    }
  }
}

// Drops one packet from the middle of the tenth audio PES (a PES of known
// length): with flag 0x1000 that PES is discarded but the next one must not
// be lost; without it the PES is delivered short and flagged.
TEST_F(TsTest, BrokenBoundedPesLosesOnlyItself) {
  std::vector<uint8_t> file = readFile(media("mpeg2_mp2.ts"));
  TsdOpenOutput out{};
  void* h = open(media("mpeg2_mp2.ts"), 0, &out);
  ASSERT_NE(h, nullptr);
  std::vector<Read> plain = readAll(h);
  close(h);
  const int apid = out.selection.audioPid;
  std::vector<uint8_t> cut;
  int starts = 0, inPes = -1;
  for (size_t i = 0; i + 188 <= file.size(); i += 188) {
    const uint8_t* p = &file[i];
    int pid = ((p[1] & 0x1F) << 8) | p[2];
    if (pid == apid) {
      if (p[1] & 0x40) {
        starts++;
        inPes = 0;
      } else if (inPes >= 0) {
        inPes++;
      }
      if (starts == 10 && inPes == 2) continue;
    }
    cut.insert(cut.end(), p, p + 188);
  }
  std::string path = scratch("cut_audio.ts");
  writeFile(path, cut);

  h = open(path, TSD_OPEN_DROP_DISCONTINUOUS);
  ASSERT_NE(h, nullptr);
  std::vector<Read> dropped = readAll(h);
  close(h);
  EXPECT_EQ(countPid(dropped, apid), countPid(plain, apid) - 1);
  EXPECT_EQ(countPid(dropped, out.selection.videoPid), countPid(plain, out.selection.videoPid));
  // The PES after the broken one comes whole, reported as following a
  // discontinuity.
  size_t afterBreak = 0;
  for (const Read& r : dropped)
    if (r.discontinuity) {
      afterBreak++;
      EXPECT_EQ(r.kind, 0u);
      EXPECT_EQ(r.pid, apid);
      EXPECT_EQ(r.bytes.size(), 1152u);  // every MPEG audio frame of this file
    }
  EXPECT_EQ(afterBreak, 1u);

  h = open(path);
  ASSERT_NE(h, nullptr);
  std::vector<Read> kept = readAll(h);
  close(h);
  size_t flagged = 0;
  for (const Read& r : kept) flagged += r.discontinuity;
  EXPECT_EQ(flagged, 1u);
  EXPECT_EQ(kept.size(), plain.size());
}

// A first picture over 64 KiB whose 16-bit PES length wrapped, and the
// lengths that must still bound a picture. ffmpeg's file with the field 0
// (unbounded) is the reference; the same file is read with the field 2 (as a
// real capture had it), one byte short of the header, and with wrapped
// values above the header: the length runs out one byte into the payload,
// exactly at the end of a packet (where a bounded PES used to be handed out
// at once) and 65535 bytes in. Data that goes on on the PID without a unit
// start belongs to the picture, which comes whole in both reader modes.
// A length that is true still ends the PES: in the capture every later PES
// carried one byte past its stated length (dropped, as the next packet of
// the PID starts a new unit), and a packet lost after a length runs out (the
// unit start of the PES after it) must not join the two pictures.
TEST_F(TsTest, WrappedPesLengthReadsToTheNextUnitStart) {
  void* h = open(media("wrapped_pes_0.ts"));
  ASSERT_NE(h, nullptr);
  std::vector<Read> clean = readAll(h);
  close(h);
  auto first = std::find_if(clean.begin(), clean.end(), [](const Read& r) { return r.kind == TSD_KIND_VIDEO; });
  ASSERT_NE(first, clean.end());
  ASSERT_GT(first->bytes.size(), size_t(65536));
  const int vpid = first->pid;

  // The video packets: where each PES starts its header, and the payload
  // bytes each PES carries after its length field.
  std::vector<uint8_t> file = readFile(media("wrapped_pes_0.ts"));
  std::vector<size_t> starts, carried, packets;
  size_t firstPesPackets = 0;
  for (size_t i = 0; i + 188 <= file.size(); i += 188) {
    const uint8_t* p = &file[i];
    if ((((p[1] & 0x1F) << 8) | p[2]) != vpid || !(p[3] & 0x10)) continue;
    size_t at = 4 + ((p[3] & 0x20) ? p[4] + 1 : 0);
    if (p[1] & 0x40) {
      starts.push_back(i + at);
      carried.push_back(188 - at - 6);
      packets.push_back(i);
    } else if (!carried.empty()) {
      carried.back() += 188 - at;
    }
    if (starts.size() == 1) firstPesPackets++;
  }
  ASSERT_GT(starts.size(), 10u);
  const size_t header = 3 + file[starts[0] + 8];
  // The payload of the first PES in its first two packets.
  size_t twoPackets = 0;
  for (size_t i = packets[0], n = 0; n < 2; i += 188) {
    const uint8_t* p = &file[i];
    if ((((p[1] & 0x1F) << 8) | p[2]) != vpid) continue;
    twoPackets += 188 - (4 + ((p[3] & 0x20) ? p[4] + 1 : 0));
    n++;
  }
  twoPackets -= 6 + header;
  ASSERT_GT(firstPesPackets, 2u);

  auto withLengths = [&](const std::string& name, uint16_t firstLength, int laterShortBy) {
    std::vector<uint8_t> f = file;
    f[starts[0] + 4] = uint8_t(firstLength >> 8);
    f[starts[0] + 5] = uint8_t(firstLength);
    for (size_t n = 1; laterShortBy > 0 && n < starts.size(); ++n) {
      EXPECT_LT(carried[n], size_t(65536));
      f[starts[n] + 4] = uint8_t((carried[n] - laterShortBy) >> 8);
      f[starts[n] + 5] = uint8_t(carried[n] - laterShortBy);
    }
    std::string path = scratch(name);
    writeFile(path, f);
    return path;
  };
  struct Case {
    std::string path;
    bool overrun;  // later PES state one byte less than they carry
  };
  std::vector<Case> cases = {
      {media("wrapped_pes_2.ts"), false},
      {media("wrapped_pes.ts"), false},
      {withLengths("above_header.ts", uint16_t(header + 1), 0), false},
      {withLengths("at_packet_end.ts", uint16_t(header + twoPackets), 0), false},
      {withLengths("largest.ts", 65535, 0), false},
      {withLengths("one_byte_past.ts", 2, 1), true},
  };
  // The overrun file with the unit-start packets of two later video PES
  // lost, one held in a single packet and one that goes on over several: the
  // PES before each ends at its length, the one that lost its start is gone.
  std::vector<size_t> lostPes;
  for (size_t n = 10; n + 1 < starts.size() && lostPes.size() < 2; ++n)
    if (lostPes.empty() ? carried[n] < 150 : carried[n] > 400) lostPes.push_back(n);
  ASSERT_EQ(lostPes.size(), 2u);
  std::vector<uint8_t> lost = readFile(cases.back().path);
  for (size_t k = lostPes.size(); k-- > 0;)
    lost.erase(lost.begin() + long(packets[lostPes[k]]), lost.begin() + long(packets[lostPes[k]] + 188));
  std::string lostPath = scratch("lost_start.ts");
  writeFile(lostPath, lost);
  cases.push_back({lostPath, true});

  for (uint32_t flags : {0u, uint32_t(TSD_OPEN_PACKET_LOOP)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path + " flags " + std::to_string(flags));
      TsdOpenOutput out{};
      h = open(c.path, flags, &out);
      ASSERT_NE(h, nullptr) << lastError(nullptr);
      std::vector<Read> got = readAll(h);
      close(h);
      // Per PID: a PES of known length may come before audio that an
      // unbounded one waits behind.
      for (int pid : {vpid, int(out.selection.audioPid)}) {
        std::vector<const Read*> a, b;
        for (const Read& r : clean)
          if (r.pid == pid) a.push_back(&r);
        if (c.path == lostPath && pid == vpid)
          for (size_t k = lostPes.size(); k-- > 0;) a.erase(a.begin() + long(lostPes[k]));
        for (const Read& r : got)
          if (r.pid == pid) b.push_back(&r);
        ASSERT_EQ(b.size(), a.size()) << pid;
        for (size_t i = 0; i < a.size(); ++i) {
          SCOPED_TRACE(std::to_string(pid) + " frame " + std::to_string(i));
          EXPECT_EQ(b[i]->timeMs, a[i]->timeMs);
          EXPECT_EQ(b[i]->discontinuity, 0);
          std::vector<uint8_t> want = a[i]->bytes;
          if (c.overrun && pid == vpid && i > 0) want.pop_back();
          EXPECT_TRUE(b[i]->bytes == want) << b[i]->bytes.size() << " bytes, want " << want.size();
        }
      }
    }
  }
}

TEST_F(TsTest, DamagedPacketsAreSkippedAndReadingGoesOn) {
  void* h = open(media("damaged.ts"));
  ASSERT_NE(h, nullptr);
  std::vector<Read> frames = readAll(h);
  close(h);
  size_t flagged = 0;
  for (const Read& r : frames) flagged += r.discontinuity;
  EXPECT_GE(flagged, 2u);
  EXPECT_GT(frames.size(), 200u);
}

// Four header bytes of one packet damaged: the packet is lost there, and
// only a frame that holds the gap may be marked. Probing at open (a gap in
// the audio early on) and a seek's search (a gap in the video before the
// target) read over the gap without handing anything out; the frames read
// next, up to the first picture (the file's first, or the key frame the
// seek lands on), are intact and must come as they come from the clean
// file: with their kind, unmarked.
TEST_F(TsTest, GapsReadOverByOpenOrSeekMarkNoDeliveredFrame) {
  struct Case {
    const char* name;
    bool audio;  // which stream loses the packet
    int percent;
    int32_t seekMs;  // 0: reading from the open
  } cases[] = {{"mpeg2_mp2.ts", true, 4, 0},
               {"h264_aac.ts", true, 4, 0},
               {"mpeg2_mp2.ts", false, 40, 2000},
               {"h264_aac.ts", false, 40, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.percent) + "%");
    std::vector<uint8_t> file = readFile(media(c.name));
    TsdOpenOutput out{};
    void* h = open(media(c.name), 0, &out);
    ASSERT_NE(h, nullptr);
    close(h);
    const int vpid = out.selection.videoPid;
    const int lossPid = c.audio ? out.selection.audioPid : vpid;
    std::vector<uint8_t> damaged = file;
    size_t at = file.size() * size_t(c.percent) / 100 / 188 * 188;
    while (at + 188 <= file.size() &&
           ((((file[at + 1] & 0x1F) << 8) | file[at + 2]) != lossPid || (file[at + 1] & 0x40)))
      at += 188;
    ASSERT_LT(at + 188, file.size());
    std::memset(&damaged[at], 0xFF, 4);
    std::string path = scratch("gap.ts");
    writeFile(path, damaged);

    std::vector<Read> read[2];
    for (int pass = 0; pass < 2; ++pass) {
      void* d = open(pass ? path : media(c.name));
      ASSERT_NE(d, nullptr);
      if (c.seekMs) {
        TsdSeekInput in{c.seekMs, 0x31};
        TsdSeekOutput reached{};
        ASSERT_EQ(call(TSD_OP_SEEK, d, &in, &reached), 1) << lastError(d);
      }
      for (int n = 0; n < 50; ++n) {
        TsdReadInput in{};
        TsdFrame f{};
        ASSERT_EQ(call(TSD_OP_READ, d, &in, &f), 1) << lastError(d);
        read[pass].push_back({f.pid, f.kind, f.timeMs, f.discontinuity,
                              std::vector<uint8_t>(f.data, f.data + f.length)});
        if (f.pid == vpid) break;
      }
      close(d);
    }
    const std::vector<Read>& want = read[0];
    const std::vector<Read>& got = read[1];
    ASSERT_EQ(want.back().pid, vpid);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(want[i].discontinuity, 0);
      EXPECT_NE(want[i].kind, 0u);
      EXPECT_EQ(got[i].pid, want[i].pid);
      EXPECT_EQ(got[i].kind, want[i].kind);
      EXPECT_EQ(got[i].discontinuity, 0);
      EXPECT_EQ(got[i].timeMs, want[i].timeMs);
      EXPECT_TRUE(got[i].bytes == want[i].bytes);
    }
  }
}

TEST_F(TsTest, ProgramSelectionSwitchesStreams) {
  TsdOpenOutput out{};
  void* h = open(media("multi_program.ts"), 0, &out);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(out.programCount, 2);
  EXPECT_EQ(out.selection.programNumber, 1);
  TsdProgramListOutput list{};
  ASSERT_EQ(call(TSD_OP_PROGRAM_LIST, h, nullptr, &list), 1);
  ASSERT_EQ(list.count, 2);
  const TsdProgramListEntry& two = list.entries[1];
  EXPECT_EQ(two.programNumber, 2);
  ASSERT_EQ(two.streamCount, 2);
  int32_t vpid2 = two.streams[0].pid, apid2 = two.streams[1].pid;

  struct { int32_t program; uint32_t request; int32_t apid; int32_t code; } refusals[] = {
      {7, 0x10000000 | 0x3, 0, -4016},       // no such program
      {2, 0x10000000 | 0x3, 0x1FFE, -4021},  // no audio stream with that PID
  };
  for (auto c : refusals) {
    TsdSelectInput in{};
    in.request = c.request;
    in.programNumber = c.program;
    in.pid[1] = c.apid;
    TsdSelectOutput sel{};
    EXPECT_EQ(call(TSD_OP_SELECT, h, &in, &sel), 0);
    EXPECT_EQ(lastError(h), c.code);
  }

  TsdSelectInput in{};
  in.request = 0x10000000 | 0x3;
  in.programNumber = 2;
  TsdSelectOutput sel{};
  ASSERT_EQ(call(TSD_OP_SELECT, h, &in, &sel), 1) << lastError(h);
  EXPECT_EQ(sel.selection.programNumber, 2);
  EXPECT_EQ(sel.selection.videoPid, vpid2);
  EXPECT_EQ(sel.selection.audioPid, apid2);
  std::vector<Read> frames = readAll(h);
  ASSERT_FALSE(frames.empty());
  for (const Read& r : frames) EXPECT_TRUE(r.pid == vpid2 || r.pid == apid2) << r.pid;

  // Asking again for the PID already selected leaves the kind alone and
  // clears its change bit in the caller's record.
  TsdSelectInput again{};
  again.request = 0x2;
  again.pid[1] = apid2;
  ASSERT_EQ(call(TSD_OP_SELECT, h, &again, &sel), 1);
  EXPECT_EQ(again.request & 0x2, 0u);
  close(h);
}

// A program whose first PMT lists only its audio and whose next version, one
// packet later, adds the video: the read that meets the new version reports
// the change once (-10010, as the only failure before the end), the program
// list then shows the video, and once it is selected every picture comes;
// left unselected, the audio reads on without a second report. With a reader
// per kind the audio's reader meets the table and its read reports it.
TEST_F(TsTest, PmtVersionThatAddsTheVideoIsReportedAndItsPicturesCome) {
  const std::string path = media("pmt_adds_video.ts");
  const std::vector<uint8_t> file = readFile(path);
  const int32_t video = 0x100, audio = 0x101;
  for (bool selectVideo : {true, false}) {
    for (uint32_t flags : {0u, uint32_t(TSD_OPEN_PACKET_LOOP), uint32_t(TSD_OPEN_SEPARATE_READERS)}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << (selectVideo ? " select" : " no select"));
      TsdOpenOutput out{};
      void* h = open(path, flags, &out);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(out.selection.videoPid, 0);
      EXPECT_EQ(out.selection.audioPid, audio);
      std::vector<Read> frames;
      int changes = 0;
      // With separate readers the audio is read first, then the video (only
      // where the video is selected).
      readAcrossChanges(
          h, flags,
          selectVideo ? std::vector<int32_t>{TSD_KIND_AUDIO, TSD_KIND_VIDEO} : std::vector<int32_t>{TSD_KIND_AUDIO},
          [&] {
            TsdProgramListOutput list{};
            ASSERT_EQ(call(TSD_OP_PROGRAM_LIST, h, nullptr, &list), 1);
            ASSERT_EQ(list.count, 1);
            ASSERT_EQ(list.entries[0].streamCount, 2);
            if (!selectVideo) return;
            TsdSelectInput sin{};
            sin.request = TSD_KIND_VIDEO;
            TsdSelectOutput sel{};
            ASSERT_EQ(call(TSD_OP_SELECT, h, &sin, &sel), 1) << lastError(h);
            EXPECT_EQ(sel.selection.videoPid, video);
            EXPECT_EQ(sel.selection.audioPid, audio);
          },
          &frames, &changes);
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(changes, 1);
      EXPECT_EQ(countPid(frames, audio), pesStarts(file, audio));
      EXPECT_EQ(countPid(frames, video), selectVideo ? pesStarts(file, video) : 0u);
      close(h);
    }
  }
}

// A program that loses a stream half-way: a PMT of the next version lists
// it without the stream, whose packets stop there. The read that meets the
// table reports the change once (-10010, the only failure before the end),
// also where the program keeps its kinds but loses the selected audio track
// (pmt_drops_selected_audio: the first of three); the program list then
// leaves the stream out, and a selection made to answer the change finds no
// stream of a kind the program lost. The selection keeps the dropped stream
// until the caller deselects it or picks another, so every frame of the
// selected streams comes (the dropped stream's last PES, still gathered when
// the table comes, included). With a reader per kind each kind's reader is
// read to its end, the dropped kind's first.
TEST_F(TsTest, PmtVersionThatDropsAStreamIsReportedAndTheListFollows) {
  const int32_t video = 0x100, audio = 0x101;
  struct Case {
    const char* name;
    int32_t gone, stays;
    int32_t listedAfter;  // streams the program list shows after the change
    bool kindLost;
  };
  const Case cases[] = {{"pmt_drops_video.ts", video, audio, 1, true},
                        {"pmt_drops_audio.ts", audio, video, 1, true},
                        {"pmt_drops_selected_audio.ts", audio, video, 3, false}};
  for (const Case& c : cases) {
    const bool dropsVideo = c.gone == video;
    const int32_t goneKind = dropsVideo ? TSD_KIND_VIDEO : TSD_KIND_AUDIO;
    const int32_t staysKind = dropsVideo ? TSD_KIND_AUDIO : TSD_KIND_VIDEO;
    const std::string path = media(c.name);
    const std::vector<uint8_t> file = readFile(path);
    for (uint32_t flags : {0u, uint32_t(TSD_OPEN_PACKET_LOOP), uint32_t(TSD_OPEN_SEPARATE_READERS)}) {
      SCOPED_TRACE(testing::Message() << c.name << " flags " << flags);
      TsdOpenOutput out{};
      void* h = open(path, flags, &out);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(out.selection.videoPid, video);
      EXPECT_EQ(out.selection.audioPid, audio);
      std::vector<Read> frames;
      int changes = 0;
      readAcrossChanges(
          h, flags, {goneKind, staysKind},
          [&] {
            TsdProgramListOutput list{};
            ASSERT_EQ(call(TSD_OP_PROGRAM_LIST, h, nullptr, &list), 1);
            ASSERT_EQ(list.count, 1);
            ASSERT_EQ(list.entries[0].streamCount, c.listedAfter);
            for (int i = 0; i < c.listedAfter; ++i) EXPECT_NE(list.entries[0].streams[i].pid, c.gone);
            if (!c.kindLost) return;
            // Selecting again, as a player answers the change: the kind the
            // program lost has nothing to choose (the request's bit is cleared).
            TsdSelectInput sin{};
            sin.request = uint32_t(goneKind);
            TsdSelectOutput sel{};
            ASSERT_EQ(call(TSD_OP_SELECT, h, &sin, &sel), 1) << lastError(h);
            EXPECT_EQ(sin.request & uint32_t(goneKind), 0u);
            EXPECT_EQ(dropsVideo ? sel.selection.audioPid : sel.selection.videoPid, c.stays);
          },
          &frames, &changes);
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(changes, 1);
      EXPECT_EQ(countPid(frames, c.gone), pesStarts(file, c.gone));
      EXPECT_EQ(countPid(frames, c.stays), pesStarts(file, c.stays));
      close(h);
    }
  }
}

// The last picture stamped some 20 hours after the first time stamp (a
// splice of another clock), which the middle of the file does not confirm
// as the end of a recording that long: the duration is what the other
// stamps say, that of the file it was made from.
TEST_F(TsTest, FarEndStampThatTheMiddleDoesNotConfirmLeavesTheDuration) {
  TsdOpenOutput base{}, far{};
  void* h = open(media("h264_aac.ts"), 0, &base);
  ASSERT_NE(h, nullptr);
  close(h);
  h = open(media("far_end_stamp.ts"), 0, &far);
  ASSERT_NE(h, nullptr);
  EXPECT_GT(base.selection.durationMs, 3900);
  EXPECT_NEAR(far.selection.durationMs, base.selection.durationMs, 50);
  close(h);
}

// H.264 timing without the fixed-rate flag (x264's millisecond time base:
// 1000 frames per second by the header, 25 by the time stamps). Where the
// stamps of enough pictures come they settle the rate; where the file holds
// too few pictures to check it, the header's rate stands as given, never
// none.
TEST_F(TsTest, LooseH264RateIsTheStampsWhereTheyCheckItElseTheHeaders) {
  const std::vector<uint8_t> file = readFile(media("h264_ms_timebase.ts"));
  TsdOpenOutput whole{};
  void* h = open(media("h264_ms_timebase.ts"), 0, &whole);
  ASSERT_NE(h, nullptr);
  close(h);
  EXPECT_EQ(whole.selection.frameRate, 25000u);
  // The file up to its fifth picture: the tables and four pictures, then
  // null packets, enough for the packet size to be told.
  const int vpid = whole.selection.videoPid;
  size_t end = 0, pictures = 0;
  for (; end + 188 <= file.size(); end += 188) {
    const uint8_t* p = &file[end];
    if ((p[1] & 0x40) && (((p[1] & 0x1F) << 8) | p[2]) == vpid && ++pictures == 5) break;
  }
  ASSERT_EQ(pictures, 5u);
  std::vector<uint8_t> cutFile(file.begin(), file.begin() + std::ptrdiff_t(end));
  while (cutFile.size() < 120 * 188) {
    uint8_t null[188] = {0x47, 0x1F, 0xFF, 0x10};
    cutFile.insert(cutFile.end(), null, null + sizeof null);
  }
  const std::string path = scratch("four_pictures_ms_timebase.ts");
  writeFile(path, cutFile);
  for (uint32_t flags : {0u, uint32_t(TSD_OPEN_PACKET_LOOP), uint32_t(TSD_OPEN_SEPARATE_READERS)}) {
    SCOPED_TRACE(flags);
    TsdOpenOutput cut{};
    h = open(path, flags, &cut);
    ASSERT_NE(h, nullptr) << globalError();
    EXPECT_EQ(cut.selection.videoPid, vpid);
    EXPECT_EQ(cut.selection.frameRate, 1000000u);
    close(h);
  }
}

// A PMT that lists a video and an audio stream that never come before the
// streams that play (and an audio stream after them that never comes): the
// default selection takes, per kind, a stream whose data the probe found;
// those that never came stay selectable with op 4, and a read of them ends
// at the end of the data, the file read once and not walked again.
TEST_F(TsTest, StreamsListedButNeverSentAreNotChosenByDefault) {
  const std::string path = media("never_sent.ts");
  const uint64_t size = readFile(path).size();
  TsdOpenOutput out{};
  void* h = open(path, 0, &out);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(out.selection.videoPid, 0x100);
  EXPECT_EQ(out.selection.audioPid, 0x101);
  EXPECT_GT(out.selection.durationMs, 2900);
  std::vector<Read> frames = readAll(h);
  EXPECT_EQ(countPid(frames, 0x100) + countPid(frames, 0x101), frames.size());
  EXPECT_GT(countPid(frames, 0x100), 70u);
  EXPECT_GT(countPid(frames, 0x101), 100u);

  TsdSelectInput in{};
  in.request = 0x3;
  in.pid[0] = 0xF0;
  in.pid[1] = 0xF1;
  TsdSelectOutput sel{};
  ASSERT_EQ(call(TSD_OP_SELECT, h, &in, &sel), 1) << lastError(h);
  EXPECT_EQ(sel.selection.videoPid, 0xF0);
  EXPECT_EQ(sel.selection.audioPid, 0xF1);
  TsdSeekInput zero{0, 0};
  TsdSeekOutput at{};
  ASSERT_EQ(call(TSD_OP_SEEK, h, &zero, &at), 1);
  Host::get().resetIoStats();
  TsdReadInput rin{};
  TsdFrame f{};
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(call(TSD_OP_READ, h, &rin, &f), 0);
    EXPECT_EQ(lastError(h), -10009);
  }
  EXPECT_EQ(Host::get().ioStats().bytesRead, size);
  close(h);
}

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t(p[i]) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Rewrites every PMT of a file of 188-byte packets: `edit` gets the section
// without its CRC and may change it; the CRC is recomputed (and then broken
// when `breakCrc`). The section must still fit its packet.
template <typename Edit>
std::vector<uint8_t> rewritePmt(std::vector<uint8_t> file, Edit edit, bool breakCrc = false) {
  int pmtPid = -1;
  for (size_t i = 0; i + 188 <= file.size() && pmtPid < 0; i += 188) {
    const uint8_t* p = &file[i];
    if ((((p[1] & 0x1F) << 8) | p[2]) == 0 && (p[1] & 0x40)) pmtPid = ((p[15] & 0x1F) << 8) | p[16];
  }
  for (size_t i = 0; i + 188 <= file.size(); i += 188) {
    uint8_t* p = &file[i];
    if ((((p[1] & 0x1F) << 8) | p[2]) != pmtPid || !(p[1] & 0x40)) continue;
    uint8_t* sec = p + 5;
    int len = ((sec[1] & 0x0F) << 8) | sec[2];
    std::vector<uint8_t> body(sec, sec + 3 + len - 4);
    edit(body);
    int newLen = int(body.size()) + 4 - 3;
    body[1] = uint8_t((body[1] & 0xF0) | (newLen >> 8));
    body[2] = uint8_t(newLen);
    uint32_t crc = crc32(body.data(), body.size()) ^ (breakCrc ? 1u : 0u);
    for (int k = 3; k >= 0; --k) body.push_back(uint8_t(crc >> (8 * k)));
    if (body.size() > 183) ADD_FAILURE() << "section too long";
    std::memset(sec, 0xFF, 183);
    std::memcpy(sec, body.data(), std::min<size_t>(body.size(), 183));
  }
  return file;
}

// The elementary-stream loop of a PMT starts after program_info_length.
size_t esLoop(const std::vector<uint8_t>& s) { return 12 + (((s[10] & 0x0F) << 8) | s[11]); }

TEST_F(TsTest, PmtTablesAndDescriptors) {
  std::vector<uint8_t> base = readFile(media("mpeg2_mp2.ts"));
  // The audio entry is the second one of the loop.
  auto audioEntry = [](std::vector<uint8_t>& s) {
    size_t e = esLoop(s);
    return e + 5 + (((s[e + 3] & 0x0F) << 8) | s[e + 4]);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t openCode;        // 0: opens
    uint32_t audioTag;       // format tag of the audio stream in the program list
    const char* language;
  };
  std::vector<Case> cases;
  cases.push_back({"crc", rewritePmt(base, [](std::vector<uint8_t>&) {}, true), -1008, 0, ""});
  cases.push_back({"ac3 descriptor on a private stream",
                   rewritePmt(base, [&](std::vector<uint8_t>& s) {
                     size_t a = audioEntry(s);
                     s[a] = 0x06;
                     const uint8_t d[] = {0x6A, 0x01, 0x00};
                     s.insert(s.begin() + long(s.size()), d, d + 3);
                     int n = (((s[a + 3] & 0x0F) << 8) | s[a + 4]) + 3;
                     s[a + 3] = uint8_t(0xF0 | (n >> 8));
                     s[a + 4] = uint8_t(n);
                   }),
                   0, 0x2000, ""});
  cases.push_back({"language of the last entry",
                   rewritePmt(base, [&](std::vector<uint8_t>& s) {
                     size_t a = audioEntry(s);
                     const uint8_t d[] = {0x0A, 0x08, 'e', 'n', 'g', 0, 'p', 'o', 'r', 0};
                     s.insert(s.begin() + long(s.size()), d, d + sizeof(d));
                     int n = (((s[a + 3] & 0x0F) << 8) | s[a + 4]) + int(sizeof(d));
                     s[a + 3] = uint8_t(0xF0 | (n >> 8));
                     s[a + 4] = uint8_t(n);
                   }),
                   0, 0x50, "por"});
  cases.push_back({"descriptor running past its loop",
                   rewritePmt(base, [&](std::vector<uint8_t>& s) {
                     size_t a = audioEntry(s);
                     const uint8_t d[] = {0x0A, 0x7F, 'e', 'n', 'g', 0};
                     s.insert(s.begin() + long(s.size()), d, d + sizeof(d));
                     int n = (((s[a + 3] & 0x0F) << 8) | s[a + 4]) + int(sizeof(d));
                     s[a + 3] = uint8_t(0xF0 | (n >> 8));
                     s[a + 4] = uint8_t(n);
                   }),
                   0, 0x50, ""});
  cases.push_back({"ES_info_length past the section",
                   rewritePmt(base, [&](std::vector<uint8_t>& s) {
                     size_t a = audioEntry(s);
                     s[a + 3] = 0xF0;
                     s[a + 4] = 0x40;
                   }),
                   -1008, 0, ""});
  for (Case& c : cases) {
    std::string path = scratch("pmt.ts");
    writeFile(path, c.file);
    TsdOpenOutput out{};
    void* h = open(path, 0, &out);
    if (c.openCode) {
      EXPECT_EQ(h, nullptr) << c.name;
      EXPECT_EQ(lastError(nullptr), c.openCode) << c.name;
      continue;
    }
    ASSERT_NE(h, nullptr) << c.name << " " << lastError(nullptr);
    ASSERT_EQ(out.programCount, 1);
    const TsdProgramListEntry& e = static_cast<TsdProgramListEntry*>(out.programList)[0];
    bool found = false;
    for (int i = 0; i < e.streamCount; ++i) {
      if (!(e.streams[i].kind & TSD_KIND_AUDIO)) continue;
      found = true;
      EXPECT_EQ(e.streams[i].u.audio.formatTag, c.audioTag) << c.name;
      EXPECT_STREQ(e.streams[i].u.audio.language, c.language) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
    close(h);
  }
}

// The same change in the first of two programs, its new version a round of
// tables later: the next table is the other program's. The selection that
// answers the change is not asked for again by that table, and the first
// program's pictures from the change on come.
TEST_F(TsTest, SelectionAnswersAProgramChangeOnce) {
  void* h = open(media("program_gains_video.ts"));
  ASSERT_NE(h, nullptr);
  TsdSelectInput in{};
  in.request = 0x10000000 | TSD_KIND_VIDEO | TSD_KIND_AUDIO;
  in.programNumber = 1;
  TsdSelectOutput sel{};
  ASSERT_EQ(call(TSD_OP_SELECT, h, &in, &sel), 1) << lastError(h);
  EXPECT_EQ(sel.selection.videoPid, 0);
  int changes = 0;
  size_t video = 0, audio = 0;
  for (int guard = 0; guard < 10000; ++guard) {
    TsdReadInput rin{};
    TsdFrame f{};
    if (call(TSD_OP_READ, h, &rin, &f) == 1) {
      video += f.pid == 0x100;
      audio += f.pid == 0x101;
      continue;
    }
    int32_t e = lastError(h);
    if (e == -10009) break;
    ASSERT_EQ(e, -10010);
    ++changes;
    TsdSelectInput again{};
    again.request = TSD_KIND_VIDEO;
    ASSERT_EQ(call(TSD_OP_SELECT, h, &again, &sel), 1) << lastError(h);
    EXPECT_EQ(sel.selection.videoPid, 0x100);
  }
  EXPECT_EQ(changes, 1);
  EXPECT_GT(video, 60u);
  EXPECT_EQ(audio, pesStarts(readFile(media("program_gains_video.ts")), 0x101));
  close(h);
}

// PMTs that fail while frames are read (their PIDs stay watched), every one
// after the first: a CRC that does not match, and a section of a program the
// PAT does not name (another program's table on the same PID). Neither
// costs a frame nor holds the reading on its packet: the frames read are
// those of the file with good tables.
TEST_F(TsTest, PmtThatFailsWhileFramesAreReadCostsOnlyItsPacket) {
  const std::vector<uint8_t> base = readFile(media("h264_aac.ts"));
  const uint32_t modes[] = {0u, uint32_t(TSD_OPEN_PACKET_LOOP)};
  std::vector<Read> want[2];
  for (int m = 0; m < 2; ++m) {
    void* h = open(media("h264_aac.ts"), modes[m]);
    ASSERT_NE(h, nullptr);
    want[m] = readAll(h);
    close(h);
  }
  // The first PMT as the file has it, the later ones rewritten.
  auto fromSecond = [&](std::vector<uint8_t> file) {
    for (size_t i = 0; i + 188 <= file.size(); i += 188)
      if (file[i + 1] & 0x40 && std::memcmp(&file[i], &base[i], 188) != 0) {
        std::memcpy(&file[i], &base[i], 188);
        break;
      }
    return file;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"crc", fromSecond(rewritePmt(base, [](std::vector<uint8_t>&) {}, true))},
      {"program not in the PAT", fromSecond(rewritePmt(base, [](std::vector<uint8_t>& s) { s[4] = 99; }))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch("bad_pmt.ts");
    writeFile(path, c.file);
    for (int m = 0; m < 2; ++m) {
      void* h = open(path, modes[m]);
      ASSERT_NE(h, nullptr) << lastError(nullptr);
      std::vector<Read> got = readAll(h);
      ASSERT_EQ(got.size(), want[m].size()) << modes[m];
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, want[m][i].bytes) << modes[m] << " " << i;
      close(h);
    }
  }
}

// The selected one of three audio tracks dropped by one PMT version, named
// again by the next and dropped again by the one after: the stream that
// comes back is the one the selection still holds, so its second loss is
// reported as the first was (-10010 each time; the program keeps its kinds,
// and a track that comes back changes nothing for the player). The track's
// packets go on all through; the player never selects again.
TEST_F(TsTest, StreamThatAPmtVersionNamesAgainIsTheOneTheSelectionHolds) {
  const std::vector<uint8_t> base = readFile(media("three_audio.ts"));
  TsdOpenOutput out{};
  void* h = open(media("three_audio.ts"), 0, &out);
  ASSERT_NE(h, nullptr);
  close(h);
  const int32_t audio = out.selection.audioPid;
  size_t tables = 0;
  rewritePmt(base, [&](std::vector<uint8_t>&) { ++tables; });
  ASSERT_GE(tables, 8u);
  // Versions +1 (without the track), +2 (with it) and +3 (without it) from
  // a quarter, a half and three quarters of the tables on.
  size_t at = 0;
  const std::vector<uint8_t> file = rewritePmt(base, [&](std::vector<uint8_t>& sec) {
    const int step = int(at++ * 4 / tables);
    if (step == 0) return;
    sec[5] = uint8_t((sec[5] & 0xC1) | ((((sec[5] >> 1) + step) & 31) << 1));
    if (step == 2) return;
    for (size_t e = esLoop(sec); e + 5 <= sec.size();) {
      const size_t len = 5 + (((sec[e + 3] & 0x0F) << 8) | sec[e + 4]);
      if ((((sec[e + 1] & 0x1F) << 8) | sec[e + 2]) == audio) {
        sec.erase(sec.begin() + std::ptrdiff_t(e), sec.begin() + std::ptrdiff_t(e + len));
        return;
      }
      e += len;
    }
    ADD_FAILURE() << "no entry of the selected audio track";
  });
  const std::string path = scratch("audio_dropped_twice.ts");
  writeFile(path, file);
  for (uint32_t flags : {0u, uint32_t(TSD_OPEN_PACKET_LOOP), uint32_t(TSD_OPEN_SEPARATE_READERS)}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    h = open(path, flags);
    ASSERT_NE(h, nullptr);
    std::vector<Read> frames;
    int changes = 0;
    std::vector<int> listed;
    readAcrossChanges(
        h, flags, {TSD_KIND_AUDIO, TSD_KIND_VIDEO},
        [&] {
          TsdProgramListOutput list{};
          ASSERT_EQ(call(TSD_OP_PROGRAM_LIST, h, nullptr, &list), 1);
          ASSERT_EQ(list.count, 1);
          listed.push_back(list.entries[0].streamCount);
          for (int i = 0; i < list.entries[0].streamCount; ++i) EXPECT_NE(list.entries[0].streams[i].pid, audio);
        },
        &frames, &changes);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(listed, std::vector<int>(size_t(changes), 3));
    EXPECT_EQ(countPid(frames, audio), pesStarts(file, audio));
    close(h);
  }
}

// A graphics subtitle stream (PGS) whose first segment is stamped 1 ms
// before the program's first picture, as a camera writes it, and a second
// a second into the program: the first shows at the start, not 26.5 hours
// (a wrap of the 33-bit clock) later.
TEST_F(TsTest, SubtitleStampedJustBeforeTheProgramStartsAtTheStart) {
  std::vector<uint8_t> base = readFile(media("mpeg2_mp2.ts"));
  FileStart st = startOf("mpeg2_mp2.ts");
  ASSERT_GT(st.videoPid, 0);
  ASSERT_GT(st.audioPid, 0);
  // The program starts at the earliest first time stamp of its streams.
  int64_t start = -1;
  size_t pmtAt = 0;
  std::vector<int> timed;
  for (size_t i = 0; i + 188 <= base.size(); i += 188) {
    const uint8_t* p = &base[i];
    int pid = ((p[1] & 0x1F) << 8) | p[2];
    if (pmtAt == 0 && pid != 0 && pid != st.videoPid && pid != st.audioPid) pmtAt = i + 188;
    if (!(p[1] & 0x40) || (pid != st.videoPid && pid != st.audioPid)) continue;
    if (std::find(timed.begin(), timed.end(), pid) != timed.end()) continue;
    timed.push_back(pid);
    const uint8_t* q = p + 4 + ((p[3] & 0x20) ? p[4] + 1 : 0);
    int64_t pts = (int64_t(q[9] >> 1 & 7) << 30) | (int64_t(q[10]) << 22) | (int64_t(q[11] >> 1) << 15) |
                  (int64_t(q[12]) << 7) | (q[13] >> 1);
    if (start < 0 || pts < start) start = pts;
  }
  ASSERT_GE(start, 90);
  ASSERT_GT(pmtAt, 0u);
  const int pgsPid = 0x1200;
  auto pesPacket = [&](int64_t pts, int cc) {
    std::vector<uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    p[1] = uint8_t(0x40 | (pgsPid >> 8));
    p[2] = uint8_t(pgsPid);
    p[3] = uint8_t(0x10 | cc);
    // An end-of-display-set segment in a PES with a PTS.
    const uint8_t head[] = {0, 0, 1, 0xBD, 0, 3 + 5 + 3, 0x81, 0x80, 5};
    std::copy(head, head + sizeof(head), p.begin() + 4);
    uint8_t* t = &p[13];
    t[0] = uint8_t(0x21 | ((pts >> 29) & 0x0E));
    t[1] = uint8_t(pts >> 22);
    t[2] = uint8_t(((pts >> 14) & 0xFE) | 1);
    t[3] = uint8_t(pts >> 7);
    t[4] = uint8_t(((pts << 1) & 0xFE) | 1);
    const uint8_t segment[] = {0x80, 0, 0};
    std::copy(segment, segment + 3, p.begin() + 18);
    return p;
  };
  std::vector<uint8_t> file = rewritePmt(base, [&](std::vector<uint8_t>& s) {
    const uint8_t entry[] = {0x90, uint8_t(0xE0 | (pgsPid >> 8)), uint8_t(pgsPid), 0xF0, 0x00};
    s.insert(s.end(), entry, entry + sizeof(entry));
  });
  std::vector<uint8_t> later = pesPacket(start + 90000, 1);
  size_t middle = (file.size() / 188 / 2) * 188;
  file.insert(file.begin() + long(middle), later.begin(), later.end());
  std::vector<uint8_t> early = pesPacket(start - 90, 0);
  file.insert(file.begin() + long(pmtAt), early.begin(), early.end());
  std::string path = scratch("pgs_before_start.ts");
  writeFile(path, file);

  void* h = open(path);
  ASSERT_NE(h, nullptr) << lastError(nullptr);
  std::vector<int32_t> times;
  for (const Read& r : readAll(h))
    if (r.pid == pgsPid) times.push_back(r.timeMs);
  EXPECT_EQ(times, (std::vector<int32_t>{0, 1000}));
  close(h);
}

// What an open, one seek with the picture it lands on and a full read take
// of their files, in bytes and read calls, as the media host counts them
// (the same on every machine). An open reads a small file once, and of a
// larger one the first cache fill, the end window and a few packets per
// step of the end search; a forward key-frame seek reads from half a second
// before its estimate to the key frame, without walking back a group of
// pictures where the pictures read show that the key frame before the
// landing lies before the target; a backward one reads back from the target
// to the key frame before it, each byte once; the picture it landed on is
// then read from what the seek kept, not by a refill of the whole cache;
// a full read reads the file once. A search reads on in refills that grow
// from the read unit to the cache, so a pass over a group of pictures takes
// a few calls, not one per read unit. The limits hold this version's counts;
// the counts before it (bytes, reads) are in brackets.
TEST_F(TsTest, OpenSeeksAndFullReadReadWhatTheyNeed) {
  enum What { kOpen, kForward, kBackward, kFullRead };
  struct Row {
    const char* file;
    What what;
    int percent;     // seek target, per cent of the duration
    uint64_t limit;  // bytes; 0: the file's size
    unsigned long reads;
  } rows[] = {
      {"h264_open_gop.ts", kOpen, 0, 0, 2},                // (219,960, 2)
      {"mpeg2_video_only.ts", kOpen, 0, 860000, 12},       // (825,395, 18)
      // Listed streams that never come: the probe reads all it may before
      // it gives them up, the pass for the first time stamps then no more
      // than for the streams that came (waiting for them, it read the file
      // again: 8,660,411).
      {"video_only_never_sent.ts", kOpen, 0, 4700000, 29},  // (4,614,839, 35)
      {"h264_open_gop.ts", kForward, 90, 46000, 4},         // (59,900, 15)
      // The landing falls after the key frame before the target, among
      // pictures that do not show it to lie before the target: a step back
      // reads it.
      {"h264_open_gop.ts", kForward, 50, 200000, 11},       // (182,984, 56)
      {"h264_open_gop.ts", kBackward, 90, 205000, 19},      // (268,744, 44)
      {"one_key.ts", kBackward, 90, 255000, 20},            // (350,572, 59)
      {"mpeg2_video_only.ts", kFullRead, 0, 0, 18},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " row " + std::to_string(&row - rows));
    const uint64_t size = readFile(media(row.file)).size();
    Host::get().resetIoStats();
    TsdOpenOutput out{};
    void* h = open(media(row.file), 0, &out);
    ASSERT_NE(h, nullptr);
    if (row.what == kBackward) {  // from the last key frame
      TsdSeekInput late{out.selection.durationMs * 97 / 100, 0x11};
      TsdSeekOutput at{};
      ASSERT_EQ(call(TSD_OP_SEEK, h, &late, &at), 1) << lastError(h);
    }
    if (row.what != kOpen) Host::get().resetIoStats();
    if (row.what == kForward || row.what == kBackward) {
      TsdSeekInput in{out.selection.durationMs * row.percent / 100, row.what == kForward ? 0x21u : 0x11u};
      TsdSeekOutput at{};
      ASSERT_EQ(call(TSD_OP_SEEK, h, &in, &at), 1) << lastError(h);
      // and the picture it landed on, which a player reads next
      TsdReadInput rin{};
      TsdFrame frame{};
      do {
        frame = TsdFrame{};
        ASSERT_EQ(call(TSD_OP_READ, h, &rin, &frame), 1) << lastError(h);
      } while (frame.kind != TSD_KIND_VIDEO);
      EXPECT_EQ(frame.timeMs, at.reachedMs);
    } else if (row.what == kFullRead) {
      readAll(h);
    }
    uint64_t bytes = Host::get().ioStats().bytesRead;
    EXPECT_LE(bytes, row.limit ? row.limit : size);
    EXPECT_LE(Host::get().ioStats().reads, row.reads);
    if (row.what == kFullRead || (row.what == kOpen && row.limit == 0)) {
      EXPECT_EQ(bytes, size);
    }
    close(h);
  }
}

TEST_F(TsTest, SeekToZeroRewindsAndSeekPastTheEndChangesNothing) {
  void* h = open(media("mpeg2_mp2.ts"));
  ASSERT_NE(h, nullptr);
  std::vector<Read> all = readAll(h);
  ASSERT_GT(all.size(), 20u);

  TsdSeekInput zero{0, 0};
  TsdSeekOutput at{};
  ASSERT_EQ(call(TSD_OP_SEEK, h, &zero, &at), 1);
  EXPECT_EQ(at.reachedMs, 0);
  TsdReadInput in{};
  TsdFrame f{};
  ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.length), all[0].bytes);
  for (int i = 1; i < 10; ++i) ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);

  TsdSeekInput far{600000, 0x21};
  EXPECT_EQ(call(TSD_OP_SEEK, h, &far, &at), 0);
  EXPECT_EQ(lastError(h), -2001);
  close(h);
}

// Time stamps far ahead of the bytes (a second frame at 40 ms, then frames
// ten seconds on, all in 20 kilobytes) hold the byte rate at its floor:
// a backward seek to 3 s jumped from the first frame past the second one,
// met a later frame, stepped back to the first and jumped again, until its
// guard gave up a hundred thousand rounds later. It must land on the last
// key frame before the target, the second one.
TEST_F(TsTest, BackwardSeekInAFileOfFewBytesPerSecondLandsOnTheKeyFrameBefore) {
  FileStart start = startOf("mpeg2_video_only.ts");
  ASSERT_FALSE(start.tables.empty());
  ASSERT_EQ(start.picture.at(3), 0xB3);  // a sequence header
  const int vpid = start.videoPid;
  const std::vector<uint8_t>& picture = start.picture;
  std::vector<uint8_t> file = start.tables;
  std::map<int, int> cc;
  const int64_t base = 90000;
  for (int i = 0; i < 110; ++i) {  // past the 19,200 bytes the open's probe needs
    int64_t ms = i == 0 ? 0 : i == 1 ? 40 : 10000 + 40 * i;
    std::vector<uint8_t> pes = pesPackets(cc, vpid, 0xE0, true, base + 90 * ms, picture);
    file.insert(file.end(), pes.begin(), pes.end());
  }
  std::string path = scratch("ahead.ts");
  writeFile(path, file);
  void* h = open(path);
  ASSERT_NE(h, nullptr);
  TsdSeekInput back{3000, 0x11};
  TsdSeekOutput at{};
  ASSERT_EQ(call(TSD_OP_SEEK, h, &back, &at), 1) << lastError(h);
  EXPECT_EQ(at.reachedMs, 40);
  TsdReadInput in{};
  TsdFrame f{};
  ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  EXPECT_EQ(f.timeMs, 40);
  close(h);
}

// One key frame at the start, then a hundred other pictures within the first
// second, and an audio frame at 20 s that makes the duration: 20 s in 20 KB.
// A backward seek from the middle to 3 s met the end before any key frame,
// stepped back, jumped forward to the same place and met the end again,
// until its guard gave up. It must land on the key frame at the start.
TEST_F(TsTest, BackwardSeekThatMeetsTheEndFirstLandsOnTheKeyFrameBefore) {
  FileStart start = startOf("mpeg2_mp2.ts");
  ASSERT_FALSE(start.tables.empty());
  ASSERT_EQ(start.picture.at(3), 0xB3);  // a sequence header
  ASSERT_FALSE(start.audio.empty());
  const int vpid = start.videoPid, apid = start.audioPid;
  const std::vector<uint8_t>& picture = start.picture;
  std::vector<uint8_t> file = start.tables;
  std::vector<uint8_t> other = {0, 0, 1, 0, 0x00, 0x10};  // a picture of type P
  other.resize(120, 0x55);
  std::map<int, int> cc;
  const int64_t base = 90000;
  for (int i = 0; i < 106; ++i) {
    std::vector<uint8_t> pes = pesPackets(cc, vpid, 0xE0, true, base + 90 * 10 * i, i == 0 ? picture : other);
    file.insert(file.end(), pes.begin(), pes.end());
  }
  std::vector<uint8_t> last = pesPackets(cc, apid, 0xC0, true, base + 90 * 20000, start.audio);
  file.insert(file.end(), last.begin(), last.end());
  std::string path = scratch("end_first.ts");
  writeFile(path, file);
  void* h = open(path);
  ASSERT_NE(h, nullptr);
  TsdReadInput in{};
  TsdFrame f{};
  for (int i = 0; i < 50; ++i) ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  TsdSeekInput back{3000, 0x11};
  TsdSeekOutput at{};
  ASSERT_EQ(call(TSD_OP_SEEK, h, &back, &at), 1) << lastError(h);
  EXPECT_EQ(at.reachedMs, 0);
  ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  EXPECT_EQ(f.timeMs, 0);
  EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.length), picture);
  close(h);
}

// Open GOPs: pictures that follow a key frame in the file but show before it.
// A forward key-frame seek whose byte estimate landed between such a key
// frame and those pictures met only pictures before the target, passed over
// the key frame and landed on the next one, or failed with the end of the
// data past the last one. From the start (rewound, and after its first
// picture, which moves the estimate), a seek to every few milliseconds
// before each key frame (as the key-frame checker counts them) up to the
// time reported for it must land on that frame, and so must a backward seek
// to that time (the reported time is truncated to whole milliseconds).
TEST_F(TsTest, SeeksBeforeAnOpenGopKeyFrameLandOnIt) {
  using GetChecker = int32_t (*)(void*, uint32_t, TsdKeyFrameChecker*);
  auto getChecker = reinterpret_cast<GetChecker>(plugin_->symbol("TSD_GetKeyFrameChecker"));
  ASSERT_NE(getChecker, nullptr);
  const struct {
    const char* file;
    uint32_t codec;
  } cases[] = {{"hevc_open_gop.ts", 0xFFFF0024}, {"h264_open_gop.ts", 0xFFFF001B},
               {"mpeg2_open_gop.ts", 0xFFFF0002}};
  for (const auto& c : cases) {
    void* h = open(media(c.file));
    ASSERT_NE(h, nullptr) << c.file;
    TsdKeyFrameChecker isKey = nullptr;
    ASSERT_EQ(getChecker(h, c.codec, &isKey), 1) << c.file;
    ASSERT_NE(isKey, nullptr);
    TsdVideoHeader header{};
    std::vector<Read> keys;
    for (Read& r : readAll(h))
      if (isKey(&header, r.bytes.data(), int32_t(r.bytes.size()))) keys.push_back(r);
    ASSERT_GE(keys.size(), 3u) << c.file;
    std::vector<std::string> wrong;
    auto seekFromStart = [&](int32_t target, uint32_t flags, const Read& want, bool readFirst) {
      TsdSeekInput zero{0, flags}, in{target, flags};
      TsdSeekOutput at{};
      TsdReadInput rin{};
      TsdFrame f{};
      std::string what = std::string(c.file) + (readFirst ? " after the first picture" : "") +
                         " seek " + std::to_string(target) + " flags " + std::to_string(flags) + ": ";
      if (call(TSD_OP_SEEK, h, &zero, &at) != 1 || (readFirst && call(TSD_OP_READ, h, &rin, &f) != 1) ||
          call(TSD_OP_SEEK, h, &in, &at) != 1 || call(TSD_OP_READ, h, &rin, &f) != 1)
        wrong.push_back(what + "failed " + std::to_string(lastError(h)));
      else if (at.reachedMs != want.timeMs || f.timeMs != want.timeMs ||
               std::vector<uint8_t>(f.data, f.data + f.length) != want.bytes)
        wrong.push_back(what + "landed " + std::to_string(at.reachedMs) + ", next frame " +
                        std::to_string(f.timeMs) + ", want " + std::to_string(want.timeMs));
    };
    for (bool readFirst : {false, true}) {
      for (size_t k = 1; k < keys.size(); ++k) {
        for (int32_t target = keys[k].timeMs - 150; target < keys[k].timeMs; target += 3)
          seekFromStart(target, 0x21, keys[k], readFirst);
        seekFromStart(keys[k].timeMs, 0x21, keys[k], readFirst);
        seekFromStart(keys[k].timeMs, 0x11, keys[k], readFirst);
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " seeks went wrong, first: " << wrong.front();
    close(h);
  }
}

// One key frame at the start, then other pictures up to 20 s in 20 KB: a
// forward key-frame seek to 3 s finds no key frame up to the end and steps
// back looking for one before where it landed; it must end with the end of
// the data, not on the key frame before the target, and reading goes on
// where it was.
TEST_F(TsTest, ForwardKeySeekWithNoKeyFrameAfterTheTargetEndsAtTheEnd) {
  FileStart start = startOf("mpeg2_video_only.ts");
  ASSERT_FALSE(start.tables.empty());
  ASSERT_EQ(start.picture.at(3), 0xB3);  // a sequence header
  std::vector<uint8_t> file = start.tables;
  std::vector<uint8_t> other = {0, 0, 1, 0, 0x00, 0x10};  // a picture of type P
  other.resize(120, 0x55);
  std::map<int, int> cc;
  const int64_t base = 90000;
  for (int i = 0; i < 106; ++i) {
    std::vector<uint8_t> pes =
        pesPackets(cc, start.videoPid, 0xE0, true, base + 90 * 190 * i, i == 0 ? start.picture : other);
    file.insert(file.end(), pes.begin(), pes.end());
  }
  std::string path = scratch("no_key_after.ts");
  writeFile(path, file);
  void* h = open(path);
  ASSERT_NE(h, nullptr);
  TsdReadInput in{};
  TsdFrame f{};
  for (int i = 0; i < 10; ++i) ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  TsdSeekInput forward{3000, 0x21};
  TsdSeekOutput at{};
  EXPECT_EQ(call(TSD_OP_SEEK, h, &forward, &at), 0);
  EXPECT_EQ(lastError(h), -2001);
  ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  EXPECT_EQ(f.timeMs, 190 * 10);
  close(h);
}

// With a reader per kind, each kind is read on its own and gives the same
// frames as the shared reader; a kind without a selected stream is refused.
TEST_F(TsTest, SeparateReadersPerKind) {
  void* h = open(media("h264_aac.ts"));
  ASSERT_NE(h, nullptr);
  std::vector<Read> plain = readAll(h);
  close(h);
  h = open(media("h264_aac.ts"), TSD_OPEN_SEPARATE_READERS);
  ASSERT_NE(h, nullptr);
  for (uint32_t kind : {TSD_KIND_AUDIO, TSD_KIND_VIDEO}) {
    std::vector<Read> mine;
    for (;;) {
      TsdReadInput in{};
      in.kind = int32_t(kind);
      TsdFrame f{};
      if (call(TSD_OP_READ, h, &in, &f) != 1) {
        EXPECT_EQ(lastError(h), -10009);
        break;
      }
      mine.push_back({f.pid, f.kind, f.timeMs, f.discontinuity,
                      std::vector<uint8_t>(f.data, f.data + f.length)});
    }
    std::vector<Read> want;
    for (const Read& r : plain)
      if (r.kind == kind) want.push_back(r);
    ASSERT_EQ(mine.size(), want.size()) << kind;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(mine[i].bytes, want[i].bytes) << kind << " " << i;
      EXPECT_EQ(mine[i].timeMs, want[i].timeMs) << kind << " " << i;
    }
  }
  struct { int32_t kind; int32_t code; } refusals[] = {{3, -4013}, {16, -4009}, {256, -4011}};
  for (auto r : refusals) {
    TsdReadInput in{};
    in.kind = r.kind;
    TsdFrame f{};
    EXPECT_EQ(call(TSD_OP_READ, h, &in, &f), 0);
    EXPECT_EQ(lastError(h), r.code);
  }
  close(h);
}

// Through the media host with a reader per kind, a read of any kind holds the
// other kinds' next frames read ahead. A seek that fails (past the end) leaves
// the readers past those frames, so they must still come next: the frames
// after the failed seek are those a read without it gives.
TEST_F(TsTest, FailedSeekKeepsTheFramesTheHostReadAhead) {
  const DemuxAdapter* adapter = findDemuxAdapter(*plugin_);
  ASSERT_NE(adapter, nullptr);
  struct Got {
    std::string kind;
    long long timeMs;
    std::vector<uint8_t> bytes;
    bool operator==(const Got& o) const { return kind == o.kind && timeMs == o.timeMs && bytes == o.bytes; }
  };
  auto readFrames = [&](bool failSeek) {
    std::vector<Got> got;
    const char* before = std::getenv("MEDIAHOST_TS_FLAGS");
    const std::string saved = before ? before : "";
    setenv("MEDIAHOST_TS_FLAGS", "0x1", 1);
    int code = 0;
    auto session = adapter->open(plugin_->entry(), media("h264_aac.ts"), &code);
    if (before) setenv("MEDIAHOST_TS_FLAGS", saved.c_str(), 1); else unsetenv("MEDIAHOST_TS_FLAGS");
    EXPECT_NE(session, nullptr) << code;
    if (!session) return got;
    Frame f;
    for (int i = 0; i < 40; ++i) {
      if (i == 20 && failSeek) {
        long long landed = -1;
        EXPECT_NE(session->seek(600000, 0x21, &landed), kOk);
      }
      if (session->next("", &f) != kOk) break;
      got.push_back({f.kind, f.timeMs, std::vector<uint8_t>(f.data, f.data + f.size)});
    }
    session->close();
    return got;
  };
  std::vector<Got> plain = readFrames(false);
  ASSERT_EQ(plain.size(), 40u);
  std::set<std::string> kinds;
  for (size_t i = 0; i < 20; ++i) kinds.insert(plain[i].kind);
  ASSERT_EQ(kinds.size(), 2u);  // both kinds read ahead before the seek
  std::vector<Got> sought = readFrames(true);
  ASSERT_EQ(sought.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i)
    EXPECT_TRUE(sought[i] == plain[i]) << i << ": " << sought[i].kind << " " << sought[i].timeMs << ", want "
                                       << plain[i].kind << " " << plain[i].timeMs;
}

// A forward seek is bounded by the stream it goes by, the video: audio that
// a service never sent (listed in the PMT, no packet) or that stopped at 40 %
// of the file bounds nothing. With a reader per kind, audio that ended before
// the time the video reached leaves its reader at its end. Targets before
// and past the audio's end land on the first key frame at or after them.
TEST_F(TsTest, ForwardSeeksGoByTheVideoWhereTheAudioEndedOrNeverBegan) {
  using GetChecker = int32_t (*)(void*, uint32_t, TsdKeyFrameChecker*);
  auto getChecker = reinterpret_cast<GetChecker>(plugin_->symbol("TSD_GetKeyFrameChecker"));
  ASSERT_NE(getChecker, nullptr);
  for (const char* name : {"audio_never.ts", "audio_stops.ts"}) {
    TsdOpenOutput out{};
    void* h = open(media(name), 0, &out);
    ASSERT_NE(h, nullptr) << name;
    // Audio that never came is not chosen; audio that stopped is.
    ASSERT_EQ(out.selection.audioPid > 0, std::string(name) == "audio_stops.ts") << name;
    TsdKeyFrameChecker isKey = nullptr;
    ASSERT_EQ(getChecker(h, 0xFFFF001B, &isKey), 1);
    TsdVideoHeader header{};
    std::vector<Read> keys;
    int32_t lastAudio = -1;
    for (Read& r : readAll(h)) {
      if (r.kind == TSD_KIND_AUDIO) lastAudio = r.timeMs;
      if (r.kind == TSD_KIND_VIDEO && isKey(&header, r.bytes.data(), int32_t(r.bytes.size())))
        keys.push_back(r);
    }
    close(h);
    ASSERT_GE(keys.size(), 6u) << name;
    ASSERT_LT(lastAudio, keys[keys.size() - 3].timeMs) << name;
    for (uint32_t flags : {0u, uint32_t(TSD_OPEN_SEPARATE_READERS)}) {
      h = open(media(name), flags);
      ASSERT_NE(h, nullptr);
      for (size_t k : {size_t(2), keys.size() - 2, keys.size() - 1}) {
        SCOPED_TRACE(std::string(name) + " flags " + std::to_string(flags) + " to key frame " + std::to_string(k));
        int32_t target = keys[k].timeMs - 30;
        TsdSeekInput zero{0, 0x21}, in{target, 0x21};
        TsdSeekOutput at{};
        ASSERT_EQ(call(TSD_OP_SEEK, h, &zero, &at), 1);
        ASSERT_EQ(call(TSD_OP_SEEK, h, &in, &at), 1) << lastError(h);
        EXPECT_EQ(at.reachedMs, keys[k].timeMs);
        TsdReadInput rin{};
        rin.kind = int32_t(TSD_KIND_VIDEO);
        TsdFrame f{};
        for (int n = 0; n < 50 && f.pid != keys[k].pid; ++n)  // one reader: audio may come first
          ASSERT_EQ(call(TSD_OP_READ, h, &rin, &f), 1) << lastError(h);
        EXPECT_EQ(f.timeMs, keys[k].timeMs);
        EXPECT_TRUE(std::vector<uint8_t>(f.data, f.data + f.length) == keys[k].bytes);
        if ((flags & TSD_OPEN_SEPARATE_READERS) && out.selection.audioPid > 0) {
          rin.kind = int32_t(TSD_KIND_AUDIO);
          int32_t r = call(TSD_OP_READ, h, &rin, &f);
          if (lastAudio < at.reachedMs) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(lastError(h), -10009);
          } else {
            EXPECT_EQ(r, 1) << lastError(h);
          }
        }
      }
      // Past the video's end the seek still fails, and reading goes on.
      TsdSeekInput far{keys.back().timeMs + 1000, 0x21};
      TsdSeekOutput at{};
      EXPECT_EQ(call(TSD_OP_SEEK, h, &far, &at), 0);
      EXPECT_EQ(lastError(h), -2001);
      close(h);
    }
  }
}

// Streams declared by the host (hint kind 3) are read without looking for
// a PAT or PMT in the file.
// With one reader per kind a seek places the video reader on a key frame
// and then looks for the time it reached on the audio reader: the first
// audio frame read after the seek is the first one at or after that time.
TEST_F(TsTest, SeparateReadersSeekTheAudioToTheTimeTheVideoReached) {
  void* h = open(media("h264_aac.ts"));
  ASSERT_NE(h, nullptr);
  std::vector<Read> plain = readAll(h);
  close(h);
  h = open(media("h264_aac.ts"), TSD_OPEN_SEPARATE_READERS);
  ASSERT_NE(h, nullptr);
  for (int32_t target : {2600, 900, 1700}) {
    TsdSeekInput si{target, 0x21};
    TsdSeekOutput at{};
    ASSERT_EQ(call(TSD_OP_SEEK, h, &si, &at), 1) << target << " " << lastError(h);
    EXPECT_GE(at.reachedMs, target);
    TsdReadInput in{};
    TsdFrame f{};
    in.kind = TSD_KIND_VIDEO;
    ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1) << target;
    EXPECT_EQ(f.timeMs, at.reachedMs) << target;
    const Read* want = nullptr;
    for (const Read& r : plain)
      if (r.kind == TSD_KIND_AUDIO && r.timeMs >= at.reachedMs) {
        want = &r;
        break;
      }
    ASSERT_NE(want, nullptr) << target;
    in.kind = TSD_KIND_AUDIO;
    ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1) << target;
    EXPECT_EQ(f.timeMs, want->timeMs) << target << " reached " << at.reachedMs;
    EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.length), want->bytes) << target;
  }
  close(h);
}

TEST_F(TsTest, HostDeclaredStreams) {
  TsdOpenOutput probe{};
  void* h = open(media("mpeg2_mp2.ts"), 0, &probe);
  ASSERT_NE(h, nullptr);
  std::vector<Read> plain = readAll(h);
  close(h);
  TsdHint audio{3, int32_t(sizeof(TsdHint)), nullptr, 1, 0x03, 5, probe.selection.audioPid, 0};
  TsdHint video{3, int32_t(sizeof(TsdHint)), &audio, 1, 0x02, 5, probe.selection.videoPid, 0};
  TsdOpenRecord r = record(media("mpeg2_mp2.ts"));
  r.hints = &video;
  TsdOpenOutput out{};
  ASSERT_EQ(call(TSD_OP_OPEN, nullptr, &r, &out), 1) << lastError(nullptr);
  EXPECT_EQ(out.timingKnown, 0);
  EXPECT_EQ(out.selection.programNumber, 5);
  EXPECT_EQ(out.selection.videoPid, probe.selection.videoPid);
  EXPECT_EQ(out.selection.audioPid, probe.selection.audioPid);
  std::vector<Read> frames = readAll(out.handle);
  close(out.handle);
  // Host-declared streams read the file as a growing one: the last video PES
  // has no successor yet and stays gathered for data still to come.
  ASSERT_EQ(frames.size() + 1, plain.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].bytes, plain[i].bytes) << i;
}

// Op 11 with caller buffers: each frame lands in the kind's current buffer,
// and the next buffer given for that kind takes over, so the caller
// alternates two buffers per kind.
TEST_F(TsTest, SecondRecordLayoutAlternatesCallerBuffers) {
  void* h = open(media("mpeg2_mp2.ts"));
  ASSERT_NE(h, nullptr);
  std::vector<Read> plain = readAll(h);
  close(h);

  std::vector<uint8_t> bufs[2][2];  // [kind][which]
  for (auto& k : bufs)
    for (auto& b : k) b.resize(1 << 20);
  TsdOpenRecord r = record(media("mpeg2_mp2.ts"), TSD_OPEN_PRESETS | TSD_OPEN_CALLER_BUFFERS);
  r.presetSize[0] = 1 << 20;
  r.presetSize[1] = 65536;
  r.callerBuffer[0] = bufs[0][0].data();
  r.callerBuffer[1] = bufs[1][0].data();
  TsdOpenOutput out{};
  ASSERT_EQ(call(TSD_OP_OPEN, nullptr, &r, &out), 1) << lastError(nullptr);
  int current[2] = {0, 0};
  size_t n = 0;
  for (;; ++n) {
    TsdRead2Input in{};
    in.next[0] = bufs[0][1 - current[0]].data();
    in.next[1] = bufs[1][1 - current[1]].data();
    TsdFrame2 f{};
    if (call(TSD_OP_READ2, out.handle, &in, &f) != 1) {
      EXPECT_EQ(lastError(out.handle), -10009);
      break;
    }
    ASSERT_LT(n, plain.size());
    int k = f.kind == TSD_KIND_VIDEO ? 0 : 1;
    EXPECT_EQ(f.data, bufs[k][current[k]].data()) << n;
    EXPECT_EQ(f.switchedKinds, 1u << k) << n;
    EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.length), plain[n].bytes) << n;
    current[k] = 1 - current[k];
  }
  EXPECT_EQ(n, plain.size());
  close(out.handle);
}

// In the packet loop a unit start whose payload is no PES header is more of
// the PES being gathered: a stray start flag on a video packet changes no
// frame.
TEST_F(TsTest, PacketLoopTakesAStrayUnitStartAsMoreOfThePes) {
  std::vector<uint8_t> file = readFile(media("mpeg2_mp2.ts"));
  TsdOpenOutput out{};
  void* h = open(media("mpeg2_mp2.ts"), TSD_OPEN_PACKET_LOOP, &out);
  ASSERT_NE(h, nullptr);
  std::vector<Read> plain = readAll(h);
  close(h);
  const int vpid = out.selection.videoPid;
  int starts = 0, inPes = 0;
  size_t marked = 0;
  for (size_t i = 0; i + 188 <= file.size() && !marked; i += 188) {
    uint8_t* p = &file[i];
    if ((((p[1] & 0x1F) << 8) | p[2]) != vpid) continue;
    if (p[1] & 0x40) {
      starts++;
      inPes = 0;
      continue;
    }
    ++inPes;
    const uint8_t* pl = p + 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
    if (starts == 5 && inPes >= 3 && (p[3] & 0x10) && !(pl[0] == 0 && pl[1] == 0 && pl[2] == 1)) {
      p[1] |= 0x40;
      marked = i;
    }
  }
  ASSERT_NE(marked, 0u);
  std::string path = scratch("stray_unit_start.ts");
  writeFile(path, file);
  h = open(path, TSD_OPEN_PACKET_LOOP);
  ASSERT_NE(h, nullptr);
  std::vector<Read> frames = readAll(h);
  close(h);
  ASSERT_EQ(frames.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(frames[i].pid, plain[i].pid) << i;
    EXPECT_EQ(frames[i].bytes, plain[i].bytes) << i;
  }
}

// Op 11 runs its own packet loop: from a file that starts with garbage it
// gives the same frames as op 10, the last video PES included, and keeps
// answering "end of data" afterwards; with one reader per kind it reads only
// the kind asked for.
TEST_F(TsTest, SecondRecordLayoutReadsWhatTheFirstReads) {
  std::vector<uint8_t> file = readFile(media("mpeg2_mp2.ts"));
  std::vector<uint8_t> garbage(100, 0x11);
  garbage.insert(garbage.end(), file.begin(), file.end());
  std::string path = scratch("garbage_first.ts");
  writeFile(path, garbage);

  struct Case {
    uint32_t flags;
    int32_t kind;
  } cases[] = {{0, 0}, {TSD_OPEN_PACKET_LOOP, 0}, {TSD_OPEN_SEPARATE_READERS, TSD_KIND_AUDIO},
               {TSD_OPEN_SEPARATE_READERS, TSD_KIND_VIDEO}};
  for (const Case& c : cases) {
    void* h = open(path);
    ASSERT_NE(h, nullptr);
    std::vector<Read> plain = readAll(h);
    close(h);
    if (c.kind) {
      std::vector<Read> only;
      for (const Read& r : plain)
        if (r.kind == uint32_t(c.kind)) only.push_back(r);
      plain.swap(only);
    }
    ASSERT_FALSE(plain.empty());

    h = open(path, c.flags);
    ASSERT_NE(h, nullptr);
    size_t n = 0;
    for (;; ++n) {
      TsdRead2Input in{};
      in.kind = c.kind;
      TsdFrame2 f{};
      if (call(TSD_OP_READ2, h, &in, &f) != 1) break;
      ASSERT_LT(n, plain.size()) << c.flags;
      EXPECT_EQ(f.kind, plain[n].kind) << c.flags << " " << n;
      EXPECT_EQ(f.timeMs, plain[n].timeMs) << c.flags << " " << n;
      EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.length), plain[n].bytes)
          << c.flags << " " << n;
    }
    EXPECT_EQ(n, plain.size()) << c.flags;
    EXPECT_EQ(lastError(h), -10009) << c.flags;
    TsdRead2Input in{};
    in.kind = c.kind;
    TsdFrame2 f{};
    EXPECT_EQ(call(TSD_OP_READ2, h, &in, &f), 0);
    EXPECT_EQ(lastError(h), -10009);
    close(h);
  }
}

// Op 11's packet loop on damaged input: up to 40 random bytes of a short
// file are changed. Each such file still opens (or is refused with an open
// error), and reading each kind runs to "end of data" without any other
// error, handing out about what the clean file holds: each changed byte
// costs at most one frame and adds at most one.
TEST_F(TsTest, SecondRecordLayoutSurvivesMutatedFiles) {
  std::vector<uint8_t> base = readFile(media("h264_aac.ts"));
  base.resize(std::min<size_t>(base.size(), 300 * 188));
  std::string path = scratch("mutated_read2.ts");
  const uint32_t modes[] = {0u, uint32_t(TSD_OPEN_SEPARATE_READERS)};
  // Frames of one read loop: of every kind (one reader), or of `kind`.
  auto readLoop = [&](void* h, int32_t kind, int32_t* end) {
    int frames = 0;
    *end = 0;
    for (int n = 0; n < 5000; ++n) {
      TsdRead2Input in{};
      in.kind = kind;
      TsdFrame2 fr{};
      if (call(TSD_OP_READ2, h, &in, &fr) != 1) {
        *end = lastError(h);
        break;
      }
      frames++;
      if (fr.length > 0) {
        volatile uint8_t sink = fr.data[0] ^ fr.data[fr.length - 1];
        (void)sink;
      }
    }
    return frames;
  };
  const int32_t kinds[] = {int32_t(TSD_KIND_VIDEO), int32_t(TSD_KIND_AUDIO)};
  int clean[2][2] = {};  // [mode][kind]
  writeFile(path, base);
  for (int m = 0; m < 2; ++m) {
    void* h = open(path, modes[m]);
    ASSERT_NE(h, nullptr);
    for (int k = 0; k < (m ? 2 : 1); ++k) {
      int32_t end = 0;
      clean[m][k] = readLoop(h, kinds[k], &end);
      EXPECT_EQ(end, -10009);
      EXPECT_GT(clean[m][k], 20);
    }
    close(h);
  }

  SeededNumbers next{12345};
  const int32_t openErrors[] = {-1007, -1008, -1010, -1012, -17};
  int opened = 0, tried = 0;
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> f = base;
    int changes = 1 + int(next() % 40);
    for (int i = 0; i < changes; ++i) f[next() % f.size()] = uint8_t(next());
    writeFile(path, f);
    for (int m = 0; m < 2; ++m) {
      SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(modes[m]));
      tried++;
      void* h = open(path, modes[m]);
      if (h == nullptr) {
        EXPECT_NE(std::find(std::begin(openErrors), std::end(openErrors), globalError()),
                  std::end(openErrors))
            << globalError();
        continue;
      }
      opened++;
      for (int k = 0; k < (m ? 2 : 1); ++k) {
        int32_t end = 0;
        int frames = readLoop(h, kinds[k], &end);
        if (m && end == -4007 - k && frames == 0) continue;  // that kind's stream is not there
        EXPECT_EQ(end, -10009) << "after " << frames << " frames";
        EXPECT_GE(frames, clean[m][k] - changes);
        EXPECT_LE(frames, clean[m][k] + changes);
      }
      close(h);
    }
  }
  EXPECT_GE(opened * 10, tried * 9);
}

// A growing file has no known duration: nothing divides by it, a seek to a
// time is refused and a seek to 0 rewinds.
TEST_F(TsTest, GrowingFileHasNoDurationAndSeeksOnlyToZero) {
  TsdOpenOutput out{};
  void* h = open(media("mpeg2_mp2.ts"), TSD_OPEN_GROWING, &out);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(out.timingKnown, 0);
  TsdReadInput in{};
  TsdFrame f{};
  ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  std::vector<uint8_t> first(f.data, f.data + f.length);
  ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  TsdSeekInput later{1500, 0};
  TsdSeekOutput at{};
  EXPECT_EQ(call(TSD_OP_SEEK, h, &later, &at), 0);
  EXPECT_EQ(lastError(h), -4025);
  TsdSeekInput zero{0, 0};
  ASSERT_EQ(call(TSD_OP_SEEK, h, &zero, &at), 1);
  ASSERT_EQ(call(TSD_OP_READ, h, &in, &f), 1);
  EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.length), first);
  close(h);
}

}  // namespace

// ---- Two views: an H.264 base view and a dependent view in alternating runs
// of blocks, each read through its own reader. ----

struct TwoViewMedia {
  std::vector<std::vector<uint8_t>> base, dep;
  std::vector<int64_t> pts;
  std::string map;
};

TwoViewMedia loadTwoView() {
  TwoViewMedia m;
  std::vector<uint8_t> b = readFile(media("two_view_base.bin"));
  std::vector<uint8_t> d = readFile(media("two_view_dep.bin"));
  std::ifstream in(media("two_view.txt"));
  std::string word;
  size_t bo = 0, dof = 0;
  while (in >> word) {
    if (word == "map") {
      in >> m.map;
      break;
    }
    size_t bs = 0, ds = 0;
    in >> bs >> ds;
    m.pts.push_back(std::stoll(word));
    m.base.emplace_back(b.begin() + long(bo), b.begin() + long(bo + bs));
    m.dep.emplace_back(d.begin() + long(dof), d.begin() + long(dof + ds));
    bo += bs;
    dof += ds;
  }
  return m;
}

constexpr int32_t kBasePid = 0x1011, kDepPid = 0x1012;

struct ViewFrame {
  int32_t pid, timeMs, priority;
  std::vector<uint8_t> bytes;
};

class TwoViewTest : public TsTest {
 protected:
  bool next(void* h, ViewFrame* f) {
    TsdReadInput in{};
    TsdFrame out{};
    if (call(TSD_OP_READ, h, &in, &out) != 1) return false;
    *f = {out.pid, out.timeMs, out.priority, std::vector<uint8_t>(out.data, out.data + out.length)};
    return true;
  }
  // The next two frames are picture `k` of the base view and of the
  // dependent view, at the same time.
  void expectPair(void* h, const TwoViewMedia& m, size_t k) {
    ViewFrame b, d;
    ASSERT_TRUE(next(h, &b)) << lastError(h);
    ASSERT_TRUE(next(h, &d)) << lastError(h);
    ASSERT_LT(k, m.base.size());
    EXPECT_EQ(b.pid, kBasePid);
    EXPECT_EQ(b.priority, 1);
    EXPECT_EQ(b.timeMs, int32_t(k * 40));
    EXPECT_TRUE(b.bytes == m.base[k]) << "base picture " << k;
    EXPECT_EQ(d.pid, kDepPid);
    EXPECT_EQ(d.priority, 0);
    EXPECT_EQ(d.timeMs, b.timeMs);
    EXPECT_TRUE(d.bytes == m.dep[k]) << "dependent picture " << k;
  }
};

TEST_F(TwoViewTest, OpenMapsTheBlocksAndPairsTheViews) {
  TwoViewMedia m = loadTwoView();
  ASSERT_EQ(m.base.size(), 100u);
  TsdOpenOutput out{};
  void* h = open(media("two_view.ts"), TSD_OPEN_BLOCK_MAP, &out);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(out.packetType, 0x10000);
  EXPECT_EQ(out.selection.videoPid, kBasePid);
  EXPECT_EQ(out.selection.hasDependent, 1);
  const TsDemuxContext* ctx = static_cast<const TsDemuxContext*>(h);
  ASSERT_NE(ctx->blockMap, nullptr);
  EXPECT_EQ(ctx->blockSize, 0x20000);
  ASSERT_GE(size_t(ctx->blockCount), m.map.size());
  std::string got;
  for (size_t b = 0; b < m.map.size(); ++b) got += char('0' + ctx->blockMap[b]);
  EXPECT_EQ(got, m.map);
  // Each reader starts where a table of its own role was found: both roles
  // collect from the file start, and every run opens with the PAT and then
  // the PMT, so both meet the file's first PMT, its second packet.
  EXPECT_EQ(ctx->viewPos[0], 188);
  EXPECT_EQ(ctx->viewPos[1], 188);
  close(h);

  // Without the flag the views are still paired, but nothing is mapped.
  h = open(media("two_view.ts"), 0, &out);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(out.packetType, 0x10000);
  EXPECT_EQ(static_cast<const TsDemuxContext*>(h)->blockMap, nullptr);
  close(h);

  // A one-view file stays one view, and information-only opens free the
  // second reader too (the teardown counts files and allocations).
  h = open(media("h264_aac.ts"), TSD_OPEN_BLOCK_MAP, &out);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(out.packetType, 1);
  EXPECT_EQ(static_cast<const TsDemuxContext*>(h)->auxReader, nullptr);
  close(h);
  h = open(media("two_view.ts"), TSD_OPEN_BLOCK_MAP, &out, TSD_OP_OPEN_INFO);
  ASSERT_NE(h, nullptr);
  close(h);
}

// Every picture of both views, in pairs, with the other view's runs jumped
// over, by the packet pump and by the packet loop. Without a block map (no
// flag, or a growing file, which never builds one) each reader must still
// find every run of its own view, although the runs are far shorter than a
// MiB.
TEST_F(TwoViewTest, ReadingAlternatesTheViewsOverEveryRun) {
  TwoViewMedia m = loadTwoView();
  for (uint32_t flags : {uint32_t(TSD_OPEN_BLOCK_MAP), uint32_t(TSD_OPEN_BLOCK_MAP | TSD_OPEN_PACKET_LOOP),
                         0u, uint32_t(TSD_OPEN_PACKET_LOOP),
                         uint32_t(TSD_OPEN_BLOCK_MAP | TSD_OPEN_GROWING)}) {
    SCOPED_TRACE(flags);
    void* h = open(media("two_view.ts"), flags);
    ASSERT_NE(h, nullptr);
    for (size_t k = 0; k < m.base.size(); ++k) {
      expectPair(h, m, k);
      if (HasFailure()) break;
    }
    ViewFrame f;
    EXPECT_FALSE(next(h, &f)) << f.pid << " " << f.timeMs << " " << f.bytes.size();
    EXPECT_EQ(lastError(h), -10009);
    close(h);
  }
}

// The second record layout reads through the main reader: once a seek has
// set the base view's role, it passes over the dependent view's runs, by the
// block map or without one.
TEST_F(TwoViewTest, SecondRecordLayoutKeepsToTheBaseViewAfterASeek) {
  TwoViewMedia m = loadTwoView();
  for (uint32_t flags : {uint32_t(TSD_OPEN_BLOCK_MAP), 0u}) {
    SCOPED_TRACE(flags);
    void* h = open(media("two_view.ts"), flags);
    ASSERT_NE(h, nullptr);
    TsdSeekInput in{0, 0x31};
    TsdSeekOutput out{};
    ASSERT_EQ(call(TSD_OP_SEEK, h, &in, &out), 1);
    size_t k = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      TsdRead2Input rin{};
      TsdFrame2 fr{};
      if (call(TSD_OP_READ2, h, &rin, &fr) != 1) {
        EXPECT_EQ(lastError(h), -10009);
        break;
      }
      ASSERT_LT(k, m.base.size());
      EXPECT_EQ(fr.timeMs, int32_t(k * 40));
      EXPECT_TRUE(std::vector<uint8_t>(fr.data, fr.data + fr.length) == m.base[k]) << k;
      k++;
    }
    EXPECT_EQ(k, m.base.size());
    close(h);
  }
}

// A seek places the base view on a key frame and the dependent view on the
// picture of the same time; the pairs go on from there, with or without a
// block map.
TEST_F(TwoViewTest, SeekPlacesBothViewsOnTheSameTime) {
  TwoViewMedia m = loadTwoView();
  for (uint32_t flags : {uint32_t(TSD_OPEN_BLOCK_MAP), 0u}) {
    SCOPED_TRACE(flags);
    void* h = open(media("two_view.ts"), flags);
    ASSERT_NE(h, nullptr);
    expectPair(h, m, 0);
    struct Case {
      int32_t target;
      uint32_t flags;
    } cases[] = {{2000, 0x31}, {3100, 0x31}, {1000, 0x31}, {2600, 0x131}, {0, 0x31}, {1500, 0x20}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target);
      TsdSeekInput in{c.target, c.flags};
      TsdSeekOutput out{};
      ASSERT_EQ(call(TSD_OP_SEEK, h, &in, &out), 1) << lastError(h);
      ASSERT_GE(out.reachedMs, 0);
      ASSERT_EQ(out.reachedMs % 40, 0);
      size_t k = size_t(out.reachedMs / 40);
      if (c.flags & 0x1) {
        EXPECT_EQ(k % 12, 0u);  // a key frame every 12 pictures
      }
      for (size_t i = k; i < k + 3 && i < m.base.size(); ++i) expectPair(h, m, i);
    }
    // A seek past the end fails and leaves both readers where they were.
    ViewFrame b;
    TsdSeekInput far{9000, 0x31};
    TsdSeekOutput out{};
    EXPECT_EQ(call(TSD_OP_SEEK, h, &far, &out), 0);
    EXPECT_EQ(lastError(h), -2001);
    ASSERT_TRUE(next(h, &b));
    EXPECT_EQ(b.pid, kBasePid);
    close(h);
  }
}

// Damaged two-view files: reading, seeking and closing stay bounded and
// leak nothing.
TEST_F(TwoViewTest, MutatedTwoViewFilesAreReadSafely) {
  std::vector<uint8_t> base = readFile(media("two_view.ts"));
  base.resize(std::min<size_t>(base.size(), 4 * 1500 * 188));
  std::string path = scratch("mutated_two_view.ts");
  SeededNumbers rnd{777};
  int opened = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> f = base;
    int changes = 1 + int(rnd() % 400);
    for (int i = 0; i < changes; ++i) f[rnd() % f.size()] = uint8_t(rnd());
    writeFile(path, f);
    // without the map the readers step a MiB at a time
    const uint32_t modes[] = {TSD_OPEN_BLOCK_MAP, TSD_OPEN_BLOCK_MAP | TSD_OPEN_PACKET_LOOP, 0};
    uint32_t flags = modes[round % 3];
    void* h = open(path, flags);
    if (h == nullptr) continue;
    opened++;
    ViewFrame fr;
    for (int n = 0; n < 400; ++n)
      if (!next(h, &fr) && lastError(h) == -10009) break;
    TsdSeekInput in{int32_t(rnd() % 2000), 0x31};
    TsdSeekOutput out{};
    call(TSD_OP_SEEK, h, &in, &out);
    for (int n = 0; n < 20; ++n)
      if (!next(h, &fr) && lastError(h) == -10009) break;
    close(h);
  }
  EXPECT_GT(opened, 30);
}

// Allocations and seeks failing anywhere in a two-view open, read and seek:
// each call fails or works, and close gives everything back.
TEST_F(TwoViewTest, FailuresAnywhereLeaveNothingBehind) {
  int opened = 0;
  for (unsigned long n = 1; n <= 160; ++n) {
    Host::get().reset();
    Faults faults;
    if (n % 2) faults.failAllocAt = n / 2 + 1;
    else faults.failSeekAt = n / 2;
    Host::get().setFaults(faults);
    void* h = open(media("two_view.ts"), TSD_OPEN_BLOCK_MAP);
    if (h == nullptr) continue;
    opened++;
    ViewFrame f;
    for (int i = 0; i < 60; ++i)
      if (!next(h, &f) && lastError(h) == -10009) break;
    TsdSeekInput in{1200, 0x31};
    TsdSeekOutput out{};
    call(TSD_OP_SEEK, h, &in, &out);
    next(h, &f);
    close(h);
    EXPECT_EQ(Host::get().leakReport(), "") << n;
  }
  EXPECT_GT(opened, 0);
}

// ---- The fast paths against the general paths: a file read with them on
// and with them off (HOLVIK_GENERAL_PATHS at open) gives the same frames,
// the same end and the same reads of the file. ----

namespace {

struct WayFrame {
  int32_t pid;
  uint32_t kind;
  int32_t timeMs, priority, discontinuity;
  std::vector<uint8_t> bytes;
  bool operator==(const WayFrame& o) const {
    return pid == o.pid && kind == o.kind && timeMs == o.timeMs && priority == o.priority &&
           discontinuity == o.discontinuity && bytes == o.bytes;
  }
};

struct WayReading {
  int32_t openError = 0;  // 0: opened
  std::vector<WayFrame> frames;
  std::vector<int32_t> ends;  // the failure that ended each kind's reading
  IoStats io;
};

// How a file is read: open flags, the reader's cache and, with caller
// buffers, a one-byte buffer first (each frame then waits for the retry
// with a buffer of the size asked for). A cache of 32 KiB holds the small
// files read here whole; one of 1,000 bytes refills off the packet grid.
// Op 11 reads with its own packet loop.
struct WayMode {
  uint32_t flags;
  int32_t cacheSize;
  const char* name;
  bool secondLayout = false;
};
const WayMode kWayModes[] = {
    {0, 32768, "pump"},
    {TSD_OPEN_PACKET_LOOP, 32768, "loop"},
    {TSD_OPEN_SEPARATE_READERS, 32768, "a reader per kind"},
    {TSD_OPEN_PACKET_LOOP, 1000, "loop, small cache"},
    {0, 1000, "pump, small cache"},
    {TSD_OPEN_CALLER_BUFFERS, 32768, "frames waiting for the caller's buffer"},
    {0, 1000, "second record layout, small cache", true},
};

class FastPathTest : public TsTest {
 protected:
  void TearDown() override {
    unsetenv("HOLVIK_GENERAL_PATHS");
    TsTest::TearDown();
  }

  // Reads `path` to its end in `mode` with the fast paths `general` names
  // off ("" none).
  WayReading readWay(const std::string& path, const WayMode& mode, const char* general) {
    WayReading w;
    setenv("HOLVIK_GENERAL_PATHS", general, 1);
    Host::get().resetIoStats();
    TsdOpenRecord r = record(path, mode.flags);
    r.cacheSize = mode.cacheSize;
    TsdOpenOutput out{};
    const int32_t ok = call(TSD_OP_OPEN, nullptr, &r, &out);
    unsetenv("HOLVIK_GENERAL_PATHS");
    if (ok != 1) {
      w.openError = globalError();
      return w;
    }
    void* h = out.handle;
    const bool perKind = mode.flags & TSD_OPEN_SEPARATE_READERS;
    if (mode.secondLayout) {
      for (int guard = 0; guard < 20000; ++guard) {
        TsdRead2Input in{};
        TsdFrame2 f{};
        if (call(TSD_OP_READ2, h, &in, &f) != 1) {
          w.ends.push_back(lastError(h));
          break;
        }
        w.frames.push_back({0, f.kind, f.timeMs, f.priority, f.discontinuity,
                            std::vector<uint8_t>(f.data, f.data + f.length)});
      }
    } else {
      readFrames(h, perKind, mode.flags & TSD_OPEN_CALLER_BUFFERS, 20000, &w);
      // Then the seeks' searches, and a few frames from where each landed.
      for (int32_t target : {700, 0, 1200}) {
        TsdSeekInput in{target, 0};
        TsdSeekOutput so{};
        const int32_t ok = call(TSD_OP_SEEK, h, &in, &so);
        w.ends.push_back(ok == 1 ? so.reachedMs : lastError(h));
        if (ok == 1) readFrames(h, perKind, mode.flags & TSD_OPEN_CALLER_BUFFERS, 8, &w);
      }
    }
    close(h);
    w.io = Host::get().ioStats();
    return w;
  }

  // Up to `most` frames of each kind in turn (of any kind with one reader).
  void readFrames(void* h, bool perKind, bool callerBuffers, int most, WayReading* w) {
    uint8_t tiny[1];
    for (int32_t kind : {int32_t(TSD_KIND_VIDEO), int32_t(TSD_KIND_AUDIO)}) {
      for (int guard = 0; guard < most; ++guard) {
        TsdReadInput in{};
        in.kind = kind;
        if (callerBuffers) {
          in.buffer = tiny;
          in.bufferSize = 1;
        }
        TsdFrame f{};
        int32_t got = call(TSD_OP_READ, h, &in, &f);
        if (got != 1 && callerBuffers && lastError(h) == -4014) {
          if (big_.size() < size_t(f.neededSize)) big_.resize(size_t(f.neededSize));
          in.buffer = big_.data();
          in.bufferSize = f.neededSize;
          f = TsdFrame{};
          got = call(TSD_OP_READ, h, &in, &f);
        }
        if (got != 1) {
          w->ends.push_back(lastError(h));
          break;
        }
        w->frames.push_back({f.pid, f.kind, f.timeMs, f.priority, f.discontinuity,
                             std::vector<uint8_t>(f.data, f.data + f.length)});
      }
      if (!perKind) break;
    }
  }

  // The first way in which `general` differs from `fast`, or "".
  static std::string difference(const WayReading& fast, const WayReading& general) {
    if (fast.openError != general.openError)
      return "open " + std::to_string(fast.openError) + " against " + std::to_string(general.openError);
    for (size_t i = 0; i < fast.frames.size() && i < general.frames.size(); ++i) {
      const WayFrame& a = fast.frames[i];
      const WayFrame& b = general.frames[i];
      if (a == b) continue;
      return "frame " + std::to_string(i) + ": PID " + std::to_string(a.pid) + " at " +
             std::to_string(a.timeMs) + " ms, " + std::to_string(a.bytes.size()) + " bytes against PID " +
             std::to_string(b.pid) + " at " + std::to_string(b.timeMs) + " ms, " +
             std::to_string(b.bytes.size()) + " bytes";
    }
    if (fast.frames.size() != general.frames.size())
      return std::to_string(fast.frames.size()) + " frames against " + std::to_string(general.frames.size());
    if (fast.ends != general.ends) return "another end";
    if (fast.io.reads != general.io.reads || fast.io.bytesRead != general.io.bytesRead ||
        fast.io.seeks != general.io.seeks)
      return std::to_string(fast.io.reads) + " reads of " + std::to_string(fast.io.bytesRead) + " bytes, " +
             std::to_string(fast.io.seeks) + " seeks against " + std::to_string(general.io.reads) +
             " reads of " + std::to_string(general.io.bytesRead) + " bytes, " +
             std::to_string(general.io.seeks) + " seeks";
    return "";
  }

  std::vector<uint8_t> big_;  // the caller's buffer of the retries

  // Reads `bytes` both ways in every mode; `ways` names the general ways
  // compared with the fast one. Returns the frames of the fast pump read.
  std::vector<WayFrame> expectBothWaysAlike(const std::vector<uint8_t>& bytes, const std::string& what,
                                            const std::vector<const char*>& ways = {"all"}) {
    const std::string path = scratch("both_ways.ts");
    writeFile(path, bytes);
    std::vector<WayFrame> frames;
    for (const WayMode& mode : kWayModes) {
      const WayReading fast = readWay(path, mode, "");
      if (&mode == &kWayModes[0]) frames = fast.frames;
      for (const char* general : ways) {
        const WayReading slow = readWay(path, mode, general);
        const std::string diff = difference(fast, slow);
        EXPECT_EQ(diff, "") << what << ", " << mode.name << ", with " << general << " off";
      }
    }
    return frames;
  }
};

// The 188-byte packets of a file.
uint8_t* packetAt(std::vector<uint8_t>& f, size_t i) { return &f[i * 188]; }
int packetPid(const uint8_t* p) { return ((p[1] & 0x1F) << 8) | p[2]; }
bool plainPayload(const uint8_t* p, int pid) {
  return p[0] == 0x47 && packetPid(p) == pid && !(p[1] & 0xC0) && (p[3] & 0xF0) == 0x10;
}

}  // namespace

// Each field of a packet's header edited, and bytes put in or taken out,
// where a run of plain payload packets of the video would take it: as the
// first packet of a run (after the packet that starts the PES, which the
// general path takes) and as a packet within one (the next packet of the
// run).
TEST_F(FastPathTest, EditedPacketsInAPesRunReadAsTheGeneralPathsReadThem) {
  const FileStart st = startOf("seeds/h264_aac.ts");
  ASSERT_GT(st.videoPid, 0);
  ASSERT_GT(st.audioPid, 0);
  const std::vector<uint8_t> real = readFile(media("seeds/h264_aac.ts"));
  const size_t count = real.size() / 188;
  // Where a run goes on (the packets before and after plain payload of the
  // video too), and where one starts (after the PES's first packet).
  size_t within = 0, first = 0;
  std::vector<uint8_t> f = real;
  for (size_t i = 2; i + 2 < count && (!within || !first); ++i) {
    const bool here = plainPayload(packetAt(f, i), st.videoPid) && plainPayload(packetAt(f, i + 1), st.videoPid);
    if (!here) continue;
    if (!within && plainPayload(packetAt(f, i - 1), st.videoPid) && plainPayload(packetAt(f, i - 2), st.videoPid))
      within = i;
    const uint8_t* before = packetAt(f, i - 1);
    if (!first && packetPid(before) == st.videoPid && (before[1] & 0x40)) first = i;
  }
  ASSERT_TRUE(within && first);
  const std::vector<WayFrame> clean = expectBothWaysAlike(real, "the file as written", {"all", "ts_run", "ts_resync", "ts_cache"});
  ASSERT_GT(clean.size(), 20u);

  auto field = [](uint8_t length) {
    return [length](uint8_t* p) {
      p[3] = uint8_t((p[3] & 0xCF) | 0x30);
      p[4] = length;
      if (length) p[5] = 0;
    };
  };
  const struct {
    const char* name;
    std::function<void(uint8_t*)> edit;
  } edits[] = {
      {"sync byte", [](uint8_t* p) { p[0] = 0x46; }},
      {"transport error", [](uint8_t* p) { p[1] |= 0x80; }},
      {"unit start", [](uint8_t* p) { p[1] |= 0x40; }},
      {"priority", [](uint8_t* p) { p[1] |= 0x20; }},
      {"PID of the audio", [&](uint8_t* p) { p[1] = uint8_t((p[1] & 0xE0) | (st.audioPid >> 8)); p[2] = uint8_t(st.audioPid); }},
      {"PID of nothing", [](uint8_t* p) { p[1] = uint8_t((p[1] & 0xE0) | 0x1F); p[2] = 0xF0; }},
      {"scrambled, even key", [](uint8_t* p) { p[3] |= 0x80; }},
      {"scrambled, odd key", [](uint8_t* p) { p[3] |= 0xC0; }},
      {"scrambling reserved", [](uint8_t* p) { p[3] |= 0x40; }},
      {"adaptation field only", [](uint8_t* p) { p[3] = uint8_t((p[3] & 0xCF) | 0x20); p[4] = 183; }},
      {"no payload, no field", [](uint8_t* p) { p[3] &= 0xCF; }},
      {"field of 1 byte", field(0)},
      {"field of 8 bytes", field(7)},
      {"field of 184 bytes, no payload left", field(183)},
      {"field of 185 bytes, past the packet", field(184)},
      {"field of 256 bytes", field(255)},
      {"counter repeated", [](uint8_t* p) { p[3] = uint8_t((p[3] & 0xF0) | ((p[3] - 1) & 15)); }},
      {"counter skips one", [](uint8_t* p) { p[3] = uint8_t((p[3] & 0xF0) | ((p[3] + 1) & 15)); }},
  };
  // Each edit in one file at both places (the run that the first packet
  // begins or not, a run begins again before the second place), and there
  // on the next packet too: the run compares each next header with its own.
  ASSERT_LT(first + 1, within);
  for (const auto& e : edits) {
    std::vector<uint8_t> g = real;
    e.edit(packetAt(g, first));
    e.edit(packetAt(g, within));
    e.edit(packetAt(g, within + 1));
    expectBothWaysAlike(g, e.name);
  }
  // Bytes before the packets: a stray byte right before a sync byte, a
  // stray sync byte, and packets that lost their first byte.
  for (uint8_t stray : {uint8_t(0x00), uint8_t(0x47)}) {
    std::vector<uint8_t> g = real;
    for (size_t at : {within, first}) g.insert(g.begin() + long(at * 188), stray);
    expectBothWaysAlike(g, "stray byte " + std::to_string(stray) + " before a packet");
  }
  std::vector<uint8_t> g = real;
  for (size_t at : {within, first}) g.erase(g.begin() + long(at * 188));
  expectBothWaysAlike(g, "first byte lost");
}

// A video PES of announced length that lost a packet on its way to the
// length, then the next PES's start: the PES ends at its length and its
// frame is marked as one after a gap, whether the run or the general path
// took the packets. Each PES of the file so edited in turn where its
// packets after the lost one follow each other (the run takes them in one
// go), in every mode.
TEST_F(FastPathTest, ALostPacketBeforeAVideoLengthMarksTheFrameBothWays) {
  const FileStart st = startOf("seeds/h264_aac.ts");
  ASSERT_GT(st.videoPid, 0);
  const std::vector<uint8_t> real = readFile(media("seeds/h264_aac.ts"));
  const size_t count = real.size() / 188;
  std::vector<uint8_t> f = real;
  auto payloadAt = [](const uint8_t* p) { return size_t(4 + ((p[3] & 0x20) ? p[4] + 1 : 0)); };
  // The packets of each video PES, by index.
  std::vector<std::vector<size_t>> pes;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = packetAt(f, i);
    if (packetPid(p) != st.videoPid || !(p[3] & 0x10)) continue;
    if (p[1] & 0x40) pes.emplace_back();
    if (!pes.empty()) pes.back().push_back(i);
  }
  ASSERT_GT(pes.size(), 10u);
  std::vector<size_t> lost;  // one packet of each PES edited, from the back
  size_t edited = 0;
  for (size_t n = pes.size() - 1; n-- > 1 && edited < 2;) {
    const std::vector<size_t>& ps = pes[n];
    if (ps.size() < 5 || !plainPayload(packetAt(f, ps[2]), st.videoPid)) continue;
    bool together = true;
    for (size_t k = 2; k + 1 < ps.size(); ++k) together = together && ps[k + 1] == ps[k] + 1;
    if (!together) continue;
    size_t carried = 0;
    for (size_t k = 0; k < ps.size(); ++k)
      if (k != 2) carried += 188 - payloadAt(packetAt(f, ps[k])) - (k == 0 ? 6 : 0);
    if (carried >= 65536) continue;
    uint8_t* start = packetAt(f, ps[0]) + payloadAt(packetAt(f, ps[0]));
    start[4] = uint8_t(carried >> 8);
    start[5] = uint8_t(carried);
    lost.push_back(ps[2]);
    ++edited;
  }
  ASSERT_EQ(edited, 2u);
  for (size_t i : lost) f.erase(f.begin() + long(i * 188), f.begin() + long(i * 188 + 188));
  const std::vector<WayFrame> frames = expectBothWaysAlike(f, "lost packets before video lengths", {"all", "ts_run"});
  int marked = 0;
  for (const WayFrame& w : frames) marked += w.discontinuity != 0;
  EXPECT_GE(marked, 2);  // (a seek's frames may read one again)
}

// ---- The run of plain payload packets and the resync step on a context of
// their own: which packets the run refuses to the general path, and where
// the step stops. ----

namespace {

constexpr int kRunPid = 0x100;

struct RunBench {
  TsDemuxContext* ctx = static_cast<TsDemuxContext*>(calloc(1, sizeof(TsDemuxContext)));
  PidSlot slot{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
  std::vector<uint8_t> packets;
  uint32_t mask = 3;
  uint64_t consumed = 0;
  uint32_t limit = 0;

  // A video PES being gathered (100 bytes so far, counter 4), then `n`
  // plain payload packets of its PID, counters 5 on, payload bytes n+1.
  explicit RunBench(int n = 4) {
    ctx->fastPaths = TS_FAST_RUN | TS_FAST_RESYNC | TS_FAST_CACHE;
    ctx->packetSize = 188;
    ctx->wantedPid = -1;
    ctx->pids[kRunPid] = &slot;
    slot.type = 2;
    slot.pid = kRunPid;
    slot.active = 1;
    slot.kind = TSD_KIND_VIDEO;
    slot.bytes = 100;
    slot.lastCc = 4;
    slot.prevCc = 3;
    slot.capacity = int32_t(buffer.size());
    slot.buffer = buffer.data();
    for (int i = 0; i < n; ++i) {
      uint8_t p[188];
      memset(p, uint8_t(i + 1), sizeof p);
      p[0] = 0x47;
      p[1] = kRunPid >> 8;
      p[2] = kRunPid & 0xFF;
      p[3] = uint8_t(0x10 | ((5 + i) & 15));
      packets.insert(packets.end(), p, p + 188);
    }
  }
  ~RunBench() { free(ctx); }
  uint8_t* packet(int i) { return &packets[size_t(i) * 188]; }
  // Packets taken.
  uint32_t run() {
    const uint32_t done = ts_gather_run(ctx, packets.data(), uint32_t(packets.size()), mask, consumed, limit);
    EXPECT_EQ(done % 188, 0u);
    return done / 188;
  }
};

// An adaptation field of `length` bytes after its length byte, before the
// payload.
void withField(uint8_t* p, uint8_t length) {
  p[3] = uint8_t((p[3] & 0xCF) | 0x30);
  p[4] = length;
  if (length) p[5] = 0;
}

}  // namespace

TEST(GatherRun, TakesPlainPayloadAsThePesAssemblyWould) {
  RunBench b;
  withField(b.packet(0), 7);  // a run may begin after an adaptation field
  b.packet(2)[1] |= 0x20;     // the priority bit is no part of the run's header
  b.packet(3)[3] = uint8_t((b.packet(3)[3] & 0xF0) | 0);  // a counter gap
  ASSERT_EQ(b.run(), 4u);
  EXPECT_EQ(b.slot.bytes, 100 + 176 + 3 * 184);
  EXPECT_EQ(b.buffer[100], 1);
  EXPECT_EQ(b.buffer[100 + 176], 2);
  EXPECT_EQ(b.buffer[100 + 176 + 2 * 184 + 183], 4);
  EXPECT_EQ(b.slot.lastCc, 0);
  EXPECT_EQ(b.slot.prevCc, 7);
  EXPECT_EQ(b.slot.discontinuity, 1);
  EXPECT_EQ(b.slot.seen, 1);
  EXPECT_EQ(b.ctx->packetCounter, 4u);

  // A field that leaves no payload brings no byte and so reaches no length;
  // the packet that reaches it ends the run, whose next packet tells
  // whether the length was true.
  RunBench z;
  z.slot.expected = 100;
  withField(z.packet(0), 183);
  ASSERT_EQ(z.run(), 2u);
  EXPECT_EQ(z.slot.bytes, 100 + 184);
  EXPECT_EQ(z.slot.pastLength, 1);
}

// What the run leaves to HandlePacket: the packets taken before it (of 4).
// A packet that ends one run may begin the next (its header is read anew),
// so where it comes with an adaptation field the bytes tell whether its
// payload was taken from the right place.
TEST(GatherRun, RefusesWhatTheGeneralPathMustDecide) {
  const struct {
    const char* name;
    std::function<void(RunBench&)> setup;
    uint32_t taken;
    int32_t bytes = -1;  // the PES's bytes after the run, where it tells
  } cases[] = {
      {"switched off", [](RunBench& b) { b.ctx->fastPaths &= ~uint32_t(TS_FAST_RUN); }, 0},
      {"no PES data wanted", [](RunBench& b) { b.mask = 1; }, 0},
      {"a second view", [](RunBench& b) { b.ctx->auxReader = reinterpret_cast<FioHandle*>(&b.slot); b.ctx->twoView = 1; }, 0},
      {"a frame waiting for the caller's buffer", [](RunBench& b) { b.slot.pendingFrame = 1; }, 0},
      {"split by priority", [](RunBench& b) { b.slot.flags |= SF_PRIORITY1; }, 0},
      {"split by priority, the other", [](RunBench& b) { b.slot.flags |= SF_PRIORITY0; }, 0},
      {"another PID wanted", [](RunBench& b) { b.ctx->wantedPid = kRunPid + 1; }, 0},
      {"waiting for a PES start", [](RunBench& b) { b.slot.bytes = -1; }, 0},
      {"inactive", [](RunBench& b) { b.slot.active = 0; }, 0},
      {"a section slot", [](RunBench& b) { b.slot.type = 1; }, 0},
      {"scrambled", [](RunBench& b) { b.packet(0)[3] |= 0x80; }, 0},
      {"field of 185 bytes, past the packet", [](RunBench& b) { withField(b.packet(0), 184); }, 0},
      {"field of 256 bytes", [](RunBench& b) { withField(b.packet(0), 255); }, 0},
      {"adaptation field only", [](RunBench& b) { b.packet(0)[3] = uint8_t((b.packet(0)[3] & 0xCF) | 0x20); }, 0},
      {"next scrambled, even key", [](RunBench& b) { b.packet(2)[3] |= 0x80; }, 2},
      {"next scrambled, odd key", [](RunBench& b) { b.packet(2)[3] |= 0xC0; }, 2},
      {"next scrambling reserved", [](RunBench& b) { b.packet(2)[3] |= 0x40; }, 2},
      {"next with an adaptation field", [](RunBench& b) { withField(b.packet(2), 7); }, 4, 100 + 3 * 184 + 176},
      {"next with a field of 184 bytes", [](RunBench& b) { withField(b.packet(2), 183); }, 4, 100 + 3 * 184},
      {"next with a field past the packet", [](RunBench& b) { withField(b.packet(2), 184); }, 2},
      {"next with a field only", [](RunBench& b) { b.packet(2)[3] = uint8_t((b.packet(2)[3] & 0xCF) | 0x20); }, 2},
      {"next with neither", [](RunBench& b) { b.packet(2)[3] &= 0xCF; }, 2},
      {"next starts a unit", [](RunBench& b) { b.packet(1)[1] |= 0x40; }, 1},
      {"next has an error", [](RunBench& b) { b.packet(1)[1] |= 0x80; }, 1},
      {"next of another PID", [](RunBench& b) { b.packet(1)[2] ^= 1; }, 1},
      {"next without its sync byte", [](RunBench& b) { b.packet(3)[0] = 0x46; }, 3},
      {"the buffer full after two", [](RunBench& b) { b.slot.capacity = 100 + 2 * 184; }, 2},
      {"the byte limit after two", [](RunBench& b) { b.consumed = 1000; b.limit = 1000 + 188; }, 2},
      // audio ends at its announced length: the pump hands it over there,
      // the packet loop at the next unit start
      {"audio's length, pump", [](RunBench& b) { b.slot.kind = TSD_KIND_AUDIO; b.slot.expected = 100 + 3 * 184; }, 2},
      {"audio's length, loop", [](RunBench& b) { b.slot.kind = TSD_KIND_AUDIO; b.slot.expected = 100 + 3 * 184; b.ctx->loopMode = 1; }, 3},
      {"video's length reached", [](RunBench& b) { b.slot.expected = 100 + 184 + 1; }, 2},
      {"video read past its length", [](RunBench& b) { b.slot.expected = 50; b.slot.pastLength = 1; }, 0},
  };
  for (const auto& c : cases) {
    RunBench b;
    c.setup(b);
    const PidSlot before = b.slot;
    EXPECT_EQ(b.run(), c.taken) << c.name;
    if (c.bytes >= 0) {
      EXPECT_EQ(b.slot.bytes, c.bytes) << c.name;
    }
    if (c.taken == 0) {
      EXPECT_TRUE(b.slot.bytes == before.bytes && b.slot.lastCc == before.lastCc && b.slot.prevCc == before.prevCc &&
                  b.slot.seen == before.seen && b.slot.pastLength == before.pastLength)
          << c.name << ": the slot changed";
      EXPECT_EQ(b.ctx->packetCounter, 0u) << c.name;
    }
  }
}

// A video PES whose announced length the run reaches notes whether a
// packet was lost on the way (the flag the PES takes where its next packet
// shows the length was true): a gap in the run itself, one before the run,
// and none.
TEST(GatherRun, NotesALostPacketWhereItReachesAVideoLength) {
  const struct {
    const char* name;
    bool gapInRun, gapBefore;
    int32_t lengthGap;
  } cases[] = {
      {"a counter gap in the run", true, false, 1},
      {"a gap before the run", false, true, 1},
      {"no gap", false, false, 0},
  };
  for (const auto& c : cases) {
    RunBench b;
    b.slot.expected = 100 + 2 * 184 + 1;  // reached by the third packet
    if (c.gapInRun) b.packet(1)[3] = uint8_t((b.packet(1)[3] & 0xF0) | 9);
    b.slot.discontinuity = c.gapBefore;
    ASSERT_EQ(b.run(), 3u) << c.name;
    EXPECT_EQ(b.slot.pastLength, 1) << c.name;
    EXPECT_EQ(b.slot.lengthGap, c.lengthGap) << c.name;
    EXPECT_EQ(b.slot.discontinuity, c.lengthGap) << c.name;
  }
}

// Where the resync step stops: at the next sync byte in view, where the
// reader refills, and at the byte where a loop checks one of its bounds.
TEST(ResyncStep, StopsAtTheNextSyncByteARefillOrABound) {
  TsDemuxContext* ctx = static_cast<TsDemuxContext*>(calloc(1, sizeof(TsDemuxContext)));
  ctx->fastPaths = TS_FAST_RESYNC;
  std::vector<uint8_t> bytes(4096, 0xFF);
  const struct {
    const char* name;
    int32_t packetSize, prefix;
    size_t sync;        // where a sync byte lies (0: none in view)
    uint32_t valid;     // bytes the reader holds from here
    uint64_t count, bound, consumed, limit;
    uint32_t step;
  } cases[] = {
      {"a stray byte right before a sync byte", 188, 0, 1, 4096, 0, 0x80000, 0, 0, 1},
      {"damage up to a sync byte", 188, 0, 120, 4096, 0, 0x80000, 0, 0, 120},
      {"no sync byte in view", 188, 0, 0, 4096, 0, 0x80000, 0, 0, 188},
      {"a sync byte just past the view", 188, 0, 188, 4096, 0, 0x80000, 0, 0, 188},
      {"behind a prefix", 192, 4, 4 + 30, 4096, 0, 0x80000, 0, 0, 30},
      {"the reader refills first", 188, 0, 120, 188 + 49, 0, 0x80000, 0, 0, 50},
      {"the reader refills at once", 188, 0, 120, 188, 0, 0x80000, 0, 0, 1},
      {"the resync bound first", 188, 0, 120, 4096, 0x80000 - 9, 0x80000, 0, 0, 10},
      {"at the resync bound", 188, 0, 120, 4096, 0x80000, 0x80000, 0, 0, 1},
      {"past the resync bound", 188, 0, 120, 4096, 0x80005, 0x80001, 0, 0, 1},
      {"the byte limit first", 188, 0, 120, 4096, 0, 0x80000, 1000, 1000 + 6, 7},
      {"at the byte limit", 188, 0, 120, 4096, 0, 0x80000, 1000, 1000, 1},
      {"no bounds", 188, 0, 120, 4096, 5, 0, 5, 0, 120},
  };
  for (const auto& c : cases) {
    std::fill(bytes.begin(), bytes.end(), 0xFF);
    if (c.sync) bytes[c.sync] = 0x47;
    ctx->packetSize = c.packetSize;
    ctx->prefixLen = c.prefix;
    FioHandle rd{};
    rd.valid = c.valid;
    EXPECT_EQ(ts_resync_step(ctx, &rd, bytes.data(), c.count, c.bound, c.consumed, c.limit), c.step) << c.name;
    ctx->fastPaths = 0;
    EXPECT_EQ(ts_resync_step(ctx, &rd, bytes.data(), c.count, c.bound, c.consumed, c.limit), 1u)
        << c.name << ", a byte at a time";
    ctx->fastPaths = TS_FAST_RESYNC;
  }
  free(ctx);
}

// Mutants of a small file (bytes overwritten, put in, taken out; seeded, so
// each round reads the same ones), each in one of the reading modes in turn:
// the same frames, end and reads both ways.
TEST_F(FastPathTest, MutatedFilesReadAsTheGeneralPathsReadThem) {
  const std::vector<uint8_t> base = readFile(media("seeds/h264_aac.ts"));
  ASSERT_GT(base.size(), 10000u);
  const std::string path = scratch("both_ways_mutant.ts");
  SeededNumbers next{2024};
  size_t framesSeen = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> f = base;
    const int changes = 1 + int(next() % 12);
    for (int i = 0; i < changes; ++i) {
      const size_t at = next() % f.size();
      switch (next() % 4) {
        case 0: f.insert(f.begin() + long(at), uint8_t(next())); break;
        case 1: f.erase(f.begin() + long(at)); break;
        case 2: f[at - at % 188 + next() % 4] ^= uint8_t(1u << (next() % 8)); break;  // a header bit
        default: f[at] = uint8_t(next()); break;
      }
    }
    writeFile(path, f);
    const WayMode& mode = kWayModes[size_t(round) % std::size(kWayModes)];
    const WayReading fast = readWay(path, mode, "");
    const WayReading general = readWay(path, mode, "all");
    EXPECT_EQ(difference(fast, general), "") << "round " << round << ", " << mode.name;
    framesSeen += fast.frames.size();
  }
  EXPECT_GT(framesSeen, 60u * 10);  // the mutants were read, not refused
}

// Two views, each read through its own reader that jumps over the other's
// runs (the run of plain payload packets is not taken there, the resync and
// the cache's peeks are), with damage in both views' runs: the same frames
// both ways.
TEST_F(FastPathTest, TwoViewsReadAsTheGeneralPathsReadThem) {
  std::vector<uint8_t> f = readFile(media("two_view.ts"));
  ASSERT_GT(f.size(), 1000000u);
  // A stray byte right before a packet, a few in a packet, a lost byte and
  // a few packets' worth of garbage with sync bytes in it, from the back so
  // that the places stay where they were.
  const size_t packets = f.size() / 188;
  f.insert(f.begin() + long(packets * 4 / 5 * 188), 0x00);
  f.insert(f.begin() + long(packets / 2 * 188 + 77), {0x47, 0x00, 0x47, 0x47, 0xFF});
  f.insert(f.begin() + long(packets / 5 * 188), 0x47);
  f.erase(f.begin() + long(f.size() / 3));
  for (size_t i = 0; i < 700; ++i) f[f.size() * 2 / 3 + i] = uint8_t(i % 7 == 0 ? 0x47 : i);
  const std::string path = scratch("both_ways_two_view.ts");
  writeFile(path, f);
  const WayMode mode{TSD_OPEN_BLOCK_MAP, 0, "two views"};
  const WayReading fast = readWay(path, mode, "");
  EXPECT_GT(fast.frames.size(), 150u);
  EXPECT_EQ(difference(fast, readWay(path, mode, "all")), "");
}
