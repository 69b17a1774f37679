/* Seeking by time: probe searches over the overall bit rate, the key-frame
 * aware video read, the last key frame, and the seek op with its end policies. */
#include <string.h>

#include "ogg_internal.h"

static int32_t stream_index(OggDmxContext* ctx, uint32_t serial) {
  for (int32_t i = 0; i < ctx->streamCount; ++i)
    if (ctx->streams[i].serial == serial && ctx->streams[i].queue) return i;
  return -1;
}

void flush_stream(OggDmxContext* ctx, uint32_t serial) {
  for (int32_t i = 0; i < ctx->streamCount; ++i)
    if (ctx->streams[i].serial == serial) {
      ogg_stream_pages_release(&ctx->streams[i]);
      ogg_streams_flush(&ctx->readers[i]);
    }
}

/* Time of a page with granule g in ms. */
static int32_t page_time(const OggStreamEntry* st, int64_t g) {
  if (st->kind == OGG_KIND_AUDIO)
    return st->audio.sampleRate ? ogg_ms((double)g * 1000.0 / (double)st->audio.sampleRate) : 0;
  if (st->codecId == OGG_CODEC_THEORA) {
    int32_t t = 0;
    ogg_theora_time(&st->video, g, &t);
    return t;
  }
  return ogg_ms((double)g * (double)(uint32_t)st->video.frameDuration / 10000.0);
}

/* Moves reader k to `position`: the stream's pages, queued or not, go. */
static void probe_at(OggDmxContext* ctx, int32_t k, int64_t position) {
  ogg_stream_moved(&ctx->streams[k], 2);
  ogg_reader_seek_abs(&ctx->readers[k], position < 0 ? 0 : position);
}

typedef struct ProbePage {
  int64_t start;      /* file position of the page */
  int64_t end;        /* just past it */
  int64_t granule;
  int32_t timeMs;
  uint32_t dataSize;
} ProbePage;

/* The first page of stream k with a known granule from the reader's
 * position on, read without its data, beginning before `limit`: 0,
 * OGG_ERR_END when none begins before `limit` (the search, over any stream's
 * pages and the bytes between them, stops there), or the page reader's error
 * (OGG_ERR_SHORT at the end of the data). However many pages without a
 * granule lie before it (a header packet over dozens of pages), they are
 * stepped over. */
static int32_t probe_page(OggDmxContext* ctx, int32_t k, int64_t limit, ProbePage* out) {
  OggInputReader* reader = &ctx->readers[k];
  OggPageRecord page;
  for (;;) {
    int32_t r = ogg_page_before(&page, reader, limit);
    if (r != 0) return r;
    if (page.granule == -1) continue;
    out->end = ogg_reader_tell(reader);
    out->start = out->end - 27 - (int64_t)page.segmentCount - (int64_t)page.dataSize;
    out->granule = page.granule;
    out->timeMs = page_time(&ctx->streams[k], page.granule);
    out->dataSize = page.dataSize;
    return 0;
  }
}

/* --- page searches ---------------------------------------------------------- */

typedef enum { WITHIN_SAMPLES, WITHIN_TIME, WITHIN_FRAMES } WithinKind;

/* What a page search looks for: the last page of a stream whose granule is
 * within a limit (audio: at most `value`; video: its last frame begins at
 * or before `timeMs`; Theora frames: at most `value` frames completed). The
 * probes steer by `timeMs`; one within `closeMs` before it ends the probing. */
typedef struct PageLimit {
  WithinKind kind;
  int32_t timeMs;
  int32_t closeMs;
  uint64_t value;
} PageLimit;

static int page_within(const OggStreamEntry* st, const ProbePage* page, const PageLimit* lim) {
  if (page->granule < 0) return 1;
  const OggVideoInfo* v = &st->video;
  if (lim->kind == WITHIN_SAMPLES) return (uint64_t)page->granule <= lim->value;
  if (lim->kind == WITHIN_FRAMES) return ogg_theora_frame(v, page->granule) <= lim->value;
  if (st->codecId == OGG_CODEC_THEORA) {
    /* The page's granule counts the frames up to its last one. */
    uint64_t n = ogg_theora_frame(v, page->granule);
    return n == 0 || ogg_frame_ms(n - 1, v->rateNum, v->rateDen) <= lim->timeMs;
  }
  return ogg_ogm_video_time(v, page->granule) <= lim->timeMs;
}

/* A search for the last page of one stream within a limit: the bracket
 * between that page (`lo`) and a position from which no page within begins
 * (`hi`), the page before `lo` and the first one past it when they were read,
 * whether `lo` is the stream's last timed page, and the last pages of the
 * stream it read (for a search that follows it). */
typedef struct PageSearch {
  ProbePage lo, before, next;
  int haveLo, haveBefore, haveNext;
  int ended;
  int64_t hi;
  int32_t hiTime;
  ProbePage seen[OGG_SEEN_PAGES];
  int seenCount;
} PageSearch;

