/*
 * Builds byte vectors of H.264, HEVC, MPEG-2, VC-1, AVS and MPEG-4 video headers with a BitWriter,
 * writing each syntax element in stream order. Values come from the arguments or from a parameter
 * struct whose defaults form a complete header; elements the tests do not vary get fixed values.
 * The H.264 and HEVC builders wrap their RBSP with nalUnit and the given NAL header bytes, while
 * the others return start-code-prefixed bytes directly. writeH264SpsData is shared by the plain
 * SPS and the MVC subset SPS, which appends its extension after the same fields.
 */
#ifndef ES_SAMPLES_H
#define ES_SAMPLES_H
// Hand-built elementary-stream headers for the parser tests and the fuzz
// seeds: each builder writes the syntax field by field from the values given.
#include <cstdint>
#include <vector>

#include "bit_writer.h"

// The defaults give a High profile (100) 4:2:0 progressive SPS of 120 by 68 macroblocks, that is
// 1920 by 1088 samples, with VUI timing 1001/60000 and HRD parameters.
struct H264Sps {
  uint32_t profile = 100;
  uint32_t chroma = 1;
  bool scalingMatrix = false;
  uint32_t pocType = 0;
  uint32_t pocCycle = 0;       // entries of the type-1 cycle
  uint32_t widthMbs = 120;     // pic_width_in_mbs_minus1 + 1
  uint32_t heightUnits = 68;   // pic_height_in_map_units_minus1 + 1
  bool frameMbsOnly = true;
  uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  bool vui = true;
  uint32_t unitsInTick = 1001, timeScale = 60000;
  bool timing = true;
  bool fixedRate = true;  // fixed_frame_rate_flag
  bool hrd = true;
};

// cpb_cnt_minus1 1 makes two CPB entries, each with bit rate, size and CBR flag, followed by the
// four delay and offset lengths.
inline void writeH264Hrd(BitWriter& w) {
  w.ue(1).put(3, 4).put(5, 4);
  for (int i = 0; i < 2; i++) w.ue(2000).ue(3000).put(1, 1);
  w.put(23, 5).put(23, 5).put(23, 5).put(24, 5);
}

// seq_parameter_set_data with its VUI; no trailing bits.
inline void writeH264SpsData(BitWriter& w, const H264Sps& s) {
  // profile_idc, constraint flags 0, level_idc 40 and seq_parameter_set_id 0.
  w.put(s.profile, 8).put(0, 8).put(40, 8).ue(0);
  if (s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 244 ||
      s.profile == 44 || s.profile == 83 || s.profile == 86 || s.profile == 118 || s.profile == 128) {
    w.ue(s.chroma);
    if (s.chroma == 3) w.put(0, 1);
    // Bit depths of 8 (both ue 0), qpprime_y_zero_transform_bypass_flag 0, then
    // seq_scaling_matrix_present_flag.
    w.ue(0).ue(0).put(0, 1).put(s.scalingMatrix, 1);
    if (s.scalingMatrix) {
      // H.264 sends 12 scaling lists for 4:4:4 and 8 otherwise.
      int lists = s.chroma == 3 ? 12 : 8;
      for (int i = 0; i < lists; i++) {
        w.put(1, 1);
        int size = i < 6 ? 16 : 64;
        // A few deltas, then one that brings the next scale to 0.
        w.se(4).se(-2).se(int32_t(-(8 + 4 - 2)));
        (void)size;
      }
    }
  }
  w.ue(4).ue(s.pocType);
  // log2_max_pic_order_cnt_lsb_minus4 exists only for POC type 0.
  if (s.pocType == 0) w.ue(4);
  if (s.pocType == 1) {
    w.put(0, 1).se(-1).se(2).ue(s.pocCycle);
    // The cycle offsets run through -3 to 3.
    for (uint32_t i = 0; i < s.pocCycle; i++) w.se(int32_t(i % 7) - 3);
  }
  // max_num_ref_frames 4, no frame-number gaps, sizes written minus one, then frame_mbs_only_flag.
  w.ue(4).put(0, 1).ue(s.widthMbs - 1).ue(s.heightUnits - 1).put(s.frameMbsOnly, 1);
  // mb_adaptive_frame_field_flag is present only when field macroblocks are allowed.
  if (!s.frameMbsOnly) w.put(1, 1);
  w.put(1, 1);
  bool crop = s.crop[0] || s.crop[1] || s.crop[2] || s.crop[3];
  w.put(crop, 1);
  if (crop)
    for (uint32_t c : s.crop) w.ue(c);
  w.put(s.vui, 1);
  if (!s.vui) return;
  // aspect_ratio_idc 255 (Extended_SAR) followed by the 16 and 11 of the sample aspect.
  w.put(1, 1).put(255, 8).put(16, 16).put(11, 16);  // sample aspect 16:11
  w.put(1, 1).put(0, 1);                            // overscan
  w.put(1, 1).put(5, 3).put(0, 1).put(1, 1).put(0x010101, 24);
  w.put(1, 1).ue(1).ue(1);                          // chroma location
  w.put(s.timing, 1);
  if (s.timing) w.put(s.unitsInTick, 32).put(s.timeScale, 32).put(s.fixedRate, 1);
  w.put(s.hrd, 1);
  if (s.hrd) writeH264Hrd(w);
  // The VCL HRD flag follows the NAL HRD flag, so both or neither are written.
  w.put(s.hrd, 1);
  if (s.hrd) writeH264Hrd(w);
  // low_delay_hrd_flag exists only when an HRD is present.
  if (s.hrd) w.put(0, 1);
  w.put(0, 1);                                      // pic_struct_present_flag
  w.put(1, 1).put(1, 1).ue(2).ue(1).ue(16).ue(16).ue(4).ue(4);
}

