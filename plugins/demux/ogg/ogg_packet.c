/* Packet reassembly across pages, granule values per codec, the next-packet
 * op and the millisecond time stamps. */
#include <string.h>

#include "ogg_internal.h"

/* OGM video subtypes that count one frame per packet. */
static const char kFramePerPacket[][5] = {"DIV4", "div4", "DIVX", "divx", "XVID", "xvid", "MP43", "mp43", "MP4V",
                                          "mp4v", "AVC1", "avc1", "H264", "h264", "X264", "x264", "VSSH", "vssh"};
static const char kH264Family[][5] = {"AVC1", "avc1", "H264", "X264", "h264", "x264", "VSSH", "vssh"};

static uint32_t le_word(const char* s) {
  return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 |
         (uint32_t)(uint8_t)s[3] << 24;
}

static int in_list(uint32_t id, const char (*list)[5], size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (le_word(list[i]) == id) return 1;
  return 0;
}

KVR_EXPORT int32_t IsH264Family(uint32_t codecId) {
  return in_list(codecId, kH264Family, sizeof(kH264Family) / sizeof(kH264Family[0]));
}

KVR_EXPORT int32_t ogg_packet_checkout_any(void) { return 0; }

OggStreamEntry* ogg_find_stream(OggDmxContext* ctx, uint32_t serial) {
  for (int32_t i = 0; i < ctx->streamCount; ++i)
    if (ctx->streams[i].serial == serial && ctx->streams[i].queue) return &ctx->streams[i];
  return NULL;
}

void ogg_stream_moved(OggStreamEntry* st, int32_t drop) {
  ogg_stream_pages_release(st);
  if (st->queue) ogg_pageQ_flush(st->queue);
  st->queuedBytes = 0;
  st->dropCounter = drop;
  st->granuleAcc = 0;
  st->vorbisPrevBlock = -1;
  st->endedOnPage = 0;
  st->moved = 1;
  st->tail = 0;
}

/* Whether every packet that ends on page `p` of a Theora or Vorbis stream
 * is a codec header: such a page's granule (0) is no position in the data.
 * The data may start anywhere (a file split from a longer one, a recording
 * joined mid-stream), so the packets of the first data page are counted
 * back from that page's own granule instead. */
int ogg_header_page(const OggStreamEntry* st, const OggPageRecord* p) {
  if (st->codecId != OGG_CODEC_THEORA && st->codecId != OGG_CODEC_VORBIS) return 0;
  /* A page on which nothing ends passes on the granule known before it
   * (and a stream put at a position has read no page yet). */
  if (p->packetsEnding == 0) return 0;
  if (p->sequence != st->headersEndPage) return p->sequence < st->headersEndPage;
  return p->packetsEnding <= st->headersEndCount;
}

/* The Theora granule of the packet `back` frames before the last one that
 * ends on a page of granule `g`, as the packets are timed: by the frames
 * before them (the page's frame count less one for its last packet). Within
 * the page's key-frame group it keeps the key-frame field; before it, the
 * frame count goes into the key-frame field whole. Never before the first
 * frame. */
int64_t ogg_theora_before(const OggVideoInfo* v, int64_t g, uint64_t back) {
  uint64_t offset = (uint64_t)g & v->kfMask;
  if (offset >= back) return (int64_t)((uint64_t)g - back);
  /* Before version 3.2.1 the key-frame field reads one frame less. */
  const uint64_t first = v->theoraVersion < 0x030201 ? 1u : 0u;
  uint64_t frame = ogg_theora_frame(v, g);
  if (frame < back + first) return 0;
  return (int64_t)((frame - back - first) << v->kfShift);
}

/* Moves the next queued page into the current one; the current one becomes
 * the previous one. */
