// Picture counting, key-frame checkers and the AVS picture search.
#include <gtest/gtest.h>

#include <vector>

#include "es_samples.h"
#include "es_test_context.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs TSD_GetVideoFrameCount on a private copy of the bytes, so the shared samples are left as
// they were; an empty vector goes in as a null payload of length 0. Without h a zeroed local
// header is used, so any state carried from one call to the next then lives only in ctx, which the
// per-handle test below relies on.
int32_t count(EsTestContext& ctx, uint32_t codec, const Bytes& bytes, TsdVideoHeader* h = nullptr) {
  Bytes copy(bytes);
  ctx.payload = copy.empty() ? nullptr : copy.data();
  ctx.length = int32_t(copy.size());
  TsdVideoHeader local{};
  int32_t n = TSD_GetVideoFrameCount(&ctx, codec, h ? h : &local);
  // The copy is destroyed on return, so the context must not keep pointing at it.
  ctx.payload = nullptr;
  return n;
}

// A start code 00 00 01 c followed by the given bytes, 0x80 0x00 by default.
Bytes code(uint8_t c, std::initializer_list<uint8_t> after = {0x80, 0x00}) {
  Bytes b = {0, 0, 1, c};
  b.insert(b.end(), after.begin(), after.end());
  return b;
}

TEST(FrameCount, Mpeg12SequenceHeaderTakesItsPicture) {
  EsTestContext ctx{};
  Bytes gop = code(0xB8, {0x00, 0x08, 0x00, 0x00});
  EXPECT_EQ(count(ctx, 0xFFFF0002u, concat({mpeg2Sequence(720, 576, 3, 4, 1), gop, mpeg2Picture(1)})), 1);
  EXPECT_EQ(count(ctx, 0xFFFF0002u, mpeg2Picture(2)), 1);
  EXPECT_EQ(count(ctx, 0xFFFF0002u, concat({mpeg2Picture(3), mpeg2Picture(3)})), 2);
  // A sequence header at the very end leaves its picture pending for the
  // next buffer.
  EXPECT_EQ(count(ctx, 0xFFFF0002u, concat({mpeg2Picture(2), mpeg2Sequence(720, 576, 3, 4, 1)})), 2);
  EXPECT_EQ(count(ctx, 0xFFFF0002u, concat({mpeg2Picture(1), mpeg2Picture(3)})), 1);
}

TEST(FrameCount, Mpeg4VideoObjectStartAfterAVop) {
  Bytes bytes = concat({code(0x00), mpeg4Vop(0)});
  EsTestContext fresh{};
  EXPECT_EQ(count(fresh, 0xFFFF0010u, bytes), 2);
  EsTestContext afterVop{};
  EXPECT_EQ(count(afterVop, 0xFFFF0010u, mpeg4Vop(1)), 1);
  // Once this context has seen a VOP, the video object start code no longer counts as a picture
  // start, so the same bytes give 1 where a fresh context gives 2.
  EXPECT_EQ(count(afterVop, 0xFFFF0010u, bytes), 1);
}

TEST(FrameCount, Vc1SequenceHeaderTakesItsFrame) {
  EsTestContext ctx{};
  Vc1Seq s;
  EXPECT_EQ(count(ctx, 0xFFFF00EAu, concat({vc1Sequence(s), code(0x0D, {0xC0, 0})})), 1);
  EXPECT_EQ(count(ctx, 0x200EAu, concat({code(0x0D, {0x00}), code(0x0D, {0x80})})), 2);
}