inline std::vector<uint8_t> h264Sps(const H264Sps& s) {
  BitWriter w;
  writeH264SpsData(w, s);
  // The RBSP stop bit and alignment; NAL header 0x67 is an SPS with nal_ref_idc 3.
  w.put(1, 1).align();
  return nalUnit({0x67}, w.data());
}

// An MVC subset SPS with two views and an MVC VUI that gives its own rate.
inline std::vector<uint8_t> mvcSubsetSps(uint32_t profile, uint32_t units, uint32_t scale) {
  H264Sps s;
  s.profile = profile;
  BitWriter w;
  writeH264SpsData(w, s);
  // Only profiles 118 and 128 get the MVC extension; other profiles produce just the SPS fields.
  if (profile == 118 || profile == 128) {
    w.put(1, 1);                               // bit_equal_to_one
    w.ue(1).ue(0).ue(1);                       // two views, ids 0 and 1
    w.ue(1).ue(0).ue(0);                       // anchor refs of view 1: l0 {0}, l1 {}
    w.ue(1).ue(0).ue(0);                       // non-anchor refs of view 1
    w.ue(0).put(40, 8).ue(1);                  // one level, two operation points
    for (int op = 0; op < 2; op++) w.put(0, 3).ue(1).ue(0).ue(1).ue(1);
    w.put(1, 1).ue(0).put(0, 3).ue(0).ue(1);   // MVC VUI: one op, one output view
    w.put(1, 1).put(units, 32).put(scale, 32).put(1, 1);
    w.put(1, 1);
    writeH264Hrd(w);
    w.put(0, 1).put(0, 1).put(0, 1);
  }
  w.put(1, 1).align();
  // NAL type 15, a subset SPS.
  return nalUnit({0x6F}, w.data());
}

inline void writeHevcPtl(BitWriter& w, uint32_t maxSubMinus1) {
  w.put(0x01, 8).put(0x60000000, 32).put(0x900000000000ull, 48).put(93, 8);
  // Profile and level present flags for every sub-layer.
  for (uint32_t i = 0; i < maxSubMinus1; i++) w.put(1, 1).put(1, 1);
  if (maxSubMinus1 > 0)
    for (uint32_t i = maxSubMinus1; i < 8; i++) w.put(0, 2);
  for (uint32_t i = 0; i < maxSubMinus1; i++) w.put(0x0160000000ull, 40).put(0x900000000000ull, 48).put(90, 8);
}

