/* Stream discovery at open: the stream count, the last granule positions, the
 * codec identification headers, codec private data, durations and bit rates,
 * and the stream information handed to the host. */
#include <string.h>

#include "ogg_internal.h"

/* Bounded readers: bytes past the end of what the page holds read as 0. */
static uint32_t u8at(const uint8_t* p, uint32_t size, uint32_t off) { return off < size ? p[off] : 0; }
/* Big-endian read of n bytes, n being at most 4: bytes 01 02 03 with n 3 give 0x010203, and bytes
   past size count as 0. */
static uint32_t be_n(const uint8_t* p, uint32_t size, uint32_t off, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | u8at(p, size, off + (uint32_t)i);
  return v;
}
/* Little-endian 32-bit read: bytes 78 56 34 12 give 0x12345678. */
static uint32_t le32(const uint8_t* p, uint32_t size, uint32_t off) {
  return u8at(p, size, off) | u8at(p, size, off + 1) << 8 | u8at(p, size, off + 2) << 16 |
         u8at(p, size, off + 3) << 24;
}
static uint64_t le64(const uint8_t* p, uint32_t size, uint32_t off) {
  return (uint64_t)le32(p, size, off) | (uint64_t)le32(p, size, off + 4) << 32;
}
/* True only when the whole text fits within size from off and matches byte for byte; no terminator
   is compared. */
static int has_text(const uint8_t* p, uint32_t size, uint32_t off, const char* text) {
  size_t n = strlen(text);
  return size >= off + n && memcmp(p + off, text, n) == 0;
}

/* Stores serial at list[count] and returns 1 when it is new, or returns 0 for a duplicate. The
   caller bumps the count, so list must have room for one more entry. */
static int check_sn(uint32_t serial, uint32_t* list, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (list[i] == serial) return 0;
  list[count] = serial;
  return 1;
}

/* Position of serial among the first count entries of ctx->serials, or -1 when it is not there. */
static int32_t serial_index(const OggDmxContext* ctx, uint32_t serial, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (ctx->serials[i] == serial) return i;
  return -1;
}

/* Serial numbers of the first pages, from the file start. */
static int32_t ogg_how_many_stream(OggDmxContext* ctx, OggInputReader* reader, int32_t* count) {
  int32_t pages = 0;
  *count = 0;
  /* The file position of the page parsed next (each one is stepped over
   * whole, a false capture pattern by one byte), and per stream the last
   * granule known. */
  int64_t at = 0;
  int64_t known[OGG_MAX_STREAMS];
  for (int i = 0; i < OGG_MAX_STREAMS; ++i) known[i] = -1;
  /* Scans at most OGG_COUNT_PAGES pages and stops once OGG_MAX_STREAMS serials are known, which
     also keeps check_sn inside its array. */
  while (pages < OGG_COUNT_PAGES && *count < OGG_MAX_STREAMS) {
    uint8_t header[27];
    if (ogg_stream_read(header, 27, reader) != 27) break;
    OggPageRecord page;
    int32_t r = ogg_page_header_parse(&page, header, reader, 0);
    if (r == OGG_ERR_NO_CAPTURE) {
      /* The 27 bytes were read, so stepping back 26 restarts the parse one byte further on. */
      ogg_stream_seek(reader, -26);
      at++;
      continue;
    }
    if (r != 0) break;
    const int64_t pageAt = at;
    at += 27 + (int64_t)page.segmentCount + page.dataSize;
    pages++;
    /* New serials are appended in first-seen order, and that order fixes the stream index used by
       every per-stream array. */
    if (check_sn(page.serial, ctx->serials, *count)) (*count)++;
    int32_t k = serial_index(ctx, page.serial, *count);
    if (k < 0) continue;
    uint32_t before = ctx->countedEnds[k];
    ctx->countedEnds[k] += page.packetsEnding;
    /* Fires once per stream, on the page where the running count of packet ends first reaches
       three, the header count of Vorbis and Theora. With 1 end counted before and 4 ends on this
       page, the third header ends at the 2nd packet ending here, so thirdEndCount is 2. */
    if (before < 3 && ctx->countedEnds[k] >= 3) {
      ctx->thirdEndSeen[k] = 1;
      ctx->thirdEndPage[k] = page.sequence;
      ctx->thirdEndCount[k] = 3 - before;
      ctx->thirdEndPos[k] = pageAt;
      /* The granule of this stream's previous page that had one, or -1 when no earlier page
         carried one. */
      ctx->thirdEndBase[k] = known[k];
    }
    if (page.granule != -1) known[k] = page.granule;
  }
  /* Mean page length over the scanned pages, clipped to 32 bits; for example, 3 pages spanning
     12000 bytes give 4000. */
  if (pages > 0) ctx->pageBytes = (uint32_t)(at / pages < UINT32_MAX ? at / pages : UINT32_MAX);
  ogg_streams_reset(reader);
  /* Fails only when no page could be parsed at all. */
  return *count > 0 ? 0 : -1;
}

