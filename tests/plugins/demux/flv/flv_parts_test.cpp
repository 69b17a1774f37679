// The FLV library's buffered file I/O and bit reader, and its codec header
// parsers, through their exported functions.
#include "flv_fio.h"
#include "flv_test_support.h"

using namespace flvtest;

namespace {

// Each member resolves one exported library function by its symbol name through sym, typed by the
// function's own declaration. Default member initializers run before the constructor body, so
// setFunc is already resolved when the constructor calls it.
struct Fio {
  decltype(&__FLV_DMX__fioSetFunc) setFunc = sym<decltype(setFunc)>("__FLV_DMX__fioSetFunc");
  decltype(&__FLV_DMX__fioOpen) open = sym<decltype(open)>("__FLV_DMX__fioOpen");
  decltype(&__FLV_DMX__fioClose) close = sym<decltype(close)>("__FLV_DMX__fioClose");
  decltype(&__FLV_DMX__fioRead) read = sym<decltype(read)>("__FLV_DMX__fioRead");
  decltype(&__FLV_DMX__fioSeek) seek = sym<decltype(seek)>("__FLV_DMX__fioSeek");
  decltype(&__FLV_DMX__fioTell) tell = sym<decltype(tell)>("__FLV_DMX__fioTell");
  decltype(&__FLV_DMX__fioShowBytesByPtr) show = sym<decltype(show)>("__FLV_DMX__fioShowBytesByPtr");
  decltype(&__FLV_DMX__fioSetCacheReadSize) setFill =
      sym<decltype(setFill)>("__FLV_DMX__fioSetCacheReadSize");
  decltype(&__FLV_DMX__fioGetCacheReadSize) getFill =
      sym<decltype(getFill)>("__FLV_DMX__fioGetCacheReadSize");
  decltype(&__FLV_DMX__bitInit) bitInit = sym<decltype(bitInit)>("__FLV_DMX__bitInit");
  decltype(&__FLV_DMX__bitShowUBits) showBits = sym<decltype(showBits)>("__FLV_DMX__bitShowUBits");
  decltype(&__FLV_DMX__bitGetUBits) getBits = sym<decltype(getBits)>("__FLV_DMX__bitGetUBits");
  decltype(&__FLV_DMX__bitGetSBits) getSBits = sym<decltype(getSBits)>("__FLV_DMX__bitGetSBits");
  decltype(&__FLV_DMX__bitSkipBits) skipBits = sym<decltype(skipBits)>("__FLV_DMX__bitSkipBits");
  decltype(&__FLV_DMX__bitSkipBitsLong) skipLong =
      sym<decltype(skipLong)>("__FLV_DMX__bitSkipBitsLong");

