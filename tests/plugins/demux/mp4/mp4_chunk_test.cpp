// Sound read a chunk at a time, each chunk one frame: short PCM samples,
// QuickTime's packets of a code no table lists sized by their description,
// frames that may not reach into the next chunk of any track, and encrypted
// entries, over small hand-built files.
#include <algorithm>

#include "mp4_test_support.h"

using namespace mp4test;

namespace {

class Mp4Chunks : public Mp4Test {};

TEST_F(Mp4Chunks, ShortPcmSamplesAreReadAChunkAtATime) {
  // 16-bit stereo "sowt" at 48 kHz, 1024 samples of one frame per chunk.
  MiniMovie m;
  m.video = false;
  m.samples = 4096;
  m.sampleSize = 4;
  m.timescale = 48000;
  m.delta = 1;
  Bytes e(6, 0);
  be16(e, 1);
  e.resize(e.size() + 8, 0);
  be16(e, 2), be16(e, 16), be32(e, 0), be32(e, 48000u << 16);
  m.stsd = fullBox("stsd", 0, cat({words({1}), box("sowt", e)}));
  m.stsc = fullBox("stsc", 0, words({1, 1, 1024, 1}));
  Bytes co = words({4});
  for (uint32_t i = 0; i < 4; ++i) be32(co, 28 + i * 4096);
  m.chunkTable = fullBox("stco", 0, co);
  Bytes sizes = words({4, 4096});
  m.extraStbl = fullBox("stsz", 0, sizes);  // one constant size replaces the table
  ASSERT_EQ(openFile(write("pcm.mov", m.build()), false), 0);
  EXPECT_EQ(info_.audio_format, 1);
  EXPECT_EQ(info_.channels, 2);
  Mp4Packet p{};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(next(MP4_KIND_AUDIO, &p), 0);
    EXPECT_EQ(p.length, 4096);
    EXPECT_EQ(p.time_ms, i * 1024 * 1000 / 48000);
    EXPECT_EQ(p.offset_low, 28u + uint32_t(i) * 4096);
  }
  EXPECT_EQ(next(MP4_KIND_AUDIO, &p), MP4_END_AUDIO);
}

// A compressed sound track as QuickTime writes it: 44.1 kHz, mono, one time
// unit and a constant size of 1 per sample (so the sizes count samples, not
// bytes), 4 chunks of 3 packets of 2048 samples, each packet 464 bytes, at
// the offsets `chunks`; and, with `videoChunks`, a video track's 4 samples
// of as many bytes as a chunk at those offsets, its track first in the movie
// when `videoFirst` says so. Sound description versions 1 and 2 give the
// packets' bytes (`packetBytes`), version 0 none.
constexpr uint32_t kPacket = 464, kPerPacket = 2048, kChunkBytes = 3 * kPacket;

Bytes chunkedSound(const char* code, uint32_t version, uint32_t packetBytes, const std::vector<uint32_t>& chunks,
                   const std::vector<uint32_t>& videoChunks = {}, bool videoFirst = false) {
  MiniMovie m;
  m.video = false;
  m.samples = 4 * 3 * kPerPacket;
  m.sampleSize = 1;
  m.timescale = 44100;
  m.delta = 1;
  Bytes e(6, 0);
  be16(e, 1);  // data reference
  be16(e, version), be16(e, 0), be32(e, 0);
  be16(e, version == 2 ? 3 : 1), be16(e, 16), be16(e, version == 2 ? 0xFFFE : 0xFFFF), be16(e, 0);
  be32(e, version == 2 ? 0x10000 : 44100u << 16);
  if (version == 1) add(e, words({kPerPacket, packetBytes, packetBytes, 2}));
  if (version == 2) {
    add(e, words({72}));
    be64(e, 0x40E5888000000000ull);  // 44100.0
    add(e, words({1, 0x7F000000, 0, 0, packetBytes, kPerPacket}));
  }
  m.stsd = fullBox("stsd", 0, cat({words({1}), box(code, e)}));
  m.stsc = fullBox("stsc", 0, words({1, 1, 3 * kPerPacket, 1}));
  Bytes co = words({uint32_t(chunks.size())});
  for (uint32_t at : chunks) be32(co, at);
  m.chunkTable = fullBox("stco", 0, co);
  m.extraStbl = fullBox("stsz", 0, words({1, m.samples}));  // one constant size replaces the table
  if (videoChunks.empty()) return m.build();
  MiniMovie v;
  v.samples = uint32_t(videoChunks.size());
  v.sampleSize = kChunkBytes;
  Bytes vco = words({v.samples});
  for (uint32_t at : videoChunks) be32(vco, at);
  v.chunkTable = fullBox("stco", 0, vco);
  const Bytes videoTrak = trakOf(v.build());
  m.moovExtra = videoTrak;
  Bytes file = m.build();
  if (videoFirst) {
    // The two tracks swap places in the movie, which ends the file: no
    // offset moves.
    const Bytes soundTrak = trakOf(file);
    const size_t at = size_t(std::search(file.begin(), file.end(), soundTrak.begin(), soundTrak.end()) - file.begin());
    std::copy(videoTrak.begin(), videoTrak.end(), file.begin() + long(at));
    std::copy(soundTrak.begin(), soundTrak.end(), file.begin() + long(at + videoTrak.size()));
  }
  return file;
}

