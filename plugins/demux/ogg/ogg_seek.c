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

/* Whether an audio page's time is at or before `target`, exactly (a page
 * ending 0.8 ms after the target is past it, though both truncate to the
 * same millisecond). */
static int audio_page_by(const OggStreamEntry* st, const ProbePage* page, int32_t target) {
  uint32_t rate = st->audio.sampleRate;
  if (rate == 0 || page->granule < 0) return 1;
  /* target < 2^31 and rate < 2^32: the product holds in 64 bits. */
  return (uint64_t)page->granule <= (uint64_t)target * rate / 1000u;
}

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

static int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

/* Coarse search (video): a byte position to read on from for the key frame
 * of `target`, or a negative page-reader error. */
static int64_t probe_search(OggDmxContext* ctx, int32_t target, uint32_t serial) {
  int32_t k = stream_index(ctx, serial);
  if (k < 0) return OGG_ERR_NO_STREAM;
  const OggStreamEntry* st = &ctx->streams[k];
  int64_t tolerance = (int64_t)((uint32_t)st->video.frameDuration / 10000u);
  int64_t position = (int64_t)((double)ctx->bitrate * (double)target / 8000.0);
  if (position < 0) position = 0;
  probe_at(ctx, k, position);
  if (target == 0) return 0;
  int64_t probePos[OGG_MAX_PROBES];
  int64_t probeDiff[OGG_MAX_PROBES];
  double factor = 1.0;
  int n = 0;
  int64_t prevAbs = INT64_MAX;
  uint32_t lastSize = 0;
  int64_t chosen = -1;
  for (;;) {
    ProbePage page;
    int32_t r = probe_page(ctx, k, INT64_MAX, &page);
    if (r != 0) {
      if (n == 0) return r;
      break; /* the best probe so far */
    }
    lastSize = page.dataSize;
    int64_t d = (int64_t)target - page.timeMs;
    probePos[n] = position;
    probeDiff[n] = d;
    n++;
    if (abs64(d) <= tolerance) {
      chosen = position;
      break;
    }
    if (n >= OGG_MAX_PROBES) break;
    if (abs64(d) < prevAbs) {
      prevAbs = abs64(d);
      if (n > 7) factor *= 0.85;
    } else {
      factor *= 0.85;
    }
    int64_t step = (int64_t)((double)ctx->bitrate * (double)d * factor / 8000.0);
    position = position + step < 0 ? 0 : position + step;
    probe_at(ctx, k, position);
  }
  if (chosen < 0) {
    int best = 0;
    for (int i = 0; i < n; ++i)
      if (probeDiff[i] != 0 && (abs64(probeDiff[i]) < abs64(probeDiff[best]) || probeDiff[best] == 0)) best = i;
    chosen = probePos[best];
    probe_at(ctx, k, chosen);
    ProbePage page;
    int32_t r = probe_page(ctx, k, INT64_MAX, &page);
    if (r != 0) return r;
    lastSize = page.dataSize;
  }
  chosen -= 27 + (int64_t)lastSize;
  return chosen < 0 ? 0 : chosen;
}

/* The audio search: the last page of stream k whose time (its granule, the
 * end of its last packet) is at or before `target`. A seek starts reading
 * there and drops that page's packets, so the packets of the page that holds
 * the target come first: at or before the target, never a page later.
 * Probes bracket the page between a page at or before the target and a
 * position from which the first timed page lies past it, stepping by the
 * times found (halving the stretch when that does not narrow it), until the
 * stretch is a few cache blocks; its pages are then read header by header.
 * A target at or past the last page's time starts at the page before it.
 * *position is the page's start, or -1 when the target lies before the
 * stream's first timed page (the stream starts from its beginning). */
