/* Track descriptions, the track list and the codec display names. */
#include "mp4_internal.h"

typedef struct { int32_t format; const char* name; } AudioName;

static const AudioName kAudioNames[] = {
  {1, "PCM Audio"}, {2, "MS ADPCM Audio"}, {6, "ALAW Audio"}, {7, "MULAW Audio"},
  {8, "Big-endian PCM Audio"}, {0x11, "ADPCM IMA Audio"}, {22, "BSAC Audio"},
  {32, "YAMAHA ADPCM Audio"}, {69, "G726 Audio"}, {0x50, "MP2 Audio"}, {0x55, "MP3 Audio"},
  {86, "AMR-WP Audio"}, {87, "AMR-NB Audio"}, {88, "AMR-WB Audio"}, {255, "AAC Audio"},
  {0xAAC0, "AAC Audio"}, {0x160, "WMA V1 Audio"}, {0x161, "WMA V2 AUdio"}, {0x162, "WMA Pro Audio"},
  {0x163, "WMA Lossless Audio"}, {2718, "APE Audio"}, {0x2000, "AC3 Audio"}, {0x2001, "DTS Audio"},
  {0x2008, "EAC3(DolbyDigitalPlus) Audio"}, {0x5346, "ADPCM Shockwave Flash Audio"},
  {0x674F, "Vorbis Audio"}, {0x2674F, "Vorbis Audio"}, {0xA1AC, "ALAC"}, {0xCC00, "QCELP Audio"},
  {0xCD00, "EVRC Audio"}, {0xCD01, "EVRC-B Audio"}, {0xCD02, "EVRC-WB Audio"}, {0xF1AC, "FLAC"},
  {0x10011, "IMA QT Audio"},
};

/* Video names with their codes, four bytes each, as stored. */
typedef struct { const char* name; const char* codes; } VideoName;

static const VideoName kVideoNames[] = {
  {"H.264", "AVC1avc1H264h264X264x264DAVCdavcVSSHvssh"},
  {"HEVC", "HM10hm10HVC1hvc1hev1H265h265HEVChevc"},
  {"MPEG-4", "DX50dx50DVX1dvx1M4S2m4s23IV23iv2FMD4fmd4FMP4fmp4RMP4rmp4XVIDXviDXvidxvidDIVXdivxDIVFdivf"
             "SEDGMP4Smp4sMP4Vmp4vFVFWfvfw"},
  {"MPEG-1/2", "mpg1m1v1m2v1hdv1MPG2mpg2MPEGmpegMP2Vmp2v"},
  {"VC-1", "VC1 vc1 WVC1wvc1WMV3wmv3WMVAwmva"},
  {"AVS", "AVS avs CAVS"},
  {"RV", "RV10rv10RV20rv20RV30rv30RV40rv40TROM"},
  {"H263 Video", "H263h263S263s263"},
  {"Sorenson's H.263", "FLV1flv1"},
  {"DIV-3", "MP43mp43DIV3div3DIV4div4MSVC"},
  {"MSMPEG2", "MP42mp42"},
  {"MSMPEG1", "MPG4"},
  {"WMV7", "WMV1wmv1"},
  {"WMV8", "WMV2wmv2"},
  {"SVQ3", "SVQ3"},
  {"MJPEG", "MJPGmjpg"},
  {"JPEG", "jpeg"},
  {"JPEG2000", "mjp2"},
  {"PNG", "png "},
};

/* Packs four consecutive characters with MP4_FOURCC, so each video entry's code string must have a
   length that is a multiple of four. */
static uint32_t code_at(const char* p) { return MP4_FOURCC(p[0], p[1], p[2], p[3]); }

/* The display name of a video code, or null when the code is not listed. */
const char* mp4_video_name(uint32_t code) {
  /* Scans every name's code string four bytes at a time and returns the first match. The inner
     loop stops only on a terminator at a four-byte boundary. */
  for (size_t i = 0; i < sizeof(kVideoNames) / sizeof(kVideoNames[0]); ++i)
    for (const char* p = kVideoNames[i].codes; *p; p += 4)
      if (code_at(p) == code) return kVideoNames[i].name;
  return 0;
}