// Offsets of `n` chunks from the media data's start (28), `stride` apart.
std::vector<uint32_t> strided(uint32_t first, uint32_t stride, uint32_t n = 4) {
  std::vector<uint32_t> at;
  for (uint32_t i = 0; i < n; ++i) at.push_back(28 + first + i * stride);
  return at;
}

// A sound track of a code no table lists, alone or with the video's chunks
// between its own. Versions 1 and 2 of the sound description give the
// packets' bytes: each chunk is one frame of 3 x 464 bytes. Version 0 gives
// none, and a description that names twice the bytes makes frames that
// reach into the next chunk, the track's own or the video's: the track is
// listed with no kind and not read. A byte per sample made frames of 6144
// bytes, each reaching into the next chunk.
TEST_F(Mp4Chunks, SoundOfAnUnlistedCodeIsSizedByItsDescriptionOrLeftOut) {
  struct Case {
    const char* what;
    uint32_t version;
    uint32_t packetBytes;  // as the description gives them
    bool besideVideo;
    bool read;
  };
  const Case cases[] = {
      {"version 1", 1, kPacket, false, true},
      {"version 2", 2, kPacket, false, true},
      {"version 1 beside video", 1, kPacket, true, true},
      {"version 0", 0, kPacket, false, false},
      {"version 0 beside video", 0, kPacket, true, false},
      {"version 1, more bytes than its chunks", 1, 2 * kPacket, false, false},
      {"version 2, more bytes than its chunks", 2, 2 * kPacket, false, false},
      {"version 1, more bytes than reach the video's chunks", 1, 2 * kPacket, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Beside video the chunks take every other slot of a chunk's bytes.
    const uint32_t stride = c.besideVideo ? 2 * kChunkBytes : kChunkBytes;
    const Bytes file = chunkedSound("QDMC", c.version, c.packetBytes, strided(0, stride),
                                    c.besideVideo ? strided(kChunkBytes, stride) : std::vector<uint32_t>{});
    const std::string path = write("qdmc.mov", file);
    EXPECT_EQ(expectFramesHoldOnlyTheirOwnBytes(path), (c.read ? 4 : 0) + (c.besideVideo ? 4 : 0));
    ASSERT_EQ(openFile(path, false), 0);
    EXPECT_EQ(info_.track_count, c.besideVideo ? 2 : 1);
    Mp4Packet p{};
    if (!c.read) {
      EXPECT_EQ(info_.audio_index, -1);
      EXPECT_EQ(info_.audio_count, 0);
      EXPECT_EQ(info_.audio_samples, 0);
      EXPECT_EQ(next(MP4_KIND_AUDIO, &p), MP4_END_AUDIO);
    } else {
      EXPECT_EQ(info_.audio_index, 0);
      EXPECT_EQ(info_.audio_format, 0);  // no codec is claimed
      EXPECT_EQ(info_.sample_rate, 44100);
      EXPECT_EQ(info_.channels, 1);
      for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(next(MP4_KIND_AUDIO, &p), 0);
        EXPECT_EQ(p.offset_low, 28 + i * stride);
        ASSERT_EQ(p.length, int32_t(kChunkBytes));
        EXPECT_TRUE(std::equal(p.data, p.data + kChunkBytes, file.begin() + 28 + i * stride));
        EXPECT_EQ(p.time_ms, int32_t(i * 3 * kPerPacket * 1000 / 44100));
      }
      EXPECT_EQ(next(MP4_KIND_AUDIO, &p), MP4_END_AUDIO);
    }
    closeFile();
  }
}

