// Entry, open, frame reading, metadata and seek of the FLV demuxer through
// its exported entry, on generated files and tiny hand-built ones.
#include <algorithm>
#include <map>

#include "demux_both_ways.h"
#include "flv_test_support.h"
#include "mediahost/adapter.h"
#include "mediahost/md5.h"

using namespace flvtest;

namespace {

struct Frame {
  uint32_t kind;
  int32_t timeMs;
  Bytes bytes;
};

// Adds three calls to the shared entry fixture: last error, one frame read and one seek. Each goes
// through entry_ with the handle kept in slot_, so they act on whatever the last open left there.
class FlvDmxTest : public EntryTest {
 protected:
  // The op's result is the error code itself, which the tests compare straight against the
  // FLVD_ERR_ values; with slot_ empty it is the same code the handle-less refusals report.
  int32_t lastError() { return entry_(FLVD_OP_LAST_ERROR, &slot_, nullptr, nullptr); }

  // Kind 0 takes the next frame of either kind, in file order; buffer and size travel in the
  // request and are given only to handles opened with FLVD_OPEN_HOST_BUFFERS.
  int32_t read(Frame* f, uint32_t kind = 0, uint8_t* buffer = nullptr, uint32_t size = 0) {
    FlvdFrameRequest req{buffer, size, kind};
    FlvdFrame out{};
    int32_t r = entry_(FLVD_OP_READ, &slot_, &req, &out);
    // The frame is copied only on success, and only when f is given, so read(nullptr, ...) can
    // test a result alone. The copy is needed because out.data may point into the lent buffer,
    // which the host-buffer tests pass again to every read.
    if (r == 0 && f) *f = Frame{out.kind, out.timeMs, Bytes(out.data, out.data + out.length)};
    return r;
  }
  // Stops at the first nonzero result, whether end or failure; callers tell the two apart through
  // lastError().
  std::vector<Frame> readAll(uint32_t kind = 0) {
    std::vector<Frame> all;
    Frame f;
    while (read(&f, kind) == 0) all.push_back(f);
    return all;
  }
  int32_t seek(int32_t ms, uint32_t flags, int32_t* landed = nullptr) {
    FlvdSeekRequest req{ms, flags};
    // The answer starts at -1, so landed reads -1 whenever the entry writes no time into it.
    FlvdSeekAnswer out{-1};
    int32_t r = entry_(FLVD_OP_SEEK, &slot_, &req, &out);
    if (landed) *landed = out.timeMs;
    return r;
  }

};

// A small file of H.263 video at 40 ms and MP3 audio at 26 ms steps.
FlvBuilder smallFile(int videoTags = 20, int audioTags = 30) {
  FlvBuilder b;
  Bytes h263 = {0x12, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x55};
  int v = 0, a = 0;
  while (v < videoTags || a < audioTags) {
    // A picture goes next while its time is no later than the next audio time, which keeps the
    // tags in time order. For example, with v=1 (40 ms) and a=1 (26 ms) the audio goes first; then
    // a=2 (52 ms) lets the picture at 40 go.
    if (v < videoTags && (a >= audioTags || v * 40 <= a * 26)) {
      Bytes body = h263;
      // The upper nibble of the first byte is the FLV frame type and the lower nibble the codec
      // (2, H.263). Every fifth picture is thus a key frame, giving keys at 0, 200, 400, ... ms.
      body[0] = v % 5 == 0 ? 0x12 : 0x22;
      // The trailing counter makes each frame's bytes distinct, so a comparison of two readings
      // catches a frame taken from the wrong tag.
      body.push_back(uint8_t(v));
      b.tag(9, uint32_t(v++ * 40), body);
    } else {
      Bytes body = mp3Body(30);
      body.push_back(uint8_t(a));
      b.tag(8, uint32_t(a++ * 26), body);
    }
  }
  return b;
}

TEST_F(FlvDmxTest, TableAndEntryAnswerEveryOp) {
  auto table = static_cast<KvrEntryFn*>(plugin().symbol("FucntionList"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(table[0]), plugin().symbol("KVR_FLV_DMX"));
  // Only the first of the table's nine slots holds an entry; slots 1 to 8 are null.
  for (int i = 1; i < 9; ++i) EXPECT_EQ(table[i], nullptr);
  auto* globalError = static_cast<int32_t*>(plugin().symbol("g_flvd_lLastError"));
  ASSERT_NE(globalError, nullptr);

  // With no open yet, every op that needs a handle refuses and also sets the exported global
  // error. That global is where a caller finds the cause when there is no handle.
  for (int32_t op : {FLVD_OP_READ, FLVD_OP_SEEK, FLVD_OP_UNSUPPORTED, FLVD_OP_CLOSE}) {
    EXPECT_EQ(entry_(op, &slot_, nullptr, nullptr), FLVD_RESULT_BAD_HANDLE) << op;
    EXPECT_EQ(*globalError, FLVD_ERR_BAD_HANDLE);
  }
  // No slot pointer at all still answers, with the global code.
  EXPECT_EQ(entry_(FLVD_OP_LAST_ERROR, nullptr, nullptr, nullptr), FLVD_ERR_BAD_HANDLE);
  // An unknown op is a plain failure, not a bad handle, even without a handle.
  EXPECT_EQ(entry_(77, &slot_, nullptr, nullptr), FLVD_RESULT_FAILED);

  ASSERT_EQ(openBytes(smallFile().bytes), 0);
  // On an open handle the unsupported op sets the handle's own error, which lastError() then
  // reports.
  EXPECT_EQ(entry_(FLVD_OP_UNSUPPORTED, &slot_, nullptr, nullptr), FLVD_RESULT_FAILED);
  EXPECT_EQ(lastError(), FLVD_ERR_UNSUPPORTED);
  EXPECT_EQ(entry_(FLVD_OP_CLOSE, &slot_, nullptr, nullptr), 0);
  EXPECT_EQ(slot_, nullptr) << "close clears the slot";
  EXPECT_EQ(entry_(FLVD_OP_CLOSE, &slot_, nullptr, nullptr), FLVD_RESULT_BAD_HANDLE)
      << "a second close finds nothing to free";
}

TEST_F(FlvDmxTest, OpenRefusalsMapToTheirResults) {
  // A missing file has its own result code, and the slot stays empty.
  EXPECT_EQ(open(dir_.file("missing.flv")), FLVD_RESULT_CANNOT_OPEN);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_EQ(lastError(), FLVD_ERR_OPEN_FILE);

  struct Case {
    const char* what;
    Bytes bytes;
    int32_t code;
  } cases[] = {
      {"eight bytes", Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0}, FLVD_ERR_HEADER},
      {"DataOffset 8", FlvBuilder(5, 9).bytes, FLVD_ERR_HEADER},
      {"no signature", Bytes(5000, 0x20), FLVD_ERR_HEADER},
      {"DataOffset past the end", Bytes{'F', 'L', 'V', 1, 5, 0, 1, 0, 0, 0, 0, 0, 0}, FLVD_ERR_HEADER},
  };
  // Byte 8 is the low byte of the header's four-byte DataOffset (bytes 5 to 8), so the offset
  // becomes 8, one short of the 9-byte header. The last case's offset, 0,1,0,0, is 65536, in a
  // 13-byte file.
  cases[1].bytes[8] = 8;
  for (Case& c : cases) {
    EXPECT_EQ(openBytes(c.bytes), FLVD_RESULT_FAILED) << c.what;
    EXPECT_EQ(slot_, nullptr) << c.what;
    EXPECT_EQ(lastError(), c.code) << c.what;
  }
  // 101 script tags and no stream.
  FlvBuilder scripts;
  // Type 18 is script data, neither audio (8) nor video (9), so the open finds no stream to
  // announce.
  for (int i = 0; i < 110; ++i) scripts.tag(18, 0, {0x05});
  EXPECT_EQ(openBytes(scripts.bytes), FLVD_RESULT_FAILED);
  EXPECT_EQ(lastError(), FLVD_ERR_NO_STREAM);
}

TEST_F(FlvDmxTest, AudioOnlyFileAnnouncesOneAudioStream) {
  ASSERT_EQ(open(media("audio_only.flv")), 0);
  EXPECT_EQ(result_.videoCount, 0);
  EXPECT_EQ(result_.video, nullptr);
  ASSERT_EQ(result_.audioCount, 1);
  // With one audio stream, both audio pointers name the same description.
  EXPECT_EQ(result_.audio, result_.audio2);
  EXPECT_EQ(result_.audio->codecId, uint32_t(FLVD_AUDIO_MP3));
  EXPECT_EQ(result_.audio->sampleRate, 44100u);
  ASSERT_NE(result_.file, nullptr);
  // The reported size is the file's length on disk.
  EXPECT_EQ(result_.file->fileSize, int64_t(readFile(media("audio_only.flv")).size()));
  EXPECT_GT(result_.file->durationMs, 3900u);
}

TEST_F(FlvDmxTest, InformationOnlyHandlesRefuseFramesAndSeeks) {
  // An open by FLVD_OP_OPEN_INFO gives a handle for information only: the stream descriptions and
  // duration are filled, but frames and seeks are refused.
  ASSERT_EQ(open(media("h264_aac.flv"), FLVD_OPEN_SEPARATE_HANDLES, FLVD_OP_OPEN_INFO), 0);
  EXPECT_EQ(result_.videoCount, 1);
  EXPECT_GT(result_.file->durationMs, 5900u);
  EXPECT_EQ(read(nullptr, FLVD_KIND_VIDEO), FLVD_RESULT_FAILED);
  EXPECT_EQ(lastError(), FLVD_ERR_INFO_ONLY);
  EXPECT_EQ(seek(1000, 0), FLVD_RESULT_FAILED);
  EXPECT_EQ(lastError(), FLVD_ERR_INFO_ONLY);
  close();
  // Bytes after the last tag that its brief look at the end cannot place.
  Bytes tail = readFile(media("h264_aac.flv"));
  tail.insert(tail.end(), 70, 'g');
  ASSERT_EQ(openBytes(tail, 0, FLVD_OP_OPEN_INFO), 0);
  // The duration still comes from the tags despite the 70 trailing bytes.
  EXPECT_GT(result_.file->durationMs, 5900u);
}

TEST_F(FlvDmxTest, FramesDropTheirCodecHeadersAndSequenceHeadersAreNoFrames) {
  FlvBuilder b(1);
  // An AVC configuration record with version 1 and one 4-byte SPS and one 2-byte PPS.
  Bytes avcc = {1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0x00, 0x1E, 1, 0, 2, 0x68, 0xCE};
  // 0x17 is a key frame of codec 7 (AVC); then come packet type 0, a sequence header, and a
  // three-byte composition time.
  Bytes seqHeader = {0x17, 0, 0, 0, 0};
  seqHeader.insert(seqHeader.end(), avcc.begin(), avcc.end());
  b.tag(9, 0, seqHeader);
  Bytes nal(1005, 0x44);
  // Packet type 1 carries NAL data: 1005 body bytes minus the 5-byte AVC header leave the
  // 1000-byte frame checked below.
  nal[0] = 0x17, nal[1] = 1, nal[2] = nal[3] = nal[4] = 0;
  b.tag(9, 0, nal);
  b.tag(9, 40, {0x27, 1, 0, 0});          // shorter than its 5-byte header: damage
  nal[0] = 0x27;
  b.tag(9, 80, nal);
  b.tag(9, 80, {0x17, 2, 0, 0, 0});       // end of sequence
  ASSERT_EQ(openBytes(b.bytes), 0);
  std::vector<Frame> all = readAll();
  // Only the two NAL packets are frames; the sequence header, the cut tag and the end of sequence
  // yield none.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].bytes.size(), 1000u);
  EXPECT_EQ(all[1].timeMs, 80);
  EXPECT_EQ(lastError(), FLVD_ERR_END);
  close();

  FlvBuilder m(4);
  m.tag(8, 0, mp3Body(418));
  Bytes aac = {0xAF, 1};
  m.tag(8, 26, {0xAF});                    // AAC without its packet type
  ASSERT_EQ(openBytes(m.bytes), 0);
  all = readAll();
  ASSERT_EQ(all.size(), 1u);
  // The AAC tag with no packet type gives nothing, so only the MP3 tag is read, without its
  // one-byte audio header.
  EXPECT_EQ(all[0].bytes.size(), 417u);
}

TEST_F(FlvDmxTest, LargeCodecConfigurationsAreCopiedPastTheCache) {
  // An AAC sequence header far larger than the 4096-byte cache.
  FlvBuilder b(4);
  // 0xAF is AAC, then packet type 0, a sequence header; the rest, padded with 0x56 to 10000 bytes,
  // is configuration.
  Bytes config = {0xAF, 0, 0x12, 0x10};
  config.resize(10000, 0x56);
  b.tag(8, 0, config);
  b.tag(8, 0, {0xAF, 1, 0x21, 0x22});
  b.tag(8, 23, {0xAF, 1, 0x21, 0x23});
  ASSERT_EQ(openBytes(b.bytes), 0);
  ASSERT_EQ(result_.audioCount, 1);
  EXPECT_EQ(result_.audio->codecId, uint32_t(FLVD_AUDIO_AAC));
  // 10000 body bytes minus the two header bytes give 9998.
  EXPECT_EQ(result_.audio->configLength, 9998u);
  EXPECT_EQ(result_.audio->sampleRate, 44100u);
  // The last byte of the configuration arrived, far past the cache's 4096.
  EXPECT_EQ(result_.audio->config[9997], 0x56);
  // The two raw AAC packets are frames; the sequence header is not.
  EXPECT_EQ(readAll().size(), 2u);
}

TEST_F(FlvDmxTest, LongParameterSetsAreConvertedWhole) {
  // The sequence header of an ffmpeg file, its SPS padded past 128 bytes
  // (bits after the SPS syntax change nothing).
  Bytes file = readFile(media("h264_aac.flv"));
  // Skips the 9-byte file header and the first 4-byte PreviousTagSize.
  size_t pos = 13;
  Bytes avcc;
  while (pos + 16 < file.size() && avcc.empty()) {
    // The tag's 24-bit DataSize sits in bytes 1 to 3 of its 11-byte header.
    size_t size = size_t(file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3]);
    // A video tag whose AVC packet type (byte 12) is 0. Its record starts after the 11-byte header
    // and the 5 AVC bytes, and ends with the tag body.
    if (file[pos] == 9 && file[pos + 12] == 0) avcc.assign(file.begin() + long(pos + 16), file.begin() + long(pos + 11 + size));
    // Next tag: the header, the body and the trailing PreviousTagSize.
    pos += 11 + size + 4;
  }
  ASSERT_GT(avcc.size(), 8u);
  // Bytes 6 and 7 of the record hold the first SPS's length, after five fixed bytes and the SPS
  // count.
  size_t spsLen = size_t(avcc[6] << 8 | avcc[7]);
  Bytes sps(avcc.begin() + 8, avcc.begin() + long(8 + spsLen));
  sps.resize(sps.size() + 300, 0);
  // The record is rebuilt around the longer SPS: the same first six bytes, a new 16-bit length,
  // the padded SPS, then the PPS part unchanged.
  Bytes padded(avcc.begin(), avcc.begin() + 6);
  padded.push_back(uint8_t(sps.size() >> 8));
  padded.push_back(uint8_t(sps.size()));
  padded.insert(padded.end(), sps.begin(), sps.end());
  padded.insert(padded.end(), avcc.begin() + long(8 + spsLen), avcc.end());
  FlvBuilder b(1);
  Bytes seqHeader = {0x17, 0, 0, 0, 0};
  seqHeader.insert(seqHeader.end(), padded.begin(), padded.end());
  b.tag(9, 0, seqHeader);
  // A short NAL packet, so the stream has a frame after its configuration.
  b.tag(9, 0, {0x17, 1, 0, 0, 0, 0, 0, 0, 2, 0x09, 0xF0});
  ASSERT_EQ(openBytes(b.bytes), 0);
  ASSERT_EQ(result_.videoCount, 1);
  // The size is read from the padded SPS, which the parser went through to the end of its syntax.
  EXPECT_EQ(result_.video->width, 320u);
  EXPECT_EQ(result_.video->height, 240u);
  // The stored configuration has the padded record's full length; no part of the long SPS was cut.
  EXPECT_EQ(result_.video->configLength, padded.size());
}