static int32_t advance_page(OggDmxContext* ctx, OggStreamEntry* st) {
  OggPageRecord next;
  if (ogg_queue_count(st->queue) == 0) {
    /* Nothing queued: the stream's next page goes straight to the current
     * one, as it would through its queue. */
    int32_t r = ogg_next_own_page(ctx, (int32_t)(st - ctx->streams), 1, &next);
    if (r != 0 && r != OGG_ERR_END) return r;
    if (r == OGG_ERR_END) {
      ogg_stream_pages_release(st);
      return OGG_ERR_END;
    }
  } else {
    OggQueueItem item = {&next, sizeof(next), {0}};
    if (KVR_OGG_QUE(OGG_QUE_TAKE, st->queue, &item, NULL) != 0) {
      ogg_stream_pages_release(st);
      return OGG_ERR_END;
    }
    const uint32_t taken = OGG_QUEUED_BYTES(&next);
    st->queuedBytes = st->queuedBytes > taken ? st->queuedBytes - taken : 0;
  }
  /* A page on which no packet ends has granule -1; the packets ending on the
   * next page count from the last granule known before it. Of the page left
   * only that granule is kept, not its data, whose packets are all cut: a
   * page lent in place would hold its reader's buffer while the next one is
   * read. */
  const int64_t known = st->prev.granule;
  st->prev.granule = st->cur.granule == -1 ? known : st->cur.granule;
  if (ogg_header_page(st, &st->cur)) st->prev.granule = -1;
  ogg_page_release(&st->cur);
  st->cur = next;
  if (st->dropCounter) st->dropCounter--;
  st->granuleAcc = 0;
  st->endedOnPage = 0;
  /* The first page with segments after a repositioning: when it continues
   * a packet, that packet's beginning lies before it. */
  if (st->moved && next.segmentCount) {
    st->moved = 0;
    st->tail = (next.flags & 1) != 0;
  }
  return 0;
}

/* The first segment at or after `seg` below 255 (the one that ends a
 * packet), or the page's segment count. */
static uint32_t packet_end(const OggPageRecord* page, uint32_t seg) {
  const uint32_t count = page->segmentCount;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  /* Eight lacing values at a time while the array holds them: the first
   * one below 255 is the lowest byte of the word that is not all ones. */
  while (seg + 8 <= count) {
    uint64_t w;
    memcpy(&w, page->lacing + seg, 8);
    if (w != ~(uint64_t)0) return seg + (uint32_t)__builtin_ctzll(~w) / 8u;
    seg += 8;
  }
#endif
  while (seg < count && page->lacing[seg] == 255) seg++;
  return seg;
}

/* The end (exclusive) of the piece of the packet at segment `from` that
 * lies on `page`: up to and with the first segment below 255, or to the
 * page's end; *ends tells which. */
static uint32_t piece_end(const OggPageRecord* page, uint32_t from, int* ends) {
  const uint32_t end = packet_end(page, from);
  *ends = end < page->segmentCount;
  return *ends ? end + 1 : end;
}

typedef struct PacketShape {
  uint32_t length;
  uint32_t pages;      /* page changes before the packet ends */
  int firstByte;       /* -1 when the first segment is empty */
  int tail;            /* its beginning was not read (after a repositioning) */
  uint32_t startPage;  /* sequence number of the page it begins on */
  uint32_t startIndex; /* packets that end on that page before it begins */
} PacketShape;

/* Measures the packet at the cursor without moving anything, topping up the
 * stream's queue as far as the packet reaches. OGG_ERR_END when the data ends
 * inside it. Stops counting once `limit` is passed and the pages that the
 * drop counter looks at are counted. */
