/* The box walk, its handler table and the movie, track, media and sample
 * description handlers. */
#include "mp4_internal.h"

/* Signature of every box handler: `end` is where the box stops, already clamped to the file size
   by mp4_walk, and `type` is its four-character code. A handler returns 0 to go on; mp4_walk stops
   at once on anything below MP4_ERR_FATAL, and stops the current level on other nonzero results
   only when the reader has hit the end of the file. */
typedef int32_t (*BoxHandler)(Mp4Context* c, int64_t end, uint32_t type);
/* One row of the type-to-handler table that lookup scans in order. */
typedef struct { uint32_t type; BoxHandler handler; } BoxRow;

/* Builds a box code from the first four characters of a string literal, for comparing with codes
   read from the file. */
#define FC(s) MP4_FOURCC((s)[0], (s)[1], (s)[2], (s)[3])
/* Any nonzero result from the call makes the enclosing function return MP4_ERR_FIELD, so the
   reader's own error code is not passed up. */
#define RD(call) do { if (call) return MP4_ERR_FIELD; } while (0)

/* Every handler in this file reads through the main reader, so the walk's position and the
   handlers' position are one and the same. */
static Mp4Reader* main_reader(Mp4Context* c) { return &c->readers[RD_MAIN]; }

/* Reads a box header and returns its start (the position before the header), its total size and
   its code. Worked example: bytes 00 00 00 18 followed by a code give size 24 and an 8-byte
   header. A 32-bit size of 1 means a 64-bit size follows, so the header is 16 bytes. The result is
   0, or the reader's error code if the first 8 bytes can't be read. */
int32_t mp4_read_box_header(Mp4Reader* r, int64_t* start, int64_t* size, uint32_t* type) {
  uint8_t b[8];
  *start = mp4_pos(r);
  int32_t e = mp4_dmx_bs_read_bytes(r, b, 8);
  if (e) return e;
  *type = MP4_FOURCC(b[4], b[5], b[6], b[7]);
  /* Big-endian 32-bit size from the first four bytes. */
  uint64_t s = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
  int64_t header = 8;
  if (s == 1) {
    e = mp4_rd64(r, &s);
    if (e) return e;
    header = 16;
  }
  /* Sizes of 0 end the level; sizes smaller than the header are broken. */
  if (s != 0 && s < (uint64_t)header) s = 0;
  *size = s > (uint64_t)0x3FFFFFFFFFFFFFFFLL ? 0x3FFFFFFFFFFFFFFFLL : (int64_t)s;
  return 0;
}

/* Splits the version/flags word of a full box. For example, 0x01000003 gives version 1 and flags
   3. `flags` may be null when only the version is needed. */
static int32_t full_box(Mp4Reader* r, uint32_t* version, uint32_t* flags) {
  uint32_t v;
  if (mp4_rd32(r, &v)) return MP4_ERR_FIELD;
  *version = v >> 24;
  if (flags) *flags = v & 0xFFFFFF;
  return 0;
}

/* ---- containers ---- */

static int32_t box_walk(Mp4Context* c, int64_t end, uint32_t type) { return mp4_walk(c, end); }
/* Used for known boxes whose content is not read; mp4_walk then seeks past them. */
static int32_t box_nothing(Mp4Context* c, int64_t end, uint32_t type) { return 0; }
/* A compressed movie header is not read; its result goes back through mp4_walk like any other
   handler result. */
static int32_t box_cmov(Mp4Context* c, int64_t end, uint32_t type) { return MP4_ERR_UNSUPPORTED; }

/* Marks the movie header as seen, which mp4_walk and mp4_dec_open check, then walks its children.
   A fatal result is passed straight up. Otherwise the chunk tables are checked, and in a
   fragmented file each track takes over its fragment index. */
static int32_t box_moov(Mp4Context* c, int64_t end, uint32_t type) {
  c->moov_seen = 1;
  int32_t r = mp4_walk(c, end);
  if (r < MP4_ERR_FATAL) return r;
  int32_t e = mp4_check_chunk_frames(c);
  if (e) return e;
  /* `fragmented` is set by box_mvex while the children are walked, so it can only be tested after
     the walk. */
  if (!c->fragmented) return r;
  for (int32_t i = 0; i < c->track_count; ++i) {
    e = mp4_frag_adopt_index(c, c->tracks[i]);
    /* The error is also stored in gMp4DmxLastErrorCode, which mp4_walk checks after each handler,
       so the enclosing level stops as well. */
    if (e) return gMp4DmxLastErrorCode = e;
  }
  return r;
}

/* Only the presence of this box matters: it sets swapped_tables and reads none of its content. */
static int32_t box_tcud(Mp4Context* c, int64_t end, uint32_t type) {
  c->swapped_tables = 1;
  return 0;
}

/* Sets the fragmented flag before the children (mehd, trex) are walked, and box_moov reads the
   flag after its own walk. */
static int32_t box_mvex(Mp4Context* c, int64_t end, uint32_t type) {
  c->fragmented = 1;
  return mp4_walk(c, end);
}

static int32_t box_meta(Mp4Context* c, int64_t end, uint32_t type) {
  /* The ISO form starts with its version/flags word, which would read as a
   * child of size 0; step over it so the items are read as well. */
  Mp4Reader* r = main_reader(c);
  uint8_t peek[8];
  /* A QuickTime-style meta begins with a child size, whose four bytes are not all zero, so nothing
     is skipped for it. Only four zero bytes are taken as the ISO version/flags word. */
  if (mp4_dmx_bs_show_bytes(r, peek, 8) == 8 && !peek[0] && !peek[1] && !peek[2] && !peek[3])
    mp4_skip(r, 4);
  /* A counter rather than a flag, so nested meta boxes unwind correctly; box_dref checks it to
     ignore data references found inside meta. */
  c->in_meta++;
  int32_t result = mp4_walk(c, end);
  c->in_meta--;
  return result;
}

/* Data references. An entry whose self-contained flag (1) is clear and that
 * names a location (a URL or URN text, or any QuickTime alias or resource
 * record) holds its samples in another file; an entry without the flag that
 * names nothing (an empty URL) is taken as this file, as some writers leave
 * the flag out. Entries past the 32nd are taken as this file. */
static int32_t box_dref(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Track* t = c->parsing;
  /* A dref outside a track, or inside a meta box, leaves every track's reference bits alone. */
  if (!t || c->in_meta) return 0;
  Mp4Reader* r = main_reader(c);
  uint32_t version, count;
  RD(full_box(r, &version, 0));
  RD(mp4_rd32(r, &count));
  /* The mask is rebuilt from this box alone. Bit i stands for data reference index i + 1, as
     track_elsewhere reads it. */
  t->dref_external = 0;
  for (uint32_t i = 0; i < count && i < 32; ++i) {
    int64_t start, size;
    uint32_t code, flags, first = 0;
    /* Stops at an entry that can't hold its 8-byte header plus the version/flags word (12 bytes),
       or that runs past the box; the bits set so far are kept. */
    if (mp4_pos(r) + 12 > end || mp4_read_box_header(r, &start, &size, &code) || size < 12) break;
    int64_t entry_end = start + size < end ? start + size : end;
    RD(full_box(r, &version, &flags));
    /* `names` starts true when any byte follows the version/flags word. */
    int names = mp4_pos(r) < entry_end;
    /* For URL and URN entries, an empty first string (first byte 0), or a failed read, counts as
       naming nothing. Other entry kinds name a location whenever they have any bytes at all. */
    if (names && (code == FC("url ") || code == FC("urn "))) names = mp4_rd8(r, &first) == 0 && first != 0;
    if (!(flags & 1) && names) t->dref_external |= 1u << i;
    /* Seeks to the entry's end whatever was read, so the next entry header is found whatever the
       entry holds. */
    if (mp4_dmx_bs_fseek(r, entry_end)) return MP4_ERR_FIELD;
  }
  return 0;
}