/* The last granule position of every listed stream, from pages near the end
 * of the file. Blocks are read backwards until every stream has one (or the
 * file start, or a bounded stretch, is reached). */
static void find_last_granules(OggDmxContext* ctx, void* file, int64_t size, int32_t count) {
  uint8_t block[OGG_END_BLOCK];
  int found[OGG_MAX_STREAMS] = {0};
  int32_t missing = count;
  int64_t end = size;
  /* Walks back at most 256 blocks, stopping once every stream has a granule or once the block at
     the file start is done. */
  for (int blocks = 0; end > 0 && missing > 0 && blocks < 256; ++blocks) {
    int64_t start = end > OGG_END_BLOCK ? end - OGG_END_BLOCK : 0;
    int32_t len = (int32_t)(end - start);
    if (ogg_dmx_pFseek64 ? ogg_dmx_pFseek64(file, start, KVR_SEEK_SET) != 0
                         : ogg_dmx_pFseek(file, (int32_t)start, KVR_SEEK_SET) != 0)
      return;
    size_t n = ogg_dmx_pFread(block, 1, (size_t)len, file);
    if (n > (size_t)len) return;
    /* A read shorter than asked shrinks len to what arrived. */
    len = (int32_t)n;
    int64_t first = 0;
    int done[OGG_MAX_STREAMS] = {0};
    if (findNextSync(block, &first, len) == 0) {
      /* At least 19 bytes must remain, so that the granule (offsets 6 to 13) and the serial (14 to
         17) lie inside the block. */
      for (int32_t i = (int32_t)first; len - i > 18;) {
        if (block[i] == 'O' && block[i + 1] == 'g' && block[i + 2] == 'g' && block[i + 3] == 'S') {
          int64_t g = (int64_t)le64(block, (uint32_t)len, (uint32_t)i + 6);
          uint32_t serial = le32(block, (uint32_t)len, (uint32_t)i + 14);
          int32_t k = serial_index(ctx, serial, count);
          /* Granules of 0 and -1 carry no end time and are skipped. Within one block a later page
             overwrites an earlier one, so the last page wins, while a stream settled in a block
             nearer the end is never overwritten by earlier blocks. */
          if (g != 0 && g != -1 && k >= 0 && !found[k]) {
            ctx->lastGranules[k] = g;
            done[k] = 1;
          }
          /* Steps past the fields just read; the rest is scanned one byte at a time for the next
             capture pattern. */
          i += 19;
        } else {
          i++;
        }
      }
    }
    /* found and missing change only after the whole block, so all pages of one block compete for a
       stream. */
    for (int32_t k = 0; k < count; ++k)
      if (done[k]) {
        found[k] = 1;
        missing--;
      }
    if (start == 0) break;
    /* Overlap so that a header across the block border is seen whole. */
    end = start + 27;
  }
}

/* Opens the file, counts its streams and finds their last granules, then closes it again. Returns
   the file size on success, 0 for an empty file or one with no stream, and OGG_ERR_OPEN_FILE or
   OGG_ERR_ARGUMENT on failure. ctx->seekable is set in every case except the open failure. */
int64_t check_stream_num(OggDmxContext* ctx, const char* fileName) {
  OggInputReader* reader = &ctx->readers[0];
  reader->file = ogg_dmx_pFopen ? ogg_dmx_pFopen(fileName, "rb") : NULL;
  if (!reader->file) return OGG_ERR_OPEN_FILE;
  int64_t size = OGG_ERR_ARGUMENT;
  reader->cache = (OggCache*)ogg_malloc(sizeof(OggCache));
  if (reader->cache) {
    memset(reader->cache, 0, sizeof(OggCache));
    size = ogg_file_size(reader->file);
    /* The cache never exceeds the file: a 4000-byte file gets a 4000-byte cache. */
    if (size > 0 && size < (int64_t)reader->cacheSize) reader->cacheSize = (uint32_t)size;
    reader->cache->base = size > 0 ? (uint8_t*)ogg_malloc(reader->cacheSize) : NULL;
    reader->cache->cursor = reader->cache->base;
    int32_t count = 0;
    if (size > 0 && !reader->cache->base) {
      size = OGG_ERR_ARGUMENT;
    } else if (size <= 0 || ogg_how_many_stream(ctx, reader, &count) != 0) {
      size = 0;
    } else {
      ctx->streamCount = count;
      find_last_granules(ctx, reader->file, size, count);
    }
  }
  ogg_reader_close(reader);
  /* The clipped cache size is undone, so later opens start again from the context's configured
     size. */
  reader->cacheSize = ctx->cacheSize;
  ctx->seekable = 1;
  return size;
}