static int32_t measure_packet(OggDmxContext* ctx, OggStreamEntry* st, uint32_t limit, PacketShape* shape) {
  int32_t k = (int32_t)(st - ctx->streams);
  const OggPageRecord* page = &st->cur;
  uint32_t cursor = page->cursor;
  uint32_t index = 0;
  int unread = st->moved;
  memset(shape, 0, sizeof(*shape));
  shape->firstByte = -1;
  int started = 0;
  for (;;) {
    if (cursor < page->segmentCount) {
      if (!started) {
        started = 1;
        shape->firstByte = page->lacing[cursor] && page->data ? page->data[page->segmentStart[cursor]] : -1;
        shape->startPage = page->sequence;
        if (page == &st->cur) {
          shape->startIndex = st->endedOnPage;
          shape->tail = st->tail && cursor == 0;
        } else {
          shape->tail = unread && (page->flags & 1);
        }
      }
      int ends;
      const uint32_t end = piece_end(page, cursor, &ends);
      shape->length += page->segmentStart[end] - page->segmentStart[cursor];
      if (ends) return 0;
      if (shape->length > limit && shape->pages >= (uint32_t)st->dropCounter) return 0;
    }
    if (page->segmentCount) unread = 0;
    OggPageRecord* next = NULL;
    while (ogg_queue_peek_at(st->queue, index, &next) != 0) {
      int32_t r = ogg_enqueue_one(ctx, k, 1);
      if (r != 0) return r;
    }
    index++;
    shape->pages++;
    page = next;
    cursor = 0;
  }
}

/* Whether the measured packet is one of the stream's codec headers: the
 * open counted them and noted where the last one ends (the page and how
 * many end on it), which a packet read anywhere is compared with by where it
 * begins. OGM marks every packet by its type bit. */
int ogg_packet_is_header(const OggStreamEntry* st, int firstByte, uint32_t startPage, uint32_t startIndex) {
  if (st->headerCount == OGG_HEADERS_OGM) return firstByte >= 0 && (firstByte & 1);
  if (st->headerCount == OGG_HEADERS_NONE) return 0;
  if (startPage != st->headersEndPage) return startPage < st->headersEndPage;
  return startIndex < st->headersEndCount;
}

static int is_header(const OggStreamEntry* st, const PacketShape* shape) {
  return ogg_packet_is_header(st, shape->firstByte, shape->startPage, shape->startIndex);
}

int ogg_empty_frame(const OggStreamEntry* st, const OggPacketRecord* packet) {
  return st->codecId == OGG_CODEC_FLAC && packet->size == 0;
}

int ogg_frame_per_packet(uint32_t codecId) {
  return in_list(codecId, kFramePerPacket, sizeof(kFramePerPacket) / sizeof(kFramePerPacket[0]));
}

/* The Theora granule `frames` frames after `granule`, counted in frame
 * numbers (the key frame's plus the offset from it): past a full offset
 * field the count goes into the key-frame field whole, where a plain sum
 * would carry one into it and drop the offset. */
int64_t ogg_theora_after(const OggVideoInfo* v, int64_t granule, uint64_t frames) {
  uint64_t offset = (uint64_t)granule & v->kfMask;
  if (offset + frames <= v->kfMask) return (int64_t)((uint64_t)granule + frames);
  return (int64_t)((((uint64_t)granule >> v->kfShift) + offset + frames) << v->kfShift);
}

/* Samples that a Vorbis audio packet completes: a block overlaps the one
 * before it by half of each, so a packet ends a quarter of the previous
 * block plus a quarter of its own after the one before, and the stream's
 * first packet completes none. The packet's granule is then the sample
 * count at its end, as the page's granule is at the end of its last packet.
 * (Half a block per packet counts the first packet's window that no sample
 * comes from and runs a quarter block off at every change of block size.)
 * Where the block before is not known (just after a repositioning) it is
 * taken to be the size of this one. */
static uint32_t vorbis_samples(OggStreamEntry* st, uint8_t first) {
  int32_t block = (int32_t)((first & 2) ? st->audio.blockSize1 : st->audio.blockSize0);
  int32_t prev = st->vorbisPrevBlock;
  st->vorbisPrevBlock = block;
  if (prev == 0) return 0;
  if (prev < 0) prev = block;
  return (uint32_t)(prev / 4 + block / 4);
}

/* Samples that the packets after the one just cut complete on the current
 * page (the granule is at the end of the page's last one): what the first
 * packet of a page whose previous granule is not known counts back by. */
