/* Sequence-level video headers: picture size, frame rate, codec tag, aspect
 * ratio, bit rate and interlace flag of MPEG-1/2, MPEG-4 Visual, VC-1, AVS,
 * H.264 (with its MVC subset SPS) and HEVC. */
#include <string.h>

#include "ts_es_internal.h"


/* Parameter sets are copied into a bounded buffer before they are read. */
#define NAL_COPY_MAX 4096

/* Groups codec identifiers by the parser that reads them; several identifiers share one group. Any
   identifier not listed gives TSD_VIDEO_NONE, which TSD_ParseVideoHeader reports as an error and
   TSD_GetVideoFrameCount answers with zero frames. */
int tsd_video_codec_kind(uint32_t codecId) {
  switch (codecId) {
    case 0xFFFF0001u: case 0xFFFF0002u: case 0xFFFF0080u: case 0x10001u: case 0x10002u:
    case 0x20001u: case 0x20002u: case 0x30001u: case 0x30002u: case 0x30080u: case 0x40002u:
      return TSD_VIDEO_MPEG12;
    case 0xFFFF0010u: case 0x10010u: case 0x20010u:
      return TSD_VIDEO_MPEG4;
    case 0xFFFF001Bu: case 0x2001Bu: case 0x5001Bu:
      return TSD_VIDEO_H264;
    case 0xFFFF0020u: case 0x20020u:
      return TSD_VIDEO_MVC;
    case 0xFFFF0024u:
      return TSD_VIDEO_HEVC;
    case 0xFFFF0042u:
      return TSD_VIDEO_AVS;
    case 0xFFFF00EAu: case 0x200EAu:
      return TSD_VIDEO_VC1;
    default:
      return TSD_VIDEO_NONE;
  }
}

/* Indexed by a 4-bit code field. Rates are in thousandths of a frame per second, the same unit
   h264_rate produces; zero means no rate. */
static const uint32_t kMpegFrameRate[16] = {0,     23976, 24000, 25000, 29970, 30000, 50000, 59940,
                                            60000, 15000, 5000,  10000, 12000, 15000, 0,     0};
/* Indexed by the upper nibble of the sequence header's aspect byte, so all 16 entries are
   reachable. */
static const uint32_t kMpegAspect[16] = {0,     10000, 6735,  7031,  7615,  8055,  8437,  8935,
                                         9157,  9815,  10255, 10695, 10950, 11575, 12015, 0};
/* Sixteen entries so that any 4-bit index read by parse_avs stays in range; unlisted codes give
   zero. */
static const uint32_t kAvsFrameRate[16] = {0, 23976, 24000, 25000, 29970, 30000, 50000, 59940,
                                           0, 0,     0,     0,     0,     0,     0,     0};
static const uint32_t kAvsAspect[16] = {0, 10000, 7500, 5625, 4524, 0, 0, 0,
                                        0, 0,     0,    0,    0,    0, 0, 0};
/* VC-1 explicit rates by numerator index 0..7; this row serves denominator code 1, the next row
   denominator code 2. */
static const uint32_t kVc1RateDr1[8] = {0, 24000, 25000, 30000, 50000, 60000, 48000, 72000};
static const uint32_t kVc1RateDr2[8] = {0, 23976, 24975, 29970, 49950, 59940, 47952, 71928};
/* Indexed by the 3-bit source format of the short header; formats without a fixed size give zero
   width and height. */
static const uint32_t kH263Width[8] = {0, 128, 176, 352, 704, 1408, 0, 0};
static const uint32_t kH263Height[8] = {0, 96, 144, 288, 576, 1152, 0, 0};
/* Indexed by chroma_format_idc, which the parsers clamp to 3; cropping offsets are multiplied by
   these to get luma samples. */
static const uint32_t kSubWidthC[4] = {1, 2, 2, 1};
static const uint32_t kSubHeightC[4] = {1, 2, 1, 1};

/* Leaves audSeen alone, so an access-unit delimiter noted before a parameter set survives the
   reset. */
static void clear_words(TsdVideoHeader* h) {
  h->width = h->height = h->frameRate = h->codecTag = 0;
  h->reserved = h->aspectRatio = h->bitRate = h->interlaced = 0;
}

/* MPEG-1/2: the fixed fields of the sequence header. */
static int parse_mpeg12(TsdVideoHeader* h, const uint8_t* b, int32_t n) {
  /* tsd_find_start_code only matches with more than ten bytes left, so s[4] through s[10] below
     are readable. */
  int32_t i = tsd_find_start_code(b, n, 0xB3);
  if (i < 0) return 0;
  const uint8_t* s = b + i;
  uint32_t code = s[7] & 15u;
  /* Width is 12 bits: all of s[4] and the top nibble of s[5]; height is the low nibble of s[5] and
     all of s[6]. Example: 78 04 38 gives 0x780 = 1920 by 0x438 = 1080. */
  h->width = (uint32_t)s[4] << 4 | s[5] >> 4;
  h->height = (uint32_t)(s[5] & 15) << 8 | s[6];
  /* Codes above 8 give zero even though the table has entries there. */
  h->frameRate = code <= 8 ? kMpegFrameRate[code] : 0;
  h->codecTag = tsd_fourcc("mpeg");
  h->aspectRatio = kMpegAspect[s[7] >> 4];
  /* The 18-bit rate field spans s[8], s[9] and the top two bits of s[10], in units of 400.
     Example: 00 61 A8 gives 388 + 2 = 390, so 156000. */
  h->bitRate = ((uint32_t)s[8] << 10 | (uint32_t)s[9] << 2 | s[10] >> 6) * 400u;
  /* Unlike the other parsers this one does not call clear_words, so the reserved word keeps
     whatever the caller left in it. */
  h->interlaced = 0;
  return 1;
}