TEST_F(FlvDmxTest, GrownFrameBufferAndHostBuffers) {
  FlvBuilder b(1);
  // One header byte is dropped, so the frame is 512001 bytes, one past 512000.
  Bytes big(512000 + 2, 0x33);
  big[0] = 0x12;
  b.tag(9, 0, {0x12, 0, 0, 0x80, 0x02, 0, 0, 0, 0, 0});
  b.tag(9, 40, big);
  ASSERT_EQ(openBytes(b.bytes), 0);
  std::vector<Frame> all = readAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].bytes.size(), 512001u);
  close();

  // path_ still holds the file just opened. In the host's 600-byte buffer, the first 9-byte frame
  // fits and the next one does not.
  ASSERT_EQ(open(path_, FLVD_OPEN_HOST_BUFFERS), 0);
  Bytes buffer(600);
  Frame f;
  EXPECT_EQ(read(&f, 0, buffer.data(), uint32_t(buffer.size())), 0);
  EXPECT_EQ(f.bytes.size(), 9u);
  EXPECT_EQ(read(&f, 0, buffer.data(), uint32_t(buffer.size())), FLVD_RESULT_FAILED);
  EXPECT_EQ(lastError(), FLVD_ERR_FRAME_TOO_BIG);
}

TEST_F(FlvDmxTest, HostBuffersSkipADamagedTagClaimingMoreThanTheyHold) {
  // 165 H.263 frames of 4000 bytes; the 21st tag's size field claims
  // 550000 bytes, more than the host's buffer and still inside the file.
  FlvBuilder b(1);
  std::vector<size_t> starts;
  for (int i = 0; i < 165; ++i) {
    Bytes body = {uint8_t(i % 10 == 0 ? 0x12 : 0x22), 0x00, 0x00, 0x80, 0x02, 0, 0, 0, 0, 0x55};
    body.resize(4000, uint8_t(i));
    // tag() answers where each tag starts, which the damage below needs.
    starts.push_back(b.tag(9, uint32_t(i * 40), body));
  }
  const uint32_t claim = 550000;
  ASSERT_GT(b.bytes.size(), claim);
  // The 21st tag's DataSize is overwritten byte by byte, big-endian.
  size_t at = starts[20];
  b.bytes[at + 1] = uint8_t(claim >> 16);
  b.bytes[at + 2] = uint8_t(claim >> 8);
  b.bytes[at + 3] = uint8_t(claim);
  ASSERT_EQ(openBytes(b.bytes), 0);
  std::vector<Frame> own = readAll();
  // Only the damaged tag is lost, of 165.
  ASSERT_EQ(own.size(), 164u);
  close();

  ASSERT_EQ(open(path_, FLVD_OPEN_HOST_BUFFERS), 0);
  // A buffer smaller than the false claim. The lent reading must skip the damaged tag like the
  // handle's own, not stop on it, giving the same frames and times.
  Bytes buffer(512000);
  std::vector<Frame> lent;
  Frame f;
  while (read(&f, 0, buffer.data(), uint32_t(buffer.size())) == 0) lent.push_back(f);
  EXPECT_EQ(lastError(), FLVD_ERR_END);
  ASSERT_EQ(lent.size(), own.size());
  for (size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(lent[i].bytes, own[i].bytes) << i;
    EXPECT_EQ(lent[i].timeMs, own[i].timeMs) << i;
  }
}