static void search_init(const OggDmxContext* ctx, const OggStreamEntry* st, PageSearch* s) {
  memset(s, 0, sizeof(*s));
  s->hi = ctx->fileSize;
  uint32_t d = st->kind == OGG_KIND_AUDIO ? st->audio.durationMs : st->video.durationMs;
  if (d == 0) d = ctx->durationMs;
  s->hiTime = d > INT32_MAX ? INT32_MAX : (int32_t)d;
}

static void note_seen(PageSearch* s, const ProbePage* p) { s->seen[s->seenCount++ % OGG_SEEN_PAGES] = *p; }

/* Narrows a search by the pages an earlier one read of the same stream. */
static void search_from(PageSearch* s, const PageSearch* from, const OggStreamEntry* st, const PageLimit* lim) {
  int n = from->seenCount < OGG_SEEN_PAGES ? from->seenCount : OGG_SEEN_PAGES;
  for (int i = 0; i < n; ++i) {
    const ProbePage* p = &from->seen[i];
    if (page_within(st, p, lim)) {
      if (!s->haveLo || p->start > s->lo.start) {
        s->lo = *p;
        s->haveLo = 1;
      }
    } else if (p->start < s->hi) {
      s->hi = p->start;
      s->hiTime = p->timeMs;
      s->next = *p;
      s->haveNext = 1;
    }
  }
}

/* The stretch a search reads page by page rather than probe. */
static int64_t walk_stretch(const OggDmxContext* ctx, int32_t k) {
  int64_t blocks = (int64_t)ctx->readers[k].cacheSize * OGG_WALK_BLOCKS;
  int64_t pages = (int64_t)ctx->pageBytes * OGG_WALK_PAGES;
  return pages > blocks ? pages : blocks;
}

/* The last page of stream k within `lim`, from the bracket `s` holds. Probes
 * bracket it between a page within and a position from which the first timed
 * page lies past the limit, until the stretch is short enough to read page by
 * page; its pages are then read header by header. A probe goes where the file's
 * bit rate puts the limit's time, seen from the side the last probe moved, a
 * margin further on (the margin doubles while the probes stay on one side);
 * where two probes have not halved the stretch, it is halved. */
static void page_search(OggDmxContext* ctx, int32_t k, const PageLimit* lim, PageSearch* s) {
  const OggStreamEntry* st = &ctx->streams[k];
  const int64_t walk = walk_stretch(ctx, k);
  const double perMs = (double)ctx->bitrate / 8000.0;
  int64_t guess = (int64_t)(perMs * (double)lim->timeMs);
  int64_t margin = walk / 2;
  /* The stretch one and two probes ago. */
  int64_t width = INT64_MAX, width2 = INT64_MAX;
  int lastSide = 0;
  for (int n = 0; n < OGG_MAX_SEARCH_PROBES; ++n) {
    int64_t loEnd = s->haveLo ? s->lo.end : 0;
    if (s->hi - loEnd <= walk) break;
    int64_t x = guess < loEnd ? loEnd : (guess >= s->hi ? s->hi - 1 : guess);
    probe_at(ctx, k, x);
    ProbePage page;
    int32_t r = probe_page(ctx, k, s->hi, &page);
    if (r == 0) note_seen(s, &page);
    int side;
    if (r == 0 && page_within(st, &page, lim)) {
      side = -1;
      s->lo = page;
      s->haveLo = 1;
      if ((int64_t)lim->timeMs - page.timeMs <= lim->closeMs) break;
    } else {
      /* No timed page from x up to hi is within: the page looked for
       * begins before x, and the one found is the first past it. */
      side = 1;
      s->hi = x;
      if (r == 0) {
        s->hiTime = page.timeMs;
        s->next = page;
        s->haveNext = 1;
      }
    }
    if (side == lastSide && margin < INT64_MAX / 4) margin *= 2;
    lastSide = side;
    loEnd = s->haveLo ? s->lo.end : 0;
    const int32_t loTime = s->haveLo ? s->lo.timeMs : 0;
    const int64_t now = s->hi - loEnd;
    if (now * 2 > width2 || perMs <= 0) {
      guess = loEnd + now / 2;
    } else if (side < 0) {
      guess = loEnd + (int64_t)(perMs * ((double)lim->timeMs - loTime)) + margin;
    } else {
      /* Without a page found from x, the time at x is not known. */
      double past = r == 0 && page.timeMs > lim->timeMs ? (double)page.timeMs - lim->timeMs : 0.0;
      guess = s->hi - (int64_t)(perMs * past) - margin;
    }
    width2 = width;
    width = now;
  }
  probe_at(ctx, k, s->haveLo ? s->lo.end : 0);
  for (;;) {
    ProbePage page;
    int32_t r = probe_page(ctx, k, s->hi, &page);
    if (r != 0) {
      /* The end of the data, or of the bracket with no page known past it. */
      s->ended = r != OGG_ERR_END || !s->haveNext;
      break;
    }
    note_seen(s, &page);
    if (!page_within(st, &page, lim)) {
      s->next = page;
      s->haveNext = 1;
      break;
    }
    s->before = s->lo;
    s->haveBefore = s->haveLo;
    s->lo = page;
    s->haveLo = 1;
  }
}