static int parse_avs(TsdVideoHeader* h, const uint8_t* b, int32_t n) {
  int32_t i = tsd_find_start_code(b, n, 0xB0);
  if (i < 0) return 0;
  TsdBits br;
  /* The reader starts right after the four-byte start code; bits past the buffer read as zero. */
  tsd_bits_init(&br, b + i + 4, (size_t)(n - i - 4));
  clear_words(h);
  tsd_bits_skip(&br, 16); /* profile_id, level_id */
  uint32_t progressive = tsd_bits_read(&br, 1);
  h->width = tsd_bits_read(&br, 14);
  h->height = tsd_bits_read(&br, 14);
  tsd_bits_skip(&br, 5); /* chroma_format, sample_precision */
  /* Both 4-bit reads index 16-entry tables, so they can never go out of range. */
  h->aspectRatio = kAvsAspect[tsd_bits_read(&br, 4)];
  h->frameRate = kAvsFrameRate[tsd_bits_read(&br, 4)];
  h->interlaced = progressive ? 0 : 1;
  h->codecTag = tsd_fourcc("AVS ");
  return 1;
}

static int parse_vc1(TsdVideoHeader* h, const uint8_t* b, int32_t n) {
  /* Only the sequence header start code is searched; frame-rate and bit-rate words stay zero
     unless set below. */
  int32_t i = tsd_find_start_code(b, n, 0x0F);
  if (i < 0) return 0;
  TsdBits br;
  tsd_bits_init(&br, b + i + 4, (size_t)(n - i - 4));
  clear_words(h);
  h->codecTag = tsd_fourcc("wvc1");
  tsd_bits_skip(&br, 2 + 3 + 2); /* PROFILE, LEVEL, COLORDIFF_FORMAT */
  uint32_t frmrtq = tsd_bits_read(&br, 3);
  uint32_t bitrtq = tsd_bits_read(&br, 5);
  tsd_bits_skip(&br, 1); /* POSTPROCFLAG */
  uint32_t maxW = tsd_bits_read(&br, 12);
  uint32_t maxH = tsd_bits_read(&br, 12);
  tsd_bits_skip(&br, 1); /* PULLDOWN */
  uint32_t interlace = tsd_bits_read(&br, 1);
  tsd_bits_skip(&br, 4); /* TFCNTRFLAG, FINTERPFLAG, RESERVED, PSF */
  uint32_t displayExt = tsd_bits_read(&br, 1);
  /* This combination carries no coarse rate, so both words keep the zero from clear_words. */
  if (frmrtq == 0 && bitrtq == 31) {
    /* no coarse rates */
  } else if (frmrtq == 0 && bitrtq == 30) {
    h->frameRate = 2000;
    h->bitRate = 1952;
  } else {
    /* Example: frmrtq 3 gives 14000 and bitrtq 10 gives 672; frmrtq 7 is capped at 30000, and
       bitrtq 31 gives 2016. */
    h->frameRate = frmrtq < 7 ? 4000 * frmrtq + 2000 : 30000;
    h->bitRate = bitrtq <= 30 ? 64 * bitrtq + 32 : 2016;
  }
  /* Coded sizes are stored as half the size minus one: 959 becomes 1920. */
  h->width = (maxW + 1) * 2;
  h->height = (maxH + 1) * 2;
  h->interlaced = interlace;
  if (!displayExt) return 1;
  /* The display extension replaces the coded size with 14-bit minus-one values. */
  h->width = tsd_bits_read(&br, 14) + 1;
  h->height = tsd_bits_read(&br, 14) + 1;
  if (tsd_bits_read(&br, 1)) {           /* ASPECT_RATIO_FLAG */
    /* Aspect index 15 carries 16 bits of explicit ratio, which are skipped; the aspect word stays
       zero in every case. */
    if (tsd_bits_read(&br, 4) == 15) tsd_bits_skip(&br, 16);
  }
  /* Without a frame-rate flag the coarse rate set above stands. */
  if (!tsd_bits_read(&br, 1)) return 1;  /* FRAMERATE_FLAG */
  if (tsd_bits_read(&br, 1)) {           /* FRAMERATEIND */
    uint32_t exp = tsd_bits_read(&br, 16);
    /* The 16-bit exponent form counts in steps of 31.25 thousandths: exp 959 gives 960 × 31.25 =
       30000. */
    h->frameRate = (uint32_t)((double)(exp + 1) * 31.25);
  } else {
    uint32_t nr = tsd_bits_read(&br, 8);
    uint32_t dr = tsd_bits_read(&br, 4);
    /* Numerators above 7, and denominators other than 1000 and 1001 (dr 1
     * and 2), have no row: the coarse rate stays. */
    if (nr <= 7 && dr == 1) h->frameRate = kVc1RateDr1[nr];
    else if (nr <= 7 && dr == 2) h->frameRate = kVc1RateDr2[nr];
  }
  return 1;
}

