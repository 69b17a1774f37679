/* Frame production in direct and two-reader mode, time bases, and seeking
 * with its correction loop and recovery. */
#include "mpg_internal.h"

static int32_t min_base(const MpgContext* c) {
  return c->video_base_ms < c->audio_base_ms ? c->video_base_ms : c->audio_base_ms;
}

void ps_reset_parsing(MpgContext* c) {
  c->vring.rd = c->vring.wr = 0;
  c->sring.rd = c->sring.wr = 0;
  c->aring.rd = c->aring.wr = 0;
  c->frame_started = 0;
  c->frame_start = c->scan = 0;
  c->audio_ended = c->video_ended = 0;
  c->repeat = 0;
  c->last_video_pts = c->last_audio_pts = c->last_spu_pts = MPG_NO_TIME;
  c->video_scr = c->audio_scr = c->last_scr = c->first_scr_delivered = MPG_NO_TIME;
  c->last_video_dts = MPG_NO_TIME;
  ps_pictures_reset(c);
  c->need_key = 1;
  c->synced_at = 0;
  c->pack_seen = 0;
}

/* Copies ring bytes [from, from + n) into the frame record. */
static int32_t ring_out(MpgContext* c, const PsRing* ring, uint32_t from, uint32_t n, MpgFrame* frame) {
  int32_t e = ps_frame_grow(c, frame, n);
  if (e < 0) return e;
  if (n) c->host.copy(frame->data, ring->data + from, n);
  frame->length = n;
  return MPG_OK;
}

/* The reader of the video ring has reached the end of the file. */
enum { VIDEO_RUNNING = 0, VIDEO_DRAINING = 1, VIDEO_ENDED = 2 };

static int32_t video_two_readers(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame, int key) {
  if (!c->n_video || c->video_ended == VIDEO_ENDED) return MPG_ERR_END;
  for (;;) {
    uint32_t s, e;
    if (c->spu_id && KVR_MPG_FindOneFrameCaption(c, &s, &e) == MPG_OK) {
      int32_t r = ring_out(c, &c->sring, s, e - s + 1, frame);
      if (r < 0) return r;
      c->sring.rd = e + 1;
      frame->kind = MPG_KIND_SUBPICTURE;
      frame->time_ms = MPG_MS(c->last_spu_pts);
      frame->scr_ms = MPG_MS(c->n_audio ? c->audio_scr : c->video_scr);
      frame->stream_id = c->spu_id;
      return MPG_OK;
    }
    int32_t r = (key || c->need_key) ? KVR_MPG_FindSyncFrameVideo(c, frame) : KVR_MPG_FindOneFrameVideo(c, frame);
    int draining = c->video_ended == VIDEO_DRAINING;
    if (r == MPG_OK || (draining && c->frame_started)) {
      uint32_t n = r == MPG_OK ? frame->length : c->vring.wr - c->frame_start;
      int64_t time;
      /* the pictures that time this one may still be to come */
      if (ps_picture_time(c, c->frame_start + n, !draining, &time) == MPG_ERR_INCOMPLETE) {
        r = MPG_ERR_INCOMPLETE;
      } else {
        r = ring_out(c, &c->vring, c->frame_start, n, frame);
        if (r < 0) return r;
        c->vring.rd = c->frame_start + n;
        c->scan = c->vring.rd;
        c->frame_started = 0;
        c->need_key = 0;
        frame->kind = MPG_KIND_VIDEO;
        frame->time_ms = time == MPG_NO_TIME ? MPG_TIME_NONE : MPG_MS(time);
        frame->scr_ms = MPG_MS(c->video_scr);
        frame->stream_id = c->video_id;
        return MPG_OK;
      }
    }
    if (r == MPG_ERR_NO_END_COMMAND) return r;
    if (c->video_ended == VIDEO_DRAINING) {
      c->video_ended = VIDEO_ENDED;
      PS_EOF();
      return MPG_ERR_END;
    }
    MpgFrameRequest video = *req;
    video.kind = MPG_KIND_VIDEO;
    r = MPG_DEC_MPG2PS(c, &video, frame);
    if (r == MPG_ERR_END) {
      c->video_ended = VIDEO_DRAINING;
      continue;
    }
    if (r == MPG_ERR_RING_FULL) {
      if (!c->frame_started) {
        /* no frame began in all that data: start over */
        c->vring.rd = c->vring.wr = c->scan = 0;
        ps_pes_times_shift(c, UINT32_MAX);
        continue;
      }
      c->video_ended = VIDEO_ENDED;
      return r;
    }
    if (r < 0) return r;
  }
}