/* --- identification headers ------------------------------------------------- */

static void get_video_info(const uint8_t* h, uint32_t n, OggVideoInfo* v, int64_t lastGranule) {
  /* OGM stream header: fixed offsets after the packet type byte and the text, with time fields in
     100 ns units. */
  v->codecId = le32(h, n, 9);
  v->frameDuration = (int64_t)le64(h, n, 17);
  v->samplesPerUnit = (int64_t)le64(h, n, 25);
  v->width = le32(h, n, 45);
  v->height = le32(h, n, 49);
  /* Frames per second x 1000: a frameDuration of 400000 (40 ms) with samplesPerUnit 1 gives 1 x
     10000000 / 400000 x 1000 = 25000. */
  v->frameRate = v->frameDuration ? ogg_u32((double)v->samplesPerUnit * 10000000.0 /
                                              (double)v->frameDuration * 1000.0)
                                   : 0;
  /* The granule counts frames: 250 frames of 400000 units give 250 x 400000 / 10000 = 10000 ms. */
  v->durationMs = (uint32_t)((uint64_t)lastGranule * (uint64_t)v->frameDuration / 10000u);
}

static void get_theora_info(const uint8_t* h, uint32_t n, OggVideoInfo* v, int64_t lastGranule) {
  v->codecId = OGG_CODEC_THEORA;
  /* 24-bit big-endian picture sizes taken from the identification header. */
  v->width = be_n(h, n, 14, 3);
  v->height = be_n(h, n, 17, 3);
  uint32_t num = be_n(h, n, 22, 4);
  uint32_t den = be_n(h, n, 26, 4);
  /* With a zero denominator every later field, the frame rate included, keeps its old value; with
     a zero numerator the rate, frame length and duration keep theirs. */
  if (den == 0) return;
  /* A rate of 30000/1001 gives 29970, that is, frames per second x 1000. */
  v->frameRate = (uint32_t)((uint64_t)num * 1000u / den);
  /* The five-bit key-frame shift spans bytes 40 and 41. A shift of 6, for example, gives a mask of
     63, which splits a granule into a key-frame number and the frames since that key frame. */
  v->kfShift = ((u8at(h, n, 40) << 3) | (u8at(h, n, 41) >> 5)) & 0x1F;
  v->kfMask = (1u << v->kfShift) - 1u;
  v->bitrate = be_n(h, n, 37, 3);
  v->theoraVersion = u8at(h, n, 7) << 16 | u8at(h, n, 8) << 8 | u8at(h, n, 9);
  if (num == 0) return;
  v->rateNum = num;
  v->rateDen = den;
  /* Frame length in 100 ns units: 1001 x 10000000 / 30000 = 333666. */
  v->frameDuration = (int64_t)((uint64_t)den * 10000000u / num);
  /* The last granule found is never -1 (pages without one are passed over). */
  v->durationMs = (uint32_t)ogg_frame_ms(ogg_theora_frame(v, lastGranule), num, den);
}

static void get_vorbis_info(const uint8_t* h, uint32_t n, OggAudioInfo* a, int64_t lastGranule) {
  a->codecId = OGG_CODEC_VORBIS;
  /* Fixed offsets of the Vorbis identification header, all read little-endian. */
  a->version = le32(h, n, 7);
  a->channels = u8at(h, n, 11);
  a->sampleRate = le32(h, n, 12);
  a->maxBitrate = le32(h, n, 16);
  a->nominalBitrate = le32(h, n, 20);
  a->minBitrate = le32(h, n, 24);
  /* Only the nominal rate is compared with the minimum; the maximum plays no part. */
  a->vbr = a->nominalBitrate != a->minBitrate;
  a->bitsPerSample = 16;
  /* The granule is a sample count: 441000 samples at 44100 Hz give 10000 ms. */
  a->durationMs = a->sampleRate ? (uint32_t)((uint64_t)lastGranule * 1000u / a->sampleRate) : 0;
  /* Both block sizes are powers of two, packed as exponents into one byte: 0xB8 gives 256 and
     2048. */
  a->blockSize0 = 1u << (u8at(h, n, 28) & 0xF);
  a->blockSize1 = 1u << (u8at(h, n, 28) >> 4);
}