/* Whether the track's samples lie in another file. */
static int track_elsewhere(const Mp4Track* t) {
  /* data_ref is the 1-based index taken from the first sample entry in box_stsd. Worked example:
     data_ref 2 with dref_external 0b10 gives 1. Indices 0 and above 32 always count as this file. */
  return t->data_ref >= 1 && t->data_ref <= 32 && ((t->dref_external >> (t->data_ref - 1)) & 1u);
}

/* Sets is_3gp when any brand field starts with "3g". At most 64 four-byte fields are read, and a
   field cut by the box end is not read. */
static int32_t box_ftyp(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Reader* r = main_reader(c);
  uint8_t brand[4];
  /* The major brand, the minor version (n = 1) and the compatible brands. */
  for (int n = 0; mp4_pos(r) + 4 <= end && n < 64; ++n) {
    if (mp4_dmx_bs_read_bytes(r, brand, 4)) return MP4_ERR_FIELD;
    /* Field 1 is the minor version, a number rather than a brand, so it is never tested. */
    if (n != 1 && brand[0] == '3' && brand[1] == 'g') c->is_3gp = 1;
  }
  return 0;
}

/* Adds a stream for the track and points c->parsing at it, so the child handlers (tkhd, mdhd,
   hdlr, stsd, the sample tables) all fill this track. A fatal walk result returns with c->parsing
   still set. */
static int32_t box_trak(Mp4Context* c, int64_t end, uint32_t type) {
  if (c->track_count >= MP4_MAX_TRACKS) return MP4_ERR_UNSUPPORTED;
  Mp4Track* t = mp4_format_add_stream(c, (int32_t)sizeof(Mp4Track));
  if (!t) return gMp4DmxLastErrorCode;
  c->parsing = t;
  int32_t r = mp4_walk(c, end);
  if (r < MP4_ERR_FATAL) return r;
  /* The last test checks that the stream is still the newest one, because box_hdlr and box_stsd
     can remove it while the children are walked. */
  if (c->parsing == t && track_elsewhere(t) && c->tracks[c->track_count - 1] == t) {
    /* Samples in another file are not read from this one (a reference
     * movie's chunk offsets would hand out its own header bytes): the
     * track is left out, and so are the counts its tables gave. */
    if (mp4_first_of_kind(c, t)) {
      if (t->desc.kind == MP4_KIND_VIDEO)
        c->info.video_samples = c->info.video_key_samples = c->info.frame_rate = 0;
      else if (t->desc.kind == MP4_KIND_AUDIO)
        c->info.audio_samples = 0;
    }
    /* external_tracks lets mp4_dec_open tell a movie whose tracks all lie elsewhere from one with
       no tracks at all. */
    c->external_tracks++;
    mp4_format_remove_stream(c);
    c->parsing = 0;
    return r;
  }
  if (c->parsing == t) {
    /* Finishing the track can fail. Its error is returned instead of the walk result, with
       c->parsing cleared first. */
    int32_t e = mp4_complete_track(c, t);
    if (e) {
      c->parsing = 0;
      return e;
    }
  }
  /* Nothing after the track's end belongs to it. */
  c->parsing = 0;
  return r;
}

/* Reads the movie timescale and duration, plus a creation time. Version 1 uses 64-bit creation,
   modification and duration fields; version 0 uses 32-bit fields, widened here. The modification
   time is skipped in both. */
static int32_t box_mvhd(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Reader* r = main_reader(c);
  uint32_t version, ts, d32;
  uint64_t created = 0, d64 = 0;
  RD(full_box(r, &version, 0));
  if (version == 1) {
    RD(mp4_rd64(r, &created));
    RD(mp4_skip(r, 8));
    RD(mp4_rd32(r, &ts));
    RD(mp4_rd64(r, &d64));
  } else {
    RD(mp4_rd32(r, &d32));
    created = d32;
    RD(mp4_skip(r, 4));
    RD(mp4_rd32(r, &ts));
    RD(mp4_rd32(r, &d32));
    d64 = d32;
  }
  /* Seconds since 1904, unsigned: those since 1970 are taken without a
   * signed overflow, a time past what 63 bits hold stays at the largest. */
  const uint64_t from1904 = 2082844800u;
  /* Worked example: created = 2082844800 + 86400 gives 86400, and created = 0 gives -2082844800. */
  int64_t since1970 = created < from1904 ? -(int64_t)(from1904 - created)
                      : created - from1904 > (uint64_t)INT64_MAX ? INT64_MAX
                                                                : (int64_t)(created - from1904);
  Mp4Tm tm;
  mp4_dmx_to_tm(since1970, &tm);
  c->timescale = (int32_t)ts;
  /* A timescale of 0 leaves the duration unknown. */
  c->duration_ms = 0;
  if (ts) {
    /* Computed in float, so large durations lose precision. Worked example: d64 90000 at timescale
       600 gives 150000 ms. Results at or above 2^31 - 1 are held at 0x7FFFFFFF. */
    float ms = (float)d64 / (float)ts * 1000.0f;
    c->duration_ms = ms >= 2147483647.0f ? 0x7FFFFFFF : (int32_t)ms;
  }
  return 0;
}

/* Outside a track this returns MP4_END, which mp4_walk ignores unless the reader is at the end of
   the file. It reads the track id and derives a rotation from the display matrix. */
static int32_t box_tkhd(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Track* t = c->parsing;
  if (!t) return MP4_END;
  Mp4Reader* r = main_reader(c);
  uint32_t version, id, m[6];
  RD(full_box(r, &version, 0));
  /* Skips the creation and modification times, which are 8 bytes each in version 1 and 4 bytes
     each in version 0. */
  RD(mp4_skip(r, version == 1 ? 16 : 8));
  RD(mp4_rd32(r, &id));
  /* Skips a reserved word, the duration (8 or 4 bytes) and 16 more fixed bytes, to reach the
     matrix. */
  RD(mp4_skip(r, 4 + (version == 1 ? 8 : 4) + 16));
  RD(mp4_rd32(r, &m[0]));
  RD(mp4_rd32(r, &m[1]));
  RD(mp4_rd32(r, &m[2]));
  RD(mp4_rd32(r, &m[3]));
  RD(mp4_rd32(r, &m[4]));
  RD(mp4_rd32(r, &m[5]));
  t->track_id = id;
  /* Runs once track_id holds the id just read. */
  mp4_frag_take_defaults(c, t);
  /* The matrix values are 16.16 fixed point, so 0x10000 is 1.0. Only these four values are
     compared, and any other combination gives rotation 0. Example: a = 0, b = 1.0, c = -1.0, d = 0
     gives 90. */
  int32_t a = (int32_t)m[0], b = (int32_t)m[1], cc = (int32_t)m[3], d = (int32_t)m[4];
  if (a == 0 && b == 0x10000 && cc == -0x10000 && d == 0) t->rotation = 90;
  else if (a == 0 && b == -0x10000 && cc == 0x10000 && d == 0) t->rotation = 270;
  else if (a == -0x10000 && b == 0 && cc == 0 && d == -0x10000) t->rotation = 180;
  else t->rotation = 0;
  return 0;
}

/* Macintosh language codes 0 to 138; empty entries leave the language empty. */
static const char kMacLanguages[139][4] = {
  "eng", "fra", "ger", "ita", "dut", "sve", "spa", "dan", "por", "nor", "heb", "jpn", "ara", "fin",
  "gre", "ice", "mlt", "tur", "hrv", "chi", "urd", "hin", "tha", "kor", "lit", "pol", "hun", "est",
  "lav", "", "fao", "per", "rus", "chi", "", "gle", "alb", "rum", "cze", "slo", "slv", "yid", "srp",
  "mac", "bul", "ukr", "bel", "uzb", "kaz", "aze", "aze", "arm", "geo", "mol", "kir", "tgk", "tuk",
  "mon", "mon", "pus", "kur", "kas", "snd", "tib", "nep", "san", "mar", "ben", "asm", "guj", "pan",
  "ori", "mal", "kan", "tam", "tel", "sin", "bur", "khm", "lao", "vie", "ind", "tgl", "may", "may",
  "amh", "tir", "orm", "som", "swa", "kin", "run", "nya", "mlg", "epo", "", "", "", "", "", "", "",
  "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
  "", "", "wel", "baq", "cat", "lat", "que", "grn", "aym", "tat", "uig", "dzo", "jav",
};