TEST_F(FlvDmxTest, SeparateHandlesReadEachKindAndRefuseOthers) {
  ASSERT_EQ(open(media("h263_mp3.flv"), FLVD_OPEN_SEPARATE_HANDLES), 0);
  std::vector<Frame> video = readAll(FLVD_KIND_VIDEO);
  // Kind 3 names neither stream.
  EXPECT_EQ(read(nullptr, 3), FLVD_RESULT_FAILED);
  EXPECT_EQ(lastError(), FLVD_ERR_BAD_KIND);
  std::vector<Frame> audio = readAll(FLVD_KIND_AUDIO);
  close();
  ASSERT_EQ(open(media("h263_mp3.flv")), 0);
  std::vector<Frame> both = readAll();
  size_t v = 0, a = 0;
  for (const Frame& f : both) {
    // The interleaved reading must equal the two per-kind readings, each taken in order. at()
    // throws if one kind shows more frames here than its own reading had.
    const Frame& other = f.kind == FLVD_KIND_VIDEO ? video.at(v++) : audio.at(a++);
    EXPECT_EQ(other.bytes, f.bytes);
    EXPECT_EQ(other.timeMs, f.timeMs);
  }
  EXPECT_EQ(v, video.size());
  EXPECT_EQ(a, audio.size());
  close();
  ASSERT_EQ(open(media("audio_only.flv"), FLVD_OPEN_SEPARATE_HANDLES), 0);
  // A video read on a file with no video has its own error, apart from a bad kind.
  EXPECT_EQ(read(nullptr, FLVD_KIND_VIDEO), FLVD_RESULT_FAILED);
  EXPECT_EQ(lastError(), FLVD_ERR_NO_VIDEO);
}