inline std::vector<uint8_t> hevcVps(uint32_t units, uint32_t scale, uint32_t maxSubMinus1 = 0) {
  BitWriter w;
  w.put(0, 4).put(1, 1).put(1, 1).put(0, 6).put(maxSubMinus1, 3).put(1, 1).put(0xFFFF, 16);
  writeHevcPtl(w, maxSubMinus1);
  // sub_layer_ordering_info_present_flag 1, so one triple of buffering values per sub-layer
  // follows.
  w.put(1, 1);
  for (uint32_t i = 0; i <= maxSubMinus1; i++) w.ue(4).ue(2).ue(0);
  w.put(3, 6).ue(2);                            // max layer id 3, three layer sets
  // Layer sets 1 and 2 each carry an inclusion flag for layer ids 0 to 3: four bits.
  for (int i = 1; i <= 2; i++) w.put(0xA, 4);
  // A zero units and scale pair leaves out vps_timing_info.
  w.put(units != 0 || scale != 0, 1);
  if (units != 0 || scale != 0) w.put(units, 32).put(scale, 32).put(0, 1);
  w.put(0, 1).put(1, 1).align();
  return nalUnit({0x40, 0x01}, w.data());
}

// The bottom window offset of 4 is in 4:2:0 chroma units of two lines, so the 1088 coded lines
// display as 1088 - 8 = 1080.
struct HevcSps {
  uint32_t maxSubMinus1 = 1;
  uint32_t chroma = 1;
  uint32_t width = 1920, height = 1088;
  uint32_t window[4] = {0, 0, 0, 4};
  bool scalingList = true;
  bool vui = true;
  bool timing = true;
  uint32_t units = 1001, scale = 60000;
};

inline std::vector<uint8_t> hevcSps(const HevcSps& s) {
  BitWriter w;
  w.put(0, 4).put(s.maxSubMinus1, 3).put(1, 1);
  writeHevcPtl(w, s.maxSubMinus1);
  w.ue(0).ue(s.chroma);
  if (s.chroma == 3) w.put(0, 1);
  w.ue(s.width).ue(s.height);
  bool win = s.window[0] || s.window[1] || s.window[2] || s.window[3];
  w.put(win, 1);
  if (win)
    for (uint32_t v : s.window) w.ue(v);
  w.ue(0).ue(0).ue(4);                          // bit depths, log2_max_poc_lsb_minus4 = 4
  w.put(1, 1);
  for (uint32_t i = 0; i <= s.maxSubMinus1; i++) w.ue(4).ue(2).ue(0);
  // Minimum coding block 8 with a log2 range of 3, minimum transform 4 with a range of 3, and
  // transform hierarchy depths 1 and 1.
  w.ue(0).ue(3).ue(0).ue(3).ue(1).ue(1);
  w.put(s.scalingList, 1);
  if (s.scalingList) {
    w.put(1, 1);
    for (int sizeId = 0; sizeId < 4; sizeId++) {
      // For 32x32 only matrixId 0 and 3 are sent; even ids copy with delta 0, odd ids send
      // explicit coefficients.
      for (int m = 0; m < 6; m += sizeId == 3 ? 3 : 1) {
        if (m % 2 == 0) {
          w.put(0, 1).ue(0);
          continue;
        }
        w.put(1, 1);
        // 16 coefficients for 4x4 and 64 for every larger size.
        int coefs = 1 << (4 + (sizeId << 1));
        if (coefs > 64) coefs = 64;
        // 16x16 and 32x32 lists send a DC coefficient first.
        if (sizeId > 1) w.se(8);
        for (int k = 0; k < coefs; k++) w.se(k % 3 - 1);
      }
    }
  }
  w.put(0, 1).put(1, 1);                        // amp, SAO
  // PCM on with 4-bit sample depth fields of 7, PCM block size range 1, and the PCM loop filter
  // turned off.
  w.put(1, 1).put(0x77, 8).ue(0).ue(1).put(1, 1);   // PCM
  w.ue(3);                                      // three short-term sets
  // Set 0 has two negative and one positive pictures, each with its delta and used flag; the first
  // set has no prediction flag.
  w.ue(2).ue(1).ue(0).put(1, 1).ue(1).put(1, 1).ue(0).put(0, 1);
  w.put(1, 1).put(0, 1).ue(1);                  // predicted from set 0 (3 pictures)
  // For each of the four entries, use_delta_flag is written only when used_by_curr_pic_flag is 0:
  // j 0 and 2 write 0 then 1, j 1 and 3 write just 1.
  for (int j = 0; j <= 3; j++) w.put(j % 2, 1).put(j % 2 == 0 ? 1 : 0, j % 2 == 0 ? 1 : 0);
  w.put(0, 1).ue(1).ue(0).ue(0).put(1, 1);      // explicit: one negative picture
  // Each long-term picture takes an 8-bit POC LSB, since log2_max_poc_lsb is 4 + 4, plus its used
  // flag: nine bits.
  w.put(1, 1).ue(2);                            // two long-term pictures of 8 + 1 bits
  w.put(0x1A5, 9).put(0x0F3, 9);
  // Temporal MVP and strong intra smoothing both on.
  w.put(1, 1).put(1, 1);
  w.put(s.vui, 1);
  if (s.vui) {
    w.put(1, 1).put(1, 8);                      // aspect ratio idc 1
    w.put(0, 1);
    w.put(1, 1).put(5, 3).put(0, 1).put(1, 1).put(0x010101, 24);
    w.put(0, 1);
    w.put(0, 1).put(0, 1).put(0, 1);
    // default_display_window_flag with four zero offsets.
    w.put(1, 1).ue(0).ue(0).ue(0).ue(0);        // default display window
    w.put(s.timing, 1);
    if (s.timing) w.put(s.units, 32).put(s.scale, 32).put(0, 1);
    w.put(0, 1);
  }
  w.put(0, 1).put(1, 1).align();
  return nalUnit({0x42, 0x01}, w.data());
}