/* Reads the media timescale, duration and language of the current track. Like tkhd, it returns
   MP4_END outside a track. */
static int32_t box_mdhd(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Track* t = c->parsing;
  if (!t) return MP4_END;
  Mp4Reader* r = main_reader(c);
  uint32_t version, ts, d32, lang;
  uint64_t d64;
  RD(full_box(r, &version, 0));
  if (version == 1) {
    RD(mp4_skip(r, 16));
    RD(mp4_rd32(r, &ts));
    RD(mp4_rd64(r, &d64));
  } else {
    RD(mp4_skip(r, 8));
    RD(mp4_rd32(r, &ts));
    RD(mp4_rd32(r, &d32));
    d64 = d32;
  }
  RD(mp4_rd16(r, &lang));
  t->timescale = (int32_t)ts;
  /* The duration is capped at 2^62 - 1, the same limit used for box sizes. */
  t->duration = d64 > (uint64_t)0x3FFFFFFFFFFFFFFFLL ? 0x3FFFFFFFFFFFFFFFLL : (int64_t)d64;
  /* Clearing the field first means codes that match neither branch (139 to 1023, or 0x7FFF) leave
     an empty language. */
  mp4_fill(t->language, 0, 4);
  /* Values of 1024 and above are three packed 5-bit letters, each offset by 0x60. Worked example:
     0x55C4 splits into 21, 14 and 4, giving "und". */
  if (lang >= 1024 && lang != 0x7FFF) {
    t->language[0] = (char)(((lang >> 10) & 0x1F) + 0x60);
    t->language[1] = (char)(((lang >> 5) & 0x1F) + 0x60);
    t->language[2] = (char)((lang & 0x1F) + 0x60);
  } else if (lang < 139) {
    /* Codes below 139 index the Macintosh table, copying 4 bytes including its terminator. */
    mp4_copy(t->language, kMacLanguages[lang], 4);
  }
  return 0;
}

/* Sets the current track's kind from its handler type. Under a QuickTime media handler ("mhlr"),
   an unknown handler removes the track's stream if it is still the newest. Data handlers ("dhlr")
   are ignored. Any other component value also accepts "subt" as subtitles, and there an unknown
   handler leaves the kind as it was. */
static int32_t box_hdlr(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Reader* r = main_reader(c);
  uint32_t version, component, handler;
  RD(full_box(r, &version, 0));
  /* The component and handler are read as raw bytes into 32-bit words and compared with FC values. */
  RD(mp4_dmx_bs_read_bytes(r, &component, 4));
  RD(mp4_dmx_bs_read_bytes(r, &handler, 4));
  /* Handlers outside a track (a "meta" of the movie) describe no track. */
  Mp4Track* t = c->parsing;
  if (!t) return 0;
  if (component == FC("mhlr")) {
    if (handler == FC("vide")) t->desc.kind = MP4_KIND_VIDEO;
    else if (handler == FC("soun")) t->desc.kind = MP4_KIND_AUDIO;
    else if (handler == FC("text")) t->desc.kind = MP4_KIND_SUBTITLE;
    else if (c->track_count && c->tracks[c->track_count - 1] == t) mp4_format_remove_stream(c);
  } else if (component != FC("dhlr")) {
    if (handler == FC("vide")) t->desc.kind = MP4_KIND_VIDEO;
    else if (handler == FC("soun")) t->desc.kind = MP4_KIND_AUDIO;
    else if (handler == FC("subt") || handler == FC("text")) t->desc.kind = MP4_KIND_SUBTITLE;
  }
  return 0;
}

/* Rest of the box as the track's configuration bytes. */
static int32_t box_config(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Track* t = c->parsing;
  /* Returns MP4_ERR_NO_TRACK outside a track. */
  if (!t) return MP4_ERR_NO_TRACK;
  if (type == FC("avcC")) c->avcc_seen = 1;
  Mp4Reader* r = main_reader(c);
  int64_t n = end - mp4_pos(r);
  /* A box that is empty, larger than 16 MiB or larger than the file is skipped with result 0, so
     the walk goes on. The same happens below when the buffer can't be sized. */
  if (n <= 0 || n > 0x1000000 || n > c->file_size) return 0;
  if (!mp4_packet_format_extra(t, (int32_t)n)) return 0;
  if (mp4_dmx_bs_read_bytes(r, t->desc.config, (int32_t)n)) {
    /* On a failed read the configuration is sized back to 0, so no partly filled bytes remain. */
    mp4_packet_format_extra(t, 0);
    return MP4_ERR_FIELD;
  }
  return 0;
}

/* Stores the pixel spacing in the context-wide info rather than in a track, so each pasp box read
   replaces the previous one. */
static int32_t box_pasp(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Reader* r = main_reader(c);
  uint32_t h, v;
  RD(mp4_rd32(r, &h));
  RD(mp4_rd32(r, &v));
  c->info.h_spacing = (int32_t)h;
  c->info.v_spacing = (int32_t)v;
  return 0;
}

/* ---- esds ---- */

static int32_t descriptor(Mp4Reader* r, uint32_t* tag, uint32_t* length) {
  uint32_t b;
  RD(mp4_rd8(r, tag));
  *length = 0;
  for (int i = 0; i < 4; ++i) {
    RD(mp4_rd8(r, &b));
    *length = (*length << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return 0;
}

/* A bit cursor over `p`: `bits` is the number of readable bits and `pos` is the next bit index,
   read most significant bit first. */
typedef struct { const uint8_t* p; int32_t bits; int32_t pos; } Bits;

/* Reads n bits; past the end of the bytes it gives zeros. */
static uint32_t bits_get(Bits* b, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t bit = 0;
    if (b->pos < b->bits) bit = (b->p[b->pos >> 3] >> (7 - (b->pos & 7))) & 1;
    b->pos++;
    v = (v << 1) | bit;
  }
  return v;
}

/* Sample rates indexed by the 4-bit frequency index; indices 13 and 14 have no entry. */
static const int32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000, 7350};
/* Channel counts indexed by the 4-bit channel field; index 7 maps to 8. */
static const int32_t kAacChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};

/* Parses the start of the AAC decoder configuration held in desc.config. Worked example: bytes 12
   10 give object 2, frequency index 4 (44100) and channel field 2 (2 channels). Fields that can't
   be read leave the earlier values in place. */
static void read_audio_specific_config(Mp4Track* t) {
  Bits b = {t->desc.config, t->desc.config_length > 0 ? t->desc.config_length * 8 : 0, 0};
  if (!b.bits) return;
  uint32_t object = bits_get(&b, 5);
  if (object == 22) t->desc.format = 22;
  uint32_t freq = bits_get(&b, 4);
  /* Index 15 means an explicit 24-bit rate follows, which needs at least 5 + 4 + 24 = 33 bits. */
  if (freq == 15) {
    if (b.bits >= 33) t->desc.sample_rate = (int32_t)bits_get(&b, 24);
    else return;
  } else if (freq < 13) {
    t->desc.sample_rate = kAacRates[freq];
  }
  /* Once the explicit rate is used, pos is 33, so at least 37 bits are needed here. */
  if (b.pos + 4 > b.bits) return;
  uint32_t ch = bits_get(&b, 4);
  if (ch < 8) t->desc.channels = kAacChannels[ch];
}

