/* Seeking: placing the readers, the search for the key frame a seek lands
 * on, holding it, and the recovery after a failed seek. */
#include "mpg_internal.h"

static int32_t place(MpgByteReader* r, uint64_t pos) {
  int32_t e = bs_fseek(r, pos);
  if (e == MPG_ERR_END) PS_EOF();
  if (e < 0 && e != MPG_ERR_END) return MPG_ERR_SEEK;
  return e;
}

/* Where the readers go for the request: the data start for a seek to the
 * start, else the target's share of the file. */
static int32_t seek_position(const MpgContext* c, const MpgFrameRequest* req, uint64_t* pos) {
  uint32_t mode = req->seek_flags & MPG_SEEK_MODE_MASK;
  if (mode == MPG_SEEK_START) {
    uint32_t which = req->seek_flags & MPG_SEEK_READERS_MASK;
    if (which && which != MPG_SEEK_VIDEO_READER && which != MPG_SEEK_AUDIO_READER) return MPG_ERR_ARGUMENT;
    *pos = c->data_start;
    return MPG_OK;
  }
  if (mode != MPG_SEEK_FORWARD && mode != MPG_SEEK_BACKWARD) return MPG_ERR_ARGUMENT;
  /* in floating point: target times a large file size overflows 64 bits */
  double target = req->target_ms > 0 ? (double)req->target_ms : 0;
  double at = c->duration_ms > 0 ? target * (double)c->file_size / c->duration_ms : 0;
  *pos = at < (double)c->file_size ? (uint64_t)at : c->file_size;
  return MPG_OK;
}

/* The reader a seek decodes with: without video, two readers seek on sound. */
static MpgByteReader* lead_reader(MpgContext* c) {
  if (c->stream_mode != MPG_MODE_TWO_READERS) return &c->probe;
  return c->n_video ? &c->video_reader : &c->audio_reader;
}

/* Places the readers at `pos`: the one a seek decodes with reads its block
 * there, the other only moves (it reads nothing until it is asked for a
 * frame, and a seek that holds a key frame moves it after that frame).
 * `which` leaves one of the two readers where it is. */
static int32_t place_readers(MpgContext* c, uint64_t pos, uint32_t which) {
  if (c->stream_mode != MPG_MODE_TWO_READERS) return place(&c->probe, pos);
  MpgByteReader* lead = lead_reader(c);
  MpgByteReader* other = lead == &c->video_reader ? &c->audio_reader : &c->video_reader;
  uint32_t skip_other = lead == &c->video_reader ? MPG_SEEK_VIDEO_READER : MPG_SEEK_AUDIO_READER;
  uint32_t skip_lead = lead == &c->video_reader ? MPG_SEEK_AUDIO_READER : MPG_SEEK_VIDEO_READER;
  if (which != skip_other && other->cache && bs_fseek_reset(other, pos) < 0) return MPG_ERR_SEEK;
  return which == skip_lead ? MPG_OK : place(lead, pos);
}

static int32_t MPG_SEEK_MPG2PS(MpgContext* c, const MpgFrameRequest* req) {
  uint64_t pos;
  int32_t e = seek_position(c, req, &pos);
  if (e < 0) return e;
  uint32_t mode = req->seek_flags & MPG_SEEK_MODE_MASK;
  return place_readers(c, pos, mode == MPG_SEEK_START ? req->seek_flags & MPG_SEEK_READERS_MASK : 0);
}

/* Places the readers by the distance from the current video time back to the
 * target; no operation uses it. */
int32_t MPG_SEEK_MPG2PS_BW(MpgContext* c, const MpgFrameRequest* req) {
  int64_t now = 0;
  if (c->last_video_pts != MPG_NO_TIME) now = (int64_t)MPG_MS(c->last_video_pts) - c->video_base_ms;
  if (now < 0) now = 0;
  c->seek_dir = req->target_ms < now ? 2 : 1;
  int64_t distance = now - req->target_ms;
  MpgFrameRequest at = *req;
  at.seek_flags = (req->seek_flags & MPG_SEEK_READERS_MASK) | MPG_SEEK_BACKWARD;
  at.target_ms = distance > 0 ? ps_clamp_time(distance) : 0;
  if (at.target_ms == 0) at.seek_flags &= ~(uint32_t)MPG_SEEK_MODE_MASK;
  return MPG_SEEK_MPG2PS(c, &at);
}