/* Maps the four subtype bytes of an OGM audio header to a format tag. The textual forms tested
   here get fixed values, and any other four bytes are packed little-endian as they stand. A null
   pointer gives 0; otherwise four bytes are read. */
KVR_EXPORT uint32_t ogg_get_audiotype(const uint8_t* s) {
  if (!s) return 0;
  if (s[0] == '5' && s[1] == '5') return 0x0055;
  if (memcmp(s, "0055", 4) == 0) return 0x0055;
  if (memcmp(s, "fLaC", 4) == 0) return 0xF1AC;
  if (memcmp(s, "2000", 4) == 0) return 0x2000;
  if (memcmp(s, "161", 3) == 0) return 0x0161;
  return (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | (uint32_t)s[3] << 24;
}

static void get_audio_info(const uint8_t* h, uint32_t n, OggAudioInfo* a, int64_t lastGranule, int flac) {
  if (flac) {
    a->codecId = OGG_CODEC_FLAC;
    /* STREAMINFO follows a 17-byte prefix: block sizes are in samples and frame sizes in bytes. */
    uint32_t minBlock = be_n(h, n, 17, 2), maxBlock = be_n(h, n, 19, 2);
    uint32_t minFrame = be_n(h, n, 21, 3), maxFrame = be_n(h, n, 24, 3);
    /* A 20-bit sample rate, then 3 bits of channels minus one and 5 bits of sample size minus one,
       spanning bytes 27 to 30. */
    a->sampleRate = u8at(h, n, 27) << 12 | u8at(h, n, 28) << 4 | u8at(h, n, 29) >> 4;
    a->channels = ((u8at(h, n, 29) >> 1) & 7) + 1;
    a->bitsPerSample = ((u8at(h, n, 29) & 1) << 4 | u8at(h, n, 30) >> 4) + 1;
    /* Block sizes of 0 (unknown) give no bit rate rather than a division. */
    a->minBitrate = maxBlock ? minFrame * a->sampleRate / maxBlock * 8 : 0;
    a->maxBitrate = minBlock ? maxFrame * a->sampleRate / minBlock * 8 : 0;
    a->vbr = a->minBitrate != a->maxBitrate;
  } else {
    uint8_t subtype[4] = {(uint8_t)u8at(h, n, 9), (uint8_t)u8at(h, n, 10), (uint8_t)u8at(h, n, 11),
                          (uint8_t)u8at(h, n, 12)};
    a->codecId = ogg_get_audiotype(subtype);
    a->bitsPerSample = 16;
    /* For OGM audio, samples per unit serves as the rate, byte 45 gives the channels, and the
       average bytes per second at offset 49, times 8, gives one bit rate used for all three
       bit-rate fields. */
    a->sampleRate = (uint32_t)le64(h, n, 25);
    a->vbr = 0;
    a->channels = u8at(h, n, 45);
    uint32_t rate = le32(h, n, 49) * 8;
    a->minBitrate = a->nominalBitrate = a->maxBitrate = rate;
  }
  a->durationMs = a->sampleRate ? (uint32_t)((uint64_t)lastGranule * 1000u / a->sampleRate) : 0;
}

/* FLAC private data: the first page's data, then whole pages of the stream
 * until one completes a packet. */
static int32_t collect_flac(OggStreamEntry* st, OggInputReader* reader, const OggPageRecord* first) {
  uint32_t total = first->dataSize;
  memcpy(st->audio.priv, first->data, total);
  /* A page on which no packet ends means the packet goes on into the next page. */
  int complete = first->packetsEnding > 0;
  while (!complete) {
    OggPageRecord page;
    /* A parse failure ends the loop, but what was gathered is kept and 0 is returned. */
    if (ogg_page_parsing(&page, reader, 1) != 0) break;
    /* On overflow, privLength records the bytes kept so far, and -1 tells the caller to stop. */
    if (total + page.dataSize > OGG_PRIVATE_BYTES) {
      ogg_page_release(&page);
      st->audio.privLength = total;
      return -1;
    }
    if (page.dataSize && page.data) memcpy(st->audio.priv + total, page.data, page.dataSize);
    total += page.dataSize;
    complete = page.packetsEnding > 0;
    ogg_page_release(&page);
  }
  st->audio.privLength = total;
  return 0;
}

/* Counts the stream's header packets from its first page (`first`, with
 * its data) on and notes where the last one ends: the page and how many
 * packets end on it. Vorbis and Theora have three; FLAC's metadata blocks go
 * up to the one with the last-block flag (an audio frame's sync byte ends
 * them too), of which only the first byte of each is read. Headers that
 * never end (the data ends first) take the whole stream. */
static void find_headers_end(OggStreamEntry* st, OggInputReader* reader, const OggPageRecord* first,
                             int64_t firstAt) {
  /* FLAC counts packets up to a flag; Vorbis, Theora and OGM count up to a fixed number of
     packets. */
  const int byFlag = st->headerCount == OGG_HEADERS_FLAC;
  OggPageRecord page;
  const OggPageRecord* p = first;
  int atStart = 1, last = 0;
  uint32_t packets = 0;
  int64_t pageAt = firstAt, known = -1;
  for (;;) {
    /* ends counts the packets completed on the current page. at tracks how far into a later page's
       data the reader has moved, since only the heads of later pages are read. */
    uint32_t ends = 0, at = 0; /* data bytes of a later page read so far */
    for (uint32_t j = 0; j < p->segmentCount; ++j) {
      uint32_t lv = p->lacing[j];
      /* At the start of each FLAC packet after the first, its first byte decides. 0xFF is an audio
         frame, so the headers end before it, and the high bit marks the last metadata block. A
         byte that cannot be read counts as not last. */
      if (atStart && byFlag && packets > 0) {
        int b = -1;
        uint8_t byte;
        /* The first page's data is in memory; bytes of later pages are fetched by seeking forward
           from at. */
        if (lv && p->data) {
          b = p->data[p->segmentStart[j]];
        } else if (lv && p != first) {
          uint32_t skip = p->segmentStart[j] - at;
          if ((skip == 0 || ogg_stream_seek(reader, skip) == (int32_t)skip) && ogg_stream_read(&byte, 1, reader) == 1)
            b = byte;
          at = p->segmentStart[j] + 1;
        }
        /* ends then leaves out the audio packet, so the end falls after the packets already
           completed on this page. */
        if (b == 0xFF) goto found;
        last = b >= 0 && (b & 0x80);
      }
      /* A lacing value below 255 ends a packet; 255 continues it, so the next segment does not
         start a new packet. */
      atStart = lv != 255;
      if (!atStart) continue;
      ends++;
      packets++;
      /* For Vorbis, one packet ends on the first page and two on the next, so found is reached on
         the second page with ends equal to 2. */
      if (byFlag ? last : packets == (uint32_t)st->headerCount) goto found;
    }
    /* Skips the rest of this page's data, so that the reader stands at the next page header. */
    if (p != first && p->dataSize > at && ogg_stream_seek(reader, p->dataSize - at) != (int32_t)(p->dataSize - at))
      break;
    /* known keeps the last granule seen before the page on which the headers end. */
    if (p->granule != -1) known = p->granule;
    if (ogg_page_head(&page, reader) != 0) break;
    p = &page;
    /* The reader stands at the page's data. */
    pageAt = ogg_reader_tell(reader);
    /* The start of the page header: back over the lacing table and the 27 fixed bytes. */
    pageAt = pageAt < 0 ? -1 : pageAt - 27 - (int64_t)page.segmentCount;
    continue;
  found:
    st->headersEndPage = p->sequence;
    st->headersEndCount = ends;
    /* An unknown position (-1) is stored as 0. */
    st->headersEndPos = pageAt > 0 ? pageAt : 0;
    st->headersBase = known;
    return;
  }
  /* Headers that never completed leave both markers at UINT32_MAX. */
  st->headersEndPage = UINT32_MAX;
  st->headersEndCount = UINT32_MAX;
}

/* For each counted stream, rereads its first page from the file start and identifies the codec
   from the text after the packet type byte. It then fills the stream's video or audio info and
   finds where its headers end. Stops at the first stream whose page cannot be read, or after an
   allocation failure, which returns OGG_ERR_ARGUMENT; a FLAC private-data overflow stops without
   an error. */
int32_t get_allstream_info(OggDmxContext* ctx, const char* fileName) {
  OggInputReader* reader = &ctx->readers[0];
  int32_t r = ogg_reader_open(reader, fileName, reader->cacheSize, 0);
  if (r != 0) {
    ogg_reader_close(reader);
    return r;
  }
  int32_t result = 0;
  for (int32_t i = 0; i < ctx->streamCount; ++i) {
    OggStreamEntry* st = &ctx->streams[i];
    st->serial = ctx->serials[i];
    /* Back to the file start, through the cache when it still holds it:
     * every stream's first page lies in the first blocks. */
    if (ogg_reader_seek_abs(reader, 0) != 0) break;
    /* Only pages with this serial are taken, so the first page parsed is this stream's own first
       page. */
    reader->serialFilter = (int32_t)ctx->serials[i];
    OggPageRecord page;
    if (ogg_page_parsing(&page, reader, 1) != 0) break;
    if (!page.data || page.dataSize < 1) {
      ogg_page_release(&page);
      break;
    }
    int64_t firstAt = ogg_reader_tell(reader);
    /* The page's own file position: tell stands after its data, so the header, the lacing table
       and the data are all subtracted. */
    firstAt = firstAt < 0 ? -1 : firstAt - 27 - (int64_t)page.segmentCount - page.dataSize;
    const uint8_t* h = page.data;
    uint32_t n = page.dataSize;
    int64_t last = ctx->lastGranules[i];
    int stop = 0;
    if (has_text(h, n, 1, "video")) {
      ctx->videoCount++;
      get_video_info(h, n, &st->video, last);
      st->video.serial = st->serial;
      st->codecId = st->video.codecId;
      st->kind = OGG_KIND_VIDEO;
      st->ordinal = ctx->videoCount;
      st->headerCount = OGG_HEADERS_OGM;
    } else if (has_text(h, n, 1, "vorbis")) {
      ctx->audioCount++;
      st->audio.priv = (uint8_t*)ogg_malloc(OGG_PRIVATE_BYTES);
      if (!st->audio.priv) result = OGG_ERR_ARGUMENT;
      get_vorbis_info(h, n, &st->audio, last);
      st->audio.serial = st->serial;
      st->codecId = OGG_CODEC_VORBIS;
      st->headersLeft = 3;
      st->headerCount = 3;
      st->kind = OGG_KIND_AUDIO;
      st->ordinal = ctx->audioCount;
    } else if (has_text(h, n, 1, "theora")) {
      ctx->videoCount++;
      st->video.priv = (uint8_t*)ogg_malloc(OGG_PRIVATE_BYTES);
      if (!st->video.priv) {
        result = OGG_ERR_ARGUMENT;
      } else {
        /* Private data starts with a 2-byte big-endian length and then the identification header,
           so a 42-byte header gives the bytes 0 and 42 and a privLength of 44. */
        st->video.priv[0] = (uint8_t)(n >> 8);
        st->video.priv[1] = (uint8_t)n;
        memcpy(st->video.priv + 2, h, n);
        st->video.privLength = n + 2;
      }
      get_theora_info(h, n, &st->video, last);
      st->video.serial = st->serial;
      st->codecId = OGG_CODEC_THEORA;
      st->headerCount = 3;
      st->kind = OGG_KIND_VIDEO;
      st->ordinal = ctx->videoCount;
    } else if (has_text(h, n, 1, "audio")) {
      ctx->audioCount++;
      get_audio_info(h, n, &st->audio, last, 0);
      st->audio.serial = st->serial;
      st->codecId = st->audio.codecId;
      st->kind = OGG_KIND_AUDIO;
      st->ordinal = ctx->audioCount;
      st->headerCount = OGG_HEADERS_OGM;
    } else if (has_text(h, n, 1, "FLAC")) {
      ctx->audioCount++;
      st->audio.priv = (uint8_t*)ogg_malloc(OGG_PRIVATE_BYTES);
      get_audio_info(h, n, &st->audio, last, 1);
      st->audio.serial = st->serial;
      st->codecId = OGG_CODEC_FLAC;
      /* The first packet carries STREAMINFO; further metadata blocks follow
       * as packets up to the one with the last-block flag. */
      st->headerCount = u8at(h, n, 13) & 0x80 ? 1 : OGG_HEADERS_FLAC;
      st->kind = OGG_KIND_AUDIO;
      st->ordinal = ctx->audioCount;
      if (st->audio.durationMs)
        st->audio.nominalBitrate = ogg_u32((double)ctx->fileSize * 8000.0 / st->audio.durationMs);
      if (!st->audio.priv)
        result = OGG_ERR_ARGUMENT;
      else if (collect_flac(st, reader, &page) != 0)
        stop = 1;
    }
    /* For the three-header codecs, the position counted during the scan at open is reused, which
       spares a second walk over the pages. */
    if (st->headerCount == 3 && ctx->thirdEndSeen[i]) {
      st->headersEndPage = ctx->thirdEndPage[i];
      st->headersEndCount = ctx->thirdEndCount[i];
      st->headersEndPos = ctx->thirdEndPos[i];
      st->headersBase = ctx->thirdEndBase[i];
    } else if (st->headerCount > 0 || st->headerCount == OGG_HEADERS_FLAC) {
      find_headers_end(st, reader, &page, firstAt);
    }
    /* Before the headers' last page lie only header pages, whose granule
     * times no data (the packet reader counts back instead). */
    if (st->codecId == OGG_CODEC_THEORA || st->codecId == OGG_CODEC_VORBIS) st->headersBase = -1;
    ogg_page_release(&page);
    /* After a stop or an error, the later streams are left unfilled. */
    if (stop || result != 0) break;
  }
  ogg_reader_close(reader);
  /* Clears the serial filter so that later reads see every stream. */
  reader->serialFilter = 0;
  return result;
}

/* Rebuilds the private data of the first Theora stream that has a queue from its first three
   packets, each stored as a 2-byte big-endian length followed by the packet. Returns 0 without
   change when there is no such stream, no scratch buffer, or when the first packet is not a Theora
   header. */
int32_t get_theora_extradata(OggDmxContext* ctx) {
  OggStreamEntry* st = NULL;
  for (int32_t i = 0; i < ctx->streamCount && !st; ++i)
    if (ctx->streams[i].codecId == OGG_CODEC_THEORA && ctx->streams[i].queue) st = &ctx->streams[i];
  if (!st || !ctx->scratch) return 0;
  /* Only the pages the three headers lie on are read (the checkout reads
   * no page before it needs it). */
  OggPacketRecord pkt;
  memset(&pkt, 0, sizeof(pkt));
  pkt.buffer = ctx->scratch;
  pkt.size = OGG_SCRATCH_BYTES;
  int32_t r = ogg_checkout(ctx, st, &pkt, 0);
  if (r != 0) return r;
  if (pkt.size < 7 || memcmp(pkt.buffer + 1, "theora", 6) != 0) return 0;
  uint8_t* priv = st->video.priv;
  if (!priv) return OGG_ERR_ARGUMENT;
  uint32_t total = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      pkt.buffer = ctx->scratch;
      pkt.size = OGG_SCRATCH_BYTES;
      r = ogg_checkout(ctx, st, &pkt, 0);
      if (r != 0) return r;
    }
    /* Packets of 42, 3000 and 500 bytes give 44 + 3002 + 502 = 3548 bytes in all. Anything beyond
       OGG_PRIVATE_BYTES fails with OGG_ERR_HEADERS. */
    if (total + 2 + pkt.size > OGG_PRIVATE_BYTES) return OGG_ERR_HEADERS;
    priv[total] = (uint8_t)(pkt.size >> 8);
    priv[total + 1] = (uint8_t)pkt.size;
    memcpy(priv + total + 2, pkt.buffer, pkt.size);
    total += 2 + pkt.size;
  }
  st->video.privLength = total;
  /* When this is the selected video stream, its copy in ctx->video is updated to the new length as
     well. */
  if (ctx->videoIndex >= 0 && &ctx->streams[ctx->videoIndex] == st) {
    ctx->video.priv = priv;
    ctx->video.privLength = total;
  }
  return 0;
}

