// Seeks of the Ogg demuxer: key frames of video-led files, audio landings on
// the page that holds the target, the end policies, and what a seek, an open
// and a full read cost in bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ogg_test_support.h"

using namespace oggtest;

namespace {

TEST_F(OggDmx, SeeksIntoTheLastGopOfTheoraAloneLandOnItsKeyFrame) {
  // Theora alone at 15 fps, a key frame every 60 frames: 0, 4000 and
  // 8000 ms, the last GOP from 8000 to the end at 10 s. Backward lands on the
  // last key frame at or before the target, forward on the first one at or
  // after it and past the last one on the last one (policy 2); a target equal
  // to a key frame's time lands on that frame.
  Session s;
  ASSERT_EQ(s.open(media("theora_gop.ogg")), 0);
  std::vector<int32_t> keys;
  for (const Packet& p : s.readAll(OGG_KIND_VIDEO))
    if (!p.bytes.empty() && (p.bytes[0] & 0xC0) == 0) keys.push_back(p.timeMs);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 4000, 8000}));
  const uint32_t back = OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD, fwd = OGG_SEEK_ABSOLUTE;
  // Targets at and around the key frames' times as the library reports them.
  struct Case {
    int32_t target;
    uint32_t flags;
    size_t key;
  } cases[] = {{9000, back, 2},        {9000, fwd, 2},         {8500, fwd, 2},         {9999, back, 2},
               {9999, fwd, 2},         {keys[2], back, 2},     {keys[2], fwd, 2},      {keys[2] + 1, back, 2},
               {keys[2] + 1, fwd, 2},  {keys[2] - 1, back, 1}, {keys[2] - 1, fwd, 2},  {keys[1], back, 1},
               {keys[1], fwd, 1},      {keys[1] + 1, fwd, 2},  {keys[1] - 1, back, 0}, {2000, fwd, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + (c.flags & OGG_SEEK_BACKWARD ? " backward" : " forward"));
    OggSeekResult res{};
    ASSERT_EQ(s.seek(c.target, c.flags, &res), 0);
    EXPECT_EQ(res.kind, uint32_t(OGG_KIND_VIDEO));
    EXPECT_EQ(res.timeMs, keys[c.key]);
    Packet p;
    ASSERT_EQ(s.read(OGG_KIND_VIDEO, &p), 0);
    EXPECT_EQ(p.timeMs, keys[c.key]);
    ASSERT_FALSE(p.bytes.empty());
    EXPECT_EQ(p.bytes[0] & 0xC0, 0) << "not an intra frame";
  }
}

TEST_F(OggDmx, SeekPastTheLastKeyFrameFollowsThePolicy) {
  OggSeekResult res{};
  Session fail;
  ASSERT_EQ(fail.open(media("xvid.ogm"), OGG_END_FAIL), 0);
  uint32_t duration = fail.info.durationMs;
  ASSERT_GT(duration, 2000u);
  EXPECT_EQ(fail.seek(int32_t(duration) + 1, OGG_SEEK_ABSOLUTE, &res), OGG_ERR_RANGE);
  EXPECT_EQ(fail.seek(int32_t(duration) - 10, OGG_SEEK_ABSOLUTE, &res), OGG_ERR_NO_KEY);
  Session report;
  ASSERT_EQ(report.open(media("xvid.ogm"), OGG_END_REPORT), 0);
  EXPECT_EQ(report.seek(int32_t(duration) - 10, OGG_SEEK_ABSOLUTE, &res), OGG_ERR_END);
  Session last;
  ASSERT_EQ(last.open(media("xvid.ogm"), OGG_END_LAST_KEY), 0);
  std::vector<Packet> frames = last.readAll(OGG_KIND_VIDEO);
  ASSERT_EQ(last.seek(int32_t(duration) - 10, OGG_SEEK_ABSOLUTE, &res), 0);
  EXPECT_EQ(res.kind, uint32_t(OGG_KIND_VIDEO));
  // The last key frame of a 15 fps file with a key frame every 10 frames.
  int32_t lastKey = 0;
  for (size_t i = 0; i < frames.size(); i += 10) lastKey = frames[i].timeMs;
  EXPECT_EQ(res.timeMs, lastKey);
  Packet p;
  ASSERT_EQ(last.read(OGG_KIND_VIDEO, &p), 0);
  EXPECT_EQ(p.timeMs, lastKey);
  // Relative: from the last delivered time stamp back to the start.
  ASSERT_EQ(last.seek(-lastKey, 0, &res), 0);
  EXPECT_EQ(res.timeMs, 0);
}