int32_t MPG_Core_Seek(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame) {
  (void)frame;
  int32_t e = MPG_SEEK_MPG2PS(c, req);
  if (e < 0) return e;
  ps_reset_parsing(c);
  return MPG_OK;
}

/* ---- what a seek learns of the file ---- */

/* Pictures timed frame after frame reach, from one with its own PTS on,
 * its decoding time plus the most any picture was shown after its decoding
 * before it: a whole reading lies there (next_picture_time), and a seek's
 * region that starts its pictures off from a PTS of less reordering (a
 * B-picture's) would time them, key frames among them, before a whole
 * reading does. The region's pictures are timed from the first packet that
 * shows the most reordering seen (any, in a stream without decoding times):
 * a key frame before it is the region below's to find. */
void ps_lead_video(MpgContext* c, int64_t pts, int64_t dts) {
  if (dts < pts && pts - dts > c->dts_reorder) c->dts_reorder = pts - dts;
  if (c->timing_wait && pts - dts >= c->dts_reorder) c->timing_wait = 0;
}

int32_t ps_lead_packet(MpgContext* c, int64_t pts, int64_t dts, int video) {
  if (video) {
    /* How long a picture may wait for its showing: told by the packets
       that carry both times, and by a time that falls back after the one
       before it (a stream that carries no decoding times). */
    if (dts < pts && pts - dts > c->reorder) c->reorder = pts - dts;
    if (c->last_lead_pts != MPG_NO_TIME && pts < c->last_lead_pts && c->last_lead_pts - pts > c->reorder)
      c->reorder = c->last_lead_pts - pts;
  }
  c->last_lead_pts = pts;
  /* a region knows its first time where its pictures take the times of a
     whole reading */
  if (c->first_lead_dts == MPG_NO_TIME && c->pack_seen && !c->timing_wait) {
    c->first_lead_dts = dts;
    ps_time_point(c, dts, c->packet_pos);
    if (c->short_ms != INT64_MAX && (int64_t)MPG_MS(dts) - ps_time_base(c) >= c->short_ms) return PS_SHORT;
  }
  if (c->passed || c->pass_ms == INT64_MAX || (int64_t)MPG_MS(dts) - ps_time_base(c) <= c->pass_ms) return MPG_OK;
  c->passed = 1;
  if (c->pack_seen) ps_time_point(c, dts, c->packet_pos);
  return PS_PASSED;
}

void ps_time_point(MpgContext* c, int64_t ticks, uint64_t pos) {
  uint32_t n = c->n_points, i = 0;
  while (i < n && c->points[i].ticks < ticks) ++i;
  /* the points stay in the order of both their times and their places: a
     point against that order (a damaged clock) is left out */
  if (n == PS_TIME_POINTS || (i < n && (c->points[i].ticks == ticks || c->points[i].pos <= pos)) ||
      (i > 0 && c->points[i - 1].pos >= pos))
    return;
  for (uint32_t k = n; k > i; --k) c->points[k] = c->points[k - 1];
  c->points[i].ticks = ticks;
  c->points[i].pos = pos;
  c->n_points = n + 1;
}

/* Where the lead stream reaches `ms` (as delivered): between the two known
 * times of the file around it in proportion, beyond them at the file's
 * average rate; the data start without a size or a duration. */
static uint64_t estimate(const MpgContext* c, int64_t ms) {
  if (!c->file_size || c->duration_ms <= 0) return c->data_start;
  int64_t ticks = (ms + ps_time_base(c)) * 90;
  double rate = (double)c->file_size / ((double)c->duration_ms * 90);
  const PsTimePoint* lo = NULL;
  const PsTimePoint* hi = NULL;
  for (uint32_t i = 0; i < c->n_points; ++i) {
    if (c->points[i].ticks > ticks) {
      hi = &c->points[i];
      break;
    }
    lo = &c->points[i];
  }
  double at;
  if (lo && hi)
    at = (double)lo->pos +
         (double)(ticks - lo->ticks) * (double)(hi->pos - lo->pos) / (double)(hi->ticks - lo->ticks);
  else if (lo)
    at = (double)lo->pos + (double)(ticks - lo->ticks) * rate;
  else if (hi)
    at = (double)hi->pos - (double)(hi->ticks - ticks) * rate;
  else
    at = (double)ms * (double)c->file_size / c->duration_ms;
  if (at < (double)c->data_start) return c->data_start;
  return at < (double)c->file_size ? (uint64_t)at : c->file_size;
}