/* MPEG-4 Visual: video object layer, or the short (H.263) header. */
static int parse_mpeg4(TsdVideoHeader* h, const uint8_t* b, int32_t n) {
  /* Any start code with a code of 0x1F or lower is a candidate; the 32 bits after it decide
     whether a layer header or a short header follows. */
  for (int32_t i = 0; i + 4 < n; i++) {
    if (!tsd_is_start_code(b, i) || b[i + 3] > 0x1F) continue;
    TsdBits br;
    tsd_bits_init(&br, b + i + 4, (size_t)(n - i - 4));
    /* Cleared for each candidate, so when no candidate matches, 0 is returned with the header
       words possibly changed. */
    clear_words(h);
    uint32_t next = tsd_bits_read(&br, 32);
    if (next >= 0x00000120u && next <= 0x0000012Fu) {
      h->codecTag = tsd_fourcc("MP4V");
      tsd_bits_skip(&br, 1 + 8); /* random_accessible_vol, video_object_type_indication */
      uint32_t verid = 1;
      /* When the layer identifier flag is set, a 4-bit version is read and 3 priority bits are
         skipped; without it the version stays 1. */
      if (tsd_bits_read(&br, 1)) {
        verid = tsd_bits_read(&br, 4);
        tsd_bits_skip(&br, 3);
      }
      /* Aspect code 15 is followed by two 8-bit parameters, 16 bits in all. */
      if (tsd_bits_read(&br, 4) == 15) tsd_bits_skip(&br, 16); /* extended PAR */
      if (tsd_bits_read(&br, 1)) {                              /* vol_control_parameters */
        tsd_bits_skip(&br, 3);                                  /* chroma_format, low_delay */
        if (tsd_bits_read(&br, 1)) tsd_bits_skip(&br, 79);     /* vbv_parameters */
      }
      uint32_t shape = tsd_bits_read(&br, 2);
      /* Grayscale shape (3) with a version other than 1 carries an extra 4-bit field. */
      if (shape == 3 && verid != 1) tsd_bits_skip(&br, 4);
      tsd_bits_skip(&br, 1);
      uint32_t resolution = tsd_bits_read(&br, 16);
      tsd_bits_skip(&br, 1);
      uint32_t increment = 0;
      if (tsd_bits_read(&br, 1)) {
        /* The increment is coded in as many bits as resolution - 1 needs, from 1 to 16. Example:
           30000 gives 29999, below 2^15, so 15 bits. A resolution of 0 wraps and uses 16 bits. */
        int bits = 1;
        while (bits < 16 && ((resolution - 1) >> bits) != 0) bits++;
        increment = tsd_bits_read(&br, bits);
      }
      /* Binary-only shape has no size fields; scanning resumes at the next byte for another
         candidate. */
      if (shape == 2) continue; /* binary only: no size */
      tsd_bits_skip(&br, 1);
      h->width = tsd_bits_read(&br, 13);
      tsd_bits_skip(&br, 1);
      h->height = tsd_bits_read(&br, 13);
      tsd_bits_skip(&br, 1);
      h->interlaced = tsd_bits_read(&br, 1);
      /* Rate in thousandths from resolution and increment, widened to 64 bits so the
         multiplication cannot overflow: 30000 and 1001 give 29970. A zero increment gives zero. */
      h->frameRate = increment ? (uint32_t)((uint64_t)resolution * 1000u / increment) : 0;
      return 1;
    }
    /* The short-header test compares the top 22 bits of the word after the start code with 0x20. */
    if ((next >> 10) == 0x20) {
      /* Reset so the 35 skipped bits are counted from the start of that word, which lands on the
         3-bit source format. */
      tsd_bits_init(&br, b + i + 4, (size_t)(n - i - 4));
      tsd_bits_skip(&br, 22 + 8 + 2 + 3); /* marker, temporal_reference, two bits, three flags */
      uint32_t format = tsd_bits_read(&br, 3);
      h->codecTag = tsd_fourcc("MP4V");
      /* Formats 0, 6 and 7 give zero size, yet the header still counts as found. */
      h->width = kH263Width[format];
      h->height = kH263Height[format];
      h->frameRate = 29970;
      return 1;
    }
  }
  return 0;
}

/* ---- H.264 / MVC ---- */