// The granules of a file's pages that end a packet, in file order.
std::vector<int64_t> pageGranules(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int64_t> granules;
  for (size_t i = 0; i + 27 <= d.size() && !memcmp(&d[i], "OggS", 4);) {
    int64_t g = 0;
    for (int b = 7; b >= 0; --b) g = g << 8 | d[i + 6 + b];
    size_t n = d[i + 26], size = 0;
    for (size_t k = 0; k < n && i + 27 + k < d.size(); ++k) size += d[i + 27 + k];
    if (g != -1) granules.push_back(g);
    i += 27 + n + size;
  }
  return granules;
}

TEST_F(OggDmx, AudioTargetsInTheLastPageLandOnItsFirstPacket) {
  // One FLAC stream of 44100 Hz: the last page starts where the page
  // before it ends. A target in the last page lands there, from the file
  // start and from a stream read elsewhere; a guess from the overall bit
  // rate falls past the last page's start for the later targets.
  std::vector<int64_t> granules = pageGranules(media("flac.ogg"));
  ASSERT_GE(granules.size(), 4u);
  int32_t lastStart = int32_t(granules[granules.size() - 2] * 1000 / 44100);
  Session s;
  ASSERT_EQ(s.open(media("flac.ogg")), 0);
  int32_t end = int32_t(s.info.durationMs);
  ASSERT_GT(end, lastStart + 100);
  for (int32_t before : {-1, 1000, 2000}) {
    for (int32_t target : {lastStart + 1, (lastStart + end) / 2, end - 1, end}) {
      SCOPED_TRACE("target " + std::to_string(target) + " after " + std::to_string(before));
      OggSeekResult res{};
      if (before >= 0) {
        ASSERT_EQ(s.seek(before, OGG_SEEK_ABSOLUTE, &res), 0);
      }
      ASSERT_EQ(s.seek(target, OGG_SEEK_ABSOLUTE, &res), 0);
      EXPECT_EQ(res.timeMs, lastStart);
      Packet p;
      ASSERT_EQ(s.read(OGG_KIND_AUDIO, &p), 0);
      EXPECT_EQ(p.timeMs, lastStart);
    }
  }
}

size_t g_reads = 0;
size_t countedRead(void* buffer, size_t size, size_t count, void* file) {
  ++g_reads;
  return mediahost::hostFread(buffer, size, count, file);
}

TEST_F(OggDmx, AnEndFarPastTheAudioSeeksInAFewSteps) {
  // An OGM audio stream of one header page that claims a week: a seek near
  // that end finds no packet after any position and steps back to the
  // start, where there is none either.
  OggBuilder b;
  b.page(kSerial, 44100ll * 7 * 24 * 3600, {ogmAudioHeader("0001")}, 2);
  Session s;
  s.host.fread_fn = countedRead;
  ASSERT_EQ(s.open(write(b.bytes)), 0);
  ASSERT_EQ(s.info.audioCount, 1u);
  ASSERT_GT(s.info.durationMs, 600000000u);
  OggSeekResult res{};
  g_reads = 0;
  EXPECT_EQ(s.seek(int32_t(s.info.durationMs) - 10, OGG_SEEK_ABSOLUTE, &res), OGG_ERR_NO_KEY);
  // Steps of one second went back 600,000 times, each reading the file.
  EXPECT_LT(g_reads, 1000u);
}