/* The audio search: the last page of stream k whose time (its granule, the
 * end of its last packet) is at or before `target`, exactly (a page ending
 * 0.8 ms after the target is past it, though both truncate to the same
 * millisecond). A seek starts reading there and drops that page's packets,
 * so the packets of the page that holds the target come first: at or before
 * the target, never a page later. A target at or past the last page's time
 * starts at the page before it. *position is the page's start, or -1 when the
 * target lies before the stream's first timed page (the stream starts from
 * its beginning); *floorMs the page's time, which the first packet read from
 * there cannot precede. */
static void audio_search(OggDmxContext* ctx, int32_t k, int32_t target, int64_t* position, int32_t* floorMs,
                         int again) {
  const OggStreamEntry* st = &ctx->streams[k];
  const uint32_t rate = st->audio.sampleRate;
  /* target < 2^31 and rate < 2^32: the product holds in 64 bits. */
  PageLimit lim = {WITHIN_SAMPLES, target, OGG_AUDIO_TOLERANCE_MS,
                   rate ? (uint64_t)target * rate / 1000u : UINT64_MAX};
  PageSearch s;
  search_init(ctx, st, &s);
  page_search(ctx, k, &lim, &s);
  *position = s.haveLo ? s.lo.start : -1;
  *floorMs = s.haveLo ? s.lo.timeMs : 0;
  if (s.ended && s.haveLo) {
    /* Nothing after the last page: its packets are read from the page
     * before it. */
    if (s.haveBefore) {
      *position = s.before.start;
      *floorMs = s.before.timeMs;
    } else if (!again && s.lo.timeMs > 0) {
      audio_search(ctx, k, s.lo.timeMs - 1, position, floorMs, 1);
    } else {
      *position = -1;
      *floorMs = 0;
    }
  }
}

/* Puts audio stream k where the audio search for `target` says, or at its
 * beginning, past its codec headers with `skipHeaders` (the next packet then
 * taken steps over them): 0 or the host seek's result. *floorMs: the earliest
 * time the stream's next packet can have. */
static int32_t place_audio(OggDmxContext* ctx, int32_t k, int32_t target, int skipHeaders, int32_t* floorMs) {
  OggStreamEntry* st = &ctx->streams[k];
  int64_t position = -1, base = -1;
  *floorMs = 0;
  if (target > 0) audio_search(ctx, k, target, &position, floorMs, 0);
  /* From the stream's beginning nothing is dropped. */
  int32_t drop = position <= 0 ? 0 : 2;
  if (position < 0) {
    position = 0;
    if (skipHeaders && st->headersEndPos > 0) {
      position = st->headersEndPos;
      base = st->headersBase;
    }
  }
  ogg_stream_moved(st, drop);
  st->prev.granule = base;
  return ogg_reader_seek_abs(&ctx->readers[k], position);
}

/* Puts the selected audio stream (with caller-chosen streams: every audio
 * stream) at `target`: its result; *floorMs as place_audio's. */
static int32_t reposition_audio(OggDmxContext* ctx, int32_t target, int skipHeaders, int32_t* floorMs) {
  int32_t r = 0;
  for (int32_t i = 0; i < ctx->streamCount; ++i) {
    const OggStreamEntry* st = &ctx->streams[i];
    if (st->kind != OGG_KIND_AUDIO || !st->queue) continue;
    if (!ctx->callerStreams && i != ctx->audioIndex) continue;
    int32_t t = target;
    if (t > (int32_t)st->audio.durationMs && st->audio.durationMs) t = (int32_t)st->audio.durationMs;
    int32_t floor = 0;
    int32_t one = place_audio(ctx, i, t, skipHeaders && i == ctx->audioIndex, &floor);
    if (i == ctx->audioIndex) {
      r = one;
      if (floorMs) *floorMs = floor;
    }
  }
  return r;
}

static uint32_t back_step(const OggDmxContext* ctx) {
  uint64_t step = 3ull * ctx->video.bitrate / 8u;
  /* An unknown bit rate still moves the search. */
  return step < OGG_MIN_BACK_STEP ? OGG_MIN_BACK_STEP : (step > INT32_MAX ? INT32_MAX : (uint32_t)step);
}

/* A key frame: a decoder can start at this packet. */
static int is_key(const OggStreamEntry* st, const OggPacketRecord* pkt) {
  /* Theora: an intra frame (data packet, frame-type bit clear) with a known
   * granule. */
  if (st->codecId == OGG_CODEC_THEORA)
    return pkt->granule != -1 && pkt->size >= 1 && (pkt->buffer[0] & 0xC0) == 0;
  /* OGM: a data packet (bit 0 clear) with the key-frame bit, whether or not
   * length bytes follow its header byte. */
  return pkt->size >= 1 && (pkt->buffer[0] & 0x09) == 0x08;
}

/* The time a video packet is reported with, when its granule gives one. */
static int packet_time(const OggStreamEntry* st, const OggPacketRecord* pkt, int32_t* timeMs) {
  if (st->codecId == OGG_CODEC_THEORA) return ogg_theora_time(&st->video, pkt->granule, timeMs);
  *timeMs = ogg_ogm_video_time(&st->video, pkt->granule);
  return 1;
}

static int32_t selected_video(OggDmxContext* ctx) {
  return ctx->videoIndex < 0 ? -1 : stream_index(ctx, (uint32_t)ctx->selectedVideoSerial);
}