/* Reads the ES descriptor chain of the current track: the optional ES fields, then the decoder
   configuration (object type and bit rates), then the decoder-specific bytes as desc.config. The
   object type then picks a video codec or an audio format. The kind tested here is the one set by
   visual_entry or audio_entry before they walk their children. An audio object type not listed
   returns MP4_END. */
static int32_t box_esds(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Track* t = c->parsing;
  if (!t) return MP4_ERR_NO_TRACK;
  Mp4Reader* r = main_reader(c);
  uint32_t version, tag, len, flags, object, v1, v2;
  RD(full_box(r, &version, 0));
  RD(descriptor(r, &tag, &len));
  if (tag == 3) {
    /* Skips the 2-byte ES id. The flag bits then say whether a dependency id, a URL (length byte
       plus text) or another 2-byte id follows. */
    RD(mp4_skip(r, 2));
    RD(mp4_rd8(r, &flags));
    if (flags & 0x80) RD(mp4_skip(r, 2));
    if (flags & 0x40) {
      uint32_t url;
      RD(mp4_rd8(r, &url));
      RD(mp4_skip(r, url));
    }
    if (flags & 0x20) RD(mp4_skip(r, 2));
    RD(descriptor(r, &tag, &len));
  }
  /* Without a decoder configuration descriptor, nothing is taken from this box. */
  if (tag != 4) return 0;
  RD(mp4_rd8(r, &object));
  /* Skips the stream type byte and the 3-byte buffer size. */
  RD(mp4_skip(r, 4));
  RD(mp4_rd32(r, &v1));
  RD(mp4_rd32(r, &v2));
  if (t->desc.kind == MP4_KIND_VIDEO || t->desc.kind == MP4_KIND_AUDIO) {
    t->desc.max_bitrate = (int32_t)v1;
    t->desc.avg_bitrate = (int32_t)v2;
  }
  /* The decoder-specific bytes are read only if they fit in the box. A failed read sizes the
     configuration back to 0, and an allocation failure leaves it untouched. */
  if (mp4_pos(r) + 2 <= end && descriptor(r, &tag, &len) == 0 && tag == 5) {
    int64_t room = end - mp4_pos(r);
    if (len > 0 && (int64_t)len <= room && mp4_packet_format_extra(t, (int32_t)len) &&
        mp4_dmx_bs_read_bytes(r, t->desc.config, (int32_t)len))
      mp4_packet_format_extra(t, 0);
  }
  if (t->desc.kind == MP4_KIND_VIDEO) {
    switch (object) {
      case 0x20: t->desc.codec = FC("mp4v"); break;
      case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x6A:
        t->desc.codec = FC("mpeg"); break;
      /* Still-image codecs mark the file as seekable. */
      case 0x6C: t->desc.codec = FC("MJPG"); c->seekable = 1; break;
      case 0x6D: t->desc.codec = FC("png "); c->seekable = 1; break;
      case 0x6E: t->desc.codec = FC("mjp2"); break;
      case 0xA3: t->desc.codec = FC("VC1 "); break;
      default: break;
    }
    return 0;
  }
  if (t->desc.kind != MP4_KIND_AUDIO) return 0;
  if (object == 0x40 || (object >= 0x66 && object <= 0x68)) {
    t->desc.format = 0xAAC0;
    /* Runs after the configuration bytes are read above, so it parses this box's own bytes. */
    read_audio_specific_config(t);
  } else if (object == 0x69 || object == 0x6B) {
    t->desc.format = 0x55;
  } else if (object == 0xA0) {
    /* Set only when the configuration bytes begin with this signature; otherwise the format stays
       as it was. */
    if (t->desc.config_length >= 5 && t->desc.config[0] == 'E' && t->desc.config[1] == 'V' &&
        t->desc.config[2] == 'R' && t->desc.config[3] == 'C')
      t->desc.format = 0xCD00;
  } else if (object == 0xD1) {
    t->desc.format = 0xCD00;
  } else if (object >= 0xA9 && object <= 0xAC) {
    t->desc.format = 0x2001;
  } else if (object == 0xDD) {
    t->desc.format = 0x674F;
  } else if (object == 0xE1) {
    /* Channels, bits and rate are fixed here because the entry did not give them. */
    if (t->desc.config_length >= 4 && t->desc.config[0] == 'Q' && t->desc.config[1] == 'L' &&
        t->desc.config[2] == 'C' && t->desc.config[3] == 'M') {
      t->desc.format = 0xCC00;
      t->desc.channels = 1;
      t->desc.bits = 16;
      t->desc.sample_rate = 8000;
    }
  } else if (object >= 0xC0 && object <= 0xFE) {
    /* This range of objects keeps the track with no format. */
    t->desc.format = 0;
  } else {
    return MP4_END;
  }
  return 0;
}

/* ---- sample entries ---- */

enum { SE_VISUAL, SE_VISUAL_3GP, SE_IMAGE, SE_AUDIO, SE_AUDIO_3GP, SE_TX3G, SE_TEXT };

/* How box_stsd treats one sample entry code. `shape` picks the reader, and `format` becomes
   desc.format. `rate` and `bits` are used by the 3GPP audio reader, and `bits` also sets the
   default sample size in audio_entry. */
typedef struct {
  uint32_t code;
  uint8_t shape;
  int32_t format;     /* audio format code */
  uint32_t replace;   /* stored code for the images, 0 keeps the entry's */
  int32_t rate;       /* 3GPP audio */
  int32_t bits;
} EntryRow;