TEST_F(OggDmx, BackwardSeekBeforeEveryLaterKeyFrameLandsAtTheStart) {
  // One key frame, at the start; large frames so that the backward steps
  // have a long way to go.
  Bytes file = ogmFile(40, 5, 1000, 4000);
  Session s;
  ASSERT_EQ(s.open(write(file)), 0);
  OggSeekResult res{};
  ASSERT_EQ(s.seek(7000, OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD, &res), 0);
  EXPECT_EQ(res.timeMs, 0);
  Packet p;
  ASSERT_EQ(s.read(OGG_KIND_VIDEO, &p), 0);
  EXPECT_EQ(p.timeMs, 0);
  // Forward finds no key frame after the target: the last key frame (policy 2).
  ASSERT_EQ(s.seek(3000, OGG_SEEK_ABSOLUTE, &res), 0);
  EXPECT_EQ(res.timeMs, 0);
  // Without a video bit rate the backward steps still move.
  Session z;
  ASSERT_EQ(z.open(write(ogmFile(40, 5, 1000, 4000, true))), 0);
  EXPECT_EQ(z.info.videoBitrate, 0u);
  EXPECT_EQ(z.info.audioCount, 1u);
  ASSERT_EQ(z.seek(7000, OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD, &res), 0);
  EXPECT_EQ(res.timeMs, 0);
  ASSERT_EQ(z.read(OGG_KIND_VIDEO, &p), 0);
  EXPECT_EQ(p.timeMs, 0);
}

TEST_F(OggDmx, AStreamWithoutKeyFramesHasNoLastKeyFrame) {
  Session s;
  ASSERT_EQ(s.open(write(ogmFile(10, 5, 0, 500))), 0);
  OggSeekResult res{};
  EXPECT_EQ(s.seek(int32_t(s.info.durationMs) - 1, OGG_SEEK_ABSOLUTE, &res), OGG_ERR_RANGE);
}

// Lays `packets` one after the other on pages of at most `segments` lacing
// values: granule `granule` on a page where one ends, -1 on the others.
void lay(OggBuilder* b, uint32_t serial, const std::vector<Bytes>& packets, size_t segments, int64_t granule) {
  std::vector<Bytes> segs;
  for (const Bytes& p : packets)
    for (size_t at = 0;; at += 255) {
      size_t n = std::min(p.size() - at, size_t(255));
      segs.emplace_back(p.begin() + long(at), p.begin() + long(at + n));
      if (n < 255) break;
    }
  bool continued = false;
  for (size_t i = 0; i < segs.size(); i += segments) {
    Bytes lacing, data;
    bool ends = false;
    for (size_t k = i; k < std::min(segs.size(), i + segments); ++k) {
      lacing.push_back(uint8_t(segs[k].size()));
      data.insert(data.end(), segs[k].begin(), segs[k].end());
      ends = ends || segs[k].size() < 255;
    }
    b->raw(serial, ends ? granule : -1, lacing, data, continued ? 1 : 0);
    continued = lacing.back() == 255;
  }
}

TEST_F(OggDmx, ASeekNeverTakesTheTailOfAFrameBegunBeforeItsFirstPageForAKeyFrame) {
  // OGM video at 25 fps, a key frame every 10 frames; each frame over three
  // pages (two of 16 full segments that end nothing, then its last 100
  // bytes). The bytes that begin the second and third page of every frame
  // read like a key frame's header byte: a search that reads on from the
  // middle of a frame must not take what is left of it for a key frame.
  const int frames = 60;
  OggBuilder b;
  b.page(kSerial, 0, {ogmVideoHeader("XVID", 400000, 64, 48)}, 2);
  b.page(kSerial, 0, {{0x03, 'c', 'o', 'm'}});
  for (int n = 0; n < frames; ++n) {
    Bytes f = filled(2 * 4080 + 100, n % 10 == 0 ? 0x08 : 0x00, uint8_t(n));
    f[1] = uint8_t(n);
    f[4080] = f[8160] = 0x08;
    f[4081] = f[8161] = uint8_t(200 + n % 50);
    lay(&b, kSerial, {f}, 16, n);
  }
  Session s;
  ASSERT_EQ(s.open(write(b.bytes)), 0);
  const uint32_t back = OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD, fwd = OGG_SEEK_ABSOLUTE;
  for (int32_t target = 0; target < (frames - 10) * 40; target += 30) {
    for (uint32_t flags : {fwd, back}) {
      SCOPED_TRACE(std::to_string(target) + (flags == back ? " backward" : " forward"));
      const int key = flags == back ? target / 400 * 10 : (target + 399) / 400 * 10;
      OggSeekResult res{};
      ASSERT_EQ(s.seek(target, flags, &res), 0);
      EXPECT_EQ(res.timeMs, key * 40);
      Packet p;
      ASSERT_EQ(s.read(OGG_KIND_VIDEO, &p), 0);
      EXPECT_EQ(p.timeMs, key * 40);
      // The header byte is gone: the frame's number comes first.
      ASSERT_EQ(p.bytes.size(), 2u * 4080 + 99);
      EXPECT_EQ(p.bytes[0], key);
    }
  }
}