/* Where a key-frame search reads from (a pass): the first page, the drop
 * counter, the granule known before the page (-1 when not), whether it is the
 * stream's beginning, whether no key frame at or after the target lies before
 * its first packet, and what the search that placed it learnt about the key
 * frames (see the context). */
typedef struct VideoPass {
  int64_t position;
  int32_t drop;
  int64_t base;
  int atStart;
  int exact;
  int finalSet;
  uint64_t finalKey;
  uint64_t through;
} VideoPass;

/* The stream's beginning for a key-frame search, which never hands out a
 * codec header: the page on which they end when the open saw it. */
static void pass_at_start(const OggStreamEntry* st, VideoPass* p) {
  memset(p, 0, sizeof(*p));
  p->base = -1;
  p->atStart = 1;
  p->exact = 1;
  if (st->headersEndPos > 0) {
    p->position = st->headersEndPos;
    p->base = st->headersBase;
  }
}

/* Theora: the number of the key frame of the last frame of a page of
 * granule g (the key-frame field counts frames up to and with it). */
static uint64_t theora_key(const OggVideoInfo* v, int64_t g) {
  uint64_t n = ogg_theora_frame(v, (int64_t)(((uint64_t)g >> v->kfShift) << v->kfShift));
  return n ? n - 1 : 0;
}

/* Where the key-frame search for `target` starts in video stream k, found
 * from page granules (headers only). The last page whose last frame begins
 * at or before the target (Q) names, in Theora, the key frame K of that
 * frame; the pass starts at the last page whose frames all end before K, so
 * that K is the first frame read. The page after Q tells whether another key
 * frame follows K before the target: none (its key-frame field is still K's,
 * or Q is the last page), or it is that page's own key frame (when that
 * begins at or before the target: the pass starts at Q), or, when it comes
 * right after Q past the target, none before it. Forward, the first key frame
 * at or after the target ends after Q unless K is at the target: the pass
 * starts at Q. OGM granules carry no key frames: the pass starts at the page
 * before Q (or at Q, its packets not dropped) and steps back from there. */
static void video_pass(OggDmxContext* ctx, int32_t k, int32_t target, int backward, VideoPass* p) {
  const OggStreamEntry* st = &ctx->streams[k];
  const OggVideoInfo* v = &st->video;
  pass_at_start(st, p);
  if (target <= 0) return;
  const int32_t frameMs = (int32_t)((uint32_t)v->frameDuration / 10000u);
  PageLimit lim = {WITHIN_TIME, target, frameMs, 0};
  PageSearch s;
  search_init(ctx, st, &s);
  page_search(ctx, k, &lim, &s);
  /* Before the first timed page: from the start. */
  if (!s.haveLo) return;
  p->atStart = 0;
  p->base = -1;
  if (st->codecId != OGG_CODEC_THEORA) {
    /* From the page before Q, so that every packet that ends on Q is read
     * whole: when the search did not read that page, the last one whose
     * granule is below Q's. */
    if (!s.haveBefore && s.lo.granule > 0) {
      PageLimit earlier = {WITHIN_SAMPLES, s.lo.timeMs, 0, (uint64_t)s.lo.granule - 1};
      PageSearch b;
      search_init(ctx, st, &b);
      search_from(&b, &s, st, &earlier);
      page_search(ctx, k, &earlier, &b);
      s.before = b.lo;
      s.haveBefore = b.haveLo;
    }
    if (!s.haveBefore) {
      pass_at_start(st, p);
      return;
    }
    p->position = s.before.start;
    p->drop = 2;
    return;
  }
  const uint64_t key = theora_key(v, s.lo.granule);
  const uint64_t count = ogg_theora_frame(v, s.lo.granule);
  int fromQ = 0;
  if (backward) {
    if (s.ended) {
      p->finalSet = 1;
      p->finalKey = key;
      p->through = UINT64_MAX;
    } else if (s.haveNext) {
      const uint64_t key2 = theora_key(v, s.next.granule);
      const uint64_t count2 = ogg_theora_frame(v, s.next.granule);
      const uint64_t last2 = count2 ? count2 - 1 : 0;
      if (key2 == key) {
        p->finalSet = 1;
        p->finalKey = key;
        p->through = last2;
      } else if (key2 > key && ogg_frame_ms(key2, v->rateNum, v->rateDen) <= target) {
        p->finalSet = 1;
        p->finalKey = key2;
        p->through = last2;
        fromQ = 1;
      } else if (key2 > key && key2 == count) {
        p->finalSet = 1;
        p->finalKey = key;
        p->through = key2 - 1;
      }
    }
  } else if (ogg_frame_ms(key, v->rateNum, v->rateDen) != target) {
    fromQ = 1;
  }
  if (fromQ) {
    p->position = s.lo.start;
    p->drop = 2;
    return;
  }
  PageLimit before = {WITHIN_FRAMES, ogg_frame_ms(key, v->rateNum, v->rateDen), frameMs, key};
  PageSearch a;
  search_init(ctx, st, &a);
  search_from(&a, &s, st, &before);
  page_search(ctx, k, &before, &a);
  if (!a.haveLo) {
    /* K is among the stream's first frames. */
    VideoPass start;
    pass_at_start(st, &start);
    p->position = start.position;
    p->base = start.base;
    p->atStart = 1;
    return;
  }
  p->position = a.lo.start;
  p->drop = 2;
}