TEST_F(FlvDmxTest, WrongPreviousTagSizeLosesOnlyItsTag) {
  ASSERT_EQ(open(media("h263_mp3.flv")), 0);
  std::vector<Frame> good = readAll();
  close();
  ASSERT_EQ(open(media("bad_prev_size.flv")), 0);
  std::vector<Frame> bad = readAll();
  ASSERT_EQ(bad.size() + 1, good.size());
  size_t skipped = 0, videoSeen = 0;
  for (size_t i = 0, j = 0; i < good.size(); ++i) {
    // The bad file lacks the 11th video frame (index 10) of the good one; every other frame pairs
    // up in order.
    if (good[i].kind == FLVD_KIND_VIDEO && videoSeen++ == 10) {
      skipped++;
      continue;
    }
    EXPECT_EQ(good[i].bytes, bad[j].bytes);
    EXPECT_EQ(good[i].timeMs, bad[j++].timeMs);
  }
  EXPECT_EQ(skipped, 1u);
  close();

  // The first script tag is taken even with a wrong PreviousTagSize.
  FlvBuilder b(4);
  // A script tag named "on" holding an ECMA array with one property, "width", and the 0,0,9 end
  // marker.
  Bytes meta = {2, 0, 2, 'o', 'n', 8, 0, 0, 0, 1, 0, 5, 'w', 'i', 'd', 't', 'h', 0, 0x40, 0x84, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  b.tag(18, 0, meta, 7);
  FlvBuilder tail = smallFile(0, 5);
  // From 13 on, past smallFile's header and first PreviousTagSize: its five audio tags, all of
  // which must be read after the damaged script tag.
  b.bytes.insert(b.bytes.end(), tail.bytes.begin() + 13, tail.bytes.end());
  ASSERT_EQ(openBytes(b.bytes), 0);
  EXPECT_EQ(readAll().size(), 5u);
}

TEST_F(FlvDmxTest, ATagRunningPastTheEndLosesOnlyItself) {
  FlvBuilder b = smallFile(10, 10);
  std::vector<size_t> starts;
  size_t pos = 13;
  while (pos + 11 < b.bytes.size()) {
    starts.push_back(pos);
    // Walks the tags by header, body and PreviousTagSize to find where each starts.
    pos += 11 + size_t(b.bytes[pos + 1] << 16 | b.bytes[pos + 2] << 8 | b.bytes[pos + 3]) + 4;
  }
  // The third tag from the end claims half the file.
  size_t at = starts[starts.size() - 3];
  // Half the file, from a tag this near the end, runs past the file's last byte.
  uint32_t claim = uint32_t(b.bytes.size() / 2);
  b.bytes[at + 1] = uint8_t(claim >> 16);
  b.bytes[at + 2] = uint8_t(claim >> 8);
  b.bytes[at + 3] = uint8_t(claim);
  ASSERT_EQ(openBytes(b.bytes), 0);
  std::vector<Frame> all = readAll();
  // Of 20 tags only the damaged one is lost, so the two after it are found again.
  EXPECT_EQ(all.size(), 19u);
  EXPECT_EQ(lastError(), FLVD_ERR_END);
}

TEST_F(FlvDmxTest, SignatureFoundFurtherInWithAnAbsoluteDataOffset) {
  ASSERT_EQ(open(media("signature_at_1000.flv")), 0);
  std::vector<Frame> moved = readAll();
  close();
  ASSERT_EQ(open(media("h263_mp3.flv")), 0);
  std::vector<Frame> plain = readAll();
  ASSERT_EQ(moved.size(), plain.size());
  // Only the bytes are compared, in order; the times are left out.
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(moved[i].bytes, plain[i].bytes);
}

TEST_F(FlvDmxTest, ProgressiveReadingWaitsForTagsStillBeingWritten) {
  FlvBuilder whole = smallFile(10, 15);
  std::string p = dir_.file("growing.flv");
  // Written in pieces cut at awkward places: inside a header, inside a
  // payload, before a PreviousTagSize.
  size_t cuts[] = {40, 77, 150, 151, 300, whole.bytes.size()};
  size_t written = 0;
  writeFile(p, Bytes(whole.bytes.begin(), whole.bytes.begin() + long(cuts[0])));
  written = cuts[0];
  // The handle starts with only the first 40 bytes, part of the second tag's header.
  ASSERT_EQ(open(p, FLVD_OPEN_PROGRESSIVE), 0);
  std::vector<Frame> got;
  for (size_t c = 1; c < sizeof(cuts) / sizeof(cuts[0]); ++c) {
    Frame f;
    while (read(&f) == 0) got.push_back(f);
    // Each round ends in a plain end, not a failure, while the file is still short; then the next
    // piece is appended.
    EXPECT_EQ(lastError(), FLVD_ERR_END);
    writeFile(p, Bytes(whole.bytes.begin() + long(written), whole.bytes.begin() + long(cuts[c])), true);
    written = cuts[c];
  }
  Frame f;
  while (read(&f) == 0) got.push_back(f);
  close();
  // The pieced-together reading must equal one reading of the whole file.
  ASSERT_EQ(open(p), 0);
  std::vector<Frame> all = readAll();
  ASSERT_EQ(got.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(got[i].bytes, all[i].bytes) << i;
    EXPECT_EQ(got[i].timeMs, all[i].timeMs) << i;
  }
}

// A script tag with onMetaData holding `props` (AMF0 name/value pairs).
Bytes metaTag(const Bytes& props) {
  // AMF0 string "onMetaData" (marker 2, 16-bit length 10), then an ECMA array (marker 8) whose
  // four-byte count is 0.
  Bytes m = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 8, 0, 0, 0, 0};
  m.insert(m.end(), props.begin(), props.end());
  // The AMF0 object-end marker closes the array.
  m.insert(m.end(), {0, 0, 9});
  return m;
}

