/* The entry KVR_MPG_DEC: open, close, frames, seek, selection and
 * sub-pictures over the per-file context in the handle slot. */
#include "kvr_fast_paths.h"
#include "mpg_internal.h"

/* Opens the file anew for one reader, with the context's cache size. If the first block cannot be
   read, including an empty file, the handle and cache are given back before the error returns. */
static int32_t open_reader(MpgContext* c, MpgByteReader* r, const char* name) {
  void* h = c->host.open(name, "rb");
  if (!h) return MPG_ERR_FILE_OPEN;
  int32_t e = open_bitstream(r, c->cache_size, h, &c->host);
  if (e < 0) {
    close_bitstream(r);
    return e;
  }
  /* the first block, just read, serves when the data starts in it */
  return ps_reader_place(r, c->data_start) < 0 ? MPG_ERR_SEEK : MPG_OK;
}

/* Every error return after this line leaves the context in the slot, together with whatever it has
   already allocated; Close releases it all. */
static int32_t MPG_Core_Init(MpgContext** slot, int32_t op, MpgOpenRecord* rec, MpgStreamInfo* info) {
  if (!rec || !info || !rec->host.allocate || !rec->host.release) return MPG_ERR_ARGUMENT;
  MpgContext* c = rec->host.allocate(sizeof *c);
  if (!c) return MPG_ERR_NO_MEMORY;
  *slot = c;
  /* Zeroing first keeps every pointer the open does not reach NULL, and Close tests those pointers
     before releasing them. */
  rec->host.fill(c, 0, sizeof *c);
  c->host = rec->host;
  /* The readers all share the context's own copy of the host functions. ps_pool_start later points
     the video and audio readers at the pool's marked copy. */
  c->probe.host = c->video_reader.host = c->audio_reader.host = &c->host;
  c->first_scr_delivered = c->file_first_scr_ms = c->file_last_scr_ms = MPG_NO_TIME;
  c->last_video_pts = c->last_audio_pts = c->last_spu_pts = MPG_NO_TIME;
  c->video_scr = c->audio_scr = c->last_scr = MPG_NO_TIME;
  c->pts_origin = c->scr_origin = MPG_NO_TIME;
  c->last_video_dts = c->first_lead_dts = c->last_lead_pts = MPG_NO_TIME;
  c->head_point.ticks = c->tail_point.ticks = MPG_NO_TIME;
  c->pass_ms = c->short_ms = INT64_MAX;
  ps_pictures_reset(c);
  c->frame_duration = INT32_MAX;
  c->scan_limit = MPG_SCAN_LIMIT;
  if (op == MPG_OP_OPEN_INFO) {
    c->scan_limit = MPG_SCAN_LIMIT_INFO;
    rec->duration_mode = MPG_DURATION_NONE;
  }
  /* Only the low four bits of the stream mode are kept. */
  c->stream_mode = rec->stream_mode & 0xF;
  c->fast_paths = (kvr_fast_path_on("ps_shared_blocks") ? PS_FAST_SHARED_BLOCKS : 0) |
                  (kvr_fast_path_on("ps_lend_frames") ? PS_FAST_LEND_FRAMES : 0) |
                  (kvr_fast_path_on("ps_lend_payloads") ? PS_FAST_LEND_PAYLOADS : 0);
  c->recovery = rec->recovery;
  c->cache_size = rec->cache_size;
  c->direct = c->stream_mode == MPG_MODE_DIRECT;
  c->need_key = 1;
  /* The three rings exist only when frames are not read directly. If one allocation fails, the
     ones already allocated stay in the context for Close. */
  if (!c->direct) {
    c->vring.data = c->host.allocate(MPG_VIDEO_RING_SIZE);
    c->sring.data = c->host.allocate(MPG_SPU_RING_SIZE);
    c->aring.data = c->host.allocate(MPG_AUDIO_RING_SIZE);
    if (!c->vring.data || !c->sring.data || !c->aring.data) return MPG_ERR_NO_MEMORY;
    c->vring.size = MPG_VIDEO_RING_SIZE;
    c->sring.size = MPG_SPU_RING_SIZE;
    c->aring.size = MPG_AUDIO_RING_SIZE;
    c->ring = 1;
  }
  int32_t e = MPG_Core_CheckFormat(c, rec, info);
  if (e < 0) return e;
  /* Any op other than a full open stops after the format check. */
  if (op != MPG_OP_OPEN) return MPG_OK;
  if (info->video_count) {
    const MpgVideoEntry* v = &info->video[0];
    /* A first video time past 1000 ms marks a late start. A last time below the first marks a
       stream that ends before it starts, and an equal time marks a single time. */
    if (v->first_ms > 1000) c->time_flags |= MPG_TIME_LATE_START;
    if (v->last_ms < v->first_ms) c->time_flags |= MPG_TIME_ENDS_BEFORE_START;
    else if (v->last_ms == v->first_ms) c->time_flags |= MPG_TIME_ONE_TIME;
  }
  /* Each reader gets its own handle on the same file, audio first. The pool starts only when its
     fast path is on, and ps_pool_start does nothing with a cache size of 0. */
  if (c->stream_mode == MPG_MODE_TWO_READERS) {
    e = open_reader(c, &c->audio_reader, rec->file_name);
    if (e < 0) return e;
    e = open_reader(c, &c->video_reader, rec->file_name);
    if (e < 0) return e;
    if (c->fast_paths & PS_FAST_SHARED_BLOCKS) ps_pool_start(c);
    return MPG_OK;
  }
  /* The scan left the reader at the tail: nothing is read at the start until
     a frame is asked for, so that a seek right after the open reads only
     where it lands. */
  return ps_reader_place(&c->probe, c->data_start) < 0 ? MPG_ERR_SEEK : MPG_OK;
}