/* ---- holding the frame a seek lands on ---- */

static int32_t hold(MpgContext* c, const MpgFrame* frame) {
  if (frame->length > c->held.capacity || !c->held.data) {
    if (c->held.data) c->host.release(c->held.data);
    c->held.data = c->host.allocate(frame->length ? frame->length : 1);
    c->held.capacity = c->held.data ? frame->length : 0;
    if (!c->held.data) {
      c->held.pending = 0;
      return MPG_ERR_NO_MEMORY;
    }
  }
  if (frame->length) c->host.copy(c->held.data, frame->data, frame->length);
  c->held.frame = *frame;
  c->held.pending = 1;
  return MPG_OK;
}

/* Holds the frame; in two-reader mode the audio reader then starts where the
 * video reader stands. */
static int32_t hold_and_follow(MpgContext* c, const MpgFrame* frame) {
  int32_t e = hold(c, frame);
  if (e < 0) return e;
  if (c->stream_mode == MPG_MODE_TWO_READERS && c->n_video && c->n_audio && c->audio_reader.cache) {
    if (ps_reader_follow(&c->audio_reader, &c->video_reader) < 0) {
      PS_EOF();
      return MPG_ERR_END;
    }
  }
  return MPG_OK;
}

/* Puts back the context saved before a seek, keeping the buffers as they are
 * now (a failed seek may have replaced them), the readers and the blocks
 * they share (whose bytes the caches hold now) and the known times of the
 * file. */
static void restore(MpgContext* c, const MpgContext* saved) {
  uint8_t* frame_buf = c->frame_buf;
  uint32_t frame_capacity = c->frame_capacity;
  PsHeld held = c->held;
  MpgByteReader probe = c->probe, video = c->video_reader, audio = c->audio_reader;
  PsBlockPool pool = c->pool;
  uint32_t n_points = c->n_points;
  PsTimePoint points[PS_TIME_POINTS];
  c->host.copy(points, c->points, n_points * sizeof points[0]);
  int64_t reorder = c->reorder, dts_reorder = c->dts_reorder;
  c->host.copy(c, saved, sizeof *c);
  c->frame_buf = frame_buf;
  c->frame_capacity = frame_capacity;
  c->held = held;
  c->probe = probe;
  c->video_reader = video;
  c->audio_reader = audio;
  c->pool = pool;
  c->host.copy(c->points, points, n_points * sizeof points[0]);
  c->n_points = n_points;
  c->reorder = reorder;
  c->dts_reorder = dts_reorder;
}

static int32_t replace_readers(MpgContext* c, uint64_t pos) {
  if (c->stream_mode != MPG_MODE_TWO_READERS) return bs_fseek_reset(&c->probe, pos);
  int32_t e = MPG_OK;
  if (c->audio_reader.cache) e = bs_fseek_reset(&c->audio_reader, pos);
  if (e >= 0) e = bs_fseek_reset(&c->video_reader, pos);
  return e;
}

static int32_t recover(MpgContext* c, const MpgContext* saved, uint64_t noted, MpgFrameRequest* req,
                       MpgFrame* frame, int32_t failure) {
  int two = c->stream_mode == MPG_MODE_TWO_READERS;
  if (c->recovery & MPG_RECOVER_END) {
    if (two) {
      c->audio_ended = 1;
      c->video_ended = PS_VIDEO_ENDED;
    } else {
      restore(c, saved);
      bs_fseek_reset(&c->probe, c->file_size);
    }
    return failure;
  }
  if ((c->recovery & MPG_RECOVER_LAST_VIDEO) && c->last_video_offset) {
    if (!two) restore(c, saved);
    replace_readers(c, c->last_video_offset);
    ps_reset_parsing(c);
    int32_t e = MPG_Core_Decode(c, req, frame, 1);
    if (e < 0) return e;
    return hold_and_follow(c, frame);
  }
  restore(c, saved);
  replace_readers(c, noted);
  if (two) ps_reset_parsing(c);
  return failure;
}