static uint64_t vorbis_rest_of_page(const OggStreamEntry* st) {
  const OggPageRecord* p = &st->cur;
  int32_t prev = st->vorbisPrevBlock;
  uint64_t sum = 0, pending = 0;
  uint32_t ended = st->endedOnPage;
  int start = 1;
  for (uint32_t seg = p->cursor; seg < p->segmentCount; ++seg) {
    uint32_t lv = p->lacing[seg];
    if (start) {
      int first = lv && p->data ? p->data[p->segmentStart[seg]] : -1;
      pending = 0;
      if (ogg_packet_is_header(st, first, p->sequence, ended)) {
        prev = 0;
      } else if (first >= 0) {
        int32_t block = (int32_t)((first & 2) ? st->audio.blockSize1 : st->audio.blockSize0);
        pending = prev == 0 ? 0 : (uint64_t)((prev < 0 ? block : prev) / 4 + block / 4);
        prev = block;
      }
    }
    start = lv != 255;
    if (start) {
      sum += pending;
      ended++;
    }
  }
  return sum;
}

/* The granule count of the packet whose first piece, on `page` at segment
 * `seg`, was just cut. */
static void count_packet(OggStreamEntry* st, const OggPageRecord* page, uint32_t seg, const uint8_t* src, int header,
                         int tail) {
  if (header) st->vorbisPrevBlock = 0;
  if (page->lacing[seg] && src && !header && !tail) {
    if (st->codecId == OGG_CODEC_VORBIS)
      st->granuleAcc += vorbis_samples(st, src[0]);
    else if (st->codecId != OGG_CODEC_THEORA && ogg_frame_per_packet(st->codecId))
      st->granuleAcc += 1;
  }
}

/* Whether a packet is stepped over rather than delivered: a header packet
 * is delivered whatever the drop counter (`drop`, as it stands where the
 * packet ends) says; the tail of a packet begun before the pages read never
 * is. */
static int is_dropped(int32_t drop, int header, int tail, uint32_t mode) {
  return tail || (drop != 0 && !header) || (header && (mode & OGG_CHECKOUT_SKIP_HEADERS)) ||
         (mode & OGG_CHECKOUT_DROP_ALL);
}