  // Hands the library a 17-slot table of host service pointers before any handle is opened. The
  // slots are positional, so moving an entry gives the library a different service in that slot.
  Fio() {
    const KvrHostServices& h = mediahost::Host::get().services();
    void* table[17] = {(void*)h.malloc_fn, (void*)h.realloc_fn, (void*)h.free_fn, h.reserved,
                       (void*)h.memcpy_fn, (void*)h.memmove_fn, (void*)h.memset_fn,
                       (void*)h.fopen_fn,  (void*)h.fclose_fn,  (void*)h.fread_fn,
                       (void*)h.fwrite_fn, (void*)h.fseek_fn,   (void*)h.ftell_fn,
                       (void*)h.feof_fn,   (void*)h.fflush_fn,  (void*)h.fseek64_fn,
                       (void*)h.ftell64_fn};
    setFunc(table);
  }
};

// SetUp resets the host so that I/O counters and the leak report start empty. TearDown then
// requires an empty leak report, so every test must close each handle it opens.
class FlvFioTest : public ::testing::Test {
 protected:
  void SetUp() override { mediahost::Host::get().reset(); }
  void TearDown() override { EXPECT_EQ(mediahost::Host::get().leakReport(), ""); }
  // Every call rewrites the same data.bin, so a handle from an earlier call must be closed first.
  // path_ is kept so that a test can append to the open file later.
  FlvFioHandle* openBytes(const Bytes& bytes, uint32_t flags = 0x210, uint32_t cache = 4096) {
    path_ = dir_.file("data.bin");
    writeFile(path_, bytes);
    return fio_.open(path_.c_str(), flags, cache, 0, 0);
  }
  TempDir dir_;
  std::string path_;
  Fio fio_;
};

// 0x210 is opened with a 65536-byte cache and the other two flag sets with 4096. In each case the
// fill size starts at the cache size. setFill reports 1 for both 16 and 0, yet the fill size
// afterwards is still the cache size.
TEST_F(FlvFioTest, OpenTakesTheCacheAsGivenWithTheFillSizeAtTheCacheSize) {
  for (uint32_t flags : {0x210u, 0x1210u, 0x2210u}) {
    FlvFioHandle* h = openBytes(Bytes(100, 1), flags, flags == 0x210 ? 65536 : 4096);
    ASSERT_NE(h, nullptr) << std::hex << flags;
    EXPECT_EQ(h->cacheSize, flags == 0x210 ? 65536u : 4096u);
    EXPECT_EQ(fio_.getFill(h), h->cacheSize);
    EXPECT_EQ(h->extra, 0u) << "flag 0x2000 asks for no extra area here";
    EXPECT_EQ(fio_.setFill(h, 16), 1);
    EXPECT_EQ(fio_.setFill(h, 0), 1);
    EXPECT_EQ(fio_.getFill(h), h->cacheSize);
    fio_.close(h);
  }
  // The open refuses 0x310, and nothing needs closing because no handle comes back.
  EXPECT_EQ(openBytes(Bytes(10), 0x310), nullptr) << "'t' and 'b' together";
}

// Bytes 46 4C 56 01 05 F0 12 34. A 24-bit show leaves tell at 0. Skipping 32 bits moves it to 4.
// Reading 0x05 and the high nibble of 0xF0 moves tell to 6, the byte after the one that is only
// partly consumed.
TEST_F(FlvFioTest, BitReadsShareTheFilePositionWithByteReads) {
  FlvFioHandle* h = openBytes({0x46, 0x4C, 0x56, 0x01, 0x05, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A});
  ASSERT_NE(h, nullptr);
  fio_.bitInit(h);
  EXPECT_EQ(fio_.showBits(h, 24), 0x464C56u);
  EXPECT_EQ(fio_.tell(h), 0);
  fio_.skipBits(h, 32);
  EXPECT_EQ(fio_.tell(h), 4);
  EXPECT_EQ(fio_.getBits(h, 8), 5u);
  EXPECT_EQ(fio_.getSBits(h, 4), 15u) << "not sign-extended";
  EXPECT_EQ(fio_.tell(h), 6);
  EXPECT_EQ(fio_.getBits(h, 4), 0u);
  EXPECT_EQ(fio_.tell(h), 6) << "the second half of a byte moves nothing";
  uint8_t b = 0;
  ASSERT_EQ(fio_.read(&b, 1, 1, h), 1u);
  EXPECT_EQ(b, 0x12);
  EXPECT_EQ(h->validBits, 0) << "a byte read drops the window";
  fio_.bitInit(h);
  EXPECT_EQ(fio_.getBits(h, 8), 0x34u);
  // A seek inside the cached bytes drops the window too.
  fio_.seek(h, 1, KVR_SEEK_CUR);
  EXPECT_EQ(h->validBits, 0);
  fio_.close(h);
}

// Byte i holds i*7 mod 256, so each offset can be checked against data. The first read fills the
// 4096-byte cache, so offsets 0 to 4095 are served from it.
TEST_F(FlvFioTest, AnAbsoluteSeekIntoTheCachedBytesReadsNothingAgain) {
  Bytes data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  FlvFioHandle* h = openBytes(data);
  ASSERT_NE(h, nullptr);
  uint8_t b[8];
  ASSERT_EQ(fio_.read(b, 1, 8, h), 8u);
  ASSERT_EQ(fio_.read(b, 1, 4, h), 4u);
  const mediahost::IoStats before = mediahost::Host::get().ioStats();
  // Back over consumed bytes, near the cache's end and forward: no read.
  for (int32_t to : {3, 0, 4094, 100}) {
    ASSERT_EQ(fio_.seek(h, to, KVR_SEEK_SET), 0);
    EXPECT_EQ(fio_.tell(h), to);
    ASSERT_EQ(fio_.read(b, 1, 1, h), 1u);
    EXPECT_EQ(b[0], data[size_t(to)]) << to;
  }
  EXPECT_EQ(mediahost::Host::get().ioStats().bytesRead, before.bytesRead);
  EXPECT_EQ(mediahost::Host::get().ioStats().seeks, before.seeks);
  // Past the cache the file is read there.
  ASSERT_EQ(fio_.seek(h, 6000, KVR_SEEK_SET), 0);
  ASSERT_EQ(fio_.read(b, 1, 1, h), 1u);
  EXPECT_EQ(b[0], data[6000]);
  EXPECT_GT(mediahost::Host::get().ioStats().bytesRead, before.bytesRead);
  // After a read met the end of the file the seek goes to the file, which
  // then gives bytes written since (a growing file).
  ASSERT_EQ(fio_.seek(h, 9990, KVR_SEEK_SET), 0);
  // Offsets 9990 to 9997 are read whole. The next read of 8 stops at the file's end after offsets
  // 9998 and 9999.
  ASSERT_EQ(fio_.read(b, 1, 8, h), 8u);
  EXPECT_EQ(fio_.read(b, 1, 8, h), 2u);
  writeFile(path_, Bytes(100, 0x5A), true);
  // After 100 bytes of 0x5A are appended, offsets 9998 and 9999 plus six new bytes fill the 8.
  // b[7] is therefore the sixth appended byte.
  ASSERT_EQ(fio_.seek(h, 9998, KVR_SEEK_SET), 0);
  ASSERT_EQ(fio_.read(b, 1, 8, h), 8u);
  EXPECT_EQ(b[7], 0x5A);
  fio_.close(h);
}

// A 100-bit skip is 12 bytes plus 4 bits. tell reports 13, the byte after the partly consumed one,
// and the next 4 bits are the low nibble of data[12].
TEST_F(FlvFioTest, LongSkipAndShortFilesReadZeros) {
  Bytes data(20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 17);
  FlvFioHandle* h = openBytes(data);
  ASSERT_NE(h, nullptr);
  fio_.bitInit(h);
  fio_.skipLong(h, 100);
  EXPECT_EQ(fio_.tell(h), 13);
  EXPECT_EQ(fio_.getBits(h, 4), uint32_t(data[12] & 15u));
  fio_.close(h);

  // A 3-byte file gives its 24 bits exactly. The 32 bits asked for beyond the end come back as
  // zero instead of failing.
  h = openBytes({0xAB, 0xCD, 0xEF});
  ASSERT_NE(h, nullptr);
  fio_.bitInit(h);
  EXPECT_EQ(fio_.getBits(h, 24), 0xABCDEFu);
  EXPECT_EQ(fio_.getBits(h, 32), 0u);
  fio_.close(h);
}

// --- codec headers ---

using AudioFn = decltype(&FLVD_ParseAudioHeader);
using VideoFn = decltype(&FLVD_ParseVideoHeader);
using AvcCFn = decltype(&FLVD_GetAVCSeqHeaderFromAvcC);

// Expected values are compared against a zero-initialized record. A failing case with all zeros
// therefore also asserts that nothing was written.
struct AudioCase {
  int32_t format;
  Bytes bytes;
  int32_t result;
  uint32_t rate, channels, codec, kbps;
};

// The format-10 bytes follow the AudioSpecificConfig layout. 0x12 0x10 splits into object type 2,
// rate index 4 (44100) and channel configuration 2. 0x10 0x10 gives rate index 0, which is 96000.
TEST(FlvCodecHeaders, AudioHeaders) {
  auto parse = sym<AudioFn>("FLVD_ParseAudioHeader");
  const AudioCase cases[] = {
      {2, {0xFF, 0xFB, 0x90, 0x64}, 0, 44100, 2, 0x55, 128},
      {2, {0xFF, 0xF3, 0x48, 0xC4}, 0, 16000, 1, 0x55, 32},
      {14, {0x00, 0xFF, 0xFD, 0x84, 0x00}, 0, 48000, 2, 0x50, 128},       // Layer II, one byte in
      {2, {0xFF, 0xEB, 0x90, 0x64, 0xFF, 0xFB, 0x9C, 0xC0}, -1, 0, 0, 0, 0},  // version 1, then rate 3
      {2, {0xFF, 0xFB, 0x90}, -1, 0, 0, 0, 0},
      {10, {0x12, 0x10, 0x56, 0xE5}, 0, 44100, 2, 0, 0},
      {10, {0x10, 0x10}, 0, 96000, 2, 0, 0},
      {10, {0x12}, 0, 44100, 0, 0, 0},  // cut short: zero bits after it
      {11, {0xFF, 0xFB, 0x90, 0x64}, -1, 0, 0, 0, 0},
  };
  // Every case is parsed into a fresh record, so fields cannot carry over from the previous case.
  for (const AudioCase& c : cases) {
    FlvdAudioRecord rec{};
    Bytes exact = c.bytes;  // exactly sized, so a read beyond it is caught
    EXPECT_EQ(parse(c.format, exact.data(), int32_t(exact.size()), &rec), c.result) << c.format;
    EXPECT_EQ(rec.info.sampleRate, c.rate) << c.format;
    EXPECT_EQ(rec.info.channels, c.channels) << c.format;
    EXPECT_EQ(rec.info.codecId, c.codec) << c.format;
    EXPECT_EQ(rec.bitRateKbps, c.kbps) << c.format;
  }
}

// width and height are the expected outputs. They stay 0 for cases that must return -1.
struct VideoCase {
  const char* what;
  int32_t codec;
  Bytes bytes;
  int32_t result;
  uint32_t width, height;
};

// In the vp6 case, 20 and 15 macroblocks of 16 give 320 by 240. The expected 232 is 8 rows less,
// matching the adjustment byte's low nibble. "vp6 inter" differs only in the top bit of the second
// byte and is refused.
TEST(FlvCodecHeaders, H263AndVp6Headers) {
  auto parse = sym<VideoFn>("FLVD_ParseVideoHeader");
  const VideoCase cases[] = {
      {"size code 4", 2, {0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00}, 0, 128, 96},
      {"one byte in", 2, {0x12, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00}, 0, 128, 96},
      // size code 0: 8-bit width 176 and height 144 follow
      {"size code 0", 2, {0x00, 0x00, 0x80, 0x00, 0x58, 0x48, 0x00, 0x00}, 0, 176, 144},
      {"no start code", 2, {1, 2, 3, 4, 5, 6, 7, 8}, -1, 0, 0},
      // adjustment 0x08; key frame, marker 0, profile 3; rows 15, cols 20 twice
      {"vp6", 4, {0x08, 0x0A, 0x1B, 0x0F, 0x14, 0x0F, 0x14, 0x00}, 0, 320, 232},
      {"vp6 inter", 4, {0x08, 0x8A, 0x1B, 0x0F, 0x14, 0x0F, 0x14, 0x00}, -1, 0, 0},
      {"vp6 alpha", 5, {0x08, 0x00, 0x00, 0x14, 0x0A, 0x1B, 0x0F, 0x14, 0x0F, 0x14}, 0, 320, 232},
      {"too short", 2, {0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00}, -1, 0, 0},
      {"screen video", 3, {0, 0, 0, 0, 0, 0, 0, 0}, -1, 0, 0},
  };
  for (const VideoCase& c : cases) {
    FlvdVideoInfo rec{};
    Bytes exact = c.bytes;
    EXPECT_EQ(parse(c.codec, exact.data(), int32_t(exact.size()), &rec), c.result) << c.what;
    EXPECT_EQ(rec.width, c.width) << c.what;
    EXPECT_EQ(rec.height, c.height) << c.what;
  }
}

// heightUnits are map units: frame macroblock rows when frameMbsOnly, field-pair rows otherwise.
// For "high fields", 34 units give 2*34*16 = 1088. The crop of 2 then counts in units of 4 lines,
// giving 1080.
struct SpsCase {
  const char* what;
  uint32_t profile;
  uint32_t chroma;
  uint32_t widthMbs, heightUnits;
  bool frameMbsOnly;
  uint32_t cropBottom;
  bool timing, fixedRate;
  uint32_t width, height, frameRate;
  uint32_t tick = 1001, scale = 60000;
};

// `list0` replaces the deltas of the first scaling list (Exp-Golomb code
// numbers, so that codes beyond the signed range can be written).
Bytes makeSps(const SpsCase& c, const std::vector<uint32_t>& list0 = {}) {
  // Writes profile, a zero constraint byte, level 40 and sps id 0. Only the profiles 100, 244 and
  // 44 carry chroma, bit depth and scaling-matrix fields.
  BitWriter w;
  w.put(c.profile, 8);
  w.put(0, 8);
  w.put(40, 8);
  w.ue(0);
  if (c.profile == 100 || c.profile == 244 || c.profile == 44) {
    w.ue(c.chroma);
    if (c.chroma == 3) w.put(0, 1);
    w.ue(0);
    w.ue(0);
    w.put(0, 1);
    w.put(1, 1);  // scaling matrix present
    // Only lists 0 (16 entries) and 6 (64 entries) are present. Their first delta of 8 moves the
    // scale from its start of 8 to 16, and the zero deltas that follow keep it there.
    int lists = c.chroma == 3 ? 12 : 8;
    for (int i = 0; i < lists; ++i) {
      w.put(i == 0 || i == 6, 1);
      if (i == 0 && !list0.empty())
        for (uint32_t code : list0) w.ue(code);
      else if (i == 0 || i == 6)
        for (int j = 0; j < (i < 6 ? 16 : 64); ++j) w.se(j == 0 ? 8 : 0);
    }
  }
  w.ue(0);            // log2_max_frame_num_minus4
  w.ue(0);            // pic_order_cnt_type
  w.ue(0);            // log2_max_pic_order_cnt_lsb_minus4
  w.ue(4);            // max_num_ref_frames
  w.put(0, 1);
  // Width and height in the SPS are stored minus one, so widthMbs 120 is written as 119.
  w.ue(c.widthMbs - 1);
  w.ue(c.heightUnits - 1);
  w.put(c.frameMbsOnly, 1);
  // mb_adaptive_frame_field_flag exists only when frames may be coded as fields.
  if (!c.frameMbsOnly) w.put(0, 1);
  w.put(1, 1);
  w.put(c.cropBottom != 0, 1);
  // The left, right and top crop offsets are 0, and only the bottom offset varies.
  if (c.cropBottom) {
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.ue(c.cropBottom);
  }
  // This flag doubles as vui_parameters_present. Inside the VUI, the four leading flags are 0 and
  // only timing_info_present is set.
  w.put(c.timing, 1);
  if (c.timing) {
    w.put(0, 1);
    w.put(0, 1);
    w.put(0, 1);
    w.put(0, 1);
    w.put(1, 1);
    w.put(c.tick, 32);
    w.put(c.scale, 32);
    w.put(c.fixedRate, 1);
  }
  w.trailing();
  // Emulation prevention as an encoder writes it.
  Bytes nal = {0x67};
  int zeros = 0;
  for (uint8_t b : w.bytes) {
    // After two zero bytes, a byte of 0 to 3 gets a 03 inserted first. For example, 00 00 01
    // becomes 00 00 03 01. The inserted byte ends the zero run, so the counter restarts.
    if (zeros >= 2 && b <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return nal;
}

// frameRate is preset to 1234, so the expected 0 shows that the parser writes 0 when timing is
// absent or not fixed. For the fixed case, 60000/(2*1001) = 29.97 gives 29970.
TEST(FlvCodecHeaders, AvcSequenceParameterSets) {
  auto parse = sym<VideoFn>("FLVD_ParseVideoHeader");
  const SpsCase cases[] = {
      {"main 1080", 77, 1, 120, 68, true, 4, false, false, 1920, 1080, 0},
      {"high fields", 100, 1, 120, 34, false, 2, false, false, 1920, 1080, 0},
      {"timing fixed", 77, 1, 20, 15, true, 0, true, true, 320, 240, 29970},
      {"timing not fixed", 77, 1, 20, 15, true, 0, true, false, 320, 240, 0},
      {"high 4:4:4", 244, 3, 22, 18, true, 0, false, false, 352, 288, 0},
      {"cavlc 4:4:4 intra", 44, 3, 22, 18, true, 0, false, false, 352, 288, 0},
  };
  for (const SpsCase& c : cases) {
    Bytes sets = {0, 0, 0, 1};
    Bytes sps = makeSps(c);
    sets.insert(sets.end(), sps.begin(), sps.end());
    // A start-coded picture parameter set follows the SPS, as in a real sequence header.
    sets.insert(sets.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80});
    FlvdVideoInfo rec{};
    rec.frameRate = 1234;
    ASSERT_EQ(parse(7, sets.data(), int32_t(sets.size()), &rec), 0) << c.what;
    EXPECT_EQ(rec.width, c.width) << c.what;
    EXPECT_EQ(rec.height, c.height) << c.what;
    EXPECT_EQ(rec.frameRate, c.frameRate) << c.what;
    EXPECT_EQ(memcmp(&rec.fourcc, "H264", 4), 0) << c.what;
  }
}

TEST(FlvCodecHeaders, EmulationPreventionBytesAreRemovedBeforeParsing) {
  // Small tick values write long zero runs; take the first that an encoder
  // has to escape.
  auto parse = sym<VideoFn>("FLVD_ParseVideoHeader");
  int escapedCases = 0;
  // A scale of tick*60 gives 60/2 = 30 frames per second, which is 30000 here. The search stops
  // after three escaped cases or at tick 399.
  for (uint32_t tick = 1; tick < 400 && escapedCases < 3; ++tick) {
    SpsCase c{"escaped", 77, 1, 20, 15, true, 0, true, true, 320, 240, 0, tick, tick * 60};
    Bytes sps = makeSps(c);
    bool escaped = false;
    // Any 00 00 03 in makeSps output comes from an inserted byte. A source 03 after two zeros is
    // itself escaped, becoming 00 00 03 03.
    for (size_t i = 0; i + 2 < sps.size(); ++i)
      escaped |= sps[i] == 0 && sps[i + 1] == 0 && sps[i + 2] == 3;
    if (!escaped) continue;
    ++escapedCases;
    Bytes sets = {0, 0, 0, 1};
    sets.insert(sets.end(), sps.begin(), sps.end());
    FlvdVideoInfo rec{};
    ASSERT_EQ(parse(7, sets.data(), int32_t(sets.size()), &rec), 0);
    EXPECT_EQ(rec.frameRate, 30000u) << "tick " << tick;
    EXPECT_EQ(rec.width, 320u);
  }
  EXPECT_EQ(escapedCases, 3);
}

TEST(FlvCodecHeaders, DamagedScalingListDeltasStayInRange) {
  // The first list: two deltas of 2^31 (the largest code, 32 zeros long),
  // whose signed sum with the scale overflows, then -8, which brings the
  // scale to 0 modulo 256 and so ends the list after three deltas. The
  // size and the frame rate after the lists are read from the right bits
  // only when the scale was kept modulo 256 and each long code consumed whole.
  const uint32_t kLargest = 0xFFFFFFFFu, kMinus8 = 16;
  // list0 holds Exp-Golomb code numbers. An odd code k maps to +(k+1)/2 and an even code to -k/2,
  // so 0xFFFFFFFF is +2^31 and 16 is -8.
  struct Case {
    const char* what;
    std::vector<uint32_t> list0;
  } const cases[] = {
      {"two deltas of 2^31, then -8", {kLargest, kLargest, kMinus8}},
      {"-8 at once", {kMinus8}},
      {"2^31 after a scale of 255", {2 * 247 - 1, kLargest, 2 * 255}},  // +247, 2^31, -255
  };
  // For the third case, 8+247 = 255. Adding 2^31 leaves it at 255 modulo 256, because 2^31 is a
  // multiple of 256. Then -255 reaches 0 and ends the list.
  for (const Case& k : cases) {
    SpsCase c{k.what, 100, 1, 20, 15, true, 0, true, true, 320, 240, 29970};
    Bytes sets = {0, 0, 0, 1};
    Bytes sps = makeSps(c, k.list0);
    sets.insert(sets.end(), sps.begin(), sps.end());
    FlvdVideoInfo rec{};
    ASSERT_EQ(sym<VideoFn>("FLVD_ParseVideoHeader")(7, sets.data(), int32_t(sets.size()), &rec), 0) << k.what;
    EXPECT_EQ(rec.width, 320u) << k.what;
    EXPECT_EQ(rec.height, 240u) << k.what;
    EXPECT_EQ(rec.frameRate, 29970u) << k.what;
  }
}

TEST(FlvCodecHeaders, AvcCBecomesStartCodedParameterSets) {
  auto convert = sym<AvcCFn>("FLVD_GetAVCSeqHeaderFromAvcC");
  // An avcC record with version 1 and one SPS, since 0xE1's low five bits are 1. The SPS has
  // length 4 and is followed by one PPS of length 2. Each set gains a 4-byte start code: 4+4+4+2 =
  // 14 bytes.
  const Bytes avcc = {1, 0x4D, 0x40, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 1, 2, 3, 1, 0, 2, 0x68, 9};
  Bytes out(128, 0xEE);
  ASSERT_EQ(convert(avcc.data(), int32_t(avcc.size()), out.data(), 128), 14);
  const Bytes want = {0, 0, 0, 1, 0x67, 1, 2, 3, 0, 0, 0, 1, 0x68, 9};
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 14), want);
  // A capacity of 11 is below the 14 needed. Too short a record and a version other than 1 are
  // refused the same way, returning 0.
  EXPECT_EQ(convert(avcc.data(), int32_t(avcc.size()), out.data(), 11), 0);
  EXPECT_EQ(convert(avcc.data(), 6, out.data(), 128), 0);
  Bytes wrongVersion = avcc;
  wrongVersion[0] = 2;
  EXPECT_EQ(convert(wrongVersion.data(), int32_t(wrongVersion.size()), out.data(), 128), 0);
  // A set length that runs past the record is refused, not read.
  Bytes cut(avcc.begin(), avcc.begin() + 10);
  // Ten bytes hold the 4-byte SPS length but only its first two bytes.
  EXPECT_EQ(convert(cut.data(), int32_t(cut.size()), out.data(), 128), 0);
}

}  // namespace