/* ---- the search ---- */

/* Bytes a seek keeps aside. */
typedef struct PsBytes {
  uint8_t* data;
  uint32_t size, capacity;
} PsBytes;

/* The state right after a key frame that the search met, kept so that the
 * search can come back to it without reading its bytes again. */
typedef struct PsMark {
  int valid;
  MpgContext* ctx;  /* the context right after the frame */
  MpgFrame frame;
  uint64_t at;      /* where the reader stood */
  PsBytes payload, block, vring, sring;  /* block: the bytes it had not read yet */
} PsMark;

/* A seek's search reads the file in regions, each from a place of the file
 * on to where the region before it began, and each byte once but for the
 * reader's blocks and the few bytes of a region before its first time. A
 * backward seek lands on the last key frame at or before the goal: its
 * first region ends at the first packet decoded after the goal (no key
 * frame at or before the goal can follow), and the regions go back (see
 * grow) until one holds a key frame. A forward seek lands on the first key
 * frame at or after the goal (see seek_forward). */
typedef struct PsSearch {
  MpgContext* c;
  MpgFrameRequest* req;
  MpgFrame* frame;
  int64_t goal;      /* ms, as delivered */
  uint64_t at;       /* where the region being read begins */
  PsMark found;      /* the last key frame at or before the goal */
  PsMark first;      /* backward: the first key frame of the lowest region that met one */
  uint64_t first_at; /* where that region begins */
} PsSearch;

static int32_t keep_bytes(const MpgContext* c, PsBytes* b, const uint8_t* from, uint32_t n) {
  if (n > b->capacity || !b->data) {
    if (b->data) c->host.release(b->data);
    b->data = c->host.allocate(n ? n : 1);
    b->capacity = b->data ? n : 0;
    b->size = 0;
    if (!b->data) return MPG_ERR_NO_MEMORY;
  }
  if (n) c->host.copy(b->data, from, n);
  b->size = n;
  return MPG_OK;
}

static void release_bytes(const MpgContext* c, PsBytes* b) {
  if (b->data) c->host.release(b->data);
  b->data = NULL;
}

static void release_mark(const MpgContext* c, PsMark* m) {
  if (m->ctx) c->host.release(m->ctx);
  m->ctx = NULL;
  release_bytes(c, &m->payload);
  release_bytes(c, &m->block);
  release_bytes(c, &m->vring);
  release_bytes(c, &m->sring);
}

/* Marks the state right after the key frame in the frame record. */
static int32_t mark(PsSearch* s, PsMark* m) {
  MpgContext* c = s->c;
  m->valid = 0;
  if (!m->ctx && !(m->ctx = c->host.allocate(sizeof *c))) return MPG_ERR_NO_MEMORY;
  c->host.copy(m->ctx, c, sizeof *c);
  const MpgByteReader* r = lead_reader(c);
  uint32_t cursor = r->cursor < r->length ? r->cursor : r->length;
  m->at = r->block_pos + cursor;
  int32_t e = keep_bytes(c, &m->block, r->start + cursor, r->length - cursor);
  if (e == MPG_OK) e = keep_bytes(c, &m->payload, s->frame->data, s->frame->length);
  if (e == MPG_OK && c->ring) e = keep_bytes(c, &m->vring, c->vring.data + c->vring.rd, c->vring.wr - c->vring.rd);
  if (e == MPG_OK && c->ring) e = keep_bytes(c, &m->sring, c->sring.data + c->sring.rd, c->sring.wr - c->sring.rd);
  if (e < 0) return e;
  m->frame = *s->frame;
  m->valid = 1;
  return MPG_OK;
}

/* Puts the state of the mark back: its key frame in the frame record and the
 * reader right after it, with the block it had. */