static int32_t decode_inside(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame, int key) {
  if (c->stream_mode == MPG_MODE_DIRECT) {
    for (;;) {
      int32_t e = MPG_DEC_MPG2PS(c, req, frame);
      if (e < 0) return e;
      /* Without video every audio frame starts playback: the key-frame test
       * knows only pictures, and a file of sound alone would have no seek,
       * not even to its start. */
      if (!key || KVR_MPG_isKeyFrame(c, frame) || (!c->n_video && frame->kind == MPG_KIND_AUDIO)) return MPG_OK;
    }
  }
  if (c->stream_mode != MPG_MODE_TWO_READERS) return MPG_ERR_ARGUMENT;
  if (req->kind == MPG_KIND_AUDIO) {
    if (c->audio_ended) return MPG_ERR_END;
    int32_t e = MPG_DEC_MPG2PS(c, req, frame);
    if (e == MPG_ERR_END) c->audio_ended = 1;
    return e;
  }
  if (req->kind == MPG_KIND_VIDEO) return video_two_readers(c, req, frame, key);
  return MPG_ERR_ARGUMENT;
}

static int32_t clamp_time(int64_t t) {
  return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : (int32_t)t;
}

int32_t MPG_Core_Decode(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame, int key) {
  if (c->stream_mode > MPG_MODE_TWO_READERS) return MPG_ERR_ARGUMENT;
  int32_t e;
  for (int produced = 0;; ++produced) {
    e = decode_inside(c, req, frame, key);
    if (e < 0) return e;
    if (key) {
      if (!c->n_video || (frame->kind == MPG_KIND_VIDEO && frame->time_ms != MPG_TIME_NONE)) break;
      continue;
    }
    if (frame->time_ms == MPG_TIME_NONE && (frame->kind == MPG_KIND_VIDEO || frame->kind == MPG_KIND_AUDIO)) continue;
    break;
  }
  int64_t t = frame->time_ms;
  /* Every mode times its frames alike: from the earlier of the first video
     and the first audio time, each frame by its own stamp. */
  if (frame->kind == MPG_KIND_SUBPICTURE) t -= c->video_base_ms;
  else t -= min_base(c);
  if (c->stream_mode == MPG_MODE_TWO_READERS && frame->kind == MPG_KIND_VIDEO && !key &&
      !(c->time_flags & MPG_TIME_B_PICTURES)) {
    int64_t step = (int64_t)c->last_video_time + c->frame_duration;
    if (t == c->last_video_time) {
      if (c->repeat++ == 2) t = step;
    } else {
      c->repeat = 0;
      if (t < c->last_video_time) t = step;
    }
  }
  frame->time_ms = clamp_time(t);
  if (frame->kind == MPG_KIND_VIDEO) c->last_video_time = frame->time_ms;
  return MPG_OK;
}

/* ---- seeking ---- */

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

static int32_t MPG_SEEK_MPG2PS(MpgContext* c, const MpgFrameRequest* req) {
  uint64_t pos;
  int32_t e = seek_position(c, req, &pos);
  if (e < 0) return e;
  if (c->stream_mode != MPG_MODE_TWO_READERS) return place(&c->probe, pos);
  uint32_t which = (req->seek_flags & MPG_SEEK_MODE_MASK) == MPG_SEEK_START ? req->seek_flags & MPG_SEEK_READERS_MASK : 0;
  /* The audio reader reads nothing until audio is asked for: a seek that
     decodes a key frame moves it after that frame at its end. */
  if (which != MPG_SEEK_VIDEO_READER && c->audio_reader.cache && bs_fseek_reset(&c->audio_reader, pos) < 0)
    return MPG_ERR_SEEK;
  if (which != MPG_SEEK_AUDIO_READER) e = place(&c->video_reader, pos);
  return e;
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
  at.target_ms = distance > 0 ? clamp_time(distance) : 0;
  if (at.target_ms == 0) at.seek_flags &= ~(uint32_t)MPG_SEEK_MODE_MASK;
  return MPG_SEEK_MPG2PS(c, &at);
}