static const EntryRow kEntries[] = {
  {MP4_FOURCC('S', '2', '6', '3'), SE_VISUAL_3GP, 0, 0, 0, 0},
  {MP4_FOURCC('s', '2', '6', '3'), SE_VISUAL_3GP, 0, 0, 0, 0},
  {MP4_FOURCC('j', 'p', 'e', 'g'), SE_IMAGE, 0, 0, 0, 0},
  {MP4_FOURCC('m', 'j', 'p', '2'), SE_IMAGE, 0, 0, 0, 0},
  {MP4_FOURCC('M', 'J', 'P', 'G'), SE_IMAGE, 0, 0, 0, 0},
  {MP4_FOURCC('m', 'j', 'p', 'a'), SE_IMAGE, 0, 0, 0, 0},
  {MP4_FOURCC('m', 'j', 'p', 'b'), SE_IMAGE, 0, 0, 0, 0},
  {MP4_FOURCC('t', 'i', 'f', 'f'), SE_IMAGE, 0, 0, 0, 0},
  {MP4_FOURCC('m', 'j', 'p', 'g'), SE_IMAGE, 0, 0, 0, 0},
  {MP4_FOURCC('A', 'V', 'D', 'J'), SE_IMAGE, 0, MP4_FOURCC('j', 'p', 'e', 'g'), 0, 0},
  {MP4_FOURCC('p', 'n', 'g', ' '), SE_IMAGE, 0, MP4_FOURCC('P', 'N', 'G', '_'), 0, 0},
  {MP4_FOURCC('m', 'p', '4', 'a'), SE_AUDIO, 0xAAC0, 0, 0, 0},
  {MP4_FOURCC('a', 'c', '-', '3'), SE_AUDIO, 0x2000, 0, 0, 0},
  {MP4_FOURCC('e', 'c', '-', '3'), SE_AUDIO, 0x2008, 0, 0, 0},
  {MP4_FOURCC('a', 'l', 'a', 'c'), SE_AUDIO, 0xA1AC, 0, 0, 0},
  {MP4_FOURCC('A', 'P', 'E', ' '), SE_AUDIO, 2718, 0, 0, 0},
  {MP4_FOURCC('a', 'p', 'e', ' '), SE_AUDIO, 2718, 0, 0, 0},
  {MP4_FOURCC('Q', 'D', 'M', '2'), SE_AUDIO, 0x450, 0, 0, 0},
  {MP4_FOURCC('W', 'M', 'A', '1'), SE_AUDIO, 0x160, 0, 0, 0},
  {MP4_FOURCC('w', 'm', 'a', '1'), SE_AUDIO, 0x160, 0, 0, 0},
  {MP4_FOURCC('W', 'M', 'A', '2'), SE_AUDIO, 0x161, 0, 0, 0},
  {MP4_FOURCC('w', 'm', 'a', '2'), SE_AUDIO, 0x161, 0, 0, 0},
  {MP4_FOURCC('m', 's', 'S', 'F'), SE_AUDIO, 0x5346, 0, 0, 0},
  {MP4_FOURCC('m', 's', 's', 'f'), SE_AUDIO, 0x5346, 0, 0, 0},
  {MP4_FOURCC('m', 's', 'V', 'o'), SE_AUDIO, 0x674F, 0, 0, 0},
  {MP4_FOURCC('.', 'm', 'p', '3'), SE_AUDIO, 0x55, 0, 0, 0},
  {MP4_FOURCC('i', 'm', 'a', '4'), SE_AUDIO, 0x10011, 0, 0, 0},
  {MP4_FOURCC('r', 'a', 'w', ' '), SE_AUDIO, 1, 0, 0, 8},
  {MP4_FOURCC('N', 'O', 'N', 'E'), SE_AUDIO, 1, 0, 0, 8},
  {MP4_FOURCC('s', 'o', 'w', 't'), SE_AUDIO, 1, 0, 0, 16},
  {MP4_FOURCC('t', 'w', 'o', 's'), SE_AUDIO, 8, 0, 0, 16},
  {MP4_FOURCC('u', 'l', 'a', 'w'), SE_AUDIO, 7, 0, 0, 8},
  {MP4_FOURCC('a', 'l', 'a', 'w'), SE_AUDIO, 6, 0, 0, 8},
  {MP4_FOURCC('s', 'a', 'm', 'r'), SE_AUDIO_3GP, 87, 0, 8000, 16},
  {MP4_FOURCC('s', 'a', 'w', 'b'), SE_AUDIO_3GP, 88, 0, 16000, 16},
  {MP4_FOURCC('s', 'a', 'w', 'p'), SE_AUDIO_3GP, 86, 0, 16000, 16},
  {MP4_FOURCC('s', 'e', 'v', 'c'), SE_AUDIO_3GP, 0xCD00, 0, 8000, 16},
  {MP4_FOURCC('s', 'e', 'c', 'b'), SE_AUDIO_3GP, 0xCD01, 0, 16000, 16},
  {MP4_FOURCC('s', 'e', 'c', 'w'), SE_AUDIO_3GP, 0xCD02, 0, 16000, 16},
  {MP4_FOURCC('s', 'q', 'c', 'p'), SE_AUDIO_3GP, 0xCC00, 0, 8000, 16},
  {MP4_FOURCC('s', 'v', 'm', 'r'), SE_AUDIO_3GP, 0xCD10, 0, 16000, 16},
  {MP4_FOURCC('s', 's', 'm', 'v'), SE_AUDIO_3GP, 0xCD20, 0, 8000, 8},
  {MP4_FOURCC('t', 'x', '3', 'g'), SE_TX3G, 0, 0, 0, 0},
  {MP4_FOURCC('t', 'e', 'x', 't'), SE_TEXT, 0, 0, 0, 0},
  {MP4_FOURCC('s', 't', 'p', 'p'), SE_TEXT, 0, 0, 0, 0},
};

/* Formats accepted when the code carries the two "ms" bytes with the format in its other two
   bytes. */
static const uint16_t kMsFormats[] = {0x0002, 0x0011, 0x0020, 0x0050, 0x0055, 0x0160, 0x0161, 0x0162, 0x0163, 0xF1AC};
/* The smaller set accepted when those bytes come in the opposite order. */
static const uint16_t kMsReversed[] = {0x0002, 0x0011, 0x0055};

/* Finds the row of an entry code; "ms" codes fill `scratch`. */
static const EntryRow* entry_row(uint32_t code, EntryRow* scratch) {
  /* A listed code returns its table row. Anything else is built in `scratch`, and the returned
     pointer then points into the caller's storage. */
  for (size_t i = 0; i < sizeof(kEntries) / sizeof(kEntries[0]); ++i)
    if (kEntries[i].code == code) return &kEntries[i];
  uint8_t b0 = code & 0xFF, b1 = (code >> 8) & 0xFF, b2 = (code >> 16) & 0xFF, b3 = code >> 24;
  /* The scratch row starts zeroed with the audio shape, so an accepted "ms" code has no rate, bits
     or replacement code. */
  mp4_fill(scratch, 0, sizeof(*scratch));
  scratch->shape = SE_AUDIO;
  if (b0 == 'm' && b1 == 's') {
    uint16_t f = (uint16_t)((b2 << 8) | b3);
    for (size_t i = 0; i < sizeof(kMsFormats) / sizeof(kMsFormats[0]); ++i)
      if (kMsFormats[i] == f) return scratch->format = f, scratch;
  }
  if (b2 == 's' && b3 == 'm') {
    uint16_t f = (uint16_t)((b1 << 8) | b0);
    for (size_t i = 0; i < sizeof(kMsReversed) / sizeof(kMsReversed[0]); ++i)
      if (kMsReversed[i] == f) return scratch->format = f, scratch;
  }
  /* Codes that name a known video codec (except MP4S/mp4s) become plain visual entries. Everything
     else returns 0, and sample_entry handles that case. */
  if (code != FC("MP4S") && code != FC("mp4s") && mp4_video_name(code)) {
    scratch->shape = SE_VISUAL;
    return scratch;
  }
  return 0;
}

/* Default palettes of the Macintosh colour tables: grey steps for 2 bits and
 * colour cubes with grey ramps for 4 and 8 bits. */
static void default_palette(uint8_t* p, int entries) {
  for (int i = 0; i < entries; ++i) {
    uint8_t r, g, b;
    if (entries == 4) {
      /* Four grey steps: 255, 170, 85 and 0. */
      r = g = b = (uint8_t)(255 - i * 85);
    } else if (entries == 16) {
      static const uint8_t k16[16][3] = {{255, 255, 255}, {252, 243, 5}, {255, 100, 2}, {221, 8, 6},
                                         {242, 8, 132}, {70, 0, 165}, {0, 0, 212}, {2, 171, 234},
                                         {31, 183, 20}, {0, 100, 17}, {86, 44, 5}, {144, 113, 58},
                                         {192, 192, 192}, {128, 128, 128}, {64, 64, 64}, {0, 0, 0}};
      r = k16[i][0], g = k16[i][1], b = k16[i][2];
    } else if (i < 216) {
      /* The red value changes slowest across the 216 entries, in steps of 51 from 255 down to 0. */
      r = (uint8_t)(255 - (i / 36) * 51), g = (uint8_t)(255 - (i / 6 % 6) * 51), b = (uint8_t)(255 - (i % 6) * 51);
    } else {
      /* Worked example: i = 216 gives 249 and i = 255 gives 0. */
      r = g = b = (uint8_t)(255 - (i - 215) * 255 / 40);
    }
    /* The fourth byte of each 4-byte entry is always 0. */
    p[4 * i] = r, p[4 * i + 1] = g, p[4 * i + 2] = b, p[4 * i + 3] = 0;
  }
}

/* Builds the palette of a 2-, 4- or 8-bit visual entry in desc.config, with 4 bytes per entry. If
   the buffer can't be sized, there is no palette and the result is 0. */