static int32_t resume(PsSearch* s, const PsMark* m) {
  MpgContext* c = s->c;
  restore(c, m->ctx);
  int32_t e = ps_reader_restore(lead_reader(c), m->at, m->block.data, m->block.size);
  if (e < 0) return e;
  if (c->ring) {
    if (m->vring.size) c->host.copy(c->vring.data + c->vring.rd, m->vring.data, m->vring.size);
    if (m->sring.size) c->host.copy(c->sring.data + c->sring.rd, m->sring.data, m->sring.size);
  }
  e = ps_frame_grow(c, s->frame, m->frame.length);
  if (e < 0) return e;
  if (m->frame.length) c->host.copy(s->frame->data, m->payload.data, m->frame.length);
  MpgFrame f = m->frame;
  f.data = s->frame->data;
  *s->frame = f;
  return MPG_OK;
}

/* The bytes a region reads at least: the reader reads whole blocks. */
static uint64_t region_bytes(const MpgContext* c) { return c->cache_size > 2048 ? c->cache_size : 2048; }

/* A little of the bytes a region reads before where it should: the first
 * packets after a placement are read for the times they carry. */
#define PS_REGION_LEAD 4096u

/* A region reads on to the start code where the region above it first knew
 * a time: its blocks end a little after that. */
#define PS_REGION_OVERLAP 16u

/* Places the readers at `at` for a region that ends where the bytes from
 * `until` on were read before (0: none). MPG_ERR_END with `placed` clear:
 * the place lies past the end of the file. */
static int32_t enter_region(PsSearch* s, uint64_t at, uint64_t until) {
  MpgContext* c = s->c;
  c->placed = 0;
  /* Only the reader the search decodes with moves: the other follows it
     once the search lands (or the readers go back after a failure). */
  int32_t e = place(lead_reader(c), at);
  if (e < 0) return e;
  ps_reset_parsing(c);
  c->timing_wait = c->stream_mode == MPG_MODE_TWO_READERS && at > c->data_start && c->n_video &&
                   ps_pictures_chained(c);
  c->placed = 1;
  c->read_limit = until;
  s->at = at;
  return MPG_OK;
}

/* The most a key frame shows after the packets around it are decoded (ms):
 * the reordering seen and a frame. */
static int64_t reorder_ms(const MpgContext* c) {
  int64_t frame = c->frame_duration > 0 && c->frame_duration < 1000 ? c->frame_duration : 40;
  return c->reorder / 90 + frame;
}

/* Where the next region down begins and ends: it ends where the last one
 * first knew a time (its key frames before that could not be timed, and
 * the bytes before it were not read), and begins at `want` (when not 0)
 * or `size` bytes of blocks before its end; never at or after where the last
 * one began. */
static void region_below(PsSearch* s, uint64_t* at, uint64_t* until, uint64_t size, uint64_t want) {
  MpgContext* c = s->c;
  if (c->synced_at) *until = c->synced_at;
  uint64_t end = (*until ? *until : s->at) + PS_REGION_OVERLAP;
  *at = end > c->data_start + size ? end - size : c->data_start;
  if (want && want < s->at) *at = want < c->data_start ? c->data_start : want;
  if (*at >= s->at) *at = s->at > c->data_start + size ? s->at - size : c->data_start;
}

/* Regions below the first take at most this many milliseconds of the file
 * at its average rate (a block at least) for their first steps ... */
#define PS_REGION_STEP_MS 250
/* ... and grow without that bound after this many, so that a search over a
 * long stretch without key frames takes few steps. */
#define PS_BOUNDED_REGIONS 16

/* The size of the next region down, in whole blocks: a block at first, then
 * half as much again each time up to a quarter of a second of the file (a
 * region reads on past the key frame it finds by half its size at most),
 * and past the first sixteen twice as much each time. */
static uint64_t grow(const MpgContext* c, uint64_t size, int region) {
  uint64_t block = region_bytes(c);
  if (region < 1) return size;
  if (region >= PS_BOUNDED_REGIONS) return size * 2;
  uint64_t step = c->duration_ms > 0 ? c->file_size / (uint64_t)c->duration_ms * PS_REGION_STEP_MS : 0;
  uint64_t next = (size + size / 2 + block - 1) / block * block;
  if (next > step) next = step > size ? step / block * block : size;
  return next < block ? block : next;
}