static int32_t audio_search(OggDmxContext* ctx, int32_t k, int32_t target, int64_t* position, int again) {
  const OggStreamEntry* st = &ctx->streams[k];
  const int64_t window = (int64_t)ctx->readers[k].cacheSize * OGG_WALK_BLOCKS;
  ProbePage lo = {0, 0, 0, 0, 0}, before = {0, 0, 0, 0, 0};
  /* Every timed page that begins at or past `hi` lies past the target;
   * `later` says that one was seen (so `lo` is not the stream's last). */
  int haveLo = 0, haveBefore = 0, later = 0;
  int64_t hi = ctx->fileSize;
  int32_t hiTime = st->audio.durationMs ? (int32_t)st->audio.durationMs : (int32_t)ctx->durationMs;
  int64_t guess = (int64_t)((double)ctx->bitrate * (double)target / 8000.0);
  int64_t width = hi;
  for (int n = 0; n < OGG_MAX_AUDIO_PROBES && hi - lo.end > window; ++n) {
    int64_t x = guess < lo.end ? lo.end : (guess >= hi ? hi - 1 : guess);
    probe_at(ctx, k, x);
    ProbePage page;
    int32_t r = probe_page(ctx, k, hi, &page);
    if (r == 0 && audio_page_by(st, &page, target)) {
      lo = page;
      haveLo = 1;
      if ((int64_t)target - page.timeMs <= OGG_AUDIO_TOLERANCE_MS) break;
    } else {
      /* No timed page from x up to hi is at or before the target: the page
       * looked for begins before x. */
      hi = x;
      if (r == 0) {
        hiTime = page.timeMs;
        later = 1;
      }
    }
    int64_t now = hi - lo.end;
    if (now * 2 > width || hiTime <= lo.timeMs) {
      guess = lo.end + now / 2;
    } else {
      /* Past either end of the stretch the probe is put at that end. */
      double share = ((double)target - lo.timeMs) / ((double)hiTime - lo.timeMs);
      share = share < 0.0 ? 0.0 : (share > 1.0 ? 1.0 : share);
      guess = lo.end + (int64_t)((double)now * share);
    }
    width = now;
  }
  probe_at(ctx, k, lo.end);
  int ended = 0;
  for (;;) {
    ProbePage page;
    int32_t r = probe_page(ctx, k, hi, &page);
    if (r != 0) {
      ended = r != OGG_ERR_END || !later;
      break;
    }
    if (!audio_page_by(st, &page, target)) break;
    before = lo;
    haveBefore = haveLo;
    lo = page;
    haveLo = 1;
  }
  *position = haveLo ? lo.start : -1;
  if (ended && haveLo) {
    /* Nothing after the last page: its packets are read from the page
     * before it. */
    if (haveBefore) {
      *position = before.start;
    } else if (!again && lo.timeMs > 0) {
      return audio_search(ctx, k, lo.timeMs - 1, position, 1);
    } else {
      *position = -1;
    }
  }
  return 0;
}

/* Puts stream `serial` where a search for `target` says: the coarse search
 * for video (a pass of the key-frame search starts there), the audio search
 * for audio. */
static int32_t reposition(OggDmxContext* ctx, int32_t target, uint32_t serial, int refined) {
  int32_t k = stream_index(ctx, serial);
  if (k < 0) return refined ? OGG_ERR_END : 0;
  OggStreamEntry* st = &ctx->streams[k];
  int64_t position = -1;
  if (refined) {
    if (target > 0 && audio_search(ctx, k, target, &position, 0) != 0) return OGG_ERR_END;
  } else {
    position = probe_search(ctx, target, serial);
    /* The selected video's key-frame search steps back from where it
     * starts: when no probe found a timed page (the guess lay past the
     * stream's last one), it starts at the end of the file. */
    if (position < 0 && k == ctx->videoIndex) position = ctx->fileSize;
    if (position < 0) return OGG_ERR_END;
  }
  /* From the stream's beginning nothing is dropped. */
  int32_t drop = position <= 0 && (refined || target == 0) ? 0 : 2;
  if (position < 0) position = 0;
  ogg_stream_moved(st, drop);
  if (k == ctx->videoIndex) {
    ctx->keyPassPosition = position;
    ctx->keyPassDrop = drop;
    ctx->keyPassSet = 1;
  }
  return ogg_reader_seek_abs(&ctx->readers[k], position);
}