/* Copies the listed name, or "Unknown Video" when the code is not listed, into buffer. */
char* mp4_get_video_codec_name(char* buffer, uint32_t code) {
  const char* name = mp4_video_name(code);
  return mp4_dmx_io_strcpy(buffer, name ? name : "Unknown Video");
}

/* Linear search over the audio table. The first entry with an equal format wins, so formats that
   appear twice need identical names. */
char* mp4_get_audio_codec_name(char* buffer, int32_t format) {
  for (size_t i = 0; i < sizeof(kAudioNames) / sizeof(kAudioNames[0]); ++i)
    if (kAudioNames[i].format == format) return mp4_dmx_io_strcpy(buffer, kAudioNames[i].name);
  return mp4_dmx_io_strcpy(buffer, "Unknown Audio");
}

/* Upper-cases each of the four bytes separately through mp4_dmx_io_toupper and keeps each byte in
   its position, so 'avc1' becomes 'AVC1'. */
uint32_t mp4_upper_fourcc(uint32_t code) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= (uint32_t)mp4_dmx_io_toupper((int32_t)((code >> (8 * i)) & 0xFF)) << (8 * i);
  return r;
}

/* Keeps what follows the last '/' or '\\', so "a/b\\c.mp4" gives "c.mp4" and a path ending in a
   separator gives an empty name. */
char* mp4_dmx_get_file_name(char* dst, const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return mp4_dmx_io_strcpy(dst, name);
}

/* The config buffer is released only when it is non-null and its length is not negative; the whole
   description is then zeroed, which also resets kind, format, sizes and lengths. */
void mp4_packet_format_clear(Mp4Track* t) {
  if (t->desc.config && t->desc.config_length >= 0) mp4_release(t->desc.config);
  mp4_fill(&t->desc, 0, sizeof(t->desc));
}

/* A count below one frees the config and returns 0, as a failed resize also does. On failure the
   old buffer and length are left unchanged; 1 means the buffer now holds n bytes. */
int32_t mp4_packet_format_extra(Mp4Track* t, int32_t n) {
  if (n < 1) {
    mp4_release(t->desc.config);
    t->desc.config = 0;
    t->desc.config_length = 0;
    return 0;
  }
  uint8_t* p = (uint8_t*)mp4_resize(t->desc.config, (size_t)n);
  if (!p) return 0;
  t->desc.config = p;
  t->desc.config_length = n;
  return 1;
}

static void default_pitch(Mp4TrackDesc* d) { (void)d; /* the row pitch is not kept */ }

/* Video gets colour and row-order defaults from the codec value. Audio is normalised only when
   format is 1, or is at least 0x2001 with consistent block and byte-rate fields; other audio
   formats and other kinds are left untouched. */