int32_t ogg_checkout(OggDmxContext* ctx, OggStreamEntry* st, OggPacketRecord* packet, uint32_t mode) {
  uint32_t capacity = packet->size;
  for (;;) {
    /* The stream's next page is read when it is needed (a page read ahead
     * is gone from the processor's caches by the time its packets are cut),
     * straight into the current one when the current one is done. */
    if (st->cur.cursor >= st->cur.segmentCount && ogg_queue_count(st->queue) == 0) {
      int32_t r = advance_page(ctx, st);
      if (r != 0) return r;
      continue;
    }
    uint32_t length = 0;
    int header, dropped, tail;
    const uint32_t seg = st->cur.cursor;
    const uint32_t last = seg < st->cur.segmentCount ? packet_end(&st->cur, seg) : st->cur.segmentCount;
    if (last < st->cur.segmentCount && (ctx->fastPaths & OGG_FAST_WHOLE)) {
      /* The packet lies whole on the current page (most do): measured, cut
       * and copied in one go. */
      OggPageRecord* page = &st->cur;
      const uint32_t end = last + 1;
      const uint8_t* src = page->data ? page->data + page->segmentStart[seg] : NULL;
      length = page->segmentStart[end] - page->segmentStart[seg];
      const int firstByte = page->lacing[seg] && src ? src[0] : -1;
      tail = st->tail && seg == 0;
      header = ogg_packet_is_header(st, firstByte, page->sequence, st->endedOnPage);
      dropped = is_dropped(st->dropCounter, header, tail, mode);
      if (!dropped && length > capacity) return OGG_ERR_TOO_BIG;
      if (!dropped && length && src) memcpy(packet->buffer, src, length);
      page->cursor = end;
      count_packet(st, page, seg, src, header, tail);
    } else {
      PacketShape shape;
      int32_t r = measure_packet(ctx, st, capacity, &shape);
      if (r == OGG_ERR_END) {
        /* The data ends inside the packet (or before it): take what is left
         * so that the stream reports its end. */
        while (advance_page(ctx, st) == 0) st->cur.cursor = st->cur.segmentCount;
        return OGG_ERR_END;
      }
      if (r != 0) return r;
      int32_t drop = st->dropCounter;
      for (uint32_t i = 0; i < shape.pages && drop; ++i) drop--;
      header = is_header(st, &shape);
      tail = shape.tail;
      dropped = is_dropped(drop, header, tail, mode);
      /* Too big: nothing moves, so the next read starts at this packet again. */
      if (!dropped && shape.length > capacity) return OGG_ERR_TOO_BIG;

      /* The packet's segments on each page it spans are contiguous there:
       * each page's piece is copied whole. */
      int first = 1;
      for (;;) {
        OggPageRecord* page = &st->cur;
        if (page->cursor >= page->segmentCount) {
          r = advance_page(ctx, st);
          if (r != 0) return r;
          continue;
        }
        const uint32_t from = page->cursor;
        int ends;
        const uint32_t end = piece_end(page, from, &ends);
        page->cursor = end;
        const uint32_t bytes = page->segmentStart[end] - page->segmentStart[from];
        const uint8_t* src = page->data ? page->data + page->segmentStart[from] : NULL;
        if (!dropped && bytes && src) memcpy(packet->buffer + length, src, bytes);
        length += bytes;
        if (first) {
          first = 0;
          count_packet(st, page, from, src, header, tail);
        }
        if (ends) break;
      }
    }
    st->endedOnPage++;
    st->tail = 0;
    if (dropped) {
      if (mode & OGG_CHECKOUT_DROP_ALL) return 0;
      continue;
    }
    packet->size = length;
    packet->serial = st->cur.serial;
    int64_t base = st->prev.granule;
    if (base == -1 && st->codecId == OGG_CODEC_THEORA) {
      /* Unknown (the stream's first data page, or just after a
       * repositioning): one frame per packet back from the page's granule,
       * or, on a page without one, one frame after the last one delivered. */
      packet->granule = st->cur.granule >= 0 && st->cur.packetsEnding >= st->endedOnPage
                            ? ogg_theora_before(&st->video, st->cur.granule,
                                                (uint64_t)(st->cur.packetsEnding - st->endedOnPage) + 1u)
                            : -1;
      st->granuleAcc += 1;
      return 0;
    }
    if (base == -1 && st->codecId == OGG_CODEC_VORBIS && st->cur.granule >= 0) {
      /* Back from the page's granule by what its packets complete. */
      uint64_t page = (uint64_t)st->granuleAcc + vorbis_rest_of_page(st);
      base = (uint64_t)st->cur.granule > page ? (int64_t)((uint64_t)st->cur.granule - page) : 0;
      st->prev.granule = base;
    }
    if (base == -1) {
      int64_t g = st->cur.granule;
      base = (int64_t)length < g ? g - (int64_t)length : 0;
      st->prev.granule = base;
    }
    packet->granule = st->codecId == OGG_CODEC_THEORA ? ogg_theora_after(&st->video, base, st->granuleAcc)
                                                      : (int64_t)((uint64_t)base + (uint64_t)st->granuleAcc);
    /* Vorbis: the packet that ends the page ends at the page's granule, also
     * where the stream's last page trims the last block short. */
    if (st->codecId == OGG_CODEC_VORBIS && st->cur.granule >= 0 && st->endedOnPage == st->cur.packetsEnding)
      packet->granule = st->cur.granule;
    /* OGM video: the page's granule is the frame number of its last packet,
     * so the packets count back from it; this also holds on the first page,
     * where the previous page is a header page. */
    if (st->kind == OGG_KIND_VIDEO && st->codecId != OGG_CODEC_THEORA && st->cur.granule >= 0 &&
        st->cur.packetsEnding >= st->endedOnPage)
      packet->granule = st->cur.granule - (int64_t)(st->cur.packetsEnding - st->endedOnPage);
    /* Theora: every packet is one frame, so the packets of one page follow
     * the previous page's granule one frame apart instead of sharing it. */
    if (st->codecId == OGG_CODEC_THEORA) st->granuleAcc += 1;
    return 0;
  }
}