static void skip_h264_scaling_list(TsdBits* br, int size) {
  /* Both values start at 8; a list ends early once a delta brings the next scale to zero. */
  uint32_t last = 8, next = 8;
  for (int j = 0; j < size; j++) {
    if (next != 0) {
      int32_t delta = tsd_bits_se(br);
      /* Double modulo keeps the value in 0..255 for negative sums: last 8 with delta -10 gives
         254, and delta -8 gives 0, which stops the list. */
      next = (uint32_t)((((int64_t)last + delta) % 256 + 256) % 256);
      if (next == 0) break; /* the rest of the list repeats the last scale */
    }
    last = next;
  }
}

static void skip_h264_hrd(TsdBits* br) {
  /* cpb_cnt_minus1 is clamped to 31, so at most 32 entries are skipped; the 8 bits are the two
     4-bit scales. */
  uint32_t cpbCount = tsd_bits_ue_max(br, 31) + 1;
  tsd_bits_skip(br, 8);
  for (uint32_t i = 0; i < cpbCount && !tsd_bits_exhausted(br); i++) {
    tsd_bits_ue(br);
    tsd_bits_ue(br);
    tsd_bits_skip(br, 1);
  }
  /* The fixed-length fields that close the HRD parameters, 20 bits in all. */
  tsd_bits_skip(br, 20);
}

/* A rate that the 32-bit word cannot hold is no frame rate: variable-rate
 * encoders write their time base there (one tick of 1/705,600,000 s gives
 * 705.6 million frames per second). It reads as "not given", so that probing
 * measures the rate from the time stamps instead. */
static uint32_t rate_word(uint64_t milli) { return milli > UINT32_MAX ? 0u : (uint32_t)milli; }

/* Time scale × 1000 over twice the tick count. Example: 50000 and 1000 give 25000. A zero tick
   count is treated as 1, and a huge scale such as 705600000 over 1 tick exceeds 32 bits and
   becomes 0. */
static uint32_t h264_rate(uint32_t units, uint32_t scale) {
  uint64_t divisor = units ? 2ull * units : 2ull;
  return rate_word((uint64_t)scale * 1000ull / divisor);
}

/* seq_parameter_set_data and its VUI; leaves the reader after the VUI. */
static void parse_h264_sps_data(void* ctx, TsdVideoHeader* h, TsdBits* br) {
  uint32_t profile = tsd_bits_read(br, 8);
  tsd_bits_skip(br, 16); /* constraint flags, level_idc */
  tsd_bits_ue(br);       /* seq_parameter_set_id */
  uint32_t chroma = 1;
  /* Only these profiles carry chroma format, bit depths and scaling matrices; for the others
     chroma stays 1. */
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
      profile == 83 || profile == 86 || profile == 118 || profile == 128) {
    /* Clamped to 3 so the kSubWidthC and kSubHeightC lookups stay in range. */
    chroma = tsd_bits_ue_max(br, 3);
    if (chroma == 3) tsd_bits_skip(br, 1);
    tsd_bits_ue(br);
    tsd_bits_ue(br);
    tsd_bits_skip(br, 1);
    if (tsd_bits_read(br, 1)) {
      /* Twelve lists with 4:4:4 chroma, otherwise eight; the first six hold 16 entries and the
         rest 64. */
      int lists = chroma == 3 ? 12 : 8;
      for (int i = 0; i < lists; i++)
        if (tsd_bits_read(br, 1)) skip_h264_scaling_list(br, i < 6 ? 16 : 64);
    }
  }
  tsd_bits_ue(br); /* log2_max_frame_num_minus4 */
  uint32_t pocType = tsd_bits_ue(br);
  /* Type 0 has one field, type 1 a cycle of offsets clamped to 255, and any other type nothing. */
  if (pocType == 0) {
    tsd_bits_ue(br);
  } else if (pocType == 1) {
    tsd_bits_skip(br, 1);
    tsd_bits_se(br);
    tsd_bits_se(br);
    uint32_t cycle = tsd_bits_ue_max(br, 255);
    for (uint32_t i = 0; i < cycle && !tsd_bits_exhausted(br); i++) tsd_bits_se(br);
  }
  tsd_bits_ue(br); /* max_num_ref_frames */
  tsd_bits_skip(br, 1);
  /* Sizes arrive in macroblocks minus one and map units minus one. */
  uint32_t wMbs = tsd_bits_ue(br);
  uint32_t hMaps = tsd_bits_ue(br);
  uint32_t frameMbsOnly = tsd_bits_read(br, 1);
  if (!frameMbsOnly) tsd_bits_skip(br, 1);
  tsd_bits_skip(br, 1); /* direct_8x8_inference_flag */
  uint32_t cl = 0, cr = 0, ct = 0, cb = 0;
  if (tsd_bits_read(br, 1)) {
    cl = tsd_bits_ue(br);
    cr = tsd_bits_ue(br);
    ct = tsd_bits_ue(br);
    cb = tsd_bits_ue(br);
  }
  /* Without frame-only coding each map unit is a field pair, so heights double. */
  uint32_t fieldFactor = 2 - frameMbsOnly;
  h->width = 16u * (wMbs + 1) - kSubWidthC[chroma] * (cl + cr);
  /* Example: wMbs 119 gives 1920; hMaps 67, frame-only, 4:2:0 with bottom crop 4 gives 1088 - 2 ×
     4 = 1080. */
  h->height = fieldFactor * 16u * (hMaps + 1) - fieldFactor * kSubHeightC[chroma] * (ct + cb);

  /* Without VUI the frame rate keeps the zero from clear_words. */
  if (!tsd_bits_read(br, 1)) return; /* vui_parameters_present_flag */
  /* Aspect idc 255 is followed by a 32-bit explicit sample aspect ratio. */
  if (tsd_bits_read(br, 1)) {
    if (tsd_bits_read(br, 8) == 255) tsd_bits_skip(br, 32);
  }
  if (tsd_bits_read(br, 1)) tsd_bits_skip(br, 1);
  /* Video signal type: 4 bits, then a 24-bit colour description when flagged. */
  if (tsd_bits_read(br, 1)) {
    tsd_bits_skip(br, 4);
    if (tsd_bits_read(br, 1)) tsd_bits_skip(br, 24);
  }
  if (tsd_bits_read(br, 1)) {
    tsd_bits_ue(br);
    tsd_bits_ue(br);
  }
  if (tsd_bits_read(br, 1)) {
    uint32_t units = tsd_bits_read(br, 32);
    uint32_t scale = tsd_bits_read(br, 32);
    h->frameRate = h264_rate(units, scale);
    /* A timing block without a fixed rate is reported to the context through
       tsd_es_note_loose_rate. */
    if (!tsd_bits_read(br, 1)) tsd_es_note_loose_rate(ctx); /* fixed_frame_rate_flag */
  }
  uint32_t nalHrd = tsd_bits_read(br, 1);
  if (nalHrd) skip_h264_hrd(br);
  uint32_t vclHrd = tsd_bits_read(br, 1);
  if (vclHrd) skip_h264_hrd(br);
  /* The low-delay flag is present only when either HRD block was. */
  if (nalHrd || vclHrd) tsd_bits_skip(br, 1);
  tsd_bits_skip(br, 1); /* pic_struct_present_flag */
  /* Bitstream restriction: a flag and six ue(v) values. Every bit must be consumed so that
     parse_mvc_extension starts at the right position. */
  if (tsd_bits_read(br, 1)) {
    tsd_bits_skip(br, 1);
    for (int i = 0; i < 6; i++) tsd_bits_ue(br);
  }
}