void mp4_packet_format_default(Mp4Track* t) {
  Mp4TrackDesc* d = &t->desc;
  if (d->kind == MP4_KIND_VIDEO) {
    if (d->codec) {
      d->colour_format = d->codec == 3 ? 4 : 1;
      d->row_order = d->codec == 3 ? 4 : 0;
    } else {
      if (d->depth <= 8) d->colour_format = 2;
      d->row_order = 4;
    }
    default_pitch(d);
    /* A negative height is made positive and bit 4 of row_order is toggled. For example, codec 0
       and height -240 give row_order 4, then height 240 and row_order 0. */
    if (d->height < 0) {
      d->height = -d->height;
      d->row_order ^= 4;
    }
    return;
  }
  if (d->kind != MP4_KIND_AUDIO) return;
  if (d->format != 1) {
    if (d->format < 0x2001) return;
    /* With 2 channels, 16 bits and 44100 Hz, align is 4, so block_align 4 and avg_bytes_per_sec
       176400 pass and the format becomes 1; any mismatch returns unchanged. */
    int64_t align = (int64_t)d->channels * d->bits / 8;
    if (!(d->block_align > 0 && d->avg_bytes_per_sec > 0 && d->block_align == align &&
          (int64_t)d->avg_bytes_per_sec == (int64_t)d->block_align * d->sample_rate))
      return;
    d->format = 1;
  }
  /* valid_bits is taken from the bit count before it is clamped and rounded. For example, 12 bits
     gives valid_bits 11, then bits 16; with 2 channels at 8000 Hz, block_align is 4 and
     avg_bytes_per_sec is 32000. */
  d->valid_bits = d->bits - 1;
  /* A bit count outside 0..64 falls back to 16, and any count is then rounded up to a multiple of
     8 (20 becomes 24). */
  if (d->bits < 0 || d->bits > 64) d->bits = 16;
  d->bits = (d->bits + 7) / 8 * 8;
  if (d->bits <= 8) d->format_flags += 4;
  if (d->channels < 0 || d->channels > 0xFFFF) d->channels = 0;
  d->block_align = d->channels * d->bits / 8;
  d->avg_bytes_per_sec = (int32_t)((int64_t)d->sample_rate * d->block_align);
}

void mp4_format_prepair_stream(Mp4Context* c, Mp4Track* t) {
  (void)c;
  /* describe_tracks and select_kind dispatch on t->kind, so a track's description kind must be
     copied here before the tracks are described. */
  t->kind = t->desc.kind;
}

/* size is the number of bytes zero-allocated and cast to Mp4Track, so it must be at least
   sizeof(Mp4Track). When MP4_MAX_TRACKS are already stored, the function returns null without
   setting an error code. */
Mp4Track* mp4_format_add_stream(Mp4Context* c, int32_t size) {
  if (c->track_count >= MP4_MAX_TRACKS) return 0;
  Mp4Track* t = (Mp4Track*)mp4_zalloc((size_t)size);
  if (!t) {
    gMp4DmxLastErrorCode = MP4_ERR_MEMORY;
    return 0;
  }
  /* These two fields start at -1 instead of the zero left by the allocation. */
  t->at_sample = -1;
  t->ms_ahead_sample = -1;
  c->tracks[c->track_count++] = t;
  return t;
}

/* Clears the five sample tables. The track itself and its other buffers stay allocated. */
void mp4_track_release_tables(Mp4Track* t) {
  mp4_dmx_array_clear(&t->stss);
  mp4_dmx_array_clear(&t->stsz);
  mp4_dmx_array_clear(&t->stts);
  mp4_dmx_array_clear(&t->stsc);
  mp4_dmx_array_clear(&t->stco);
}

/* Only the last added track is removed. Callers that empty the list call this repeatedly. */
void mp4_format_remove_stream(Mp4Context* c) {
  if (c->track_count <= 0) return;
  Mp4Track* t = c->tracks[--c->track_count];
  c->tracks[c->track_count] = 0;
  /* Context pointers that still refer to this track are cleared first so that none is left
     pointing at freed memory. */
  if (c->parsing == t) c->parsing = 0;
  if (c->frag_track == t) c->frag_track = 0;
  mp4_track_release_tables(t);
  mp4_release(t->index64);
  mp4_release(t->index32);
  mp4_release(t->dts);
  mp4_release(t->runs);
  mp4_release(t->chunk_runs);
  mp4_frag_release(t);
  mp4_packet_format_clear(t);
  /* The track is released last because every earlier call reads its fields. */
  mp4_release(t);
}

void mp4_packet_video_clear(Mp4VideoPacketRecord* record) {
  /* data is released only when length is not negative; the record is then zeroed either way. */
  if (record->length >= 0) mp4_release(record->data);
  mp4_fill(record, 0, sizeof(*record));
}

void mp4_dmx_packet_audio_clear(Mp4AudioPacketRecord* record) {
  if (record->length >= 0) mp4_release(record->data);
  mp4_fill(record, 0, sizeof(*record));
}