static int32_t reposition_audio(OggDmxContext* ctx, int32_t target) {
  int32_t r = 0;
  for (int32_t i = 0; i < ctx->streamCount; ++i) {
    const OggStreamEntry* st = &ctx->streams[i];
    if (st->kind != OGG_KIND_AUDIO || !st->queue) continue;
    if (!ctx->callerStreams && i != ctx->audioIndex) continue;
    int32_t t = target;
    if (t > (int32_t)st->audio.durationMs && st->audio.durationMs) t = (int32_t)st->audio.durationMs;
    int32_t one = reposition(ctx, t, st->serial, 1);
    if (i == ctx->audioIndex) r = one;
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

/* Puts the video reader of stream k at `position` for a pass of the key-frame
 * search and remembers the pass, so that it can be read again. */
static int32_t start_pass(OggDmxContext* ctx, int32_t k, int64_t position, int32_t drop) {
  ogg_stream_moved(&ctx->streams[k], drop);
  if (ogg_reader_seek_abs(&ctx->readers[k], position) != 0) return OGG_ERR_NO_KEY;
  ctx->keyPassPosition = position;
  ctx->keyPassDrop = drop;
  ctx->keyPassSet = 1;
  return 0;
}

/* Reads the remembered pass again up to the key frame of granule `granule`,
 * which it met before. */
static int32_t read_again_to(OggDmxContext* ctx, int32_t k, OggPacketRecord* packet, uint32_t capacity,
                             int64_t granule) {
  const OggStreamEntry* st = &ctx->streams[k];
  uint8_t* buffer = packet->buffer;
  int32_t r = start_pass(ctx, k, ctx->keyPassPosition, ctx->keyPassDrop);
  while (r == 0) {
    packet->buffer = buffer;
    packet->size = capacity;
    r = ogg_packet_checkout(packet, ctx, st->serial);
    if (r == 0 && packet->granule == granule && is_key(st, packet)) return 0;
  }
  return r == OGG_ERR_END ? OGG_ERR_NO_KEY : r;
}

/* The key-frame search of a pending seek, from the pass the reader of the
 * selected video (stream k) was put at. Forward: the first key frame at or
 * after the target; backward: the last one at or before it, or the file's
 * first one when there is none. The coarse search may put the reader past
 * what is looked for (and the packets ending on its first page are dropped),
 * so a pass that begins past the target steps back, and a backward pass reads
 * on to the first frame past the target before it goes back to the last key
 * frame it met. A step is 3 s at the video bit rate from `start`; more than
 * `stepLimit` of them give OGG_ERR_RANGE. 0 with the key frame in `packet`,
 * OGG_ERR_END when the data ends without it, or another checkout error. */
static int32_t key_search(OggDmxContext* ctx, int32_t k, OggPacketRecord* packet, uint32_t flags, int32_t target,
                          uint32_t capacity, int64_t start, int stepLimit) {
  const OggStreamEntry* st = &ctx->streams[k];
  uint8_t* buffer = packet->buffer;
  /* Without a remembered pass (the repositioning failed) there is nothing to
   * step back from or read again: the next key frame from wherever the
   * stream is. Forward to 0 takes it as well. */
  int backward = ctx->keyPassSet && (flags & OGG_SEEK_BACKWARD) != 0;
  if (!ctx->keyPassSet) target = 0;
  int canStep = ctx->keyPassSet && (backward || target > 0);
  for (int steps = 0;;) {
    int atStart = !canStep || ctx->keyPassPosition <= 0;
    int timedSeen = 0, haveKey = 0, pastStart = 0;
    int64_t keyGranule = 0;
    int32_t r;
    for (;;) {
      packet->buffer = buffer;
      packet->size = capacity;
      r = ogg_packet_checkout(packet, ctx, st->serial);
      if (r != 0) break;
      int32_t t = 0;
      int timed = packet_time(st, packet, &t);
      int key = timed && is_key(st, packet);
      if (!backward) {
        if (timed && !timedSeen++ && t > target && !atStart) {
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
    int64_t position = start - (int64_t)steps * back_step(ctx);
    if (position < 0) position = 0;
    r = start_pass(ctx, k, position, position ? 2 : 0);
    if (r != 0) return r;
  }
}

static int32_t selected_video(OggDmxContext* ctx) {
  return ctx->videoIndex < 0 ? -1 : stream_index(ctx, (uint32_t)ctx->selectedVideoSerial);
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
      r = ogg_packet_checkout(packet, ctx, st->serial);
      if (r != 0) break;
      if (st->codecId == OGG_CODEC_THEORA) return 0;
      if (packet->size == 0 || (packet->buffer[0] & 1) == 0) return 0;
    }
  } else {
    /* A search is read from the start of its pass, also when an earlier
     * call stopped inside it (a packet too big for the caller's buffer). */
    if (ctx->keyPassSet) {
      r = start_pass(ctx, k, ctx->keyPassPosition, ctx->keyPassDrop);
      if (r != 0) return r;
    }
    int64_t start = ctx->keyPassSet ? ctx->keyPassPosition : ogg_reader_tell(&ctx->readers[k]);
    r = key_search(ctx, k, packet, flags, target, capacity, start, OGG_BACK_STEP_LIMIT);
    if (r == 0) {
      ctx->seekPending = 0;
      ctx->keyPassSet = 0;
      return 0;
    }
  }
  /* End of data, a packet too big and no memory keep their codes. */
  return r == OGG_ERR_END || r == OGG_ERR_TOO_BIG || r == OGG_ERR_ARGUMENT ? r : OGG_ERR_NO_KEY;
}

/* The last key frame of the selected video: a backward search for the end of
 * time from the end of the file. */
static int32_t _find_last_video_key(OggDmxContext* ctx, OggPacketRecord* packet, uint32_t capacity) {
  if (!packet || !packet->buffer) return OGG_ERR_ARGUMENT;
  int32_t k = selected_video(ctx);
  if (k < 0) return OGG_ERR_ARGUMENT;
  int32_t r = start_pass(ctx, k, ctx->fileSize, 2);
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
  ctx->saved.buffer = ctx->savedBuffer;
  ctx->saved.size = OGG_SAVED_AUDIO_BYTES;
  return ogg_checkout(ctx, st, &ctx->saved, OGG_CHECKOUT_SKIP_HEADERS);
}

static int32_t audio_led(OggDmxContext* ctx, int32_t target, OggSeekResult* res) {
  if (ctx->audio.sampleRate == 0) return 0;
  if (target > (int32_t)ctx->durationMs) return OGG_ERR_RANGE;
  int32_t r = replace_saved(ctx, OGG_SAVED_AUDIO_BYTES);
  if (r != 0) return r;
  OggStreamEntry* st = &ctx->streams[ctx->audioIndex];
  int32_t back = OGG_AUDIO_BACK_MS;
  for (int32_t t = target;;) {
    /* A search that found no page has not put the stream anywhere: reading
     * on would answer from wherever the probes left it. It counts as the
     * end. */
    r = reposition_audio(ctx, t) != 0 ? OGG_ERR_END : next_audio_frame(ctx, st);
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
    return OGG_ERR_NO_KEY;
  }
  ctx->saved.buffer = ctx->savedBuffer;
  int32_t landedMs = ogg_ms((double)ctx->saved.granule * 1000.0 / (double)ctx->audio.sampleRate);
  if (res) {
    res->kind = OGG_KIND_AUDIO;
    res->timeMs = landedMs;
  }
  /* Theora video follows the audio: the next video read, with the seek
   * still pending, starts at the first intra frame from there. */
  if (ctx->videoIndex >= 0 && ctx->video.codecId == OGG_CODEC_THEORA) {
    reposition(ctx, target ? landedMs : 0, (uint32_t)ctx->selectedVideoSerial, 0);
    ctx->followTarget = target ? landedMs : 0;
    ctx->followFlags = OGG_SEEK_BACKWARD;
  }
  return 0;
}

static void video_back(OggDmxContext* ctx) {
  drop_saved(ctx);
  reposition(ctx, ctx->lastTimeMs, (uint32_t)ctx->selectedVideoSerial, 0);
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
  if (ctx->audio.sampleRate) reposition_audio(ctx, target ? t : 0);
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
  /* Audio leads when there is no video or the video is Theora (whose
   * stream then follows the audio); Theora alone is led by its video. */
  if (ctx->videoIndex < 0 || (ctx->video.codecId == OGG_CODEC_THEORA && ctx->audio.sampleRate))
    return audio_led(ctx, target, res);
  if (target > (int32_t)ctx->durationMs) return OGG_ERR_RANGE;
  uint32_t serial = (uint32_t)ctx->selectedVideoSerial;
  int32_t r = reposition(ctx, target, serial, 0);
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
  reposition_audio(ctx, (int32_t)ctx->durationMs);
  return OGG_ERR_END;
}