/* Puts the video reader of stream k at `position` for a pass of the
 * key-frame search and remembers the pass, so that it can be read again:
 * 0, or the host seek's result. */
static int32_t start_pass(OggDmxContext* ctx, int32_t k, int64_t position, int32_t drop, int64_t base,
                          int atStart) {
  OggStreamEntry* st = &ctx->streams[k];
  ogg_stream_moved(st, drop);
  st->prev.granule = base;
  ctx->keyPassPosition = position;
  ctx->keyPassDrop = drop;
  ctx->keyPassBase = base;
  ctx->keyPassAtStart = atStart;
  ctx->keyPassSet = 1;
  return ogg_reader_seek_abs(&ctx->readers[k], position);
}

/* Puts the selected video where the key-frame search for `target` starts. */
static int32_t place_video(OggDmxContext* ctx, int32_t target, int backward) {
  int32_t k = selected_video(ctx);
  if (k < 0) return OGG_ERR_END;
  VideoPass p;
  video_pass(ctx, k, target, backward, &p);
  ctx->keyPassFresh = 1;
  ctx->keyPassExact = p.exact;
  ctx->keyFinalSet = p.finalSet;
  ctx->keyFinal = p.finalKey;
  ctx->keyThrough = p.through;
  return start_pass(ctx, k, p.position, p.drop, p.base, p.atStart);
}

/* Reads the remembered pass again up to the key frame of granule `granule`,
 * which it met before. */
static int32_t read_again_to(OggDmxContext* ctx, int32_t k, OggPacketRecord* packet, uint32_t capacity,
                             int64_t granule) {
  OggStreamEntry* st = &ctx->streams[k];
  uint8_t* buffer = packet->buffer;
  int32_t r = start_pass(ctx, k, ctx->keyPassPosition, ctx->keyPassDrop, ctx->keyPassBase, ctx->keyPassAtStart);
  if (r != 0) return OGG_ERR_NO_KEY;
  while (r == 0) {
    packet->buffer = buffer;
    packet->size = capacity;
    r = ogg_checkout(ctx, st, packet, 0);
    if (r == 0 && packet->granule == granule && is_key(st, packet)) return 0;
  }
  return r == OGG_ERR_END ? OGG_ERR_NO_KEY : r;
}

/* Whether the search that placed the pass showed that no key frame follows
 * the key frame just read up to the target. */
static int key_is_last(const OggDmxContext* ctx, const OggStreamEntry* st, const OggPacketRecord* pkt,
                       int32_t target) {
  if (!ctx->keyFinalSet || st->codecId != OGG_CODEC_THEORA) return 0;
  const OggVideoInfo* v = &st->video;
  if (ogg_theora_frame(v, pkt->granule) != ctx->keyFinal) return 0;
  if (ctx->keyThrough == UINT64_MAX) return 1;
  return ogg_frame_ms(ctx->keyThrough + 1, v->rateNum, v->rateDen) > target;
}

/* Whether a key frame at or before `target` comes after the packet just
 * taken from video stream k, before the first frame timed past the target:
 * 1; 0 when none does (or the data ends first); 2 when that lies beyond
 * OGG_PEEK_PAGES queued pages; or an error. Nothing is taken: the packets
 * are cut from the current page and the queued ones, and timed, as the
 * checkout cuts and times them, and the pages they need are appended to the
 * stream's queue, where the reading that follows takes them. */
static int32_t peek_later_key(OggDmxContext* ctx, int32_t k, int32_t target) {
  OggStreamEntry* st = &ctx->streams[k];
  const OggVideoInfo* v = &st->video;
  const int theora = st->codecId == OGG_CODEC_THEORA;
  const int perPacket = ogg_frame_per_packet(st->codecId);
  const OggPageRecord* page = &st->cur;
  uint32_t seg = page->cursor, next = 0, ended = st->endedOnPage;
  int64_t base = st->prev.granule;
  uint64_t acc = (uint64_t)st->granuleAcc;
  for (;;) {
    uint32_t length = 0;
    int first = -1, started = 0;
    for (;;) {
      if (seg >= page->segmentCount) {
        OggPageRecord* p = NULL;
        while (ogg_queue_peek_at(st->queue, next, &p) != 0) {
          if (ogg_queue_count(st->queue) >= OGG_PEEK_PAGES) return 2;
          int32_t r = ogg_enqueue_one(ctx, k, 1);
          if (r == OGG_ERR_END) return 0;
          if (r != 0) return r;
        }
        next++;
        /* As a page taken: the granule known before the next one. */
        if (page->granule != -1) base = page->granule;
        acc = 0;
        ended = 0;
        page = p;
        seg = 0;
        continue;
      }
      const uint32_t lv = page->lacing[seg];
      const uint8_t* src = page->data ? page->data + page->segmentStart[seg] : NULL;
      if (!started) {
        started = 1;
        first = lv && src ? src[0] : -1;
        if (lv && src && perPacket && !ogg_packet_is_header(st, first, page->sequence, ended)) acc += 1;
      }
      length += lv;
      seg++;
      if (lv != 255) break;
    }
    ended++;
    int64_t g;
    int32_t t = 0;
    int timed = 1;
    if (theora) {
      g = base != -1 ? ogg_theora_after(v, base, acc)
          : page->granule >= 0 && page->packetsEnding >= ended
              ? ogg_theora_before(v, page->granule, (uint64_t)(page->packetsEnding - ended) + 1u)
              : -1;
      acc += 1;
      timed = ogg_theora_time(v, g, &t);
    } else {
      if (base == -1) base = (int64_t)length < page->granule ? page->granule - (int64_t)length : 0;
      g = (int64_t)((uint64_t)base + acc);
      if (page->granule >= 0 && page->packetsEnding >= ended)
        g = page->granule - (int64_t)(page->packetsEnding - ended);
      t = ogg_ogm_video_time(v, g);
    }
    const int key = timed && length >= 1 && first >= 0 &&
                    (theora ? (first & 0xC0) == 0 : (first & 0x09) == 0x08);
    if (timed && t > target) return 0;
    if (key && t <= target) return 1;
  }
}