/* seq_parameter_set_mvc_extension and the MVC VUI extension. */
static void parse_mvc_extension(void* ctx, TsdVideoHeader* h, TsdBits* br) {
  /* num_views_minus1 is clamped to 1023; one view id is then read per view. */
  uint32_t views = tsd_bits_ue_max(br, 1023) + 1;
  for (uint32_t i = 0; i < views && !tsd_bits_exhausted(br); i++) tsd_bits_ue(br);
  for (int pass = 0; pass < 2; pass++) { /* anchor, then non-anchor references */
    /* Starts at view 1, because the base view carries no inter-view references. */
    for (uint32_t i = 1; i < views && !tsd_bits_exhausted(br); i++) {
      for (int list = 0; list < 2; list++) {
        /* Each list count is clamped to 15. */
        uint32_t refs = tsd_bits_ue_max(br, 15);
        for (uint32_t j = 0; j < refs && !tsd_bits_exhausted(br); j++) tsd_bits_ue(br);
      }
    }
  }
  /* Per level: an 8-bit level_idc, then operation points, each with 3 bits, target views and a
     view count. */
  uint32_t levels = tsd_bits_ue_max(br, 63) + 1;
  for (uint32_t i = 0; i < levels && !tsd_bits_exhausted(br); i++) {
    tsd_bits_skip(br, 8);
    uint32_t ops = tsd_bits_ue_max(br, 1023) + 1;
    for (uint32_t j = 0; j < ops && !tsd_bits_exhausted(br); j++) {
      tsd_bits_skip(br, 3);
      uint32_t targets = tsd_bits_ue_max(br, 1023) + 1;
      for (uint32_t k = 0; k < targets && !tsd_bits_exhausted(br); k++) tsd_bits_ue(br);
      tsd_bits_ue(br); /* applicable_op_num_views_minus1 */
    }
  }
  if (!tsd_bits_read(br, 1)) return; /* mvc_vui_parameters_present_flag */
  /* Each operation point may carry timing; a later one overwrites the rate taken from the base SPS
     VUI. */
  uint32_t ops = tsd_bits_ue_max(br, 1023) + 1;
  for (uint32_t i = 0; i < ops && !tsd_bits_exhausted(br); i++) {
    tsd_bits_skip(br, 3);
    uint32_t outputs = tsd_bits_ue_max(br, 1023) + 1;
    for (uint32_t j = 0; j < outputs && !tsd_bits_exhausted(br); j++) tsd_bits_ue(br);
    if (tsd_bits_read(br, 1)) {
      uint32_t units = tsd_bits_read(br, 32);
      uint32_t scale = tsd_bits_read(br, 32);
      h->frameRate = h264_rate(units, scale);
      if (!tsd_bits_read(br, 1)) tsd_es_note_loose_rate(ctx);
    }
    uint32_t nalHrd = tsd_bits_read(br, 1);
    if (nalHrd) skip_h264_hrd(br);
    uint32_t vclHrd = tsd_bits_read(br, 1);
    if (vclHrd) skip_h264_hrd(br);
    if (nalHrd || vclHrd) tsd_bits_skip(br, 1);
    tsd_bits_skip(br, 1);
  }
}