/* True when `p` lies in [from, from + size); a NULL base holds nothing. */
static int in(const uint8_t* p, const uint8_t* from, uint32_t size) { return from && p >= from && p < from + size; }

/* A frame is lent when its data points into the video ring, into any of the three readers' caches
   or into any pool block. The caller does not own that memory. */
int ps_frame_lent(const MpgContext* c, const MpgFrame* frame) {
  const uint8_t* p = frame->data;
  if (!p) return 0;
  if (in(p, c->vring.data, c->vring.size)) return 1;
  const MpgByteReader* readers[3] = {&c->probe, &c->video_reader, &c->audio_reader};
  for (int i = 0; i < 3; ++i)
    if (in(p, readers[i]->cache, readers[i]->cache_size)) return 1;
  for (int i = 0; i < PS_SHARED_BLOCKS; ++i)
    if (in(p, c->pool.block[i].data, c->pool.size)) return 1;
  return 0;
}

static int32_t MPG_Core_Close(MpgContext** slot, MpgFrame* frame) {
  MpgContext* c = *slot;
  /* a frame lent from the library's memory goes with it */
  int lent = frame && ps_frame_lent(c, frame);
  close_bitstream(&c->video_reader);
  close_bitstream(&c->audio_reader);
  close_bitstream(&c->probe);
  ps_pool_release(c);
  if (c->vring.data) c->host.release(c->vring.data);
  if (c->sring.data) c->host.release(c->sring.data);
  if (c->aring.data) c->host.release(c->aring.data);
  if (c->frame_buf) c->host.release(c->frame_buf);
  /* The frame gives up its data when that data was the frame buffer or was lent, since both are
     gone by now. */
  if (frame && (frame->data == c->frame_buf || lent)) {
    frame->data = NULL;
    frame->length = 0;
  }
  if (c->held.data) c->host.release(c->held.data);
  if (c->info) {
    if (c->info->video) c->host.release(c->info->video);
    if (c->info->audio) c->host.release(c->info->audio);
    c->info->video = NULL;
    c->info->audio = NULL;
    c->info->video_count = c->info->audio_count = 0;
  }
  /* The release function is copied out first because c->host lives inside the context being freed. */
  KvrFreeFn release = c->host.release;
  release(c);
  *slot = NULL;
  return MPG_OK;
}

static int32_t next_frame(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame) {
  if (!req || !frame) return MPG_ERR_ARGUMENT;
  /* A held frame is handed over before any decoding. In direct mode any request takes it;
     otherwise only a video request does. */
  if (c->held.pending && (c->direct || req->kind == MPG_KIND_VIDEO)) {
    int32_t e = ps_frame_grow(c, frame, c->held.frame.length);
    if (e < 0) return e;
    if (c->held.frame.length) c->host.copy(frame->data, c->held.data, c->held.frame.length);
    frame->length = c->held.frame.length;
    frame->kind = c->held.frame.kind;
    frame->time_ms = c->held.frame.time_ms;
    frame->scr_ms = c->held.frame.scr_ms;
    frame->stream_id = c->held.frame.stream_id;
    c->held.pending = 0;
    return MPG_OK;
  }
  return MPG_Core_Decode(c, req, frame, 0);
}

KVR_EXPORT int32_t KVR_MPG_DEC(int32_t op, void* handle_slot, void* in, void* out) {
  MpgContext** slot = (MpgContext**)handle_slot;
  /* Both open ops clear the slot first, so a failed open leaves either NULL or the partly built
     context. */
  if (op == MPG_OP_OPEN || op == MPG_OP_OPEN_INFO) {
    if (!slot) return MPG_ERR_ARGUMENT;
    *slot = NULL;
    return MPG_Core_Init(slot, op, (MpgOpenRecord*)in, (MpgStreamInfo*)out);
  }
  /* Ops below zero, above MPG_OP_OPEN_INFO, or equal to 6 are refused. */
  if (op < 0 || op > MPG_OP_OPEN_INFO || op == 6) return MPG_ERR_ARGUMENT;
  /* no handle: never opened, or closed already */
  if (!slot || !*slot) return op == MPG_OP_CLOSE ? MPG_OK : MPG_ERR_ARGUMENT;
  MpgContext* c = *slot;
  switch (op) {
    case MPG_OP_CLOSE: return MPG_Core_Close(slot, (MpgFrame*)out);
    case MPG_OP_SUBPICTURE:
      return MPG_Core_SubTitle(c, (const MpgSubpictureRequest*)in, (MpgSubpicture*)out);
    case MPG_OP_SEEK:
      if (!in || !out) return MPG_ERR_ARGUMENT;
      return ps_seek(c, (MpgFrameRequest*)in, (MpgFrame*)out);
    case MPG_OP_NEXT_FRAME: return next_frame(c, (MpgFrameRequest*)in, (MpgFrame*)out);
    case MPG_OP_SELECT:
      if (!in || !out) return MPG_ERR_ARGUMENT;
      return MPG_Core_SelStream(c, (const MpgSelectRequest*)in, (MpgSelectResult*)out);
    default: return MPG_ERR_ARGUMENT;
  }
}

KVR_DEFINE_FUNCTION_LIST(KVR_MPG_DEC);