// The metadata blocks after STREAMINFO in the FLAC files below.
enum class Blocks { None, LastFlagged, Unflagged };

// FLAC at 8000 Hz: the mapping packet (header count 0, unknown), then with
// `blocks` a comment, a picture of 70 KB and a padding block (the last one
// when flagged) on pages of 16 segments (granule -1 where no packet ends),
// then `pages` pages of two 100 ms frames (with `empties`, each page's
// first packet and the last page's last one are empty).
Bytes flacFile(Blocks blocks, int pages, bool empties = false) {
  Bytes mapping = {0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 0, 'f', 'L', 'a', 'C',
                   uint8_t(blocks == Blocks::None ? 0x80 : 0x00), 0, 0, 34};
  putBe(&mapping, 800, 2);  // block sizes
  putBe(&mapping, 800, 2);
  putBe(&mapping, 0, 6);    // frame sizes
  mapping.insert(mapping.end(), {0x01, 0xF4, 0x00, 0xF0});  // 8000 Hz, one channel, 16 bits
  mapping.resize(51, 0);
  auto block = [](uint8_t type, size_t n, uint8_t seed) {
    Bytes b = {type};
    putBe(&b, n, 3);
    Bytes body = filled(n, 0x20, seed);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  OggBuilder b;
  b.page(kSerial, 0, {mapping}, 2);
  if (blocks != Blocks::None)
    lay(&b, kSerial,
        {block(0x04, 40, 1), block(0x06, 70000, 2), block(blocks == Blocks::LastFlagged ? 0x81 : 0x01, 8, 3)}, 16,
        0);
  for (int p = 0; p < pages; ++p) {
    Bytes one = filled(120, 0xFF, uint8_t(p)), two = filled(120, 0xFF, uint8_t(p + 100));
    one[1] = two[1] = 0xF8;
    std::vector<Bytes> packets = {one, two};
    if (empties) packets.insert(packets.begin(), Bytes{});
    if (empties && p == pages - 1) packets.push_back(Bytes{});
    b.page(kSerial, 1600 * int64_t(p + 1), packets, p == pages - 1 ? 4 : 0);
  }
  return b.bytes;
}

TEST_F(OggDmx, AudioSeeksLandOnThePageThatHoldsTheTargetPastHeadersOfAnySize) {
  // A 70 KB picture over 4 KB pages without a granule: the headers end
  // where the metadata blocks say (the last-block flag, or the first frame
  // without one), whatever their size. A seek, either way, lands on the first
  // frame of the page that holds its target (pages of 200 ms): at or before
  // the target, never on the next page, and never on a header byte.
  const int pages = 20;
  const uint32_t fwd = OGG_SEEK_ABSOLUTE, back = OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD;
  const struct {
    const char* name;
    Blocks blocks;
    std::vector<size_t> sizes;  // of the first packets, read from the open
  } cases[] = {{"last-block flag", Blocks::LastFlagged, {51, 44, 70004, 12, 120, 120}},
               {"no last-block flag", Blocks::Unflagged, {51, 44, 70004, 12, 120, 120}},
               {"STREAMINFO alone", Blocks::None, {51, 120, 120, 120, 120, 120}}};
  for (const auto& c : cases) {
    std::string path = write(flacFile(c.blocks, pages));
    for (uint32_t cache : {0u, 512u}) {
      SCOPED_TRACE(std::string(c.name) + ", cache " + std::to_string(cache));
      Session s;
      ASSERT_EQ(s.open(path, OGG_END_LAST_KEY, 0, cache), 0);
      EXPECT_EQ(s.info.durationMs, 4000u);
      std::vector<size_t> sizes;
      for (const Packet& p : s.readAll(OGG_KIND_AUDIO, 6)) sizes.push_back(p.bytes.size());
      EXPECT_EQ(sizes, c.sizes);
      for (int32_t target : {0, 1, 150, 199, 200, 201, 1199, 1200, 1201, 2345, 3599, 3600, 3601, 3799, 3800, 3801,
                             3999, 4000, 0}) {
        for (uint32_t flags : {fwd, back}) {
          SCOPED_TRACE(std::to_string(target) + (flags == back ? " backward" : " forward"));
          const int32_t want = std::min(target / 200, pages - 1) * 200;
          OggSeekResult res{};
          ASSERT_EQ(s.seek(target, flags, &res), 0);
          EXPECT_EQ(res.timeMs, want);
          Packet p;
          ASSERT_EQ(s.read(OGG_KIND_AUDIO, &p), 0);
          EXPECT_EQ(p.timeMs, want);
          ASSERT_EQ(p.bytes.size(), 120u);
          EXPECT_EQ(p.bytes[0], 0xFF);
        }
      }
    }
  }
}

TEST_F(OggDmx, EmptyFlacPacketsAreNoFrames) {
  // Every page of frames begins with a packet of no bytes, and the last one
  // ends with one: neither a straight reading nor a seek's landing delivers
  // it (the first frame of a page lies at its start).
  const int pages = 5;
  Bytes file = flacFile(Blocks::None, pages, true);
  Session s;
  ASSERT_EQ(s.open(write(file)), 0);
  std::vector<Packet> all = s.readAll(OGG_KIND_AUDIO);
  ASSERT_EQ(all.size(), 1u + 2 * pages);
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].bytes.size(), 120u) << i;
    EXPECT_EQ(all[i].timeMs, int32_t((i - 1) / 2 * 200)) << i;
  }
  for (int32_t target : {0, 200, 450, 800}) {
    SCOPED_TRACE(target);
    OggSeekResult res{};
    ASSERT_EQ(s.seek(target, OGG_SEEK_ABSOLUTE, &res), 0);
    EXPECT_EQ(res.timeMs, target / 200 * 200);
    Packet p;
    ASSERT_EQ(s.read(OGG_KIND_AUDIO, &p), 0);
    EXPECT_EQ(p.bytes.size(), 120u);
    EXPECT_EQ(p.timeMs, target / 200 * 200);
  }
}