// A chunk read as one frame may not reach a single byte into the chunk
// after it, whichever track that chunk belongs to, whichever frame of the
// track it is, and wherever the tracks stand in the movie: the chunk starts
// of all tracks are taken in file order. A frame that ends where the next
// chunk starts is the track's own. A track with a frame that reaches on is
// listed with no kind and not read; the video beside it is.
TEST_F(Mp4Chunks, ChunkFramesMayNotReachAByteIntoTheNextChunk) {
  const uint32_t C = kChunkBytes;
  struct Case {
    const char* what;
    std::vector<uint32_t> chunks, videoChunks;
    bool videoFirst, read;
  };
  const Case cases[] = {
      {"every frame ends where the next chunk starts", strided(0, C), {}, false, true},
      {"every frame one byte into the next chunk", strided(0, C - 1), {}, false, false},
      {"the first frame one byte into the next chunk", {28, 28 + C - 1, 28 + 2 * C, 28 + 3 * C}, {}, false, false},
      {"the video's chunks right after each frame", strided(0, 2 * C), strided(C, 2 * C), false, true},
      {"the first frame one byte into the video's chunk", strided(0, 2 * C),
       {28 + C - 1, 28 + 3 * C, 28 + 5 * C, 28 + 7 * C}, false, false},
      {"the first frame one byte into the video's chunk, the video's track first", strided(0, 2 * C),
       {28 + C - 1, 28 + 3 * C, 28 + 5 * C, 28 + 7 * C}, true, false},
      {"the third frame one byte into the video's chunk, the video's track first", strided(0, 2 * C),
       {28 + C, 28 + 3 * C, 28 + 5 * C - 1, 28 + 7 * C}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = chunkedSound("QDMC", 1, kPacket, c.chunks, c.videoChunks, c.videoFirst);
    const std::string path = write("chunks.mov", file);
    ASSERT_EQ(openFile(path, false), 0);
    EXPECT_EQ(info_.track_count, c.videoChunks.empty() ? 1 : 2);
    EXPECT_EQ(info_.audio_count, c.read ? 1 : 0);
    EXPECT_EQ(readAll(MP4_KIND_AUDIO), c.read ? 4 : 0);
    EXPECT_EQ(readAll(MP4_KIND_VIDEO), int(c.videoChunks.size()));
    closeFile();
  }
}

// An encrypted sound entry has no handler: it describes no codec, rate or
// channels, nor the bytes of a QuickTime packet (a track read a chunk at a
// time is then listed with no kind), and the list of descriptions ends at
// it: an entry after it does not make the track one of two descriptions.
TEST_F(Mp4Chunks, EncryptedSoundEntriesDescribeNothing) {
  {
    MiniMovie m;
    m.video = false;
    Bytes e(6, 0);
    be16(e, 1);
    e.resize(e.size() + 8, 0);
    be16(e, 2), be16(e, 16), be32(e, 0), be32(e, 48000u << 16);
    add(e, box("sinf", box("frma", text("mp4a"))));
    Bytes plain(e.begin(), e.end() - 20);
    m.stsd = fullBox("stsd", 0, cat({words({2}), box("enca", e), box("mp4a", plain)}));
    ASSERT_EQ(openFile(write("enca.mp4", m.build())), 0);
    EXPECT_EQ(info_.track_count, 1);
    EXPECT_EQ(info_.audio_index, 0);
    EXPECT_EQ(info_.audio_format, 0);
    EXPECT_EQ(info_.sample_rate, 0);
    EXPECT_EQ(info_.channels, 0);
    EXPECT_EQ(readAll(MP4_KIND_AUDIO), 10);
    closeFile();
  }
  const Bytes file = chunkedSound("enca", 1, kPacket, strided(0, kChunkBytes));
  ASSERT_EQ(openFile(write("enca.mov", file)), 0);
  EXPECT_EQ(info_.track_count, 1);
  EXPECT_EQ(info_.audio_count, 0);
  EXPECT_EQ(readAll(MP4_KIND_AUDIO), 0);
}

TEST_F(Mp4Chunks, ShortSamplesWithAnEmptySampleToChunkTableGiveEmptyChunks) {
  MiniMovie m;
  m.video = false;
  m.timescale = 48000;
  m.delta = 1;
  m.stsc = fullBox("stsc", 0, words({0}));
  ASSERT_EQ(openFile(write("empty.mov", m.build())), 0);
  Mp4Packet p{};
  int n = 0;
  while (next(0, &p) == 0) {
    EXPECT_EQ(p.length, 0);
    ++n;
  }
  EXPECT_EQ(n, 10);  // one entry per chunk, none holding a sample
}

}  // namespace