/* The key-frame search of a pending seek, from the pass the reader of the
 * selected video (stream k) was put at. Forward: the first key frame at or
 * after the target; backward: the last one at or before it, or the file's
 * first one when there is none. A pass may begin past what is looked for
 * (after a failed search, a damaged granule, or where it steps from): unless
 * its placing says otherwise, a forward pass whose first frame is past the
 * target steps back, and so does a backward one that meets no key frame at
 * or before the target. A backward pass that meets one looks ahead in the
 * queued pages for a later one before the target (unless the placing search
 * showed there is none); where that lies too far it reads on to the first
 * frame past the target and goes back to the last key frame it met. A step
 * is 3 s at the video bit rate from `start`; more than `stepLimit` of them
 * give OGG_ERR_RANGE. 0 with the key frame in `packet`, OGG_ERR_END when the
 * data ends without it, or another checkout error. */
static int32_t key_search(OggDmxContext* ctx, int32_t k, OggPacketRecord* packet, uint32_t flags, int32_t target,
                          uint32_t capacity, int64_t start, int stepLimit) {
  OggStreamEntry* st = &ctx->streams[k];
  uint8_t* buffer = packet->buffer;
  /* Without a remembered pass (the repositioning failed) there is nothing to
   * step back from or read again: the next key frame from wherever the
   * stream is. Forward to 0 takes it as well. */
  int backward = ctx->keyPassSet && (flags & OGG_SEEK_BACKWARD) != 0;
  if (!ctx->keyPassSet) target = 0;
  int canStep = ctx->keyPassSet && (backward || target > 0);
  for (int steps = 0;;) {
    int atStart = !canStep || ctx->keyPassAtStart;
    int timedSeen = 0, haveKey = 0, pastStart = 0, ahead = 1;
    int64_t keyGranule = 0;
    int32_t r;
    for (;;) {
      packet->buffer = buffer;
      packet->size = capacity;
      r = ogg_checkout(ctx, st, packet, 0);
      if (r != 0) break;
      int32_t t = 0;
      int timed = packet_time(st, packet, &t);
      int key = timed && is_key(st, packet);
      if (!backward) {
        if (timed && !timedSeen++ && t > target && !atStart && !ctx->keyPassExact) {
          pastStart = 1;
          break;
        }
        if (key && t >= target) return 0;
        continue;
      }
      /* From the file start, the first key frame when none is at or before
       * the target. */
      if (key && t > target && atStart && !haveKey) return 0;
      if (key && t <= target) {
        haveKey = 1;
        keyGranule = packet->granule;
        if (ahead) {
          int32_t later = key_is_last(ctx, st, packet, target) ? 0 : peek_later_key(ctx, k, target);
          if (later < 0) return later;
          if (later == 0) return 0;
          if (later == 2) ahead = 0;
        }
        continue;
      }
      if (timed && t > target && (haveKey || !atStart)) break;
    }
    if (r != 0 && r != OGG_ERR_END) return r;
    if (haveKey) return read_again_to(ctx, k, packet, capacity, keyGranule);
    if (atStart) return OGG_ERR_END;
    /* Forward, a pass that ends without a timed frame may have begun in the
     * last page, past the key frame. */
    if (!backward && !pastStart && timedSeen) return OGG_ERR_END;
    if (++steps > stepLimit) return OGG_ERR_RANGE;
    VideoPass p;
    pass_at_start(st, &p);
    int64_t position = start - (int64_t)steps * back_step(ctx);
    if (position > p.position) {
      p.position = position;
      p.drop = 2;
      p.base = -1;
      p.atStart = 0;
    }
    ctx->keyPassExact = 0;
    if (start_pass(ctx, k, p.position, p.drop, p.base, p.atStart) != 0) return OGG_ERR_NO_KEY;
  }
}