inline std::vector<uint8_t> mpeg2Sequence(uint32_t width, uint32_t height, uint32_t aspect,
                                          uint32_t rateCode, uint32_t bitRate400) {
  BitWriter w;
  // Width and height in 12 bits each, then aspect and frame-rate codes.
  w.bytes({0, 0, 1, 0xB3}).put(width, 12).put(height, 12).put(aspect, 4).put(rateCode, 4);
  // The 18-bit rate is in 400 bit/s units; marker, vbv_buffer_size 112, constrained flag, then
  // both quantiser matrix flags 0.
  w.put(bitRate400, 18).put(1, 1).put(112, 10).put(0, 1).put(0, 1).put(0, 1);
  return w.data();
}

// A picture start code with the given picture_coding_type (1 I, 2 P, 3 B).
inline std::vector<uint8_t> mpeg2Picture(uint32_t type) {
  BitWriter w;
  // temporal_reference 5, the coding type, vbv_delay 0xFFFF, then three zero bits.
  w.bytes({0, 0, 1, 0x00}).put(5, 10).put(type, 3).put(0xFFFF, 16).put(0, 3);
  return w.data();
}

struct Vc1Seq {
  uint32_t frmrtq = 3, bitrtq = 10;
  // 959 and 539 stand for (959 + 1) * 2 = 1920 by (539 + 1) * 2 = 1080.
  uint32_t maxW = 959, maxH = 539;  // coded size / 2 - 1
  uint32_t interlace = 0;
  bool displayExt = false;
  uint32_t dispW = 1440, dispH = 1080;
  int rateMode = 0;  // 0 none, 1 FRAMERATEEXP, 2 NR/DR
  uint32_t exp = 0, nr = 0, dr = 0;
};

inline std::vector<uint8_t> vc1Sequence(const Vc1Seq& s) {
  BitWriter w;
  // Start code 0x0F, then profile 3, level 2, colour difference format 1, the two quantised
  // post-processing rates and a zero flag.
  w.bytes({0, 0, 1, 0x0F}).put(3, 2).put(2, 3).put(1, 2).put(s.frmrtq, 3).put(s.bitrtq, 5).put(0, 1);
  // Maximum coded size, pulldown 0, the interlace bit, four zero flag bits and the display
  // extension flag.
  w.put(s.maxW, 12).put(s.maxH, 12).put(0, 1).put(s.interlace, 1).put(0, 4).put(s.displayExt, 1);
  if (s.displayExt) {
    // Display size minus one in 14 bits each, then aspect_ratio 15 with an explicit 16 by 9.
    w.put(s.dispW - 1, 14).put(s.dispH - 1, 14).put(1, 1).put(15, 4).put(16, 8).put(9, 8);
    // The frame-rate flag is set for modes 1 and 2, each with its own indicator bit and fields.
    w.put(s.rateMode != 0, 1);
    if (s.rateMode == 1) w.put(1, 1).put(s.exp, 16);
    if (s.rateMode == 2) w.put(0, 1).put(s.nr, 8).put(s.dr, 4);
  }
  w.put(0, 1).put(1, 1).align();
  // Entry point and a frame follow in a real stream; a few bytes suffice.
  auto v = w.data();
  // An entry point start code with a few bytes after it.
  v.insert(v.end(), {0, 0, 1, 0x0E, 0x48, 0x00, 0x00});
  return v;
}