static int32_t read_palette(Mp4Reader* r, Mp4Track* t, uint32_t depth, uint32_t table_id, int64_t end) {
  int entries = 1 << depth;
  if (!mp4_packet_format_extra(t, entries * 4)) return 0;
  uint8_t* p = t->desc.config;
  mp4_fill(p, 0, (size_t)entries * 4);
  if (depth & 0x20) return 0;
  /* Bit 8 of the colour table id selects the built-in palette, and no table is read from the file. */
  if ((depth & 0x20) == 0 && (table_id & 8)) {
    default_palette(p, entries);
    return 0;
  }
  uint32_t first, last, idx, cr, cg, cb;
  /* The table header: a seed that is not used, 2 skipped bytes, and the last index (entry count
     minus one). */
  RD(mp4_rd32(r, &first));
  RD(mp4_skip(r, 2));
  RD(mp4_rd16(r, &last));
  (void)first;
  /* Stops at the stated last index, at the palette size, or when a full 8-byte entry no longer
     fits in the box. Entries that are never read stay black. */
  for (uint32_t n = 0; n <= last && n < (uint32_t)entries && mp4_pos(r) + 8 <= end; ++n) {
    RD(mp4_rd16(r, &idx));
    RD(mp4_rd16(r, &cr));
    RD(mp4_rd16(r, &cg));
    RD(mp4_rd16(r, &cb));
    if (idx >= (uint32_t)entries) continue;  /* indices beyond the palette are dropped */
    /* Keeps the high byte of each 16-bit component. For example, 0xFFFF gives 255. */
    p[4 * idx] = (uint8_t)(cr >> 8), p[4 * idx + 1] = (uint8_t)(cg >> 8), p[4 * idx + 2] = (uint8_t)(cb >> 8);
  }
  return 0;
}

/* Fills the video description from a visual sample entry: it skips the fixed fields to width and
   height, skips more fixed fields to the depth and colour table id, builds a palette for 2-, 4- or
   8-bit depths, and then walks the entry's child boxes (avcC, esds, pasp and others). */
static int32_t visual_entry(Mp4Context* c, Mp4Track* t, uint32_t code, int64_t end) {
  Mp4Reader* r = main_reader(c);
  uint32_t w, h, depth, table;
  t->desc.kind = MP4_KIND_VIDEO;
  t->desc.codec = code;
  RD(mp4_skip(r, 16));
  RD(mp4_rd16(r, &w));
  RD(mp4_rd16(r, &h));
  RD(mp4_skip(r, 46));
  RD(mp4_rd16(r, &depth));
  RD(mp4_rd16(r, &table));
  t->desc.width = (int32_t)w;
  t->desc.height = (int32_t)h;
  /* Only the low 5 bits give the depth. For example, 0x22 is a 2-bit depth with bit 0x20 set. */
  t->desc.depth = (int32_t)(depth & 0x1F);
  uint32_t d = depth & 0x1F;
  if (d == 2 || d == 4 || d == 8) {
    /* With bit 0x20 set, a grey ramp is built from white down to black. Worked example: 4 entries
       give 255, 170, 85 and 0. */
    if (depth & 0x20) {
      int entries = 1 << d;
      if (mp4_packet_format_extra(t, entries * 4))
        for (int i = 0; i < entries; ++i) {
          uint8_t v = (uint8_t)(255 - i * 255 / (entries - 1));
          t->desc.config[4 * i] = t->desc.config[4 * i + 1] = t->desc.config[4 * i + 2] = v;
          t->desc.config[4 * i + 3] = 0;
        }
    } else {
      int32_t e = read_palette(r, t, d, table, end);
      if (e) return e;
    }
  }
  int32_t e = mp4_walk(c, end);
  /* Non-fatal results from the child walk are dropped, so the description is completed anyway. */
  if (e < MP4_ERR_FATAL) return e;
  mp4_packet_format_default(t);
  return 0;
}

/* Fills the audio description from a sound sample entry. Defaults come first (1 channel, the row's
   bits or 16), so an entry shorter than 20 bytes keeps them and its child boxes are not walked.
   Versions 1 and 2 add packet fields after the common fields. */
static int32_t audio_entry(Mp4Context* c, Mp4Track* t, const EntryRow* row, uint32_t code, int64_t end) {
  Mp4Reader* r = main_reader(c);
  /* raw, NONE and sowt are treated as little-endian PCM; twos, ulaw and alaw are also "sized",
     meaning a block size is derived from them in version 0. */
  int raw = code == FC("raw ") || code == FC("NONE");
  int pcm_le = raw || code == FC("sowt");
  int sized = pcm_le || code == FC("twos") || code == FC("ulaw") || code == FC("alaw");
  t->desc.kind = MP4_KIND_AUDIO;
  t->desc.entry_code = code;
  t->audio_entry = code;
  t->desc.format = row->format;
  t->desc.format_flags = (pcm_le || code == FC("twos")) ? 96 : 32;
  t->desc.channels = 1;
  t->desc.bits = row->bits ? row->bits : 16;
  if (end - mp4_pos(r) >= 20) {
    uint32_t version, ch, size, rate;
    RD(mp4_rd16(r, &version));
    RD(mp4_skip(r, 6));
    RD(mp4_rd16(r, &ch));
    RD(mp4_rd16(r, &size));
    RD(mp4_skip(r, 4));
    /* Only the upper 16 bits of the 16.16 rate are read, so the integer part is kept. */
    RD(mp4_rd16(r, &rate));
    RD(mp4_skip(r, 2));
    t->desc.channels = (int32_t)ch;
    t->desc.bits = (int32_t)size;
    t->desc.sample_rate = (int32_t)rate;
    if (version == 1) {
      uint32_t spp, bpp, bpf, bps;
      RD(mp4_rd32(r, &spp));
      RD(mp4_rd32(r, &bpp));
      RD(mp4_rd32(r, &bpf));
      RD(mp4_rd32(r, &bps));
      t->samples_per_packet = (int32_t)spp;
      t->bytes_per_packet = (int32_t)bpp;
      t->bytes_per_frame = (int32_t)bpf;
      t->desc.samples_per_packet = (int32_t)spp;
      /* Block alignment is taken from bytes per frame only for formats 2 and 0x11. */
      if (row->format == 2 || row->format == 0x11) t->desc.block_align = (int32_t)bpf;
    } else if (version == 2) {
      uint32_t st, ch32, w[5];
      uint64_t bits;
      RD(mp4_rd32(r, &st));
      RD(mp4_rd64(r, &bits));
      RD(mp4_rd32(r, &ch32));
      for (int i = 0; i < 5; ++i) RD(mp4_rd32(r, &w[i]));
      double rate_f;
      /* The 64-bit field is copied into a double bit for bit. */
      mp4_copy(&rate_f, &bits, 8);
      /* Kept only when the rate is positive and below 2^31 - 1. A NaN fails both tests, so the
         16-bit rate stays. */
      if (rate_f > 0 && rate_f < 2147483647.0) t->desc.sample_rate = (int32_t)rate_f;
      t->desc.channels = (int32_t)ch32;
      t->desc.bits = (int32_t)w[1];
      t->bytes_per_frame = (int32_t)w[3];
      t->samples_per_packet = (int32_t)w[4];
    } else if (sized && size) {
      t->samples_per_packet = -1;
      t->pcm_v0 = 1;
      /* Worked example: 16-bit stereo gives 16 * 2 / 8 = 4 bytes per block. */
      t->desc.block_align = (int32_t)((int64_t)size * ch / 8);
    }
    if (code == FC("ima4")) {
      /* Fixed packet layout for ima4: 64 samples per packet, with 34 bytes per channel. */
      t->samples_per_packet = 64;
      t->bytes_per_packet = 34 * t->desc.channels;
    }
    int32_t e = mp4_walk(c, end);
    if (e < MP4_ERR_FATAL) return e;
  }
  mp4_packet_format_default(t);
  return 0;
}