// A property name: 16-bit big-endian length and bytes, with no type marker.
void amfName(Bytes* b, const std::string& s) {
  b->push_back(uint8_t(s.size() >> 8));
  b->push_back(uint8_t(s.size()));
  b->insert(b->end(), s.begin(), s.end());
}

void amfNumber(Bytes* b, double v) {
  uint64_t bits;
  // The shifts write the double's bits big-endian whatever the host's byte order, after the number
  // marker 0.
  memcpy(&bits, &v, 8);
  b->push_back(0);
  for (int i = 7; i >= 0; --i) b->push_back(uint8_t(bits >> (8 * i)));
}

void amfArray(Bytes* b, const std::vector<double>& values) {
  // The strict-array marker, the count, then each value as a number.
  b->push_back(10);
  put32(b, uint32_t(values.size()));
  for (double v : values) amfNumber(b, v);
}

TEST_F(FlvDmxTest, MetadataKeysAreMatchedWithoutCase) {
  Bytes props;
  amfName(&props, "Width");
  amfNumber(&props, 640);
  // "heightx" is not "height", so the height has to come from the picture.
  amfName(&props, "heightx");
  amfNumber(&props, 480);
  amfName(&props, "framerate");
  amfNumber(&props, 29.97);
  amfName(&props, "duration");
  amfNumber(&props, 99);
  amfName(&props, "title");
  // "title" is a string value (marker 2) 300 bytes long.
  props.push_back(2);
  amfName(&props, std::string(300, 'x'));
  FlvBuilder b(4);
  b.tag(18, 0, metaTag(props));
  FlvBuilder tail = smallFile(0, 8);
  b.bytes.insert(b.bytes.end(), tail.bytes.begin() + 13, tail.bytes.end());
  // Byte 4 is the header's flags: 5 lists audio (4) and video (1).
  b.bytes[4] = 5;
  ASSERT_EQ(openBytes(b.bytes), 0);
  ASSERT_EQ(result_.audioCount, 1);
  EXPECT_EQ(result_.videoCount, 0) << "metadata announces no stream";
  // Eight audio tags, 26 ms apart, end at 182 ms; the metadata's 99 is not used.
  EXPECT_EQ(result_.file->durationMs, 7u * 26u) << "the duration comes from the tags";
  close();
  FlvBuilder v(1);
  v.tag(18, 0, metaTag(props));
  FlvBuilder vt = smallFile(5, 0);
  v.bytes.insert(v.bytes.end(), vt.bytes.begin() + 13, vt.bytes.end());
  ASSERT_EQ(openBytes(v.bytes), 0);
  ASSERT_EQ(result_.videoCount, 1);
  // The H.263 picture header's 128x96 wins over the metadata's Width of 640.
  EXPECT_EQ(result_.video->width, 128u) << "the picture header comes after the metadata";
  EXPECT_EQ(result_.video->height, 96u);
  // 29.97 frames a second, kept in thousandths.
  EXPECT_EQ(result_.video->frameRate, 29970u);
}

// A file whose metadata's key-frame index lists the key frames of
// smallFile(): one video key frame every 200 ms.
Bytes indexedFile(const std::vector<double>& times, int count, bool lieAboutTimes = false,
                  bool laterTimes = false) {
  FlvBuilder probe = smallFile(60, 90);
  std::vector<std::pair<double, double>> keys;
  size_t pos = 13;
  const Bytes& d = probe.bytes;
  while (pos + 11 < d.size()) {
    uint32_t size = uint32_t(d[pos + 1] << 16 | d[pos + 2] << 8 | d[pos + 3]);
    // Only the tag's lower 24 timestamp bits; smallFile's times fit in them.
    uint32_t ts = uint32_t(d[pos + 4] << 16 | d[pos + 5] << 8 | d[pos + 6]);
    // A video tag whose first body byte has frame type 1, a key frame: its time in seconds and its
    // offset in the probe.
    if (d[pos] == 9 && (d[pos + 11] >> 4) == 1) keys.push_back({ts / 1000.0, double(pos)});
    pos += 11 + size + 4;
  }
  auto build = [&](size_t shift) {
    std::vector<double> t, fp;
    // count caps the entries; times, when given, replace the tags' own.
    for (int i = 0; i < count && i < int(keys.size()); ++i) {
      t.push_back(times.empty() ? keys[i].first : times[i]);
      fp.push_back(keys[i].second + double(shift));
    }
    if (lieAboutTimes) t[2] += 1.5;  // 1.9 s for the key frame at 0.4 s
    Bytes props;
    amfName(&props, "keyframes");
    // Marker 3: an AMF0 object.
    props.push_back(3);
    amfName(&props, "times");
    amfArray(&props, laterTimes ? std::vector<double>(t.begin(), t.begin() + 2) : t);
    amfName(&props, "filepositions");
    amfArray(&props, laterTimes ? std::vector<double>(fp.begin(), fp.begin() + 2) : fp);
    props.insert(props.end(), {0, 0, 9});
    FlvBuilder b;
    b.tag(18, 0, metaTag(props));
    if (laterTimes) {
      // A second script tag with a longer `times` array alone.
      Bytes more;
      amfName(&more, "keyframes");
      more.push_back(3);
      amfName(&more, "times");
      amfArray(&more, std::vector<double>(50, 0.1));
      more.insert(more.end(), {0, 0, 9});
      b.tag(18, 0, metaTag(more));
    }
    return b;
  };
  // Every number is 9 bytes whatever its value, so the metadata built with no shift is as long as
  // the real one. Its length past the 13-byte start is how far the tags move.
  size_t head = build(0).bytes.size() - 13;
  FlvBuilder b = build(head);
  // The probe's tags follow the metadata, from past its header and first PreviousTagSize.
  b.bytes.insert(b.bytes.end(), d.begin() + 13, d.end());
  return b.bytes;
}

