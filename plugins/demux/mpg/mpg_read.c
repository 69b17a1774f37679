/* Frame production in direct and two-reader mode and the time base. */
#include "mpg_internal.h"

int32_t ps_time_base(const MpgContext* c) {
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
  c->first_lead_dts = c->last_lead_pts = MPG_NO_TIME;
  c->passed = 0;
}

/* Copies ring bytes [from, from + n) into the frame record. */
static int32_t ring_out(MpgContext* c, const PsRing* ring, uint32_t from, uint32_t n, MpgFrame* frame) {
  int32_t e = ps_frame_grow(c, frame, n);
  if (e < 0) return e;
  if (n) c->host.copy(frame->data, ring->data + from, n);
  frame->length = n;
  return MPG_OK;
}

int32_t ps_ring_lend(MpgContext* c, const PsRing* ring, uint32_t from, uint32_t n, MpgFrame* frame) {
  /* the buffer is sized as for the copy: what later steps size by stays */
  int32_t e = ps_frame_grow(c, frame, n);
  if (e < 0) return e;
  frame->data = ring->data + from;
  frame->length = n;
  return MPG_OK;
}

static int32_t video_two_readers(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame, int key) {
  if (!c->n_video || c->video_ended == PS_VIDEO_ENDED) return MPG_ERR_END;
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
    int draining = c->video_ended == PS_VIDEO_DRAINING;
    /* A seek's scan ends before the pictures that begin in the packet
       decoded after its target. */
    if (c->passed && (c->frame_started ? c->frame_start >= c->pass_at : c->scan >= c->pass_at)) return PS_PASSED;
    if (r == MPG_OK || (draining && c->frame_started)) {
      uint32_t n = r == MPG_OK ? frame->length : c->vring.wr - c->frame_start;
      int64_t time;
      /* the pictures that time this one may still be to come */
      if (ps_picture_time(c, c->frame_start + n, !draining, &time) == MPG_ERR_INCOMPLETE) {
        r = MPG_ERR_INCOMPLETE;
      } else {
        r = (c->fast_paths & PS_FAST_LEND_FRAMES) ? ps_ring_lend(c, &c->vring, c->frame_start, n, frame)
                                                   : ring_out(c, &c->vring, c->frame_start, n, frame);
        if (r < 0) return r;
        c->vring.rd = c->frame_start + n;
        c->scan = c->vring.rd;
        c->frame_started = 0;
        c->need_key = 0;
        c->unit_continued = c->picture.joined;
        frame->kind = MPG_KIND_VIDEO;
        frame->time_ms = time == MPG_NO_TIME ? MPG_TIME_NONE : MPG_MS(time);
        frame->scr_ms = MPG_MS(c->video_scr);
        frame->stream_id = c->video_id;
        return MPG_OK;
      }
    }
    if (r == MPG_ERR_NO_END_COMMAND) return r;
    if (c->video_ended == PS_VIDEO_DRAINING) {
      c->video_ended = PS_VIDEO_ENDED;
      PS_EOF();
      return MPG_ERR_END;
    }
    MpgFrameRequest video = *req;
    video.kind = MPG_KIND_VIDEO;
    r = MPG_DEC_MPG2PS(c, &video, frame);
    if (r == MPG_ERR_END) {
      c->video_ended = PS_VIDEO_DRAINING;
      continue;
    }
    if (r == MPG_ERR_RING_FULL) {
      if (!c->frame_started) {
        /* no frame began in all that data: start over */
        c->vring.rd = c->vring.wr = c->scan = 0;
        ps_pes_times_shift(c, UINT32_MAX);
        continue;
      }
      c->video_ended = PS_VIDEO_ENDED;
      return r;
    }
    if (r < 0) return r;
  }
}

static int32_t decode_inside(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame, int key) {
  if (c->stream_mode == MPG_MODE_DIRECT) {
    c->key_search = key && c->n_video;
    int32_t e;
    for (;;) {
      e = MPG_DEC_MPG2PS(c, req, frame);
      if (e < 0) break;
      /* Without video every audio frame starts playback: the key-frame test
       * knows only pictures, and a file of sound alone would have no seek,
       * not even to its start. */
      if (!key || KVR_MPG_isKeyFrame(c, frame) || (!c->n_video && frame->kind == MPG_KIND_AUDIO)) break;
    }
    c->key_search = 0;
    return e < 0 ? e : MPG_OK;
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

int32_t ps_clamp_time(int64_t t) { return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : (int32_t)t; }

int32_t MPG_Core_Decode(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame, int key) {
  if (c->stream_mode > MPG_MODE_TWO_READERS) return MPG_ERR_ARGUMENT;
  int32_t e;
  for (int produced = 0;; ++produced) {
    e = decode_inside(c, req, frame, key);
    if (e < 0) return e;
    /* A frame before the first time of its stream is passed over, but for
       a video stream that carries no time at all: its frames would all be. */
    int untimed = frame->time_ms == MPG_TIME_NONE;
    if (key) {
      if (!c->n_video || (frame->kind == MPG_KIND_VIDEO && (!untimed || c->video_untimed))) break;
      continue;
    }
    if (untimed && (frame->kind == MPG_KIND_AUDIO || (frame->kind == MPG_KIND_VIDEO && !c->video_untimed))) continue;
    break;
  }
  if (frame->kind == MPG_KIND_VIDEO && frame->time_ms == MPG_TIME_NONE) return MPG_OK;
  int64_t t = frame->time_ms;
  /* Every mode times its frames alike: from the earlier of the first video
     and the first audio time, each frame by its own stamp. */
  if (frame->kind == MPG_KIND_SUBPICTURE) t -= c->video_base_ms;
  else t -= ps_time_base(c);
  if (c->stream_mode == MPG_MODE_TWO_READERS && frame->kind == MPG_KIND_VIDEO && !key &&
      !(c->time_flags & MPG_TIME_B_PICTURES)) {
    int64_t step = (int64_t)c->last_video_time + c->frame_duration;
    if (t == c->last_video_time) {
      /* the frames of one access unit (a sequence start and its picture,
         the slices of an H.264 picture) share its time: no repeat */
      if (!c->unit_continued && c->repeat++ == 2) t = step;
    } else {
      c->repeat = 0;
      if (t < c->last_video_time) t = step;
    }
  }
  frame->time_ms = ps_clamp_time(t);
  if (frame->kind == MPG_KIND_VIDEO) c->last_video_time = frame->time_ms;
  return MPG_OK;
}