/* Mode 0 takes the first SPS (NAL type 7), mode 1 the first MVC subset SPS
 * (type 15). Access-unit delimiters met on the way set word 9. */
static int parse_h264(void* ctx, TsdVideoHeader* h, const uint8_t* b, int32_t n, int mode) {
  /* Indexed by mode, which must be 0 or 1. */
  static const int kWanted[2] = {7, 15};
  uint8_t copy[NAL_COPY_MAX];
  for (int32_t i = 0; i + 3 < n; i++) {
    if (!tsd_is_start_code(b, i)) continue;
    int type = b[i + 3] & 31;
    /* Set for every delimiter before the wanted parameter set; clear_words does not undo it. */
    if (type == 9) h->audSeen = 1;
    if (type != kWanted[mode]) continue;
    /* Emulation prevention is removed into a buffer of at most NAL_COPY_MAX bytes; reads past the
       copied length give zeros. */
    size_t len = tsd_unescape_nal(b + i + 4, (size_t)(n - i - 4), copy, sizeof copy);
    TsdBits br;
    tsd_bits_init(&br, copy, len);
    clear_words(h);
    /* The first payload byte is profile_idc, taken here so the MVC branch can test it after the
       reader has moved on. */
    uint32_t profile = len ? copy[0] : 0;
    parse_h264_sps_data(ctx, h, &br);
    if (mode == 0) {
      h->codecTag = tsd_fourcc("H264");
      return 1;
    }
    /* Subset SPS units of other profiles are passed over, but their sizes already written into the
       header stay until a later match. */
    if (profile != 118 && profile != 128) continue;
    tsd_bits_skip(&br, 1); /* bit_equal_to_one */
    parse_mvc_extension(ctx, h, &br);
    h->codecTag = tsd_fourcc("MVC ");
    return 1;
  }
  return 0;
}

/* ---- HEVC ---- */

static void skip_hevc_profile_tier_level(TsdBits* br, uint32_t maxSubLayersMinus1) {
  /* maxSub is clamped to 6 by both callers, so these 8-entry arrays are never overrun. The 96 bits
     are the general profile, tier and level fields. */
  uint8_t profilePresent[8] = {0}, levelPresent[8] = {0};
  tsd_bits_skip(br, 96);
  if (maxSubLayersMinus1 > 0) {
    for (uint32_t i = 0; i < maxSubLayersMinus1; i++) {
      profilePresent[i] = (uint8_t)tsd_bits_read(br, 1);
      levelPresent[i] = (uint8_t)tsd_bits_read(br, 1);
    }
    /* With sub-layers present, the 2-bit entries from maxSub up to 7 are skipped as padding. */
    for (uint32_t i = maxSubLayersMinus1; i < 8; i++) tsd_bits_skip(br, 2);
  }
  for (uint32_t i = 0; i < maxSubLayersMinus1; i++) {
    /* Each present sub-layer profile takes 88 bits and each present level 8. */
    if (profilePresent[i]) tsd_bits_skip(br, 88);
    if (levelPresent[i]) tsd_bits_skip(br, 8);
  }
}

/* Unlike h264_rate there is no factor of two: 60000 over 1001 gives 59940. */
static uint32_t hevc_rate(uint32_t units, uint32_t scale) {
  return rate_word((uint64_t)scale * 1000ull / (units ? units : 1u));
}

static void parse_hevc_vps(TsdVideoHeader* h, TsdBits* br) {
  tsd_bits_skip(br, 12);
  uint32_t maxSub = tsd_bits_read(br, 3);
  /* Clamped so skip_hevc_profile_tier_level never indexes past its arrays. */
  if (maxSub > 6) maxSub = 6;
  tsd_bits_skip(br, 17);
  skip_hevc_profile_tier_level(br, maxSub);
  uint32_t all = tsd_bits_read(br, 1);
  /* Ordering info is read for every sub-layer, or only for the highest one when the flag is clear;
     each has three ue(v). */
  for (uint32_t i = all ? 0 : maxSub; i <= maxSub; i++) {
    tsd_bits_ue(br);
    tsd_bits_ue(br);
    tsd_bits_ue(br);
  }
  /* Each layer set after the first has one inclusion bit per layer id up to maxLayerId. */
  uint32_t maxLayerId = tsd_bits_read(br, 6);
  if (maxLayerId > 62) maxLayerId = 62;
  uint32_t layerSets = tsd_bits_ue_max(br, 1023);
  for (uint32_t i = 1; i <= layerSets && !tsd_bits_exhausted(br); i++)
    tsd_bits_skip(br, maxLayerId + 1);
  if (tsd_bits_read(br, 1)) {
    uint32_t units = tsd_bits_read(br, 32);
    uint32_t scale = tsd_bits_read(br, 32);
    h->frameRate = hevc_rate(units, scale);
  }
}