void get_common_info(OggDmxContext* ctx) {
  /* The audio duration wins; the video duration is used only when audio has none. */
  ctx->durationMs = ctx->audio.durationMs ? ctx->audio.durationMs : ctx->video.durationMs;
  ctx->bitrate = ctx->durationMs ? ogg_u32((double)ctx->fileSize * 8000.0 / ctx->durationMs) : 0;
  /* A nonzero bit rate from a Theora header is kept. Otherwise video gets the remainder, never
     below 0: 400000 in total minus 128000 for audio leaves 272000. */
  if (!(ctx->video.codecId == OGG_CODEC_THEORA && ctx->video.bitrate != 0)) {
    int64_t v = (int64_t)ctx->bitrate - (int64_t)ctx->audio.nominalBitrate;
    ctx->video.bitrate = v > 0 ? (uint32_t)v : 0;
  }
  if (ctx->videoIndex >= 0) ctx->streams[ctx->videoIndex].video.bitrate = ctx->video.bitrate;
}

/* Copies the audio fields; the entry points at the stream's private buffer rather than copying its
   bytes. */
void ogg_fill_audio_entry(const OggDmxContext* ctx, const OggAudioInfo* a, OggAudioEntry* e) {
  e->audioCount = (uint32_t)ctx->audioCount;
  e->sampleRate = a->sampleRate;
  e->bitsPerSample = a->bitsPerSample;
  e->channels = a->channels;
  e->codecId = a->codecId;
  e->priv = a->priv;
  e->privLength = a->privLength;
  e->bitrate = a->nominalBitrate;
  e->maxBitrate = a->maxBitrate;
  e->minBitrate = a->minBitrate;
  e->vbr = a->vbr;
}