TEST_F(OggDmx, SeeksIntoTheFirstPageOfAStreamThatStartsLateLandOnItsTimes) {
  // Targets before and in the first data page land on its first packet, at
  // the time counted back from its granule; later ones as anywhere else.
  // Audio: the first packet of the page that holds the target (also where
  // that page holds the last headers); Theora alone: the key frames 9 and 10
  // (360 and 400 ms) of its first data page, the first one backward from
  // before it too (none earlier).
  const uint32_t fwd = OGG_SEEK_ABSOLUTE, back = OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD;
  const struct {
    const char* name;
    Bytes file;
    uint32_t kind;
    int32_t target;
    uint32_t flags;
    int32_t wantMs;
  } cases[] = {
      {"Vorbis", cutVorbisFile(), OGG_KIND_AUDIO, 0, fwd, 888},
      {"Vorbis", cutVorbisFile(), OGG_KIND_AUDIO, 500, fwd, 888},
      {"Vorbis", cutVorbisFile(), OGG_KIND_AUDIO, 950, back, 888},
      {"Vorbis", cutVorbisFile(), OGG_KIND_AUDIO, 1050, fwd, 1016},
      {"Vorbis on the headers' page", cutVorbisFile(true), OGG_KIND_AUDIO, 0, fwd, 888},
      {"Vorbis on the headers' page", cutVorbisFile(true), OGG_KIND_AUDIO, 950, back, 888},
      {"Theora", cutTheoraFile(), OGG_KIND_VIDEO, 100, fwd, 360},
      {"Theora", cutTheoraFile(), OGG_KIND_VIDEO, 300, fwd, 360},
      {"Theora", cutTheoraFile(), OGG_KIND_VIDEO, 300, back, 360},
      {"Theora", cutTheoraFile(), OGG_KIND_VIDEO, 380, back, 360},
      {"Theora", cutTheoraFile(), OGG_KIND_VIDEO, 370, fwd, 400},
      {"Theora", cutTheoraFile(), OGG_KIND_VIDEO, 450, back, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.target) + (c.flags == back ? " backward" : " forward"));
    Session s;
    ASSERT_EQ(s.open(write(c.file)), 0);
    OggSeekResult res{};
    ASSERT_EQ(s.seek(c.target, c.flags, &res), 0);
    EXPECT_EQ(res.kind, c.kind);
    EXPECT_EQ(res.timeMs, c.wantMs);
    Packet p;
    ASSERT_EQ(s.read(c.kind, &p), 0);
    EXPECT_EQ(p.timeMs, c.wantMs);
  }
  // Theora with Vorbis, cut by ffmpeg's pages: the audio starts at 1024 ms
  // (its first page ends at 2016), the video at its key frame of 1000 ms. A
  // seek before or in that span lands on the audio's first packet, and the
  // video follows it to that key frame.
  for (int32_t target : {0, 600, 1100}) {
    SCOPED_TRACE(target);
    Session s;
    ASSERT_EQ(s.open(media("theora_vorbis_cut.ogg")), 0);
    OggSeekResult res{};
    ASSERT_EQ(s.seek(target, back, &res), 0);
    EXPECT_EQ(res.kind, uint32_t(OGG_KIND_AUDIO));
    EXPECT_EQ(res.timeMs, 1024);
    Packet a, v;
    ASSERT_EQ(s.read(OGG_KIND_AUDIO, &a), 0);
    EXPECT_EQ(a.timeMs, 1024);
    ASSERT_EQ(s.read(OGG_KIND_VIDEO, &v), 0);
    EXPECT_EQ(v.timeMs, 1000);
    ASSERT_FALSE(v.bytes.empty());
    EXPECT_EQ(v.bytes[0] & 0xC0, 0) << "not an intra frame";
  }
}