static void skip_hevc_scaling_list_data(TsdBits* br) {
  for (int sizeId = 0; sizeId < 4; sizeId++) {
    /* The largest size has only matrices 0 and 3; a clear flag means a single ue(v) prediction
       delta and no coefficients. */
    for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      if (!tsd_bits_read(br, 1)) {
        tsd_bits_ue(br);
        continue;
      }
      /* Coefficient counts are 16 for size 0 and 64 for the others; sizes 2 and 3 add a DC
         coefficient first. */
      int coefs = 1 << (4 + (sizeId << 1));
      if (coefs > 64) coefs = 64;
      if (sizeId > 1) tsd_bits_se(br);
      for (int k = 0; k < coefs; k++) tsd_bits_se(br);
    }
  }
}

/* short_term_ref_pic_set of the SPS; `deltaPocs` holds each earlier set's
 * picture count, which inter-set prediction refers to. */
static void skip_hevc_st_rps(TsdBits* br, uint32_t idx, uint32_t* deltaPocs) {
  /* Inter-set prediction exists only after the first set; it reads one flag pair for each of ref +
     1 entries of the previous set. */
  if (idx != 0 && tsd_bits_read(br, 1)) {
    tsd_bits_skip(br, 1);
    tsd_bits_ue(br);
    uint32_t ref = deltaPocs[idx - 1];
    uint32_t count = 0;
    for (uint32_t j = 0; j <= ref; j++) {
      uint32_t used = tsd_bits_read(br, 1);
      uint32_t useDelta = used ? 1 : tsd_bits_read(br, 1);
      if (used || useDelta) count++;
    }
    /* Capped at 32 so that a later prediction loop stays bounded. */
    deltaPocs[idx] = count > 32 ? 32 : count;
    return;
  }
  /* Negative and positive counts are clamped to 16 each; each entry is a ue(v) delta and a used
     flag. */
  uint32_t neg = tsd_bits_ue_max(br, 16);
  uint32_t pos = tsd_bits_ue_max(br, 16);
  for (uint32_t j = 0; j < neg + pos && !tsd_bits_exhausted(br); j++) {
    tsd_bits_ue(br);
    tsd_bits_skip(br, 1);
  }
  /* deltaPocs has 65 entries and at most 64 sets are read, so idx stays in range. */
  deltaPocs[idx] = neg + pos;
}

static void parse_hevc_sps(TsdVideoHeader* h, TsdBits* br, const uint8_t* copy, size_t len) {
  /* The first payload byte holds the sub-layer count in bits 1 to 3; the reader skips that byte
     next. */
  uint32_t maxSub = len ? (copy[0] >> 1) & 7u : 0;
  if (maxSub > 6) maxSub = 6;
  tsd_bits_skip(br, 8);
  skip_hevc_profile_tier_level(br, maxSub);
  tsd_bits_ue(br); /* sps_seq_parameter_set_id */
  uint32_t chroma = tsd_bits_ue_max(br, 3);
  if (chroma == 3) tsd_bits_skip(br, 1);
  /* HEVC gives luma sizes directly, not in block units. */
  uint32_t width = tsd_bits_ue(br);
  uint32_t height = tsd_bits_ue(br);
  uint32_t cl = 0, cr = 0, ct = 0, cb = 0;
  if (tsd_bits_read(br, 1)) {
    cl = tsd_bits_ue(br);
    cr = tsd_bits_ue(br);
    ct = tsd_bits_ue(br);
    cb = tsd_bits_ue(br);
  }
  /* Offsets are in chroma units: 1088 with bottom offset 4 at 4:2:0 gives 1080. */
  h->width = width - kSubWidthC[chroma] * (cl + cr);
  h->height = height - kSubHeightC[chroma] * (ct + cb);
  h->codecTag = tsd_fourcc("HEVC");

  tsd_bits_ue(br);
  tsd_bits_ue(br);
  /* Clamped so the lsb length is 4 to 16 bits; long-term entries below use it. */
  uint32_t pocLsbBits = tsd_bits_ue_max(br, 12) + 4;
  uint32_t all = tsd_bits_read(br, 1);
  for (uint32_t i = all ? 0 : maxSub; i <= maxSub; i++) {
    tsd_bits_ue(br);
    tsd_bits_ue(br);
    tsd_bits_ue(br);
  }
  for (int i = 0; i < 6; i++) tsd_bits_ue(br);
  /* The second flag is read only when scaling lists are enabled, as in the syntax. */
  if (tsd_bits_read(br, 1) && tsd_bits_read(br, 1)) skip_hevc_scaling_list_data(br);
  tsd_bits_skip(br, 2); /* amp, sample adaptive offset */
  /* PCM: two 4-bit depths, two ue(v) sizes and a loop-filter flag. */
  if (tsd_bits_read(br, 1)) {
    tsd_bits_skip(br, 8);
    tsd_bits_ue(br);
    tsd_bits_ue(br);
    tsd_bits_skip(br, 1);
  }
  uint32_t sets = tsd_bits_ue_max(br, 64);
  uint32_t deltaPocs[65] = {0};
  for (uint32_t i = 0; i < sets && !tsd_bits_exhausted(br); i++) skip_hevc_st_rps(br, i, deltaPocs);
  if (tsd_bits_read(br, 1)) {
    /* Each long-term entry is an lsb of pocLsbBits bits plus a used flag; the count is clamped to
       32. */
    uint32_t lt = tsd_bits_ue_max(br, 32);
    for (uint32_t i = 0; i < lt; i++) tsd_bits_skip(br, pocLsbBits + 1);
  }
  tsd_bits_skip(br, 2); /* temporal MVP, strong intra smoothing */
  /* Without VUI the rate copied from the VPS stands. */
  if (!tsd_bits_read(br, 1)) return;
  if (tsd_bits_read(br, 1)) {
    if (tsd_bits_read(br, 8) == 255) tsd_bits_skip(br, 32);
  }
  if (tsd_bits_read(br, 1)) tsd_bits_skip(br, 1);
  if (tsd_bits_read(br, 1)) {
    tsd_bits_skip(br, 4);
    if (tsd_bits_read(br, 1)) tsd_bits_skip(br, 24);
  }
  if (tsd_bits_read(br, 1)) {
    tsd_bits_ue(br);
    tsd_bits_ue(br);
  }
  tsd_bits_skip(br, 3); /* neutral chroma, field_seq, frame_field_info_present */
  if (tsd_bits_read(br, 1)) {
    for (int i = 0; i < 4; i++) tsd_bits_ue(br);
  }
  /* SPS timing overrides any rate from the VPS. */
  if (tsd_bits_read(br, 1)) {
    uint32_t units = tsd_bits_read(br, 32);
    uint32_t scale = tsd_bits_read(br, 32);
    h->frameRate = hevc_rate(units, scale);
  }
}

