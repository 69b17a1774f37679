// The AVI library's fast paths held to its general ones: every fixture file
// read with them on and again with them off (HOLVIK_GENERAL_PATHS=all) in
// the three reader modes and through caches of several sizes, compared
// packet by packet (kind, time, bytes), with the end each reading met and
// a few seeks with the packets after them, and where the reader stands
// after each packet (a chunk passed short of its padding byte is found
// again by the walk, a byte later). Small caches put the ends of
// many chunks and refills where a cache ends.
#include <cstdlib>
#include <tuple>

#include "avi_test_support.h"

using namespace avitest;

namespace {

struct Packet {
  int32_t kind, time;
  Bytes data;
  int64_t after;  // where the reader stands after it
  bool operator==(const Packet& o) const {
    return std::tie(kind, time, data, after) == std::tie(o.kind, o.time, o.data, o.after);
  }
};

struct Reading {
  int32_t openCode = 0, endCode = 0, endError = 0;
  std::vector<Packet> packets;
  std::vector<int32_t> seeks;  // per seek: its result, the time reached, then the packets' times after it
};

class AviPaths : public AviTest {
 protected:
  void readKind(Reading& r, int32_t kind) {
    AviPacket p;
    int32_t rc;
    auto tell = reinterpret_cast<int64_t (*)(AviFioHandle*)>(plugin()->symbol("__AVI_DMX__fioTell64"));
    while ((rc = next(&p, kind)) == AVI_OK) {
      AviFioHandle* h = ctx()->fh[kind == AVI_KIND_AUDIO ? AVI_FH_AUDIO : AVI_FH_MAIN];
      r.packets.push_back({p.kind, p.time_ms, Bytes(p.data, p.data + p.size), tell(h)});
    }
    r.endCode = rc;
    r.endError = lastError();
  }

  Reading readWay(const std::string& path, uint32_t flags, uint32_t cache, const char* general) {
    setenv("HOLVIK_GENERAL_PATHS", general, 1);
    closeIt();
    record(path, flags);
    rec_.cache_size = cache;
    res_ = AviOpenResult{};
    Reading r;
    r.openCode = entry(AVI_OP_OPEN, &slot_, &rec_, &res_);
    unsetenv("HOLVIK_GENERAL_PATHS");
    if (r.openCode != AVI_OK) return r;
    const bool separate = flags & AVI_FLAG_SEPARATE;
    readKind(r, separate ? AVI_KIND_VIDEO : 0);
    if (separate) readKind(r, AVI_KIND_AUDIO);
    for (int32_t target : {0, 1500, 700, 3300, 250, 9000000}) {
      AviSeekResult s;
      r.seeks.push_back(seek(target, 0, &s));
      r.seeks.push_back(s.reached_ms);
      AviPacket p;
      for (int i = 0; i < 6 && next(&p, separate ? AVI_KIND_VIDEO : 0) == AVI_OK; ++i) {
        r.seeks.push_back(p.time_ms);
        r.seeks.push_back(int32_t(p.size));
      }
    }
    closeIt();
    return r;
  }
};

std::string difference(const Reading& a, const Reading& b) {
  if (a.openCode != b.openCode) return "open " + std::to_string(a.openCode) + " against " + std::to_string(b.openCode);
  for (size_t i = 0; i < a.packets.size() && i < b.packets.size(); ++i)
    if (!(a.packets[i] == b.packets[i]))
      return "packet " + std::to_string(i) + ": kind " + std::to_string(a.packets[i].kind) + " at " +
             std::to_string(a.packets[i].time) + " ms, " + std::to_string(a.packets[i].data.size()) +
             " bytes against kind " + std::to_string(b.packets[i].kind) + " at " + std::to_string(b.packets[i].time) +
             " ms, " + std::to_string(b.packets[i].data.size()) + " bytes; the reader at " +
             std::to_string(a.packets[i].after) + " against " + std::to_string(b.packets[i].after);
  if (a.packets.size() != b.packets.size())
    return std::to_string(a.packets.size()) + " packets against " + std::to_string(b.packets.size());
  if (a.endCode != b.endCode || a.endError != b.endError)
    return "end " + std::to_string(a.endCode) + "/" + std::to_string(a.endError) + " against " +
           std::to_string(b.endCode) + "/" + std::to_string(b.endError);
  if (a.seeks != b.seeks) return "the seeks and the packets after them";
  return "";
}

TEST_F(AviPaths, FixturesReadAlikeBothWaysInEveryReaderMode) {
  const char* files[] = {"mpeg4_mp3.avi", "h264_ac3.avi", "mjpeg_pcm.avi", "mpeg4_only.avi", "idx1_relative.avi",
                         "idx1_absolute.avi", "rec_lists.avi", "garbage_in_movi.avi", "no_index.avi",
                         "no_index_garbage.avi", "bad_chunk_size.avi", "dd_chunk.avi", "odml.avi",
                         "odml_truncated.avi", "odml_idx1_cut.avi", "odml_empty_audio.avi", "ffmpeg_odml.avi",
                         "mjpeg_vbr_mp3.avi", "h264_vbr_aac.avi", "pcm_only.avi", "leading_garbage.avi"};
  size_t packets = 0;
  for (const char* name : files) {
    for (uint32_t flags : {0u, uint32_t(AVI_FLAG_SEPARATE), uint32_t(AVI_FLAG_SINGLE)}) {
      for (uint32_t cache : {512u, 4096u, 65536u}) {
        SCOPED_TRACE(testing::Message() << name << ", flags " << flags << ", cache " << cache);
        const Reading fast = readWay(media(name), flags, cache, "");
        const Reading general = readWay(media(name), flags, cache, "all");
        EXPECT_EQ(difference(fast, general), "");
        packets += fast.packets.size();
      }
    }
  }
  EXPECT_GT(packets, 10000u);
}

// Chunks of every size around a small cache's end, odd ones with their
// padding byte among them, and the MPEG-4 visual prefix put before each
// video packet (a lent chunk is copied behind it).
TEST_F(AviPaths, ChunksAroundTheCacheEndReadAlike) {
  FileSpec f = simpleSpec(0);
  for (int i = 0; i < 300; ++i) {
    f.items.push_back({"00dc", payload(1 + uint32_t(i * 7) % 600, uint8_t(i)), i % 4 == 0});
    f.items.push_back({"01wb", payload(uint32_t(i % 3 ? 401 : 400), uint8_t(i + 9)), true});
  }
  const std::string plain = addMemory(buildAvi(f));
  const Bytes vol = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20, 0x08, 0xC8, 0x0D, 0x40, 0x00, 0x53, 0x88, 0x40, 0x0C, 0x40, 0x01};
  f.streams[0].handler = "MP4S";
  f.streams[0].strf = bitmapInfo(96, 64, "MP4S", vol);
  const std::string prefixed = addMemory(buildAvi(f));
  for (const std::string& name : {plain, prefixed}) {
    for (uint32_t flags : {0u, uint32_t(AVI_FLAG_SEPARATE), uint32_t(AVI_FLAG_SINGLE)}) {
      for (uint32_t cache : {512u, 1000u, 4096u}) {
        SCOPED_TRACE(testing::Message() << name << ", flags " << flags << ", cache " << cache);
        const Reading fast = readWay(name, flags, cache, "");
        const Reading general = readWay(name, flags, cache, "all");
        EXPECT_EQ(difference(fast, general), "");
        EXPECT_EQ(fast.packets.size(), 600u);
      }
    }
  }
}

}  // namespace