// Vorbis at 8000 Hz: `pages` pages of 100 ms, eight packets of 100 bytes each.
Bytes vorbisFile(int pages) {
  OggBuilder b;
  b.page(kSerial, 0, {vorbisIdHeader(8000, 1)}, 2);
  b.page(kSerial, 0, {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}});
  for (int p = 0; p < pages; ++p) {
    std::vector<Bytes> packets;
    for (int i = 0; i < 8; ++i) packets.push_back(filled(100, 0x00, uint8_t(p * 8 + i)));
    b.page(kSerial, 800 * int64_t(p + 1), packets, p == pages - 1 ? 4 : 0);
  }
  return b.bytes;
}

TEST_F(OggDmx, AudioSeeksPastPagesWithWildGranulesReturnCleanly) {
  // A page of a damaged file whose granule gives a time far outside any
  // int (either way) or the most negative one: the search steps by the
  // difference of such a time and its target's, which must not overflow.
  // Every seek either lands or says why, and the stream reads on.
  const int64_t wilds[] = {INT64_MIN + 1, -(int64_t(8000) << 31), int64_t(8000) << 31, INT64_MAX};
  for (int64_t wild : wilds) {
    OggBuilder b;
    b.page(kSerial, 0, {vorbisIdHeader(8000, 1)}, 2);
    b.page(kSerial, 0, {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}});
    const int pages = 400;
    for (int p = 0; p < pages; ++p) {
      std::vector<Bytes> packets;
      for (int i = 0; i < 8; ++i) packets.push_back(filled(100, 0x00, uint8_t(p * 8 + i)));
      const bool damaged = p == pages / 2 || p == pages - 2;
      b.page(kSerial, damaged ? wild : 800 * int64_t(p + 1), packets, p == pages - 1 ? 4 : 0);
    }
    const std::string path = write(b.bytes);
    for (uint32_t flags : {uint32_t(OGG_SEEK_ABSOLUTE), uint32_t(OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD)}) {
      Session s;
      ASSERT_EQ(s.open(path), 0);
      for (int32_t target : {39999, 20000, 19950, 543004, 1, 30000, 0}) {
        SCOPED_TRACE("granule " + std::to_string(wild) + ", target " + std::to_string(target));
        OggSeekResult res{};
        const int32_t r = s.seek(target, flags, &res);
        EXPECT_LE(r, 0);
        if (r == 0) {
          Packet p;
          EXPECT_EQ(s.read(OGG_KIND_AUDIO, &p), 0);
        }
      }
    }
  }
}