/* Fills the host's info from the selected streams, then builds one entry per stream of each kind,
   in stream order, owned by the context. With no streams the entry fields stay unset and 0 is
   returned; an allocation failure returns OGG_ERR_ARGUMENT. */
int32_t set_dmx_info(OggDmxContext* ctx, OggStreamInfo* info) {
  info->durationMs = ctx->durationMs;
  info->fileSize = ctx->fileSize;
  info->bitrate = ctx->bitrate;
  info->seekable = 1;
  const OggVideoInfo* v = &ctx->video;
  info->videoSerial = ctx->selectedVideoSerial;
  /* The video fields, and below them the audio fields, are filled only when a stream of that kind
     is selected. */
  if (ctx->videoIndex >= 0) {
    info->width = v->width;
    info->height = v->height;
    info->frameRate = v->frameRate;
    info->videoCodec = v->codecId;
    info->videoPriv = v->priv;
    info->videoPrivLength = v->privLength;
    info->videoBitrate = v->bitrate;
  }
  const OggAudioInfo* a = &ctx->audio;
  info->audioCount = (uint32_t)ctx->audioCount;
  info->audioSerial = ctx->selectedAudioSerial;
  if (ctx->audioIndex >= 0) {
    info->sampleRate = a->sampleRate;
    info->bitsPerSample = a->bitsPerSample;
    info->channels = a->channels;
    info->audioCodec = a->codecId;
    info->audioPriv = a->priv;
    info->audioPrivLength = a->privLength;
    info->audioBitrate = a->nominalBitrate;
    info->audioMaxBitrate = a->maxBitrate;
    info->audioMinBitrate = a->minBitrate;
    info->audioVbr = a->vbr;
  }
  if (ctx->streamCount == 0) return 0;
  if (ctx->audioCount) {
    ctx->audioEntries = (OggAudioEntry*)ogg_malloc(sizeof(OggAudioEntry) * (size_t)ctx->audioCount);
    if (!ctx->audioEntries) return OGG_ERR_ARGUMENT;
    memset(ctx->audioEntries, 0, sizeof(OggAudioEntry) * (size_t)ctx->audioCount);
  }
  if (ctx->videoCount) {
    ctx->videoEntries = (OggVideoEntry*)ogg_malloc(sizeof(OggVideoEntry) * (size_t)ctx->videoCount);
    if (!ctx->videoEntries) return OGG_ERR_ARGUMENT;
    memset(ctx->videoEntries, 0, sizeof(OggVideoEntry) * (size_t)ctx->videoCount);
  }
  int32_t na = 0, nv = 0;
  for (int32_t i = 0; i < ctx->streamCount; ++i) {
    const OggStreamEntry* st = &ctx->streams[i];
    /* The count guards keep each index inside the arrays sized by audioCount and videoCount. */
    if (st->kind == OGG_KIND_AUDIO && na < ctx->audioCount) {
      OggAudioEntry* e = &ctx->audioEntries[na++];
      ogg_fill_audio_entry(ctx, &st->audio, e);
      e->serial = st->serial;
    } else if (st->kind == OGG_KIND_VIDEO && nv < ctx->videoCount) {
      OggVideoEntry* e = &ctx->videoEntries[nv++];
      e->width = st->video.width;
      e->height = st->video.height;
      e->frameRate = st->video.frameRate;
      e->codecId = st->video.codecId;
      e->priv = st->video.priv;
      e->privLength = st->video.privLength;
      e->bitrate = st->video.bitrate;
      e->serial = st->serial;
    }
  }
  info->videoEntryCount = (uint32_t)ctx->videoCount;
  info->videoEntries = ctx->videoEntries;
  info->audioEntryCount = (uint32_t)ctx->audioCount;
  info->audioEntries = ctx->audioEntries;
  return 0;
}