int32_t MPG_Core_Seek(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame) {
  int32_t e = MPG_SEEK_MPG2PS(c, req);
  if (e < 0) return e;
  ps_reset_parsing(c);
  return MPG_OK;
}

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
 * now (a failed seek may have replaced them) and dropping the readers' blocks,
 * whose bytes the cache no longer holds. */
static void restore(MpgContext* c, const MpgContext* saved) {
  uint8_t* frame_buf = c->frame_buf;
  uint32_t frame_capacity = c->frame_capacity;
  PsHeld held = c->held;
  MpgByteReader probe = c->probe, video = c->video_reader, audio = c->audio_reader;
  c->host.copy(c, saved, sizeof *c);
  c->frame_buf = frame_buf;
  c->frame_capacity = frame_capacity;
  c->held = held;
  c->probe = probe;
  c->video_reader = video;
  c->audio_reader = audio;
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
      c->video_ended = VIDEO_ENDED;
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

#define PS_MAX_SEEK_STEPS 100000

/* Bytes a seek keeps aside. */
typedef struct PsBytes {
  uint8_t* data;
  uint32_t size, capacity;
} PsBytes;

/* A point of a seek's search: the state right after a key frame that a try
 * decoded, or the end of the file that it met, kept so that the search can
 * come back to it without reading its bytes again. */
typedef struct PsMark {
  int valid;
  int32_t result;   /* MPG_OK with the frame, or MPG_ERR_END */
  int placed;
  uint64_t start;   /* where the try that met it began */
  uint64_t from;    /* from where it knew the key frames it met */
  MpgContext* ctx;  /* the context right after the frame */
  MpgFrame frame;
  PsBytes payload, block, vring, sring;
} PsMark;

/* A seek's search: tries at estimates of the target, each decoding the first
 * key frame after its estimate. Each byte is read once but for the reader's
 * blocks: a try (or a reading on) that reaches the bytes from which an
 * earlier try knew its key frame stops there, since the first key frame
 * after them is that one, and the search comes back to a key frame it has
 * passed by the mark taken after it instead of decoding it again. */
typedef struct PsSearch {
  MpgContext* c;
  MpgFrameRequest* req;
  MpgFrame* frame;
  int64_t goal;
  uint64_t start; /* where the last try began */
  uint64_t from;  /* from where it knew the key frames it met */
  int fresh;      /* the last try read its own bytes */
  PsMark hi;      /* the lowest estimate known to lead past the goal, or to the end */
  PsMark keep;    /* forward: the key frame before the goal that a step leaves;
                     backward: the latest key frame at or before the goal */
} PsSearch;

/* The reader a seek decodes with: without video, two readers seek on sound. */
static MpgByteReader* live_reader(MpgContext* c) {
  if (c->stream_mode != MPG_MODE_TWO_READERS) return &c->probe;
  return c->n_video ? &c->video_reader : &c->audio_reader;
}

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

/* Marks the state the last try left: right after the key frame in the frame
 * record, or (`result` MPG_ERR_END) the end of the file. */
static int32_t mark(PsSearch* s, PsMark* m, int32_t result) {
  MpgContext* c = s->c;
  m->valid = 0;
  m->result = result;
  m->placed = c->placed;
  m->start = s->start;
  m->from = s->from;
  if (result == MPG_OK) {
    if (!m->ctx && !(m->ctx = c->host.allocate(sizeof *c))) return MPG_ERR_NO_MEMORY;
    c->host.copy(m->ctx, c, sizeof *c);
    const MpgByteReader* r = live_reader(c);
    int32_t e = keep_bytes(c, &m->block, r->start, r->length);
    if (e == MPG_OK) e = keep_bytes(c, &m->payload, s->frame->data, s->frame->length);
    if (e == MPG_OK && c->ring) e = keep_bytes(c, &m->vring, c->vring.data + c->vring.rd, c->vring.wr - c->vring.rd);
    if (e == MPG_OK && c->ring) e = keep_bytes(c, &m->sring, c->sring.data + c->sring.rd, c->sring.wr - c->sring.rd);
    if (e < 0) return e;
    m->frame = *s->frame;
  }
  m->valid = 1;
  return MPG_OK;
}

/* Puts the state of the mark back: its key frame in the frame record and the
 * reader right after it, with the block it had. */
static int32_t resume(PsSearch* s, const PsMark* m) {
  MpgContext* c = s->c;
  if (m->result != MPG_OK) {
    c->placed = m->placed;
    return m->result;
  }
  restore(c, m->ctx);
  int32_t e = ps_reader_restore(live_reader(c), live_reader(m->ctx), m->block.data, m->block.size);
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

/* Key frames one after the other from where the reader stands, up to the
 * bytes where the lowest estimate known to lead past the goal began: the
 * first key frame after them is that estimate's (or the end). */
static int32_t next_key(PsSearch* s) {
  MpgContext* c = s->c;
  c->read_limit = s->hi.valid ? s->hi.from : 0;
  int32_t e = MPG_Core_Decode(c, s->req, s->frame, 1);
  c->read_limit = 0;
  return e == PS_REACHED ? resume(s, &s->hi) : e;
}

/* Places the readers at the estimate and decodes the first key frame after
 * it. MPG_ERR_END with `placed` clear: the estimate lies past the end. An
 * estimate at or after the lowest one known to lead past the goal leads past
 * it too: that outcome comes back without a read. */
static int32_t try_estimate(PsSearch* s) {
  MpgContext* c = s->c;
  uint64_t at;
  c->placed = 0;
  s->fresh = 0;
  int32_t e = seek_position(c, s->req, &at);
  if (e < 0) return e;
  if (s->hi.valid && at >= s->hi.start) return resume(s, &s->hi);
  e = MPG_Core_Seek(c, s->req, s->frame);
  if (e < 0) return e;
  c->placed = 1;
  c->read_limit = s->hi.valid ? s->hi.from : 0;
  e = MPG_Core_Decode(c, s->req, s->frame, 1);
  c->read_limit = 0;
  if (e != PS_REACHED) {
    s->fresh = 1;
    s->start = at;
    /* Key frames before the first time read look timeless to a try: a
       reading from further back may meet one. A try that met none to the end
       of the file without a time knows nothing. */
    s->from = c->synced_at ? c->synced_at : bs_file_pos(live_reader(c));
    return e;
  }
  /* nothing between either */
  s->hi.start = at;
  if (c->synced_at) s->hi.from = c->synced_at;
  return resume(s, &s->hi);
}

/* A try that lands past the goal (or at the end) is the lowest such estimate:
 * marked, unless it came back from the mark. */
static int32_t note_past(PsSearch* s, int32_t result) {
  return s->fresh ? mark(s, &s->hi, result) : MPG_OK;
}

/* A step of `ms` in the estimate, made long enough to move it by a pack at
 * least: where the time stamps run far ahead of the bytes (a damaged clock
 * claiming days in a few kilobytes) steps of seconds move it by a few bytes,
 * and a seek would take a step for every second of those days. */
static int32_t estimate_step(const MpgContext* c, int32_t ms) {
  if (c->file_size == 0) return ms;
  double least = 2048.0 * (double)c->duration_ms / (double)c->file_size;
  return least > ms ? clamp_time((int64_t)least + 1) : ms;
}

/* Reads on from the key frame in the frame record, found from the estimate in
 * the request and at or before the goal, to the last key frame at or before
 * the goal: the first one of the latest time (in two-reader mode a sequence
 * header and its picture are two key frames of one time: the header comes
 * first), whose mark brings the reader back right after it. The end of the
 * file ends the reading. */
static int32_t last_key_before(PsSearch* s) {
  int32_t time = s->frame->time_ms;
  int32_t e = mark(s, &s->keep, MPG_OK);
  while (e == MPG_OK) {
    e = next_key(s);
    if (e == MPG_ERR_END) break;
    if (e < 0) return e;
    if (s->frame->time_ms > s->goal) break;
    if (s->frame->time_ms != time) {
      time = s->frame->time_ms;
      e = mark(s, &s->keep, MPG_OK);
    }
  }
  return e == MPG_OK || e == MPG_ERR_END ? resume(s, &s->keep) : e;
}

/* Backward (or to the start): the estimate moves back by two seconds (or a
 * pack, where that is longer), twice as far after a try that met no key frame
 * of its own, until the key frame found after it lies at or before the
 * target; key frames are then
 * read on to the last one at or before it. An estimate after the last key
 * frame (a target in the last GOP: the bytes of a time lie before its share
 * of the file) meets the end of the file and moves back the same way: a key
 * frame before the target exists. At the start a later key frame is
 * delivered with the target's time. Without a file size every estimate lies
 * at the start, so the first one is the last. */
static int32_t seek_back(PsSearch* s) {
  MpgContext* c = s->c;
  MpgFrameRequest* req = s->req;
  int64_t back = estimate_step(c, 2000);
  for (;;) {
    int32_t e = try_estimate(s);
    int past_last = e == MPG_ERR_END;
    if (e < 0 && !past_last) return e;
    if (!past_last && s->goal == 0) return MPG_OK;
    if (!past_last && s->frame->time_ms <= s->goal) return last_key_before(s);
    int32_t m = note_past(s, e);
    if (m < 0) return m;
    if (req->target_ms == 0 || c->file_size == 0) {
      /* No key frame lies at or before the target: the first one is where
         playback starts, at its own time. */
      return e;
    }
    req->target_ms = req->target_ms > back ? clamp_time(req->target_ms - back) : 0;
    /* Across bytes without a key frame the step doubles, which bounds the
       tries by the bits of a time on any clock; where the tries meet key
       frames it stays, so that the reading on starts near the target. */
    back = s->fresh && !past_last ? estimate_step(c, 2000) : back * 2;
  }
}

/* Forward: the estimate moves back by whole seconds (or a pack) until the key
 * frame after it lies before the target (a proportional estimate may
 * overshoot the first key frame at or after the target, or land past the
 * last one), or on by whole seconds while that key frame lies more than a
 * second before the target; key frames are then read one after the other up
 * to the first at or after it. A step on that the reading has passed, or that
 * would land past the target, reads on instead; one that turns out past it
 * goes back to the key frame it left. Without a file size every estimate lies
 * at the start: moving it would find the same key frame each time, so the
 * reading starts there. */
static int32_t seek_forward(PsSearch* s) {
  MpgContext* c = s->c;
  MpgFrameRequest* req = s->req;
  int32_t e = MPG_OK;
  if (req->target_ms > c->duration_ms) req->target_ms = c->duration_ms;
  for (int step = 0; step < PS_MAX_SEEK_STEPS; ++step) {
    e = try_estimate(s);
    /* past the end of the file counts as past the target */
    if (e < 0 && e != MPG_ERR_END) return e;
    if (e == MPG_OK && s->frame->time_ms < s->goal) {
      if (s->goal - s->frame->time_ms <= 1000 || c->file_size == 0) break;
      MpgFrameRequest on = *req;
      uint64_t at;
      on.target_ms = clamp_time((int64_t)req->target_ms + estimate_step(c, 1000));
      if (seek_position(c, &on, &at) < 0 || at <= bs_file_pos(live_reader(c)) || (s->hi.valid && at >= s->hi.start))
        break;
      if ((e = mark(s, &s->keep, MPG_OK)) < 0) return e;
      req->target_ms = on.target_ms;
      continue;
    }
    int32_t m = note_past(s, e);
    if (m < 0) return m;
    if (s->keep.valid) {
      e = resume(s, &s->keep);
      if (e < 0) return e;
      break;
    }
    if (req->target_ms == 0 || c->file_size == 0) {
      c->placed = 1;
      return e;
    }
    int32_t back = estimate_step(c, 1000);
    req->target_ms = req->target_ms > back ? req->target_ms - back : 0;
  }
  while (s->frame->time_ms < s->goal) {
    e = next_key(s);
    if (e < 0) return e;
  }
  return MPG_OK;
}

int32_t ps_seek(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame) {
  if (req->seek_flags & MPG_SEEK_RESYNC) {
    ps_reset_parsing(c);
    if (c->n_video) req->kind = MPG_KIND_VIDEO;
    int32_t e = MPG_Core_Decode(c, req, frame, 1);
    if (e < 0) return e;
    return hold_and_follow(c, frame);
  }
  if (req->target_ms != 0 && c->duration_ms == 0) return MPG_ERR_ARGUMENT;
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
  req->target_ms = clamp_time(goal);
  PsSearch search;
  c->host.fill(&search, 0, sizeof search);
  search.c = c;
  search.req = req;
  search.frame = frame;
  search.goal = goal;
  int32_t e = goal == 0 || !forward ? seek_back(&search) : seek_forward(&search);
  c->read_limit = 0;
  release_mark(c, &search.hi);
  release_mark(c, &search.keep);
  if (e == MPG_OK) {
    e = hold_and_follow(c, frame);
  } else if (e != MPG_ERR_END || c->placed) {
    /* the end of the file met while placing the readers is not recovered */
    e = recover(c, saved, noted, req, frame, e);
  }
  c->host.release(saved);
  return e;
}