KVR_EXPORT int32_t ogg_packet_checkout(OggPacketRecord* packet, OggDmxContext* ctx, uint32_t serial) {
  OggStreamEntry* st = ogg_find_stream(ctx, serial);
  if (!st) return OGG_ERR_NO_STREAM;
  return ogg_checkout(ctx, st, packet, 0);
}

int32_t ogg_frame_ms(uint64_t frame, uint32_t num, uint32_t den) {
  /* frame * 1000 * den / num, truncated once at the end, so that a frame
   * exactly on a millisecond gets it. The frame is split at the numerator
   * so that no product leaves 64 bits, also in the 32-bit build. */
  if (num == 0) return 0;
  uint64_t perFrames = (uint64_t)den * 1000u;
  /* Most products hold in 64 bits: one division. */
  if ((frame | perFrames) < ((uint64_t)1 << 32)) {
    uint64_t ms = frame * perFrames / num;
    return ms > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)ms;
  }
  uint64_t whole = frame / num, rest = frame % num;
  if (perFrames && whole > (uint64_t)INT32_MAX / perFrames) return INT32_MAX;
  uint64_t part = rest * den; /* below 2^64: rest < num */
  uint64_t ms = whole * perFrames + part / num * 1000u + part % num * 1000u / num;
  return ms > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)ms;
}

uint64_t ogg_theora_frame(const OggVideoInfo* v, int64_t granule) {
  /* Unknown (just after a repositioning): one frame after the last one. */
  if (granule == -1) return (uint64_t)v->lastFrame + 1u;
  uint64_t g = (uint64_t)granule;
  if (v->theoraVersion < 0x030201) g += (uint64_t)1 << v->kfShift;
  return (g >> v->kfShift) + ((uint64_t)granule & v->kfMask);
}

int32_t ogg_theora_time(const OggVideoInfo* v, int64_t granule, int32_t* timeMs) {
  *timeMs = ogg_frame_ms(ogg_theora_frame(v, granule), v->rateNum, v->rateDen);
  return granule != -1;
}

uint32_t ogg_ogm_header_bytes(uint8_t first) {
  return 1u + (((uint32_t)first >> 6 & 3u) | ((uint32_t)first << 1 & 4u));
}

int32_t ogg_ogm_video_time(const OggVideoInfo* v, int64_t granule) {
  double spu = (double)v->samplesPerUnit;
  if (spu == 0) return 0;
  return ogg_ms((double)granule * (double)(uint32_t)v->frameDuration / (spu * 10000.0));
}

static int copy_saved(OggDmxContext* ctx, uint32_t serial, const OggPacketRequest* req, OggPacketRecord* pkt,
                      int32_t* result) {
  if (!ctx->savedBuffer || ctx->saved.serial != serial) return 0;
  /* The copy never runs past the caller's buffer. */
  if (ctx->saved.size > req->capacity) {
    *result = OGG_ERR_TOO_BIG;
    return 1;
  }
  *pkt = ctx->saved;
  memcpy(req->buffer, ctx->savedBuffer, ctx->saved.size);
  pkt->buffer = req->buffer;
  ogg_free(ctx->savedBuffer);
  ctx->savedBuffer = NULL;
  *result = 0;
  return 1;
}