int32_t _find_video_key(OggDmxContext* ctx, OggPacketRecord* packet, uint32_t flags, int32_t target,
                        uint32_t capacity) {
  if (!packet || !packet->buffer) return OGG_ERR_ARGUMENT;
  int32_t k = selected_video(ctx);
  if (k < 0) return OGG_ERR_ARGUMENT;
  OggStreamEntry* st = &ctx->streams[k];
  int32_t r;
  if (!ctx->seekPending) {
    uint8_t* buffer = packet->buffer;
    for (;;) {
      packet->buffer = buffer;
      packet->size = capacity;
      r = ogg_checkout(ctx, st, packet, 0);
      if (r != 0) break;
      if (st->codecId == OGG_CODEC_THEORA) return 0;
      if (packet->size == 0 || (packet->buffer[0] & 1) == 0) return 0;
    }
  } else {
    /* A search is read from the start of its pass, also when an earlier
     * call stopped inside it (a packet too big for the caller's buffer); a
     * pass nothing has read from yet keeps the pages queued for it. */
    if (ctx->keyPassSet && !ctx->keyPassFresh &&
        start_pass(ctx, k, ctx->keyPassPosition, ctx->keyPassDrop, ctx->keyPassBase, ctx->keyPassAtStart) != 0)
      return OGG_ERR_NO_KEY;
    ctx->keyPassFresh = 0;
    int64_t start = ctx->keyPassSet ? ctx->keyPassPosition : ogg_reader_tell(&ctx->readers[k]);
    r = key_search(ctx, k, packet, flags, target, capacity, start, OGG_BACK_STEP_LIMIT);
    if (r == 0) {
      ctx->seekPending = 0;
      ctx->keyPassSet = 0;
      return 0;
    }
  }
  /* End of data, a packet too big, no memory and a seek the host refused
   * keep their codes. */
  return r == OGG_ERR_END || r == OGG_ERR_TOO_BIG || r == OGG_ERR_ARGUMENT || r == OGG_ERR_SHORT ? r
                                                                                                   : OGG_ERR_NO_KEY;
}

/* The last key frame of the selected video: a backward search for the end of
 * time from the end of the file. */
static int32_t _find_last_video_key(OggDmxContext* ctx, OggPacketRecord* packet, uint32_t capacity) {
  if (!packet || !packet->buffer) return OGG_ERR_ARGUMENT;
  int32_t k = selected_video(ctx);
  if (k < 0) return OGG_ERR_ARGUMENT;
  ctx->keyPassExact = 0;
  ctx->keyFinalSet = 0;
  ctx->keyPassFresh = 0;
  int32_t r = start_pass(ctx, k, ctx->fileSize, 2, -1, 0) != 0 ? OGG_ERR_NO_KEY : 0;
  if (r == 0)
    r = key_search(ctx, k, packet, OGG_SEEK_BACKWARD, INT32_MAX, capacity, ctx->fileSize, OGG_LAST_KEY_STEPS);
  ctx->keyPassSet = 0;
  /* Read from the file start without a key frame, or too far: there is none. */
  if (r == OGG_ERR_END || r == OGG_ERR_RANGE) return OGG_ERR_RANGE;
  if (r != 0) return OGG_ERR_NO_KEY;
  ctx->seekPending = 0;
  return 0;
}

static int32_t replace_saved(OggDmxContext* ctx, uint32_t bytes) {
  ogg_free(ctx->savedBuffer);
  ctx->savedBuffer = (uint8_t*)ogg_malloc(bytes);
  memset(&ctx->saved, 0, sizeof(ctx->saved));
  if (!ctx->savedBuffer) return OGG_ERR_ARGUMENT;
  ctx->saved.buffer = ctx->savedBuffer;
  ctx->saved.size = bytes;
  return 0;
}

static void drop_saved(OggDmxContext* ctx) {
  ogg_free(ctx->savedBuffer);
  ctx->savedBuffer = NULL;
  memset(&ctx->saved, 0, sizeof(ctx->saved));
}

/* The selected audio stream's next frame into the saved packet, past the
 * codec headers (stepped over whole, whatever their size). */
static int32_t next_audio_frame(OggDmxContext* ctx, OggStreamEntry* st) {
  int32_t r;
  do {
    ctx->saved.buffer = ctx->savedBuffer;
    ctx->saved.size = OGG_SAVED_AUDIO_BYTES;
    r = ogg_checkout(ctx, st, &ctx->saved, OGG_CHECKOUT_SKIP_HEADERS);
  } while (r == 0 && ogg_empty_frame(st, &ctx->saved));
  return r;
}