/* The key frames of a region in turn, for a backward seek: the last at or
 * before the goal is marked; the region ends at the first after the goal
 * (marked as the region's first when it met none before), at the first
 * packet decoded after the goal, where the region above began or at the end
 * of the file. */
static int32_t back_region(PsSearch* s) {
  MpgContext* c = s->c;
  int met = 0;
  c->pass_ms = s->goal;
  int32_t e;
  for (;;) {
    e = MPG_Core_Decode(c, s->req, s->frame, 1);
    if (e != MPG_OK) break;
    if (s->frame->time_ms > s->goal) {
      if (!met) {
        e = mark(s, &s->first);
        s->first_at = s->at;
      }
      break;
    }
    /* a sequence header and its picture are two key frames of one time in
       two-reader mode: the first is where playback starts */
    if (!s->found.valid || s->frame->time_ms > s->found.frame.time_ms) e = mark(s, &s->found);
    if (e < 0) break;
    met = 1;
  }
  c->pass_ms = INT64_MAX;
  return e == MPG_OK || e == PS_PASSED || e == PS_REACHED || e == MPG_ERR_END ? MPG_OK : e;
}

static int32_t seek_back(PsSearch* s) {
  MpgContext* c = s->c;
  if (s->goal == 0) {
    /* to the start, with the readers the request names */
    int32_t e = MPG_Core_Seek(c, s->req, s->frame);
    if (e < 0) return e;
    c->placed = 1;
    return MPG_Core_Decode(c, s->req, s->frame, 1);
  }
  uint64_t size = region_bytes(c);
  uint64_t end = estimate(c, s->goal) + PS_REGION_LEAD;
  if (c->file_size && end > c->file_size) end = c->file_size;
  uint64_t at = end > c->data_start + size ? end - size : c->data_start, until = 0;
  for (int region = 0;; ++region) {
    int32_t e = enter_region(s, at, until);
    if (e < 0) return e;
    if ((e = back_region(s)) < 0) return e;
    if (s->found.valid) return resume(s, &s->found);
    if (at <= c->data_start) break;
    size = grow(c, size, region);
    region_below(s, &at, &until, size, 0);
  }
  /* No key frame lies at or before the goal: the first one of the file is
     where playback starts, at its own time. */
  if (s->first.valid && s->first_at <= c->data_start) return resume(s, &s->first);
  int32_t e = enter_region(s, c->data_start, 0);
  return e < 0 ? e : MPG_Core_Decode(c, s->req, s->frame, 1);
}

/* The key frames of a region in turn, for a forward seek, up to the first
 * at or after the goal or the end of the file. `*before`: the region met a
 * key frame before the goal. */
static int32_t forward_region(PsSearch* s, int* before) {
  MpgContext* c = s->c;
  *before = 0;
  for (;;) {
    int32_t e = MPG_Core_Decode(c, s->req, s->frame, 1);
    if (e < 0) return e;
    if (s->frame->time_ms >= s->goal) return MPG_OK;
    *before = 1;
  }
}

/* Forward: the first key frame at or after the goal. A key frame is shown
 * at most the reordering after the packets around it are decoded: where the
 * first packets a region reads are decoded that much before the goal, no
 * key frame before the region lies at or after it, and the first one the
 * region meets at or after the goal is the one. A region that begins later
 * ends at its first packet, and the next begins before it, where the
 * estimate (which that packet's time now sharpens) puts the packets decoded
 * a frame earlier still, and reads on through it. */