/* NAL headers here are two bytes, so payloads start at i + 5. Parameter sets are taken in stream
   order: each VPS updates the remembered rate, and the first SPS ends the search. */
static int parse_hevc(TsdVideoHeader* h, const uint8_t* b, int32_t n) {
  uint8_t copy[NAL_COPY_MAX];
  uint32_t vpsRate = 0;
  for (int32_t i = 0; i + 4 < n; i++) {
    if (!tsd_is_start_code(b, i)) continue;
    int type = (b[i + 3] >> 1) & 63;
    if (type != 32 && type != 33) continue;
    size_t len = tsd_unescape_nal(b + i + 5, (size_t)(n - i - 5), copy, sizeof copy);
    TsdBits br;
    tsd_bits_init(&br, copy, len);
    if (type == 32) {
      parse_hevc_vps(h, &br);
      /* parse_hevc_vps writes the rate only when it carries timing, so otherwise the value already
         in the header is remembered. */
      vpsRate = h->frameRate;
      continue;
    }
    clear_words(h);
    /* A rate from the VPS stands when the SPS carries no timing. */
    h->frameRate = vpsRate;
    parse_hevc_sps(h, &br, copy, len);
    return 1;
  }
  return 0;
}

/* Returns 1 when a header was described. A payload below 8 bytes, an unknown codec or a null
   header, and a payload with no usable header each record a different error code on the context
   and return 0. */
KVR_EXPORT int32_t TSD_ParseVideoHeader(void* context, uint32_t codecId, TsdVideoHeader* header) {
  int32_t n = 0;
  const uint8_t* b = tsd_es_payload(context, &n);
  if (b == NULL || n < 8) {
    tsd_es_set_error(context, -4001, 2889);
    return 0;
  }
  int kind = tsd_video_codec_kind(codecId);
  if (kind == TSD_VIDEO_NONE || header == NULL) {
    tsd_es_set_error(context, -3001, 2943);
    return 0;
  }
  int ok = 0;
  switch (kind) {
    case TSD_VIDEO_MPEG12: ok = parse_mpeg12(header, b, n); break;
    case TSD_VIDEO_MPEG4: ok = parse_mpeg4(header, b, n); break;
    case TSD_VIDEO_H264: ok = parse_h264(context, header, b, n, 0); break;
    /* MVC uses the H.264 parser in mode 1, which reads the subset SPS instead. */
    case TSD_VIDEO_MVC: ok = parse_h264(context, header, b, n, 1); break;
    case TSD_VIDEO_HEVC: ok = parse_hevc(header, b, n); break;
    case TSD_VIDEO_AVS: ok = parse_avs(header, b, n); break;
    case TSD_VIDEO_VC1: ok = parse_vc1(header, b, n); break;
    default: break;
  }
  if (!ok) {
    tsd_es_set_error(context, -3003, 2949);
    return 0;
  }
  return 1;
}