int32_t ogg_read_packet(OggDmxContext* ctx, const OggPacketRequest* req, OggPacketResult* res) {
  if (!req || !res) return OGG_ERR_ARGUMENT;
  if (!req->buffer) return OGG_ERR_ARGUMENT;
  uint32_t serial;
  int audio;
  if (!ctx->callerStreams) {
    if (req->kind == OGG_KIND_VIDEO) {
      if (ctx->videoIndex < 0) return OGG_ERR_NO_STREAM;
      serial = (uint32_t)ctx->selectedVideoSerial;
      audio = 0;
    } else if (req->kind == OGG_KIND_AUDIO) {
      if (ctx->audioIndex < 0) return OGG_ERR_NO_STREAM;
      serial = (uint32_t)ctx->selectedAudioSerial;
      audio = 1;
    } else {
      return OGG_ERR_BAD_KIND;
    }
  } else {
    serial = req->serial;
    audio = req->kind == OGG_KIND_AUDIO;
  }
  /* The selected streams are known by their entries. */
  OggStreamEntry* st = ctx->callerStreams ? ogg_find_stream(ctx, serial)
                                          : &ctx->streams[audio ? ctx->audioIndex : ctx->videoIndex];
  if (!st || !st->queue) return OGG_ERR_NO_STREAM;
  OggPacketRecord pkt;
  memset(&pkt, 0, sizeof(pkt));
  int32_t result = 0;
  int32_t timeMs = 0;
  if (audio) {
    if (!copy_saved(ctx, serial, req, &pkt, &result)) {
      do {
        pkt.buffer = req->buffer;
        pkt.size = req->capacity;
        result = ogg_checkout(ctx, st, &pkt, 0);
      } while (result == 0 && ogg_empty_frame(st, &pkt));
      if (result != 0) return result;
      if (ctx->callerStreams && pkt.size >= 8 && memcmp(pkt.buffer + 1, "vorbis", 6) == 0) {
        if (st->headersLeft >= 1) {
          st->headersLeft--;
        } else {
          /* A header met again (a new chain link, or a seek that put the
           * stream on the page of its last headers): the headers that follow
           * it are stepped over and the first audio packet after them
           * delivered. Met at the comment or the setup header, fewer than
           * three follow, and three taken would lose audio packets. */
          for (int i = 0; i < 3 && result == 0; ++i) {
            pkt.buffer = req->buffer;
            pkt.size = req->capacity;
            result = ogg_checkout(ctx, st, &pkt, 0);
            if (result == 0 && !(pkt.size >= 8 && memcmp(pkt.buffer + 1, "vorbis", 6) == 0)) break;
          }
          if (result != 0) return result;
        }
      }
    } else if (result != 0) {
      return result;
    }
    uint32_t rate = st->audio.sampleRate;
    timeMs = rate ? ogg_ms((double)pkt.granule * 1000.0 / (double)rate) : 0;
  } else {
    for (;;) {
      if (!copy_saved(ctx, serial, req, &pkt, &result)) {
        pkt.buffer = req->buffer;
        pkt.size = req->capacity;
        result = ctx->seekPending
                     ? _find_video_key(ctx, &pkt, ctx->followFlags, ctx->followTarget, req->capacity)
                     : _find_video_key(ctx, &pkt, 0, 0, req->capacity);
      }
      if (result != 0) return result;
      if (st->codecId == OGG_CODEC_THEORA) break;
      /* OGM: the packet's header byte and the length bytes it announces
       * go; an empty packet has none and is stepped over. */
      if (pkt.size == 0) continue;
      uint32_t skip = ogg_ogm_header_bytes(pkt.buffer[0]);
      if (skip > pkt.size) skip = pkt.size;
      memmove(pkt.buffer, pkt.buffer + skip, pkt.size - skip);
      pkt.size -= skip;
      break;
    }
    if (st->codecId == OGG_CODEC_THEORA) {
      ogg_theora_time(&st->video, pkt.granule, &timeMs);
      st->video.lastFrame = (int64_t)ogg_theora_frame(&st->video, pkt.granule);
      st->video.lastTimeMs = (uint32_t)timeMs;
      ctx->video.lastTimeMs = (uint32_t)timeMs;
    } else {
      timeMs = ogg_ogm_video_time(&st->video, pkt.granule);
    }
  }
  res->buffer = req->buffer;
  res->size = pkt.size;
  res->kind = req->kind;
  res->timeMs = timeMs;
  res->serial = pkt.serial;
  ctx->lastTimeMs = timeMs;
  return result;
}