static int32_t audio_led(OggDmxContext* ctx, int32_t target, OggSeekResult* res) {
  if (ctx->audio.sampleRate == 0) return 0;
  if (target > (int32_t)ctx->durationMs) return OGG_ERR_RANGE;
  int32_t r = replace_saved(ctx, OGG_SAVED_AUDIO_BYTES);
  if (r != 0) return r;
  OggStreamEntry* st = &ctx->streams[ctx->audioIndex];
  const int follow = ctx->videoIndex >= 0 && ctx->video.codecId == OGG_CODEC_THEORA;
  int32_t back = OGG_AUDIO_BACK_MS;
  for (int32_t t = target;;) {
    int32_t floorMs = 0;
    /* A search that found no page has not put the stream anywhere: reading
     * on would answer from wherever the probes left it. It counts as the
     * end. */
    r = reposition_audio(ctx, t, 1, &floorMs) != 0 ? OGG_ERR_END : 0;
    /* Theora video follows the audio to the last intra frame at or before
     * the audio's landing, which is no earlier than the page the audio
     * starts at: the video is put at the intra frame for that time before
     * the audio's first packet is read, so that the pages that reading
     * queues for every stream are, for the video too, those its next read
     * takes (from there it reads on to a later intra frame before the
     * landing, if there is one). */
    if (r == 0 && follow) place_video(ctx, target ? floorMs : 0, 1);
    if (r == 0) r = next_audio_frame(ctx, st);
    /* No packet after the page found (a damaged granule put the end past
     * the data): the target starts a little earlier instead of failing. */
    if (r != OGG_ERR_END || t == 0) break;
    /* Each step goes twice as far back: a damaged last granule can put the
     * end days past the data, where steps of one second would take hours. */
    t = t > back ? t - back : 0;
    back = back > INT32_MAX / 2 ? INT32_MAX : back * 2;
  }
  if (r != 0) {
    drop_saved(ctx);
    /* The video was moved for the audio: it goes back where playback was. */
    if (follow) place_video(ctx, ctx->lastTimeMs, 1);
    return OGG_ERR_NO_KEY;
  }
  ctx->saved.buffer = ctx->savedBuffer;
  int32_t landedMs = ogg_ms((double)ctx->saved.granule * 1000.0 / (double)ctx->audio.sampleRate);
  if (res) {
    res->kind = OGG_KIND_AUDIO;
    res->timeMs = landedMs;
  }
  /* The next video read, with the seek still pending, lands on the last
   * intra frame at or before the audio. */
  if (follow) {
    ctx->followTarget = target ? landedMs : 0;
    ctx->followFlags = OGG_SEEK_BACKWARD;
  }
  return 0;
}

static void video_back(OggDmxContext* ctx) {
  drop_saved(ctx);
  place_video(ctx, ctx->lastTimeMs, 1);
}

static int32_t landed(OggDmxContext* ctx, int32_t target, OggSeekResult* res) {
  ctx->saved.buffer = ctx->savedBuffer;
  int32_t t = 0;
  const OggStreamEntry* st = &ctx->streams[ctx->videoIndex];
  if (st->codecId == OGG_CODEC_THEORA)
    ogg_theora_time(&st->video, ctx->saved.granule, &t);
  else
    t = ogg_ogm_video_time(&st->video, ctx->saved.granule);
  if (res) {
    res->kind = OGG_KIND_VIDEO;
    res->timeMs = t;
  }
  if (ctx->audio.sampleRate) reposition_audio(ctx, target ? t : 0, 0, NULL);
  return 0;
}

int32_t ogg_seek(OggDmxContext* ctx, const OggSeekRequest* req, OggSeekResult* res) {
  if (!req) return OGG_ERR_ARGUMENT;
  int64_t wanted = (req->flags & OGG_SEEK_ABSOLUTE) ? req->timeMs : (int64_t)req->timeMs + ctx->lastTimeMs;
  int32_t target = wanted < 0 ? 0 : (wanted > INT32_MAX ? INT32_MAX : (int32_t)wanted);
  ctx->seekPending = 1;
  ctx->followTarget = 0;
  ctx->followFlags = 0;
  ctx->keyPassSet = 0;
  ctx->keyPassFresh = 0;
  ctx->keyPassExact = 0;
  ctx->keyFinalSet = 0;
  /* Audio leads when there is no video or the video is Theora (whose
   * stream then follows the audio); Theora alone is led by its video. */
  if (ctx->videoIndex < 0 || (ctx->video.codecId == OGG_CODEC_THEORA && ctx->audio.sampleRate))
    return audio_led(ctx, target, res);
  if (target > (int32_t)ctx->durationMs) return OGG_ERR_RANGE;
  int32_t r = place_video(ctx, target, (req->flags & OGG_SEEK_BACKWARD) != 0);
  if (r == 0) {
    r = replace_saved(ctx, OGG_SCRATCH_BYTES);
    if (r != 0) return r;
    r = _find_video_key(ctx, &ctx->saved, req->flags, target, OGG_SCRATCH_BYTES);
  }
  if (r == 0) return landed(ctx, target, res);
  if (r != OGG_ERR_END || ctx->seekPolicy == OGG_END_FAIL) {
    video_back(ctx);
    return OGG_ERR_NO_KEY;
  }
  if (ctx->seekPolicy == OGG_END_LAST_KEY) {
    r = replace_saved(ctx, OGG_SCRATCH_BYTES);
    if (r != 0) return r;
    r = _find_last_video_key(ctx, &ctx->saved, OGG_SCRATCH_BYTES);
    if (r != 0) {
      drop_saved(ctx);
      return r;
    }
    return landed(ctx, ctx->durationMs ? 1 : 0, res);
  }
  drop_saved(ctx);
  reposition_audio(ctx, (int32_t)ctx->durationMs, 0, NULL);
  return OGG_ERR_END;
}