TEST_F(OggDmx, OpenSeekAndFullReadReadWhatTheyNeedWhateverTheFileLength) {
  // One and four minutes (about 120 and 480 blocks of the 4 KB cache).
  mediahost::Host& host = mediahost::Host::get();
  std::vector<uint64_t> opens, seeks;
  for (int minutes : {1, 4}) {
    SCOPED_TRACE(std::to_string(minutes) + " min");
    const Bytes file = vorbisFile(minutes * 600);
    const std::string path = write(file);
    Session s;
    host.resetIoStats();
    ASSERT_EQ(s.open(path), 0);
    opens.push_back(host.ioStats().bytesRead);
    // The first packet of the page that holds the target: its start plus
    // the 128 samples of its first short block.
    const int32_t target = minutes * 36000 + 37;
    host.resetIoStats();
    OggSeekResult res{};
    ASSERT_EQ(s.seek(target, OGG_SEEK_ABSOLUTE, &res), 0);
    seeks.push_back(host.ioStats().bytesRead);
    EXPECT_EQ(res.timeMs, target / 100 * 100 + 16);
    Session t;
    ASSERT_EQ(t.open(path), 0);
    host.resetIoStats();
    EXPECT_EQ(t.readAll(OGG_KIND_AUDIO).size(), size_t(minutes) * 4800 + 3);
    EXPECT_EQ(host.ioStats().bytesRead, file.size()) << "a full read reads each byte once";
  }
  // The open reads the first pages and the last block of either file; a
  // seek reads a block per probe, the pages around the target and the eleven
  // pages queued after it: five blocks, whatever the length.
  EXPECT_EQ(opens[0], opens[1]);
  EXPECT_LE(seeks[0], 6u * 4096);
  EXPECT_LE(seeks[1], seeks[0] + 4096u);
  // A 130 KB comment header over 4 KB pages: the stream count reads their
  // headers and notes where the third header ends (a page on which the count
  // of ended packets reaches exactly three), so the open does not walk those
  // pages again; it reads the file about once.
  std::ifstream tagged(media("vorbis_tagged.ogg"), std::ios::binary | std::ios::ate);
  const uint64_t size = uint64_t(tagged.tellg());
  ASSERT_GT(size, 130000u);
  Session s;
  host.resetIoStats();
  ASSERT_EQ(s.open(media("vorbis_tagged.ogg")), 0);
  EXPECT_LE(host.ioStats().bytesRead, size + 2 * 4096 + 5000);
}