TEST(FrameCount, H264DelimitersOrFirstSlices) {
  Bytes aud = nalUnit({0x09}, {0xF0});
  Bytes sps = h264Sps(H264Sps{});
  auto slice = [](uint8_t nal, uint32_t firstMb) {
    BitWriter w;
    // Slice header fields in order: first_mb_in_slice, slice_type 7, pic_parameter_set_id 0, then
    // five filler bits.
    w.ue(firstMb).ue(7).ue(0).put(0x1F, 5).align(1);
    return nalUnit({nal}, w.data());
  };
  // Four slices of one IDR picture, then a second picture.
  Bytes idr = concat({sps, slice(0x65, 0), slice(0x65, 30), slice(0x65, 60), slice(0x65, 90)});
  EsTestContext ctx{};
  TsdVideoHeader h{};
  // Only the slice with first_mb_in_slice 0 starts a picture, so four slices of one IDR count
  // once.
  EXPECT_EQ(count(ctx, 0xFFFF001Bu, idr, &h), 1);
  EXPECT_EQ(count(ctx, 0xFFFF001Bu, concat({idr, slice(0x41, 0), slice(0x41, 45)}), &h), 2);
  // No delimiter has been seen, so counting is still by first slices.
  EXPECT_EQ(h.audSeen, 0u);

  // Delimiters count and switch slice counting off from then on.
  EXPECT_EQ(count(ctx, 0xFFFF001Bu, concat({aud, idr, aud, slice(0x41, 0), slice(0x41, 0)}), &h), 2);
  // The delimiter is recorded in h, which this test passes to every later call.
  EXPECT_EQ(h.audSeen, 1u);
  // With audSeen set, slices alone count nothing, even with first_mb_in_slice 0.
  EXPECT_EQ(count(ctx, 0xFFFF001Bu, concat({slice(0x41, 0), slice(0x41, 0)}), &h), 0);

  // first_mb_in_slice 0 written behind an emulation-prevention byte.
  TsdVideoHeader fresh{};
  Bytes escaped = {0, 0, 1, 0x65, 0x00, 0x00, 0x03, 0x01, 0x88};  // ue: 00000000 00000001 1...
  // A fresh header, so the audSeen set above cannot be why the count is 0.
  EXPECT_EQ(count(ctx, 0xFFFF001Bu, escaped, &fresh), 0);  // first_mb_in_slice 255, not 0
}

TEST(FrameCount, HevcFirstSliceSegments) {
  EsTestContext ctx{};
  // The first byte after each two-byte NAL header carries first_slice_segment_in_pic_flag in its
  // top bit: 0xAF, 0xD0 and 0x84 set it, 0x2F does not, and the SEI is no slice, which gives the 3
  // expected below.
  Bytes bytes = concat({hevcVps(1, 25), hevcSps(HevcSps{}), nalUnit({0x26, 0x01}, {0xAF, 0x10}),
                        nalUnit({0x26, 0x01}, {0x2F, 0x10}), nalUnit({0x02, 0x01}, {0xD0, 0x10}),
                        nalUnit({0x4E, 0x01}, {0x80}), nalUnit({0x00, 0x01}, {0x84})});
  // IDR first segment, IDR dependent segment, trailing picture, SEI, TRAIL_N.
  EXPECT_EQ(count(ctx, 0xFFFF0024u, bytes), 3);
}

TEST(FrameCount, AvsPictureStarts) {
  Bytes seq = avsSequence(1920, 1080, 1, 2, 3);
  Bytes iPic = code(0xB3, {0, 0, 0});
  Bytes pbPic = code(0xB6, {0, 0, 0});
  EsTestContext ctx{};
  EXPECT_EQ(count(ctx, 0xFFFF0042u, concat({seq, iPic, pbPic, pbPic})), 3);
  // The trailing sequence header is counted and its picture left pending.
  EXPECT_EQ(count(ctx, 0xFFFF0042u, concat({pbPic, seq})), 2);
  EXPECT_EQ(count(ctx, 0xFFFF0042u, concat({iPic, pbPic})), 1);  // the I picture belongs to that header
}