static const uint8_t kAmrNb[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
static const uint8_t kAmrWb[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 6, 0, 0, 0, 1, 1};

/* Fills the description of a 3GPP speech entry. The rate and bits come from the table row, and the
   entry's first child header is read without checking its type. Its child boxes are not walked. */
static int32_t audio_3gp_entry(Mp4Context* c, Mp4Track* t, const EntryRow* row, int64_t end) {
  Mp4Reader* r = main_reader(c);
  c->is_3gp = 1;
  t->desc.kind = MP4_KIND_AUDIO;
  t->desc.format = row->format;
  t->desc.sample_rate = row->rate;
  t->desc.bits = row->bits;
  t->desc.channels = 1;
  t->desc.format_flags = 32;
  uint32_t v, fps = 0;
  RD(mp4_skip(r, 16));
  RD(mp4_rd16(r, &v));
  RD(mp4_skip(r, 2));
  int64_t child, size;
  uint32_t type;
  RD(mp4_read_box_header(r, &child, &size, &type));
  /* Skips 5 bytes of the child's content to reach its mode and frame fields. */
  RD(mp4_skip(r, 5));
  if (row->format == 87 || row->format == 88) {
    uint32_t modes, period;
    RD(mp4_rd16(r, &modes));
    RD(mp4_rd8(r, &period));
    RD(mp4_rd8(r, &fps));
    /* When a mode change period is given, frames per sample are capped at twice that period. */
    if (period && period * 2 < fps) fps = period * 2;
    static const uint32_t kSingle[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 0x8000};
    int single = 0;
    /* `single` is set only when the mode set equals one of the listed values. */
    for (size_t i = 0; i < sizeof(kSingle) / sizeof(kSingle[0]); ++i) single |= modes == kSingle[i];
    if (!single && fps > 1) {
      /* With several modes and more than one frame per sample, no fixed frame size is kept, and
         amr_mode, which belongs to the whole context, is set. */
      t->amr_frame_size = 0;
      c->amr_mode = 1;
    } else {
      int bit = 0;
      while (bit < 16 && !(modes & (1u << bit))) ++bit;
      const uint8_t* table = row->format == 87 ? kAmrNb : kAmrWb;
      t->amr_frame_size = bit < 16 ? table[bit] : 0;
      c->amr_mode = 0;
    }
  } else if (row->format == 0xCD10) {
    RD(mp4_skip(r, 2));
    RD(mp4_rd8(r, &fps));
  } else {
    RD(mp4_rd8(r, &fps));
  }
  /* Frames per sample are stored only when above 1; otherwise the field keeps its earlier value. */
  if (fps > 1) {
    t->frames_per_sample = (int32_t)fps;
    t->desc.frames_per_sample = (int32_t)fps;
  }
  mp4_packet_format_default(t);
  return 0;
}

static int32_t sample_entry(Mp4Context* c, Mp4Track* t, uint32_t code, int64_t end) {
  EntryRow scratch;
  const EntryRow* row = entry_row(code, &scratch);
  if (!row) {
    /* A sound description of a code the table does not list still says how
     * many bytes its samples take (version 1 and 2): without it a track
     * read a chunk at a time counted a byte per sample and its frames ran
     * past their chunks. It names no codec (format 0). An encrypted entry
     * stays undescribed. */
    if (t->desc.kind != MP4_KIND_AUDIO || code == FC("enca")) return 0;
    /* The scratch row is reset because entry_row may have filled it before returning null. */
    mp4_fill(&scratch, 0, sizeof(scratch));
    scratch.shape = SE_AUDIO;
    return audio_entry(c, t, &scratch, code, end);
  }
  switch (row->shape) {
    case SE_VISUAL:
      return visual_entry(c, t, code, end);
    case SE_VISUAL_3GP:
      c->is_3gp = 1;
      return visual_entry(c, t, code, end);
    case SE_IMAGE:
      c->seekable = 1;
      /* Image entries are stored under the row's replacement code when it has one. */
      return visual_entry(c, t, row->replace ? row->replace : code, end);
    case SE_AUDIO:
      return audio_entry(c, t, row, code, end);
    case SE_AUDIO_3GP:
      return audio_3gp_entry(c, t, row, end);
    case SE_TX3G:
      c->is_3gp = 1;
      t->desc.kind = MP4_KIND_SUBTITLE;
      t->desc.subtitle_code = code;
      return 0;
    default:
      t->desc.kind = MP4_KIND_SUBTITLE;
      /* Plain text entries are stored under the upper-case form of their code, while tx3g keeps
         its own code. */
      t->desc.subtitle_code = mp4_upper_fourcc(code);
      return 0;
  }
}

/* Only the first sample description is read. Later entries with the same code are skipped, and a
   different code marks the track as unsupported. Encrypted entries stop the loop after the first. */
static int32_t box_stsd(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Track* t = c->parsing;
  if (!t) return MP4_END;
  Mp4Reader* r = main_reader(c);
  uint32_t version, count, first = 0;
  RD(full_box(r, &version, 0));
  RD(mp4_rd32(r, &count));
  int32_t result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    int64_t start, size;
    uint32_t code;
    /* If the first entry can't be read, the loop ends quietly; the track then keeps the kind from
       hdlr. A later unreadable entry is an error. */
    if (mp4_pos(r) + 8 > end || mp4_read_box_header(r, &start, &size, &code) || size == 0) {
      if (i == 0) break;
      return MP4_ERR_STSD;
    }
    int64_t entry_end = start + size;
    if (entry_end > end) entry_end = end;
    if (i == 0) {
      uint32_t data_ref;
      first = code;
      /* Skips the 6 reserved bytes of the common sample entry head before the data reference index
         that track_elsewhere uses. */
      RD(mp4_skip(r, 6));
      RD(mp4_rd16(r, &data_ref));
      t->data_ref = data_ref;
      /* Non-fatal results from the entry readers are not returned: box_stsd still gives 0. */
      result = sample_entry(c, t, code, entry_end);
      if (result < MP4_ERR_FATAL) return result;
    } else if (code != first) {
      c->multi_desc = 1;
      t->desc.kind = MP4_KIND_NONE;
      return MP4_ERR_UNSUPPORTED;
    }
    if (code == FC("encv") || code == FC("enca")) break;
    /* Seeks to the entry's end, whatever the entry reader consumed. */
    if (mp4_dmx_bs_fseek(r, entry_end)) return MP4_ERR_FIELD;
  }
  /* A track left with no kind, such as an unknown entry outside audio or a mixed description,
     loses its stream if it is still the newest. */
  if (t->desc.kind == MP4_KIND_NONE && c->track_count && c->tracks[c->track_count - 1] == t)
    mp4_format_remove_stream(c);
  return 0;
}

/* The media data is never read here; mp4_walk marks it as seen and seeks past it. */
static int32_t box_mdat(Mp4Context* c, int64_t end, uint32_t type) { return 0; }