TEST_F(OggDmx, AFullReadOfEveryStreamReadsTheFileOnceInWhateverOrderTheStreamsAreRead) {
  // Theora frames of 30 KB, each on a page of its own, between Vorbis pages
  // of eight packets: each stream has its own reader, and where they stand
  // together the one that reads on hands the other its pages. Every order a
  // player may read them in delivers the same packets and reads the file
  // about once (the audio reader used to walk every video page's header
  // after the video reader had read the file).
  mediahost::Host& host = mediahost::Host::get();
  OggBuilder b;
  theoraVorbisHeaders(&b);
  const int pages = 60;
  for (int p = 0; p < pages; ++p) {
    const uint8_t last = p == pages - 1 ? 4 : 0;
    b.page(5, int64_t(p) << 6, {filled(30000, 0x00, uint8_t(p))}, last);
    std::vector<Bytes> packets;
    for (int i = 0; i < 8; ++i) packets.push_back(filled(100, 0x00, uint8_t(p * 8 + i)));
    b.page(kSerial, 320 * int64_t(p + 1), packets, last);
  }
  const std::string path = write(b.bytes);
  std::vector<Packet> video, audio;
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order == 0 ? "video first" : order == 1 ? "audio first" : "side by side");
    Session s;
    ASSERT_EQ(s.open(path), 0);
    host.resetIoStats();
    std::vector<Packet> v, a;
    if (order == 0) {
      v = s.readAll(OGG_KIND_VIDEO);
      a = s.readAll(OGG_KIND_AUDIO);
    } else if (order == 1) {
      a = s.readAll(OGG_KIND_AUDIO);
      v = s.readAll(OGG_KIND_VIDEO);
    } else {
      Packet p;
      bool moreVideo = true, moreAudio = true;
      while (moreVideo || moreAudio) {
        if (moreVideo && (moreVideo = s.read(OGG_KIND_VIDEO, &p) == 0)) v.push_back(p);
        if (moreAudio && (moreAudio = s.read(OGG_KIND_AUDIO, &p) == 0)) a.push_back(p);
      }
    }
    EXPECT_LE(host.ioStats().bytesRead, b.bytes.size() + b.bytes.size() / 50);
    ASSERT_EQ(v.size(), size_t(pages));
    ASSERT_EQ(a.size(), size_t(pages) * 8 + 3);
    if (order == 0) {
      video = v;
      audio = a;
      continue;
    }
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].bytes, video[i].bytes) << i;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].bytes, audio[i].bytes) << i;
  }
}

TEST_F(OggDmx, ATheoraOpenReadsThePagesOfItsHeadersNotTheFramesAfterThem) {
  // Theora beside Vorbis, each video frame on a page of its own: the open
  // counts the streams by their page headers (a cache block each) and takes
  // the three Theora headers from the two pages they lie on; the frames'
  // pages wait for the reads that deliver them. Frames twice as large then
  // cost the open nothing more (it read a dozen whole video pages before).
  mediahost::Host& host = mediahost::Host::get();
  const Bytes comment = {0x81, 't', 'h', 'e', 'o', 'r', 'a', 1};
  const Bytes setup = {0x82, 't', 'h', 'e', 'o', 'r', 'a', 2};
  std::vector<uint64_t> opens;
  for (size_t frameBytes : {30000, 60000}) {
    SCOPED_TRACE(std::to_string(frameBytes) + " bytes per frame");
    OggBuilder b;
    b.page(5, 0, {theoraIdHeader()}, 2);
    b.page(kSerial, 0, {vorbisIdHeader(8000, 1)}, 2);
    b.page(5, 0, {comment, setup});
    b.page(kSerial, 0, {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}});
    const int pages = 40;
    for (int p = 0; p < pages; ++p) {
      const uint8_t last = p == pages - 1 ? 4 : 0;
      // The last frame is small, so that the end scan finds both streams'
      // last pages in its first block.
      b.page(5, int64_t(p) << 6, {filled(last ? 100 : frameBytes, 0x00, uint8_t(p))}, last);
      std::vector<Bytes> packets;
      for (int i = 0; i < 8; ++i) packets.push_back(filled(100, 0x00, uint8_t(p * 8 + i)));
      b.page(kSerial, 320 * int64_t(p + 1), packets, last);
    }
    Session s;
    const std::string path = write(b.bytes);
    host.resetIoStats();
    ASSERT_EQ(s.open(path), 0);
    opens.push_back(host.ioStats().bytesRead);
    EXPECT_EQ(s.info.videoPrivLength, theoraIdHeader().size() + comment.size() + setup.size() + 6);
    // The reads after the open start at the first frame and the first header.
    Packet v, a;
    ASSERT_EQ(s.read(OGG_KIND_VIDEO, &v), 0);
    EXPECT_EQ(v.bytes, filled(frameBytes, 0x00, 0));
    ASSERT_EQ(s.read(OGG_KIND_AUDIO, &a), 0);
    EXPECT_EQ(a.bytes, vorbisIdHeader(8000, 1));
  }
  EXPECT_LE(opens[1], opens[0] + 2 * 4096);
}

}  // namespace