// An unsupported video identifier gives -1 even for an empty buffer, an audio identifier gives 0,
// and an empty MPEG-2 buffer gives 0.
TEST(FrameCount, IdentifiersAndEmptyBuffers) {
  EsTestContext ctx{};
  EXPECT_EQ(count(ctx, 0xFFFF0020u, mpeg2Picture(1)), -1);
  EXPECT_EQ(count(ctx, 0x20020u, {}), -1);
  EXPECT_EQ(count(ctx, 0xFFFF0003u, mpeg2Picture(1)), 0);
  EXPECT_EQ(count(ctx, 0xFFFF0002u, {}), 0);
  // None of these calls, the -1 results included, record an error in the context.
  EXPECT_EQ(ctx.lastError, 0);
}

// The pending flags belong to the handle: a sequence header that ends one
// handle's buffer must not swallow the next picture of another handle.
TEST(FrameCount, PendingFlagsArePerHandle) {
  // Each case pairs a buffer that leaves its handle with pending state and one picture that state
  // takes; for MPEG-4 the state is a VOP already seen, after which the video object start code
  // 0x01 is not counted.
  struct Case {
    uint32_t codec;
    Bytes endsWithHeader;
    int32_t endsWithHeaderCount;
    Bytes onePicture;
  } cases[] = {
      {0xFFFF0002u, concat({mpeg2Picture(2), mpeg2Sequence(720, 576, 3, 4, 1)}), 2, mpeg2Picture(1)},
      {0xFFFF0010u, mpeg4Vop(1), 1, code(0x01)},
      {0xFFFF00EAu, concat({code(0x0D), vc1Sequence(Vc1Seq{})}), 2, code(0x0D)},
      {0xFFFF0042u, concat({code(0xB6), avsSequence(720, 576, 1, 2, 3)}), 2, code(0xB3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    EsTestContext a{}, b{};
    EXPECT_EQ(count(a, c.codec, c.endsWithHeader), c.endsWithHeaderCount);
    EXPECT_EQ(count(b, c.codec, c.onePicture), 1);
    // Handle a takes the picture into its pending state and counts 0, while b, which never had
    // that state, counts 1 on both calls.
    EXPECT_EQ(count(a, c.codec, c.onePicture), 0);
    EXPECT_EQ(count(b, c.codec, c.onePicture), 1);
  }
}

TEST(AvsFrameStart, SequenceHeaderThenItsPicture) {
  Bytes bytes = concat({Bytes{0xAA, 0xBB}, avsSequence(720, 576, 1, 2, 3), code(0xB3, {0, 0}),
                        code(0xB6, {0, 0})});
  // A null call first clears any pending header, so the result below does not depend on earlier
  // calls.
  TSD_GetAVSFrameStartPos(nullptr, 0);
  // Offset 2 is the sequence header just after the two noise bytes.
  EXPECT_EQ(TSD_GetAVSFrameStartPos(bytes.data(), int32_t(bytes.size())), 2);
  // On the rest, the I picture of the header is passed over and the next
  // picture is found.
  size_t rest = 2 + 4;
  // The PB picture is the last six bytes: its start code and two zero bytes.
  size_t pb = bytes.size() - 6;
  EXPECT_EQ(TSD_GetAVSFrameStartPos(bytes.data() + rest, int32_t(bytes.size() - rest)), int32_t(pb - rest));
  // A null pointer clears a pending header.
  Bytes seqOnly = avsSequence(720, 576, 1, 2, 3);
  // A lone sequence header is found at its own offset 0 and stays pending.
  EXPECT_EQ(TSD_GetAVSFrameStartPos(seqOnly.data(), int32_t(seqOnly.size())), 0);
  // A null pointer returns 0 whatever the length.
  EXPECT_EQ(TSD_GetAVSFrameStartPos(nullptr, 99), 0);
  Bytes iPic = code(0xB3, {0, 0});
  EXPECT_EQ(TSD_GetAVSFrameStartPos(iPic.data(), int32_t(iPic.size())), 0);
  // Three bytes do not hold a whole start code, so nothing is found.
  EXPECT_EQ(TSD_GetAVSFrameStartPos(iPic.data(), 3), -1);
  Bytes noise(64, 0x11);
  EXPECT_EQ(TSD_GetAVSFrameStartPos(noise.data(), int32_t(noise.size())), -1);
}

TEST(KeyFrameChecker, PerCodec) {
  struct Case {
    const char* name;
    uint32_t codec;
    uint32_t interlaced;
    Bytes bytes;
    int32_t key;
  };
  std::vector<Case> cases = {
      {"mpeg2 sequence header", 0xFFFF0002u, 0, mpeg2Sequence(720, 576, 3, 4, 1), 1},
      {"mpeg2 I picture", 0x10002u, 0, mpeg2Picture(1), 1},
      {"mpeg2 P picture", 0x10002u, 0, mpeg2Picture(2), 0},
      {"mpeg2 too short", 0x10002u, 0, Bytes{0, 0, 1, 0xB3, 0}, 0},
      {"mpeg4 I VOP", 0xFFFF0010u, 0, mpeg4Vop(0), 1},
      {"mpeg4 P VOP", 0xFFFF0010u, 0, mpeg4Vop(1), 0},
      {"h264 SPS", 0xFFFF001Bu, 0, h264Sps(H264Sps{}), 1},
      {"h264 IDR", 0xFFFF001Bu, 0, nalUnit({0x65}, {0x88, 0x80}), 1},
      {"h264 AUD I", 0xFFFF001Bu, 0, nalUnit({0x09}, {0x10}), 1},
      {"h264 AUD P", 0xFFFF001Bu, 0, nalUnit({0x09}, {0x30}), 0},
      {"h264 non-IDR", 0xFFFF001Bu, 0, nalUnit({0x41}, {0x9A, 0x00}), 0},
      {"hevc CRA", 0xFFFF0024u, 0, nalUnit({0x2A, 0x01}, {0xAF}), 1},
      {"hevc trailing", 0xFFFF0024u, 0, nalUnit({0x02, 0x01}, {0xAF}), 0},
      {"vc1 progressive I", 0xFFFF00EAu, 0, code(0x0D, {0xC0, 0}), 1},
      {"vc1 progressive B", 0xFFFF00EAu, 0, code(0x0D, {0x80, 0}), 0},
      {"vc1 interlaced progressive-coded I", 0xFFFF00EAu, 1, code(0x0D, {0x60, 0}), 1},
      {"vc1 interlaced field-coded I", 0xFFFF00EAu, 1, code(0x0D, {0xB0, 0}), 1},
      {"vc1 interlaced field-coded P", 0xFFFF00EAu, 1, code(0x0D, {0x80, 0}), 0},
      {"vc1 only the first frame counts", 0xFFFF00EAu, 0, concat({code(0x0D, {0x10}), code(0x0D, {0xC0})}), 0},
      {"avs I picture", 0xFFFF0042u, 0, code(0xB3, {0, 0}), 1},
      {"avs PB picture", 0xFFFF0042u, 0, code(0xB6, {0, 0}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EsTestContext ctx{};
    TsdKeyFrameChecker checker = nullptr;
    ASSERT_EQ(TSD_GetKeyFrameChecker(&ctx, c.codec, &checker), 1);
    ASSERT_NE(checker, nullptr);
    TsdVideoHeader h{};
    // The VC-1 cases give different results for the interlaced flag, so it is set from each case
    // before the call.
    h.interlaced = c.interlaced;
    Bytes copy(c.bytes);
    EXPECT_EQ(checker(&h, copy.data(), int32_t(copy.size())), c.key);
    // Four bytes hold only the start code, so every case must give 0 with that count.
    EXPECT_EQ(checker(&h, copy.data(), 4), 0);  // never reads beyond the count
    EXPECT_EQ(checker(&h, nullptr, 0), 0);
  }
}

// A slice NAL unit whose header starts with first_mb_in_slice and slice_type.
Bytes h264Slice(uint8_t header, uint32_t firstMb, uint32_t sliceType) {
  BitWriter w;
  // first_mb_in_slice, slice_type and pic_parameter_set_id 0, then twelve filler bits before
  // alignment.
  w.ue(firstMb).ue(sliceType).ue(0).put(0x5A5, 12).align(1);
  return nalUnit({header}, w.data());
}

// Packagers that repeat the SPS before every picture: a picture with an SPS
// is a key frame only when it is an IDR or its first slice is I or SI, which
// is how broadcasters open a group with a non-IDR picture.
TEST(KeyFrameChecker, H264SpsCountsOnlyBeforeAnIntraFirstSlice) {
  const Bytes sps = h264Sps(H264Sps{});
  const Bytes pps = nalUnit({0x68}, {0xEB, 0xE3, 0xCB, 0x22, 0xC0});
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t key;
  };
  // slice_type values as in H.264: 0 and 5 P, 1 B, 2 and 7 I, 8 SP, 9 SI; NAL header 0x65 is an
  // IDR slice and 0x41, 0x61 and 0x01 are non-IDR slices.
  std::vector<Case> cases = {
      {"SPS with a P picture", concat({sps, pps, h264Slice(0x41, 0, 5)}), 0},
      {"SPS with a B picture", concat({sps, pps, h264Slice(0x01, 0, 1)}), 0},
      {"SPS with an SP picture", concat({sps, pps, h264Slice(0x41, 0, 8)}), 0},
      {"SPS with a non-IDR I picture", concat({sps, pps, h264Slice(0x61, 0, 7)}), 1},
      {"SPS with an I slice type below 5", concat({sps, pps, h264Slice(0x61, 0, 2)}), 1},
      {"SPS with an SI picture", concat({sps, pps, h264Slice(0x61, 0, 9)}), 1},
      {"SPS with an IDR", concat({sps, pps, h264Slice(0x65, 0, 7)}), 1},
      {"I picture without an SPS", h264Slice(0x61, 0, 7), 0},
      {"SPS and no slice in the buffer", concat({sps, pps}), 1},
      // The picture's first slice decides, not a later one.
      {"SPS, P first slice, I second slice", concat({sps, pps, h264Slice(0x41, 0, 0), h264Slice(0x61, 40, 7)}), 0},
      // Two pictures in one PES: each is judged with its own SPS.
      {"P picture, then SPS with an I picture",
       concat({h264Slice(0x41, 0, 5), sps, pps, h264Slice(0x61, 0, 7)}), 1},
      {"SPS with a P picture, then an I picture without one",
       concat({sps, pps, h264Slice(0x41, 0, 5), h264Slice(0x61, 0, 7)}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EsTestContext ctx{};
    TsdKeyFrameChecker checker = nullptr;
    ASSERT_EQ(TSD_GetKeyFrameChecker(&ctx, 0x2001Bu, &checker), 1);
    TsdVideoHeader h{};
    Bytes copy(c.bytes);
    EXPECT_EQ(checker(&h, copy.data(), int32_t(copy.size())), c.key);
  }
}

TEST(KeyFrameChecker, MvcAndUnknownIdentifiers) {
  EsTestContext ctx{};
  // Preset to a non-null value so the test sees the call write nullptr for this identifier.
  TsdKeyFrameChecker checker = reinterpret_cast<TsdKeyFrameChecker>(1);
  EXPECT_EQ(TSD_GetKeyFrameChecker(&ctx, 0x20020u, &checker), 1);
  EXPECT_EQ(checker, nullptr);
  EXPECT_EQ(TSD_GetKeyFrameChecker(&ctx, 0xFFFF0081u, &checker), 0);
  // An unsupported identifier also records an error code and a line number in the context.
  EXPECT_EQ(ctx.lastError, -3001);
  EXPECT_EQ(ctx.errorLine, 3055);
}

}  // namespace