inline std::vector<uint8_t> avsSequence(uint32_t width, uint32_t height, uint32_t progressive,
                                        uint32_t aspect, uint32_t rateCode) {
  BitWriter w;
  // Start code 0xB0, profile and level bytes, the progressive flag, then 14-bit width and height.
  w.bytes({0, 0, 1, 0xB0}).put(0x20, 8).put(0x42, 8).put(progressive, 1).put(width, 14);
  w.put(height, 14).put(1, 2).put(1, 3).put(aspect, 4).put(rateCode, 4).put(0, 1);
  w.put(0x12345, 18).put(1, 1).put(0, 12).align();
  return w.data();
}

// Visual object sequence, video object and a VOL; `shape` 0 is rectangular.
inline std::vector<uint8_t> mpeg4Vol(uint32_t width, uint32_t height, uint32_t resolution,
                                     uint32_t increment, uint32_t interlaced, uint32_t shape = 0) {
  BitWriter w;
  // Visual object sequence start with its level byte, video object start, then the VOL start code.
  w.bytes({0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0x00, 0, 0, 1, 0x20});
  // random_accessible_vol 0, type indication 1, then an object layer identifier with verid 2 and
  // priority 1.
  w.put(0, 1).put(1, 8).put(1, 1).put(2, 4).put(1, 3);  // verid 2
  w.put(15, 4).put(12, 8).put(11, 8);                   // extended PAR
  // vol_control_parameters with chroma format 1, low delay and the VBV fields that follow, split
  // by marker bits.
  w.put(1, 1).put(1, 2).put(1, 1).put(1, 1);            // vol_control with vbv
  w.put(0x4321, 15).put(1, 1).put(0x1234, 15).put(1, 1).put(0x0FFF, 15).put(1, 1);
  w.put(5, 3).put(0x3FF, 11).put(1, 1).put(0x1FFF, 15).put(1, 1);
  w.put(shape, 2);
  // Grayscale shape 3 adds a four-bit shape extension.
  if (shape == 3) w.put(0, 4);
  // vop_time_increment_resolution and fixed_vop_rate; with increment 0 the flag is 0 and no
  // increment is written.
  w.put(1, 1).put(resolution, 16).put(1, 1).put(increment != 0, 1);
  if (increment != 0) {
    int bits = 1;
    while (bits < 16 && ((resolution - 1) >> bits) != 0) bits++;
    w.put(increment, bits);
  }
  // Width, height and the interlaced flag are written for every shape but 2.
  if (shape != 2) w.put(1, 1).put(width, 13).put(1, 1).put(height, 13).put(1, 1).put(interlaced, 1);
  w.put(1, 1).put(0, 1).align();
  return w.data();
}

inline std::vector<uint8_t> mpeg4ShortHeader(uint32_t sourceFormat) {
  BitWriter w;
  w.bytes({0, 0, 1, 0x05});
  // A 22-bit marker, temporal reference 7, two fixed bits, three zero flags, then source_format in
  // three bits.
  w.put(0x20, 22).put(7, 8).put(1, 1).put(0, 1).put(0, 3).put(sourceFormat, 3).put(0, 1);
  w.put(0x155, 9).align();
  return w.data();
}

// A VOP start code with vop_coding_type (0 I, 1 P, 2 B).
inline std::vector<uint8_t> mpeg4Vop(uint32_t type) {
  BitWriter w;
  // vop_coding_type in the top two bits of the byte after the start code.
  w.bytes({0, 0, 1, 0xB6}).put(type, 2).put(0x2A, 6).put(0xFFFF, 16);
  return w.data();
}

#endif