static int32_t seek_forward(PsSearch* s) {
  MpgContext* c = s->c;
  int64_t goal = s->goal < c->duration_ms ? s->goal : c->duration_ms;
  int64_t early = reorder_ms(c), frame = early - c->reorder / 90;
  uint64_t size = region_bytes(c);
  /* The first region begins half a block earlier still: where the estimate
     errs, a region that begins too late costs a block. */
  uint64_t lead = PS_REGION_LEAD + size / 2;
  uint64_t start = estimate(c, goal - early - frame);
  uint64_t at = start > c->data_start + lead ? start - lead : c->data_start;
  for (int region = 0;; ++region) {
    int32_t e = enter_region(s, at, 0);
    if (e < 0) return e;
    c->short_ms = at > c->data_start ? s->goal - early : INT64_MAX;
    int before;
    e = forward_region(s, &before);
    c->short_ms = INT64_MAX;
    /* a region that ends before its pictures take the times of a whole
       reading may have passed the key frame: it began too late */
    if (e == MPG_ERR_END && c->timing_wait) e = PS_SHORT;
    if (e == MPG_OK || (e < 0 && e != PS_SHORT)) return e;
    uint64_t want = estimate(c, goal - early - (region + 2) * frame);
    want = want > c->data_start + PS_REGION_LEAD ? want - PS_REGION_LEAD : c->data_start;
    size = grow(c, size, region);
    if (want >= at) want = at > c->data_start + size ? at - size : c->data_start;
    at = want;
  }
}

int32_t ps_seek(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame) {
  if (req->seek_flags & MPG_SEEK_RESYNC) {
    ps_reset_parsing(c);
    if (c->n_video) req->kind = MPG_KIND_VIDEO;
    int32_t e = MPG_Core_Decode(c, req, frame, 1);
    if (e < 0) return e;
    return hold_and_follow(c, frame);
  }
  /* a time to seek to needs times to find it by */
  if (req->target_ms != 0 && (c->duration_ms == 0 || (c->n_video && c->video_untimed))) return MPG_ERR_ARGUMENT;
  uint32_t mode = req->seek_flags & MPG_SEEK_MODE_MASK;
  if (mode > MPG_SEEK_BACKWARD || (req->seek_flags & MPG_SEEK_READERS_MASK) > MPG_SEEK_AUDIO_READER)
    return MPG_ERR_ARGUMENT;
  MpgContext* saved = c->host.allocate(sizeof *c);
  if (!saved) return MPG_ERR_NO_MEMORY;
  c->host.copy(saved, c, sizeof *c);
  uint64_t noted = bs_file_pos(c->stream_mode == MPG_MODE_TWO_READERS ? &c->video_reader : &c->probe);
  int64_t goal = req->target_ms;
  int forward = 1;
  if (goal == 0) {
    req->seek_flags = 0;
  } else {
    /* mode 0 with a target is taken as an absolute seek forward */
    if (mode == MPG_SEEK_START) req->seek_flags |= MPG_SEEK_FORWARD | MPG_SEEK_ABSOLUTE;
    if (!(req->seek_flags & MPG_SEEK_ABSOLUTE_MASK)) {
      req->seek_flags |= MPG_SEEK_ABSOLUTE;
      int64_t now = c->last_video_pts != MPG_NO_TIME ? (int64_t)MPG_MS(c->last_video_pts) - c->video_base_ms : 0;
      goal = mode == MPG_SEEK_BACKWARD ? now - goal : now + goal;
      if (goal < 0) goal = 0;
    }
    forward = c->last_video_time < goal;
  }
  c->seek_dir = forward ? 1 : 2;
  if (c->n_video) req->kind = MPG_KIND_VIDEO;
  req->target_ms = ps_clamp_time(goal);
  if (c->n_points == 0) {
    /* the open's first and last video times */
    if (c->head_point.ticks != MPG_NO_TIME) ps_time_point(c, c->head_point.ticks, c->head_point.pos);
    if (c->tail_point.ticks != MPG_NO_TIME) ps_time_point(c, c->tail_point.ticks, c->tail_point.pos);
  }
  PsSearch search;
  c->host.fill(&search, 0, sizeof search);
  search.c = c;
  search.req = req;
  search.frame = frame;
  search.goal = goal;
  int32_t e = goal == 0 || !forward ? seek_back(&search) : seek_forward(&search);
  c->read_limit = 0;
  c->timing_wait = 0;
  c->pass_ms = c->short_ms = INT64_MAX;
  c->passed = 0;
  release_mark(c, &search.found);
  release_mark(c, &search.first);
  if (e == MPG_OK) {
    e = hold_and_follow(c, frame);
  } else if (e != MPG_ERR_END || c->placed) {
    /* the end of the file met while placing the readers is not recovered */
    e = recover(c, saved, noted, req, frame, e);
  }
  c->host.release(saved);
  return e;
}