/* iTunes items, the sample tables and the fragment boxes live in their own files. */
static const BoxRow kMainTable[] = {
  {MP4_FOURCC('f', 't', 'y', 'p'), box_ftyp},
  {MP4_FOURCC('m', 'o', 'o', 'v'), box_moov},
  {MP4_FOURCC('t', 'c', 'u', 'd'), box_tcud},
  {MP4_FOURCC('t', 'r', 'a', 'k'), box_trak},
  {MP4_FOURCC('t', 'k', 'h', 'd'), box_tkhd},
  {MP4_FOURCC('m', 'v', 'h', 'd'), box_mvhd},
  {MP4_FOURCC('m', 'd', 'h', 'd'), box_mdhd},
  {MP4_FOURCC('s', 't', 'b', 'l'), box_walk},
  {MP4_FOURCC('m', 'i', 'n', 'f'), box_walk},
  {MP4_FOURCC('e', 'd', 't', 's'), box_walk},
  {MP4_FOURCC('m', 'd', 'i', 'a'), box_walk},
  {MP4_FOURCC('d', 'i', 'n', 'f'), box_walk},
  {MP4_FOURCC('d', 'r', 'e', 'f'), box_dref},
  {MP4_FOURCC('u', 'd', 't', 'a'), box_walk},
  {MP4_FOURCC('i', 'l', 's', 't'), box_walk},
  {MP4_FOURCC('w', 'a', 'v', 'e'), box_walk},
  {MP4_FOURCC('-', '-', '-', '-'), box_walk},
  {MP4_FOURCC('r', 'm', 'd', 'a'), box_walk},
  {MP4_FOURCC('r', 'm', 'r', 'a'), box_nothing},
  {MP4_FOURCC('r', 'd', 'r', 'f'), box_nothing},
  {MP4_FOURCC('d', 'c', 'o', 'm'), box_nothing},
  {MP4_FOURCC('c', 'm', 'v', 'd'), box_nothing},
  {MP4_FOURCC('d', 'a', 't', 'a'), box_nothing},
  {MP4_FOURCC('n', 'a', 'm', 'e'), box_nothing},
  {MP4_FOURCC('c', 'h', 'p', 'l'), box_nothing},
  {MP4_FOURCC(0xA9, 't', 'o', 'o'), box_nothing},
  {MP4_FOURCC(0xA9, 'c', 'm', 't'), box_nothing},
  {MP4_FOURCC('c', 'p', 'r', 't'), box_nothing},
  {MP4_FOURCC('c', 'm', 'o', 'v'), box_cmov},
  {MP4_FOURCC('m', 'e', 't', 'a'), box_meta},
  {MP4_FOURCC('h', 'd', 'l', 'r'), box_hdlr},
  {MP4_FOURCC('s', 't', 's', 'd'), box_stsd},
  {MP4_FOURCC('s', 't', 's', 's'), mp4_box_stss},
  {MP4_FOURCC('s', 't', 's', 'c'), mp4_box_stsc},
  {MP4_FOURCC('s', 't', 'c', 'o'), mp4_box_stco},
  {MP4_FOURCC('c', 'o', '6', '4'), mp4_box_stco},
  {MP4_FOURCC('c', 't', 't', 's'), mp4_box_ctts},
  {MP4_FOURCC('s', 't', 's', 'z'), mp4_box_stsz},
  {MP4_FOURCC('s', 't', 't', 's'), mp4_box_stts},
  {MP4_FOURCC('e', 's', 'd', 's'), box_esds},
  {MP4_FOURCC('S', 'M', 'I', ' '), box_config},
  {MP4_FOURCC('g', 'l', 'b', 'l'), box_config},
  {MP4_FOURCC('h', 'v', 'c', 'C'), box_config},
  {MP4_FOURCC('a', 'v', 'c', 'C'), box_config},
  {MP4_FOURCC(0xA9, 'a', 'l', 'b'), mp4_box_item},
  {MP4_FOURCC(0xA9, 'A', 'R', 'T'), mp4_box_item},
  {MP4_FOURCC('a', 'A', 'R', 'T'), mp4_box_item},
  {MP4_FOURCC(0xA9, 'd', 'a', 'y'), mp4_box_item},
  {MP4_FOURCC(0xA9, 'n', 'a', 'm'), mp4_box_item},
  {MP4_FOURCC(0xA9, 'w', 'r', 't'), mp4_box_item},
  {MP4_FOURCC('c', 'o', 'v', 'r'), mp4_box_item},
  {MP4_FOURCC('g', 'n', 'r', 'e'), mp4_box_item},
  {MP4_FOURCC(0xA9, 'g', 'e', 'n'), mp4_box_item},
  {MP4_FOURCC('c', 'p', 'i', 'l'), mp4_box_item},
  {MP4_FOURCC('t', 'r', 'k', 'n'), mp4_box_item},
  {MP4_FOURCC('d', 'i', 's', 'k'), mp4_box_item},
  {MP4_FOURCC(0xA9, 'x', 'y', 'z'), mp4_box_item},
  {MP4_FOURCC('m', 'v', 'e', 'x'), box_mvex},
  {MP4_FOURCC('m', 'e', 'h', 'd'), mp4_box_mehd},
  {MP4_FOURCC('t', 'r', 'e', 'x'), mp4_box_trex},
  {MP4_FOURCC('p', 'a', 's', 'p'), box_pasp},
  {MP4_FOURCC('m', 'o', 'o', 'f'), mp4_box_moof},
  {MP4_FOURCC('m', 'd', 'a', 't'), box_mdat},
};

/* Linear search that returns the first matching handler; codes not listed give 0, and mp4_walk
   just skips them. */
static BoxHandler lookup(uint32_t type) {
  for (size_t i = 0; i < sizeof(kMainTable) / sizeof(kMainTable[0]); ++i)
    if (kMainTable[i].type == type) return kMainTable[i].handler;
  return 0;
}

/* Reads the boxes at one level up to `end`. For each box it runs the handler, then seeks to the
   box end, so a handler may stop reading anywhere inside its box. The depth counter limits
   nesting: at MP4_MAX_DEPTH, the level is skipped with result 0. */
int32_t mp4_walk(Mp4Context* c, int64_t end) {
  Mp4Reader* r = main_reader(c);
  int32_t result = 0;
  if (c->depth >= MP4_MAX_DEPTH) return 0;
  c->depth++;
  for (;;) {
    /* The loop goes on only while more than 8 bytes remain before `end`, so a box that is only a
       header and ends exactly at `end` is not visited. */
    if (mp4_pos(r) >= end - 8) break;
    int64_t start, size;
    uint32_t type;
    /* A size of 0 (which also covers sizes smaller than the header) or a failed header read ends
       this level. */
    if (mp4_read_box_header(r, &start, &size, &type) || size == 0) break;
    int64_t child_end = start + size;
    /* Both flags are set before the handler runs, whether or not that handler reads the box. */
    if (type == FC("mdat")) c->mdat_seen = 1;
    if (type == FC("moof")) {
      c->moof_start = start;
      c->moof_size = size;
    }
    BoxHandler h = lookup(type);
    if (h) {
      /* Handlers size their tables by what the box holds within the file. */
      int32_t hr = h(c, child_end < c->file_size ? child_end : c->file_size, type);
      /* Fatal results leave every level at once, and each level restores the depth count as it
         returns. */
      if (hr < MP4_ERR_FATAL) {
        c->depth--;
        return hr;
      }
      /* A nonzero result ends the level only when the reader is at the end of the file; otherwise
         the walk goes on with the next box. */
      if (hr != 0 && r->eof) {
        result = hr;
        break;
      }
      /* The shared error code lets a handler, or a nested walk, stop this level while itself
         returning 0. */
      if (gMp4DmxLastErrorCode < 0) {
        result = gMp4DmxLastErrorCode;
        break;
      }
    }
    /* A box that runs past the end of the file ends this level with 0, without seeking. */
    if (child_end > c->file_size) {
      c->depth--;
      return 0;  /* a box cut by the end of the file */
    }
    if (mp4_dmx_bs_fseek(r, child_end)) {
      result = MP4_ERR_SEEK;
      break;
    }
  }
  c->depth--;
  /* At the end of the file, having both a movie header and media data counts as success. The end
     flag and the shared error are cleared, overriding any result recorded above. */
  if (r->eof) {
    if (c->moov_seen && c->mdat_seen) {
      r->eof = 0;
      gMp4DmxLastErrorCode = 0;
      return 0;
    }
    return MP4_ERR_EOF;
  }
  return result;
}

/* Parses the whole file as one top-level walk. A fatal result is returned first; then a file with
   no movie header is rejected; then a movie whose every track lies in another file gives
   MP4_ERR_EXTERNAL_DATA. Other negative walk results are returned as they are, and anything else
   gives 0. */
int32_t mp4_dec_open(Mp4Context* c) {
  c->moov_seen = c->mdat_seen = 0;
  /* Resets the per-open flags and sets the starting maximum sample size before any handler runs. */
  c->max_sample = MP4_FIRST_MAX_SAMPLE;
  int32_t r = mp4_walk(c, c->file_size);
  if (r < MP4_ERR_FATAL) return r;
  if (!c->moov_seen) return MP4_ERR_FORMAT;
  if (c->track_count == 0 && c->external_tracks > 0) return MP4_ERR_EXTERNAL_DATA;
  return r < 0 ? r : 0;
}