TEST_F(FlvDmxTest, KeyFrameIndexSetsTheSeekMode) {
  struct Case {
    int entries;
    uint32_t mode;
  } cases[] = {{0, FLVD_SEEK_ESTIMATE}, {1, FLVD_SEEK_NONE}, {4, FLVD_SEEK_INDEX}};
  for (const Case& c : cases) {
    ASSERT_EQ(openBytes(indexedFile({}, c.entries)), 0) << c.entries;
    EXPECT_EQ(result_.file->seekMode, c.mode) << c.entries;
    if (c.mode == FLVD_SEEK_NONE) {
      EXPECT_EQ(seek(100, 0), FLVD_RESULT_FAILED);
      EXPECT_EQ(lastError(), FLVD_ERR_NOT_SEEKABLE);
    }
    close();
  }
}

TEST_F(FlvDmxTest, IndexSeeksLandOnKeyFramesInEveryMode) {
  for (uint32_t flags : {0u, uint32_t(FLVD_OPEN_MEMORY_INDEX), uint32_t(FLVD_OPEN_PROGRESSIVE)}) {
    // Opened once by bytes to write path_ and check the mode; then reopened in each open mode.
    ASSERT_EQ(openBytes(indexedFile({}, 4)), 0);
    ASSERT_EQ(result_.file->seekMode, uint32_t(FLVD_SEEK_INDEX));
    close();
    ASSERT_EQ(open(path_, flags), 0) << flags;
    int32_t landed = -1;
    Frame f;
    // Keys lie at 0, 200, 400 and 600 ms; backward from 300 gives 200, forward gives 400.
    EXPECT_EQ(seek(300, FLVD_SEEK_BACKWARD, &landed), 0) << flags;
    EXPECT_EQ(landed, 200);
    ASSERT_EQ(read(&f), 0);
    EXPECT_EQ(f.timeMs, 200);
    EXPECT_EQ(f.kind, uint32_t(FLVD_KIND_VIDEO));
    EXPECT_EQ(seek(300, FLVD_SEEK_FORWARD, &landed), 0) << flags;
    EXPECT_EQ(landed, 400);
    EXPECT_EQ(seek(0, FLVD_SEEK_RELATIVE, &landed), 0);
    EXPECT_EQ(landed, 400) << "a relative seek of 0 answers the current time";
    ASSERT_EQ(read(&f), 0);
    EXPECT_EQ(f.timeMs, 400);
    // 700 lies past the last entry, at 600.
    EXPECT_EQ(seek(700, FLVD_SEEK_FORWARD, &landed), FLVD_RESULT_FAILED) << "past the last entry";
    ASSERT_EQ(read(&f), 0) << "a failed seek leaves the handle where it was";
    EXPECT_GT(f.timeMs, 400);
    EXPECT_EQ(seek(0, 0, &landed), 0);
    EXPECT_EQ(landed, 0);
    ASSERT_EQ(read(&f), 0);
    EXPECT_EQ(f.timeMs, 0);
    close();
  }
}

// Index times that fall short of their tags' times (seconds cut down to
// whole ms, or counted from a later origin): a seek to a key frame's own time
// still lands on it, the last one forwards included; past it, it fails.
TEST_F(FlvDmxTest, IndexTimesShortOfTheirTagsStillReachEveryKeyFrame) {
  for (uint32_t flags : {0u, uint32_t(FLVD_OPEN_MEMORY_INDEX), uint32_t(FLVD_OPEN_PROGRESSIVE)}) {
    SCOPED_TRACE(flags);
    // Each time is short of its tag by 0.1 ms.
    ASSERT_EQ(openBytes(indexedFile({0, 0.1999, 0.3999, 0.5999}, 4)), 0);
    close();
    ASSERT_EQ(open(path_, flags), 0);
    for (int32_t key : {200, 400, 600}) {
      for (uint32_t direction : {uint32_t(FLVD_SEEK_FORWARD), uint32_t(FLVD_SEEK_BACKWARD)}) {
        SCOPED_TRACE(std::to_string(key) + (direction == FLVD_SEEK_FORWARD ? " forwards" : " backwards"));
        int32_t landed = -1;
        EXPECT_EQ(seek(key, direction, &landed), 0);
        EXPECT_EQ(landed, key);
        Frame f;
        ASSERT_EQ(read(&f), 0);
        EXPECT_EQ(f.timeMs, key);
        EXPECT_EQ(f.kind, uint32_t(FLVD_KIND_VIDEO));
      }
    }
    // Past 600, no key frame lies forward.
    EXPECT_EQ(seek(601, FLVD_SEEK_FORWARD), FLVD_RESULT_FAILED) << "past the last key frame";
    close();
  }
}

// An index time ahead of its tag (by less than the second the check allows)
// puts the entry after a target its tag comes before: the seek still lands
// on the key frame the tags' times choose, in both directions.
TEST_F(FlvDmxTest, IndexTimesAheadOfTheirTagsLandByTheTagsTimes) {
  for (uint32_t flags : {0u, uint32_t(FLVD_OPEN_MEMORY_INDEX)}) {
    SCOPED_TRACE(flags);
    // The third entry says 550 ms for the key frame at 400 ms. Backward from 450, the entry alone
    // would pass over it to 200, yet the tags' times give 400.
    ASSERT_EQ(openBytes(indexedFile({0, 0.2, 0.55, 0.6}, 4)), 0);
    close();
    ASSERT_EQ(open(path_, flags), 0);
    struct Case {
      int32_t target;
      uint32_t direction;
      int32_t landing;
    };
    for (const Case& c : {Case{450, FLVD_SEEK_BACKWARD, 400}, Case{400, FLVD_SEEK_BACKWARD, 400},
                          Case{399, FLVD_SEEK_BACKWARD, 200}, Case{250, FLVD_SEEK_FORWARD, 400},
                          Case{401, FLVD_SEEK_FORWARD, 600}, Case{560, FLVD_SEEK_BACKWARD, 400}}) {
      int32_t landed = -1;
      EXPECT_EQ(seek(c.target, c.direction, &landed), 0) << c.target;
      EXPECT_EQ(landed, c.landing) << c.target;
      Frame f;
      ASSERT_EQ(read(&f), 0);
      EXPECT_EQ(f.timeMs, c.landing) << c.target;
    }
    close();
  }
}

TEST_F(FlvDmxTest, IndexEntryFarFromItsTagFailsAndPutsTheHandleBack) {
  // lieAboutTimes puts 1.9 s on the key frame at 0.4 s, 1.5 s ahead.
  ASSERT_EQ(openBytes(indexedFile({}, 4, true), FLVD_OPEN_MEMORY_INDEX), 0);
  Frame f;
  ASSERT_EQ(read(&f), 0);
  ASSERT_EQ(read(&f), 0);
  int32_t before = f.timeMs;
  // The entry chosen for 1900 leads to a tag 1.5 s earlier; the walk from it fails.
  EXPECT_EQ(seek(1900, FLVD_SEEK_BACKWARD), FLVD_RESULT_FAILED);
  EXPECT_EQ(lastError(), FLVD_ERR_SEEK_WALK);
  ASSERT_EQ(read(&f), 0);
  // The next frame follows the last one read, within one picture of 40 ms.
  EXPECT_GT(f.timeMs, before);
  EXPECT_LE(f.timeMs, before + 40);
}

TEST_F(FlvDmxTest, ALaterTimesArrayNeverOutrunsTheFilePositions) {
  ASSERT_EQ(openBytes(indexedFile({}, 4, false, true), FLVD_OPEN_MEMORY_INDEX), 0);
  int32_t landed = -1;
  // The later `times` holds 50 entries of 0.1 s, the file positions two: a
  // backward seek past them takes the last entry both arrays have.
  EXPECT_EQ(seek(450, FLVD_SEEK_BACKWARD, &landed), 0);
  EXPECT_EQ(landed, 200);
  // Forward from 450 needs a third position, which the two arrays do not have.
  EXPECT_EQ(seek(450, FLVD_SEEK_FORWARD, &landed), FLVD_RESULT_FAILED);
}

TEST_F(FlvDmxTest, SeeksBeyondTheEnd) {
  ASSERT_EQ(openBytes(smallFile().bytes), 0);
  int32_t last = int32_t(result_.file->durationMs);
  EXPECT_EQ(seek(last + 500, 0), FLVD_RESULT_END);
  EXPECT_EQ(lastError(), FLVD_ERR_BEYOND_END);
  int32_t landed = -1;
  EXPECT_EQ(seek(last + 500, FLVD_SEEK_END_AT_LAST, &landed), 0);
  // smallFile()'s 20 pictures end at 760 ms, and its last key frame is at 600.
  EXPECT_EQ(landed, 600) << "the last key frame before the end";
  Frame f;
  ASSERT_EQ(read(&f), 0);
  EXPECT_EQ(f.timeMs, 600);
  EXPECT_EQ(seek(last + 500, FLVD_SEEK_END_AT_EOF), 0);
  // The handle is placed at the end, so the next read ends.
  EXPECT_EQ(read(&f), FLVD_RESULT_END);
}

TEST_F(FlvDmxTest, MetadataDamageStaysInsideTheScriptTag) {
  struct Case {
    const char* what;
    Bytes props;
  } cases[3];
  // Objects nested far deeper than any real file.
  cases[0].what = "deep nesting";
  amfName(&cases[0].props, "a");
  // 20000 objects opened, each under key "a", and never closed.
  for (int i = 0; i < 20000; ++i) {
    cases[0].props.push_back(3);
    amfName(&cases[0].props, "a");
  }
  cases[1].what = "huge array count";
  amfName(&cases[1].props, "keyframes");
  cases[1].props.push_back(3);
  amfName(&cases[1].props, "times");
  cases[1].props.push_back(10);
  // A count of 0xFFFFFFFF followed by a single number.
  put32(&cases[1].props, 0xFFFFFFFFu);
  amfNumber(&cases[1].props, 1);
  cases[2].what = "cut inside a number";
  amfName(&cases[2].props, "width");
  // A number marker followed by only two of its eight bytes.
  cases[2].props.insert(cases[2].props.end(), {0, 0x40, 0x84});
  for (const Case& c : cases) {
    for (uint32_t flags : {0u, uint32_t(FLVD_OPEN_MEMORY_INDEX)}) {
      FlvBuilder b;
      b.tag(18, 0, metaTag(c.props));
      FlvBuilder tail = smallFile(5, 5);
      b.bytes.insert(b.bytes.end(), tail.bytes.begin() + 13, tail.bytes.end());
      ASSERT_EQ(openBytes(b.bytes, flags), 0) << c.what;
      // All ten tags after the damaged script tag are still read.
      EXPECT_EQ(readAll().size(), 10u) << c.what;
      close();
    }
  }
}

// H.263 video of 20 tags at 40 ms, audio of 40 tags at 26 ms between them
// (`audioByte` the tags' first byte), the last ten after the 20th picture,
// up to 1014 ms, and two pictures at 800 and 840 ms after those: the file
// ends in pictures older than the audio before them. `leadingVideo`
// pictures before all of them (40 ms apart, the others' times after them).
FlvBuilder audioTail(uint8_t headerFlags, uint8_t audioByte, int leadingVideo) {
  FlvBuilder b(headerFlags);
  Bytes h263 = {0x12, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x55};
  // The interleaved part starts after the leading pictures.
  const uint32_t base = uint32_t(leadingVideo) * 40;
  for (int v = 0; v < leadingVideo; ++v) {
    Bytes body = h263;
    body[0] = v % 5 == 0 ? 0x12 : 0x22;
    b.tag(9, uint32_t(v * 40), body);
  }
  int v = 0, a = 0;
  while (v < 20 || a < 40) {
    if (v < 20 && v * 40 <= a * 26) {
      Bytes body = h263;
      body[0] = v % 5 == 0 ? 0x12 : 0x22;
      body.push_back(uint8_t(v));
      b.tag(9, base + uint32_t(v++ * 40), body);
    } else {
      // Other codecs get 30 filler bytes under their header byte.
      Bytes body = audioByte == 0x2E ? mp3Body(30) : Bytes(30, 0x5C);
      body[0] = audioByte;
      body.push_back(uint8_t(a));
      b.tag(8, base + uint32_t(a++ * 26), body);
    }
  }
  for (uint32_t ms : {800u, 840u}) b.tag(9, base + ms, {0x22, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x55});
  return b;
}

// Audio the header does not list is read to its last tag, whose time lies
// past the last picture's, and lasts into the duration (the search for the
// last time at open goes back over the last pictures to the audio): Speex, which no parser describes,
// met among the first tags of a file whose header lists video alone; and
// MP3 that starts after the 101 tags the open looks at, in a file whose
// header lists both.
TEST_F(FlvDmxTest, AudioTheFirstTagsOrTheHeaderDoNotDescribeIsReadToItsEnd) {
  struct Case {
    const char* what;
    uint8_t headerFlags, audioByte;
    int leadingVideo;
  } cases[] = {
      {"Speex, the header listing video alone", 1, 0xB2, 0},
      {"MP3 after 110 pictures", 5, 0x2E, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(openBytes(audioTail(c.headerFlags, c.audioByte, c.leadingVideo).bytes), 0);
    // The 40th audio tag, 39 x 26 ms after the leading pictures: 1014 ms with none, 5414 ms with
    // 110.
    const int32_t lastAudio = c.leadingVideo * 40 + 39 * 26;
    EXPECT_GE(int32_t(result_.file->durationMs), lastAudio);
    const std::vector<Frame> all = readAll();
    int audio = 0;
    int32_t last = -1;
    for (const Frame& f : all)
      if (f.kind == FLVD_KIND_AUDIO) ++audio, last = f.timeMs;
    EXPECT_EQ(audio, 40);
    EXPECT_EQ(last, lastAudio);
    // 20 pictures, 40 audio tags, the two late pictures and the leading ones.
    EXPECT_EQ(int(all.size()), 62 + c.leadingVideo);
    close();
  }
}

// A seek's forward walks through the walk window (flv_window) land as the
// same walks through the handle: ffmpeg's files (by index and by estimate,
// damaged sizes, a signature further in) and hand-built ones, in each open
// mode, and a seeded round of their mutants, read both ways with seeks
// backward, forward, relative and past the end.
TEST_F(FlvDmxTest, SeekWalksThroughTheWindowLandAsThroughTheHandle) {
  const mediahost::DemuxAdapter* adapter = mediahost::findDemuxAdapter(plugin());
  ASSERT_NE(adapter, nullptr);
  demuxboth::Plan plan;
  plan.maxFrames = 100000;
  // Every target time under each of four direction flags, past the end included (600000).
  for (int32_t t : {0, 1000, 2500, 700, 4100, 600000, 30})
    for (int flags : {int(FLVD_SEEK_BACKWARD), int(FLVD_SEEK_FORWARD), 0, FLVD_SEEK_RELATIVE | FLVD_SEEK_FORWARD})
      plan.seeks.push_back({t, flags});
  std::vector<std::string> inputs;
  for (const char* name : {"h264_aac.flv", "h264_aac_index.flv", "h263_mp3.flv", "bad_prev_size.flv", "vp6.flv",
                           "audio_only.flv", "signature_at_1000.flv", "h264_aac_resent.flv", "h264_speex.flv"})
    inputs.push_back(media(name));
  inputs.push_back(dir_.file("small.flv"));
  writeFile(inputs.back(), smallFile(60, 90).bytes);
  inputs.push_back(dir_.file("tail.flv"));
  writeFile(inputs.back(), audioTail(5, 0x2E, 110).bytes);
  for (const char* flags : {"0", "0x1", "0x8", "0x9"}) {
    // Both readings of each input are repeated under four values of MEDIAHOST_FLV_FLAGS.
    setenv("MEDIAHOST_FLV_FLAGS", flags, 1);
    for (const std::string& path : inputs) {
      SCOPED_TRACE(path + " flags " + flags);
      // An empty walk name reads through the handle; "flv_window" reads through the window. The
      // two must not differ.
      const demuxboth::Reading fast = demuxboth::read(*adapter, entry_, path, "", plan);
      const demuxboth::Reading general = demuxboth::read(*adapter, entry_, path, "flv_window", plan);
      EXPECT_EQ(demuxboth::difference(fast, general), "");
      EXPECT_GT(fast.frames.size(), 0u);
    }
  }
  const Bytes seeds[] = {readFile(media("h264_aac_index.flv")), smallFile(60, 90).bytes};
  plan.maxFrames = 50;
  int differing = 0;
  for (size_t s = 0; s < 2; ++s)
    for (uint32_t i = 0; i < 60; ++i) {
      // The seed s * 1000 + i gives each mutant of each seed file its own reproducible changes.
      Bytes m = demuxboth::mutant(seeds[s], uint32_t(s * 1000 + i));
      setenv("MEDIAHOST_FLV_FLAGS", i % 2 ? "0x8" : "0", 1);
      mediahost::Host::get().addMemoryFile("mem:mutant.flv", m.data(), m.size());
      const demuxboth::Reading fast = demuxboth::read(*adapter, entry_, "mem:mutant.flv", "", plan);
      const demuxboth::Reading general = demuxboth::read(*adapter, entry_, "mem:mutant.flv", "flv_window", plan);
      mediahost::Host::get().removeMemoryFile("mem:mutant.flv");
      const std::string d = demuxboth::difference(fast, general);
      // Only the first five differences are reported; all are counted.
      if (!d.empty() && ++differing <= 5) ADD_FAILURE() << "seed " << s << " mutant " << i << ": " << d;
    }
  // Unset so that later tests read without the flags.
  unsetenv("MEDIAHOST_FLV_FLAGS");
  EXPECT_EQ(differing, 0);
}

void* failIndexArrays(size_t size) {
  // The index arrays of indexedFile(.., 4): 4 x 4 and 4 x 8 bytes.
  if (size == 16 || size == 32) return nullptr;
  return mediahost::hostMalloc(size);
}

TEST_F(FlvDmxTest, FailedIndexAllocationLeavesTheIndexInTheFile) {
  // malloc_ is the fixture's allocator for the demuxer's host.
  malloc_ = failIndexArrays;
  ASSERT_EQ(openBytes(indexedFile({}, 4), FLVD_OPEN_MEMORY_INDEX), 0);
  int32_t landed = -1;
  // Without the in-memory arrays, seeks still land on the index's key frames, backward at 200 and
  // forward at 600.
  EXPECT_EQ(seek(300, FLVD_SEEK_BACKWARD, &landed), 0);
  EXPECT_EQ(landed, 200);
  EXPECT_EQ(seek(500, FLVD_SEEK_FORWARD, &landed), 0);
  EXPECT_EQ(landed, 600);
}

}  // namespace
