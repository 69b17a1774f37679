/* Seeking: the dispatcher over the index mode and the ten strategies (scan,
 * "idx1" on disk and in memory, OpenDML on disk and in memory, host index),
 * and the scan tables that let later scans start near their target. */
#include "avi_internal.h"

#define ID_LIST AVI_FOURCC('L', 'I', 'S', 'T')
#define ID_RIFF AVI_FOURCC('R', 'I', 'F', 'F')
#define ID_IDX1 AVI_FOURCC('i', 'd', 'x', '1')

static int32_t seek_fail(AviContext* c, int32_t code, int32_t result) {
  c->last_error = code;
  return result;
}

static void set_reached(int32_t* reached, int64_t ms) {
  if (reached) *reached = (int32_t)ms;
}

static int shared_reader(const AviContext* c) { return !(c->flags & AVI_FLAG_SEPARATE); }

/* A chunk of `length` data bytes with its header and padding. */
static uint64_t chunk_bytes(uint32_t length) { return 8u + (uint64_t)length + (length & 1u); }

/* ---- scan tables ---- */

static void add_point(AviContext* c, AviScanTable* t, int32_t time_ms, int64_t pos) {
  if (t->count >= AVI_SCAN_POINTS) return;
  int32_t spacing = c->duration_ms > 500000u ? (int32_t)(c->duration_ms / 500u) : 1000;
  if (t->count && time_ms <= t->points[t->count - 1].time_ms + spacing) return;
  AviScanPoint* p = &t->points[t->count++];
  p->pos_lo = (uint32_t)pos;
  p->pos_hi = (uint32_t)((uint64_t)pos >> 32);
  p->time_ms = time_ms;
  p->video_frame = c->video_frame;
  p->audio_chunk = c->audio_chunk;
  p->chunks = c->chunks;
  p->audio_bytes = (uint32_t)c->audio_bytes;
}

KVR_EXPORT void aviMakeScanTableVideo(AviContext* c, int32_t time_ms, int64_t pos) {
  if (c) add_point(c, &c->scan[0], time_ms, pos);
}

KVR_EXPORT void aviMakeScanTableAudio(AviContext* c, int32_t time_ms, int64_t pos) {
  if (c) add_point(c, &c->scan[1], time_ms, pos);
}

/* The latest point before the target, or null. */
static const AviScanPoint* scan_start(const AviScanTable* t, int32_t target) {
  const AviScanPoint* best = NULL;
  for (uint32_t i = 0; i < t->count; ++i)
    if (t->points[i].time_ms < target) best = &t->points[i];
  return best;
}

static int64_t point_pos(const AviScanPoint* p) { return (int64_t)(((uint64_t)p->pos_hi << 32) | p->pos_lo); }

static void set_refill(AviContext* c, uint32_t n) {
  __AVI_DMX__fioSetCacheReadSize(c->fh[AVI_FH_MAIN], n);
  if (c->fh[AVI_FH_AUDIO] && c->fh[AVI_FH_AUDIO] != c->fh[AVI_FH_MAIN]) __AVI_DMX__fioSetCacheReadSize(c->fh[AVI_FH_AUDIO], n);
}

/* End time of an audio chunk; -1 when constant-rate audio has no rate. */
static int64_t audio_end_ms(const AviContext* c, uint64_t chunk, uint64_t bytes, uint32_t size) {
  if (c->audio_block_us) return (int64_t)((chunk + 1) * c->audio_scale * 1000u / c->audio_rate) + c->mp3_offset_ms;
  if (c->audio_avg == 0) return -1;
  return (int64_t)((bytes + size) * 1000u / c->audio_avg);
}

static int audio_stop(int64_t start, int64_t end, int32_t target, int back) {
  return (back && end > target) || start >= target;
}

/* Walks the movi data from the reader's position; video (audio == 0) or
 * audio chunks of the selected stream are tested against the target. */
static int32_t scan(AviContext* c, int audio, int32_t target, int32_t* reached, int32_t back) {
  AviFioHandle* h = audio ? avi_audio_reader(c) : c->fh[AVI_FH_MAIN];
  int shared = shared_reader(c);
  uint8_t b[12];
  uint32_t passed = 0;
  int32_t result = 0;
  set_refill(c, 16);
  for (;;) {
    if (avi_peek(h, b, 8) < 8) {
      result = audio ? seek_fail(c, AVI_ERR_SCAN_AUDIO, AVI_END) : seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
      break;
    }
    int64_t pos = avi_tell(h);
    uint32_t id = avi_rd32(b), size = avi_rd32(b + 4);
    if ((id == ID_LIST || id == ID_RIFF) && size != 0 && (int64_t)size < c->file_size && avi_peek(h, b, 12) == 12) {
      uint32_t form = avi_rd32(b + 8);
      __AVI_DMX__fioSkipBytes(12, h);
      if (!(form == AVI_FOURCC('m', 'o', 'v', 'i') || form == AVI_FOURCC('r', 'e', 'c', ' ') ||
            form == AVI_FOURCC('A', 'V', 'I', ' ') || form == AVI_FOURCC('A', 'V', 'I', 'X')))
        avi_skip(h, (int64_t)size - 4);
      continue;
    }
    int is_video = avi_is_video_id(c, id);
    int is_audio = c->audio.count && id == c->id_wb;
    if ((is_video || is_audio || avi_is_stream_chunk(id)) && size < AVI_CHUNK_LIMIT) {
      /* A chunk cut off by the end of the file cannot be read: the data ends
       * before it (the file size is known unless the open was told not to
       * look at the end). */
      if (!(c->flags & AVI_FLAG_NO_EOF_SEEK) && pos + 8 + (int64_t)size > c->file_size) {
        result = audio ? seek_fail(c, AVI_ERR_SCAN_AUDIO, AVI_END) : seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
        break;
      }
      passed = 0;
      if (!audio && is_video) {
        int64_t t = avi_video_ms(c, c->video_frame);
        aviMakeScanTableVideo(c, (int32_t)t, pos);
        int64_t next = avi_video_ms(c, c->video_frame + 1);
        if ((!back && t >= target) || (back && next > target)) {
          set_reached(reached, t);
          break;
        }
        ++c->video_frame;
      } else if (is_audio && size == 0) {
        /* an empty audio chunk takes no time */
      } else if (is_audio && (audio || shared)) {
        int64_t start = avi_audio_ms(c, c->audio_chunk, c->audio_bytes);
        if (audio) {
          int64_t end = audio_end_ms(c, c->audio_chunk, c->audio_bytes, size);
          if (end < 0) {
            result = seek_fail(c, AVI_ERR_SCAN_AUDIO, AVI_FAIL);
            break;
          }
          aviMakeScanTableAudio(c, (int32_t)start, pos);
          if (audio_stop(start, end, target, back)) {
            set_reached(reached, start);
            break;
          }
        }
        ++c->audio_chunk;
        c->audio_bytes += size;
      } else if (is_video && shared) {
        ++c->video_frame;
      }
      ++c->chunks;
      if (avi_skip(h, 8 + (int64_t)((size + 1u) & ~1u)) != 0) continue;
      continue;
    }
    if (++passed > 4194304u) {
      result = seek_fail(c, AVI_ERR_NO_INDEX_ENTRY, AVI_FAIL);
      break;
    }
    __AVI_DMX__fioSkipBytes(1, h);
  }
  set_refill(c, 0);
  return result;
}

/* Puts the reader of a kind at a scan point with the counters kept there;
 * -1 when the reader cannot go there. */
static int resume_at(AviContext* c, int audio, const AviScanPoint* p) {
  AviFioHandle* h = audio ? avi_audio_reader(c) : c->fh[AVI_FH_MAIN];
  if (avi_seek_to(h, point_pos(p)) != 0) return -1;
  if (!audio || shared_reader(c)) c->video_frame = p->video_frame;
  if (audio || shared_reader(c)) {
    c->audio_chunk = p->audio_chunk;
    c->audio_bytes = p->audio_bytes;
  }
  c->chunks = p->chunks;
  return 0;
}

static int32_t scan_begin(AviContext* c, int audio, int32_t target) {
  const AviScanPoint* p = scan_start(&c->scan[audio], target);
  AviFioHandle* h = audio ? avi_audio_reader(c) : c->fh[AVI_FH_MAIN];
  if (p && resume_at(c, audio, p) == 0) return 0;
  if (c->movi_start <= 0 || avi_seek_to(h, c->movi_start) != 0)
    return seek_fail(c, audio ? AVI_ERR_SCAN_AUDIO : AVI_ERR_SCAN_VIDEO, AVI_FAIL);
  if (!audio || shared_reader(c)) c->video_frame = 0;
  if (audio || shared_reader(c)) {
    c->audio_chunk = 0;
    c->audio_bytes = 0;
  }
  c->chunks = 0;
  return 0;
}

KVR_EXPORT int32_t aviFrameSeekbyVideoScan(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  if (scan_begin(c, 0, target) != 0) return AVI_FAIL;
  return scan(c, 0, target, reached, back);
}

KVR_EXPORT int32_t aviFrameSeekbyAudioScan(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  if (!c->audio_block_us && c->audio_avg == 0) return seek_fail(c, AVI_ERR_SCAN_AUDIO, AVI_FAIL);
  if (scan_begin(c, 1, target) != 0) return AVI_FAIL;
  return scan(c, 1, target, reached, back);
}

/* ---- idx1 ---- */

typedef struct Counters {
  uint32_t video_frame, audio_chunk, chunks;
  uint64_t audio_bytes;
} Counters;

static void apply(AviContext* c, const Counters* k, int with_audio) {
  c->video_frame = k->video_frame;
  c->chunks = k->chunks;
  if (with_audio) {
    c->audio_chunk = k->audio_chunk;
    c->audio_bytes = k->audio_bytes;
  }
}

/* The counters of the video walk at a checkpoint: entries that are neither
 * the selected video's nor the selected audio's count as other chunks. */
static Counters counters_at(const AviContext* c, const AviIdx1Mark* m) {
  Counters k;
  k.video_frame = m->video;
  k.audio_chunk = m->audio_chunks;
  k.audio_bytes = m->audio_bytes;
  k.chunks = (uint32_t)(m->entry - m->video - m->audio);
  return k;
}

/* A video entry the seek may take: where it stands and the counters there. */
typedef struct Pick {
  int64_t header;  /* -1: none */
  Counters k;
  uint64_t entry;
  uint32_t length;
  int64_t ms;
} Pick;

typedef struct VideoTarget {
  int32_t target, back;
} VideoTarget;

/* Every frame before the checkpoint lies before the target (forwards: no key
 * frame there is at or after it), or at or before it (backwards: the walk
 * ends at the first frame after it, which lies at or after the checkpoint). */
static int video_mark_usable(const AviContext* c, const AviIdx1Mark* m, const void* arg) {
  const VideoTarget* v = (const VideoTarget*)arg;
  if (m->video == 0) return 1;
  int64_t last = avi_video_ms(c, m->video - 1);
  return v->back ? last <= v->target : last < v->target;
}

/* The first frame whose time is at or after `ms`; UINT64_MAX when none is
 * (every frame is at 0 ms without a rate). */
static uint64_t first_frame_at(const AviContext* c, int64_t ms) {
  if (ms <= 0) return 0;
  if (!c->video_rate || !c->video_scale) return UINT64_MAX;
  /* ceil(ms * rate / (scale * 1000)): the frame time rounds down. */
  return ((uint64_t)ms * c->video_rate + c->video_scale * 1000u - 1) / (c->video_scale * 1000u);
}

/* Walks the entries from checkpoint `from` up to entry `to`: forwards to the
 * first key frame at or after the target; backwards to the first frame after
 * it, keeping the last key frame before (and in `first` the first key frame
 * met, for a target before every key frame). When the walk reads the index
 * to its end without stopping, `rest` (if given) receives the counters after
 * its last entry; its header is -1 otherwise. */
static int video_walk(AviContext* c, int memory, const AviIdx1Mark* from, uint64_t to, int32_t target, int32_t back,
                      Pick* chosen, Pick* first, Pick* rest) {
  AviIdx1Walk w;
  if (rest) rest->header = -1;
  if (avi_idx1_open(c, &w, memory, from->entry) != 0) return seek_fail(c, AVI_ERR_NO_IDX1, -1);
  Counters k = counters_at(c, from);
  const uint8_t* e;
  int stopped = 0;
  /* Frame numbers for the times: a frame's time is at or after the target
   * from `at` on, after it from `past` on (times grow with the frame). */
  const uint64_t at = first_frame_at(c, target), past = first_frame_at(c, (int64_t)target + 1);
  while (w.next < to && (e = avi_idx1_next(&w)) != NULL) {
    uint32_t id = avi_rd32(e);
    if (avi_is_video_id(c, id)) {
      uint64_t frame = k.video_frame;
      if (back && frame >= past) {
        stopped = 1;
        break;
      }
      int key = (avi_rd32(e + 4) & 0x10) != 0 || (target == 0 && frame == 0);
      if (key) {
        Pick here = {c->idx1_base + avi_rd32(e + 8) - 4, k, w.next - 1, avi_rd32(e + 12), avi_video_ms(c, frame)};
        if (first && first->header < 0) *first = here;
        if (back) {
          *chosen = here;
        } else if (frame >= at) {
          *chosen = here;
          stopped = 1;
          break;
        }
      }
      ++k.video_frame;
    } else if (c->audio.count && id == c->id_wb) {
      /* counted with separate readers too: the audio repair cursor needs it */
      uint32_t len = avi_rd32(e + 12);
      if (len) ++k.audio_chunk;
      k.audio_bytes += len;
    } else {
      ++k.chunks;
    }
  }
  if (rest && !stopped) {
    rest->header = c->idx1_end;
    rest->k = k;
    rest->ms = avi_video_ms(c, k.video_frame);
  }
  avi_idx1_close(&w);
  return 0;
}

/* Frames after the idx1, in the later RIFF parts of an OpenDML file whose own
 * index was cut short, have no index: the scan finds them from the end of
 * the idx1 (the counters `rest` of the walk that read it to its end), or
 * from a scan point it made there before. They carry no key-frame flags, so
 * every one of them is a frame the seek may land on. */
static int32_t scan_past_idx1(AviContext* c, const Pick* rest, int32_t target, int32_t* reached, int32_t back) {
  AviFioHandle* h = c->fh[AVI_FH_MAIN];
  const AviScanPoint* p = scan_start(&c->scan[0], target);
  if (p && point_pos(p) > c->idx1_pos && resume_at(c, 0, p) == 0) return scan(c, 0, target, reached, back);
  if (avi_seek_to(h, rest->header) != 0) return seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
  Counters k = rest->k;
  int shared = shared_reader(c);
  k.chunks += k.video_frame + (shared ? k.audio_chunk : 0);
  apply(c, &k, shared);
  return scan(c, 0, target, reached, back);
}

/* Both repair cursors go on from the idx1 entry at `entry_pos`. */
static void repair_cursors_at(AviContext* c, int64_t entry_pos) {
  for (int r = 0; r < 2; ++r) {
    c->repair[r].started = 1;
    c->repair[r].pending = 0;
    c->repair[r].handle_pos = -1;
    c->repair[r].entry_pos = entry_pos;
  }
}

static int32_t video_idx1(AviContext* c, int32_t target, int32_t* reached, int32_t back, int memory) {
  int shared = shared_reader(c);
  VideoTarget vt = {target, back};
  AviIdx1Mark from;
  uint32_t m = avi_idx1_mark_find(c, video_mark_usable, &vt, &from);
  Pick chosen, first, rest;
  chosen.header = first.header = -1;
  if (video_walk(c, memory, &from, UINT64_MAX, target, back, &chosen, &first, &rest) != 0) return AVI_FAIL;
  /* The target lies past the last indexed frame (forwards: past its last key
   * frame): the frames after the idx1, if the file has any. When it has
   * none the idx1's answer stands. */
  if (rest.header >= 0 && (!back || rest.ms <= target)) {
    int32_t error = c->last_error;
    if (scan_past_idx1(c, &rest, target, reached, back) == AVI_OK) {
      if ((c->flags & (AVI_FLAG_SEPARATE | AVI_FLAG_KIND10)) == (AVI_FLAG_SEPARATE | AVI_FLAG_KIND10))
        avi_seek_to(c->fh[AVI_FH_K10], avi_tell(c->fh[AVI_FH_MAIN]));
      /* Nothing after the idx1 has an entry: the repair lets those chunks be. */
      if (c->repair_on) repair_cursors_at(c, c->idx1_end);
      return AVI_OK;
    }
    if (!back) return seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
    c->last_error = error;
  }
  /* Backwards without a key frame since the checkpoint: the last one of the
   * blocks before it, every frame of which lies at or before the target. */
  while (back && chosen.header < 0 && m-- > 0) {
    AviIdx1Mark block;
    avi_idx1_mark_at(c, m, &block);
    if (video_walk(c, memory, &block, from.entry, target, back, &chosen, NULL, NULL) != 0) return AVI_FAIL;
    from = block;
  }
  if (chosen.header < 0 && back) chosen = first;
  if (chosen.header < 0 || avi_seek_to(c->fh[AVI_FH_MAIN], chosen.header) != 0)
    return seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
  avi_narrow_refill(c, c->fh[AVI_FH_MAIN], chunk_bytes(chosen.length));
  Counters k = chosen.k;
  k.chunks += k.video_frame + (shared ? k.audio_chunk : 0);
  apply(c, &k, shared);
  if ((c->flags & (AVI_FLAG_SEPARATE | AVI_FLAG_KIND10)) == (AVI_FLAG_SEPARATE | AVI_FLAG_KIND10))
    avi_seek_to(c->fh[AVI_FH_K10], chosen.header);
  if (c->repair_on) {
    repair_cursors_at(c, c->idx1_pos + 8 + (int64_t)chosen.entry * 16);
    c->repair[AVI_REPAIR_VIDEO].entries = k.video_frame;
    c->repair[AVI_REPAIR_AUDIO].entries = k.audio_chunk;
    c->repair[AVI_REPAIR_AUDIO].bytes = k.audio_bytes;
  }
  set_reached(reached, chosen.ms);
  return AVI_OK;
}

KVR_EXPORT int32_t aviFrameSeekbyVideoOldMode(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  return video_idx1(c, target, reached, back, 0);
}

KVR_EXPORT int32_t aviFrameSeekbyMemory_OLD(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  return video_idx1(c, target, reached, back, 1);
}

/* Every audio chunk before the checkpoint ends before the target, so none
 * of them is taken in either direction. */
static int audio_mark_usable(const AviContext* c, const AviIdx1Mark* m, const void* arg) {
  return avi_audio_ms(c, m->audio_chunks, m->audio_bytes) < *(const int32_t*)arg;
}

KVR_EXPORT int32_t aviFrameSeekbyAudioOldMode(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  AviFioHandle* h = avi_audio_reader(c);
  /* A target past the audio is one past the index's last audio chunk: the
   * duration from nAvgBytesPerSec falls short of variable-rate audio. */
  if (!c->audio_block_us && c->audio_avg == 0) return seek_fail(c, AVI_ERR_AUDIO_ZERO_RATE, AVI_FAIL);
  AviIdx1Mark from;
  avi_idx1_mark_find(c, audio_mark_usable, &target, &from);
  AviIdx1Walk w;
  if (avi_idx1_open(c, &w, c->index_mode == AVI_INDEX_IDX1_MEMORY, from.entry) != 0)
    return seek_fail(c, AVI_ERR_NO_IDX1, AVI_FAIL);
  uint32_t chunk = from.audio_chunks;
  uint64_t bytes = from.audio_bytes, entry = 0;
  int64_t chosen = -1, start = 0;
  uint32_t chosen_len = 0;
  const uint8_t* e;
  while ((e = avi_idx1_next(&w)) != NULL) {
    if (avi_rd32(e) != c->id_wb || avi_rd32(e + 12) == 0) continue;
    uint32_t len = avi_rd32(e + 12);
    start = avi_audio_ms(c, chunk, bytes);
    if (audio_stop(start, audio_end_ms(c, chunk, bytes, len), target, back)) {
      chosen = c->idx1_base + avi_rd32(e + 8) - 4;
      chosen_len = len;
      entry = w.next - 1;
      break;
    }
    ++chunk;
    bytes += len;
  }
  avi_idx1_close(&w);
  if (chosen < 0 || avi_seek_to(h, chosen) != 0) {
    avi_to_end(h);
    return seek_fail(c, AVI_ERR_SEEK_AUDIO_BEYOND, AVI_END);
  }
  avi_narrow_refill(c, h, chunk_bytes(chosen_len));
  if ((c->flags & AVI_FLAG_KIND10) && c->video.count && c->fh[AVI_FH_K10] && c->fh[AVI_FH_K10] != h)
    avi_seek_to(c->fh[AVI_FH_K10], chosen);
  c->audio_chunk = chunk;
  c->audio_bytes = bytes;
  if (c->repair_on) {
    AviRepair* r = &c->repair[AVI_REPAIR_AUDIO];
    r->started = 1;
    r->pending = 0;
    r->handle_pos = -1;
    r->entry_pos = c->idx1_pos + 8 + (int64_t)entry * 16;
    r->entries = chunk;
    r->bytes = bytes;
  }
  set_reached(reached, start);
  return AVI_OK;
}

/* ---- OpenDML ---- */

/* Standard index i of a kind; its entries are taken in order. In memory
 * (single-handle mode) from the block loaded at open; otherwise through
 * the index cursor, or from the loaded block when it holds them. */
typedef AviStdIndex OdmlIndex;

static int odml_index(AviContext* c, int which, uint32_t i, int memory, OdmlIndex* s) {
  if (memory) {
    if (c->odml_mem[which] == NULL || i >= c->odml_mem_count[which] || c->odml_mem[which][i] == NULL) return -1;
    const uint8_t* p = c->odml_mem[which][i];
    uint32_t size = c->odml_mem_size[which][i];
    if (size < 32) return -1;
    s->mem = p + 32;
    s->next = 0;
    s->entry_size = p[10] == 1 ? 12 : 8;
    s->entries = avi_std_count(p, size);
    s->mem_entries = (size - 32) / s->entry_size;
    if (s->mem_entries > s->entries) s->mem_entries = s->entries;
    s->chunk_id = avi_rd32(p + 16);
    s->base = (int64_t)avi_rd64(p + 20);
    return 0;
  }
  if (avi_std_open(c, c->fh[AVI_FH_VIDX], which, i, s) != 0) return -1;
  /* A chunk too short for its own header holds no entries. */
  return (uint32_t)(s->size_field + 8u) < 32u ? -1 : 0;
}

static int odml_get(OdmlIndex* s, uint32_t j, uint32_t* off, uint32_t* raw) {
  const uint8_t* e = avi_std_entry(s, j);
  if (e == NULL) return -1;
  *off = avi_rd32(e);
  *raw = avi_rd32(e + 4);
  return 0;
}

static int odml_id_ok(const AviContext* c, int which, uint32_t id) {
  if (which == 0) return id == c->id_dc || id == c->id_db || id == c->id_ix_video;
  return id == c->id_wb || id == c->id_ix_audio;
}

/* Audio counters before a position, from the in-memory audio index. */
static void audio_counters_from_memory(AviContext* c, int64_t pos) {
  uint32_t n = 0;
  uint64_t bytes = 0;
  if (c->odml_marks[1].first && c->odml_marks[1].sorted) {
    avi_odml_marked_before(c, 1, pos, &n, &bytes);
    goto done;
  }
  for (uint32_t i = 0; i < c->super_count[1]; ++i) {
    OdmlIndex s;
    if (odml_index(c, 1, i, 1, &s) != 0) break;
    for (uint32_t j = 0; j < s.entries; ++j) {
      uint32_t off, raw;
      ++c->odml_visited;
      if (odml_get(&s, j, &off, &raw) != 0 || s.base + off - 8 >= pos) goto done;
      /* An empty chunk takes no time and is not counted, as in reading. */
      if (raw & 0x7FFFFFFFu) ++n;
      bytes += raw & 0x7FFFFFFFu;
    }
  }
done:
  c->audio_chunk = n;
  c->audio_bytes = bytes;
}

static int32_t video_odml(AviContext* c, int32_t target, int32_t* reached, int32_t back, int memory) {
  if (!memory && target > (int64_t)c->duration_ms) return AVI_END;
  if (c->super_count[0] == 0) return seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
  AviFioHandle* vidx = c->fh[AVI_FH_VIDX];
  int64_t keep = vidx == c->fh[AVI_FH_MAIN] ? avi_tell(vidx) : -1;
  /* A zero frame duration has no frame numbers: everything is frame 0. */
  uint64_t target_frame = c->video_scale ? (uint64_t)target * c->video_rate / (c->video_scale * 1000u) : 0;
  uint64_t first = 0;
  int64_t chosen = -1;
  uint64_t chosen_frame = 0;
  uint32_t chosen_len = 0, prev_key_len = 0;
  int32_t result = AVI_OK;
  int64_t prev_key = -1;
  uint64_t prev_key_frame = 0;
  const AviOdmlMarks* marks = &c->odml_marks[0];
  if (back && marks->first && marks->first[marks->blocks]) {
    /* The last key frame at or before the target, found from the last frame
     * reported at or before it back, not from the first frame on. */
    uint64_t last = marks->first[marks->blocks] - 1;
    if (c->video_rate && c->video_scale) {
      uint64_t at = ((uint64_t)target + 1) * c->video_rate - 1;
      at /= c->video_scale * 1000u;
      if (at < last) last = at;
    }
    for (uint64_t g = last + 1; g-- > 0;) {
      int64_t base;
      const uint8_t* e = avi_odml_marked_entry(c, 0, g, &base);
      ++c->odml_visited;
      if (!(avi_rd32(e + 4) & 0x80000000u)) {
        prev_key = base + avi_rd32(e) - 8;
        prev_key_frame = g;
        prev_key_len = avi_rd32(e + 4);
        break;
      }
    }
    chosen = -2; /* the walk below is not needed */
  }
  for (uint32_t i = 0; i < c->super_count[0] && chosen == -1; ++i) {
    OdmlIndex s;
    if (odml_index(c, 0, i, memory, &s) != 0) break;
    if (!odml_id_ok(c, 0, s.chunk_id)) {
      result = seek_fail(c, memory ? AVI_ERR_MEM_INDEX_OTHER_STREAM : AVI_ERR_STD_OTHER_STREAM, AVI_FAIL);
      break;
    }
    if (!back && first + s.entries <= target_frame) {
      first += s.entries;
      continue;
    }
    /* Forwards no frame before the target's frame number lies at or after
     * the target: the walk starts there. */
    uint32_t from = !back && target_frame > first ? (uint32_t)(target_frame - first) : 0;
    for (uint32_t j = from; j < s.entries; ++j) {
      uint32_t off, raw;
      ++c->odml_visited;
      if (odml_get(&s, j, &off, &raw) != 0) break;
      uint64_t frame = first + j;
      int64_t t = avi_video_ms(c, frame);
      int key = !(raw & 0x80000000u);
      if (!back) {
        if (key && t >= target) {
          chosen = s.base + off - 8;
          chosen_frame = frame;
          chosen_len = raw;
          break;
        }
      } else {
        if (t > target) {
          chosen = prev_key;
          chosen_frame = prev_key_frame;
          chosen_len = prev_key_len;
          if (chosen < 0) chosen = -2;
          break;
        }
        if (key) {
          prev_key = s.base + off - 8;
          prev_key_frame = frame;
          prev_key_len = raw;
        }
      }
    }
    first += s.entries;
  }
  if (back && chosen < 0 && prev_key >= 0) {
    chosen = prev_key;
    chosen_frame = prev_key_frame;
    chosen_len = prev_key_len;
  }
  if (keep >= 0) avi_seek_to(vidx, keep);
  if (result != AVI_OK) return result;
  if (chosen < 0 || avi_seek_to(c->fh[AVI_FH_MAIN], chosen) != 0) return seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
  avi_narrow_refill(c, c->fh[AVI_FH_MAIN], chunk_bytes(chosen_len & 0x7FFFFFFFu));
  c->video_frame = (uint32_t)chosen_frame;
  c->chunks = (uint32_t)chosen_frame;
  if (shared_reader(c) && c->audio.count) {
    if (memory) {
      audio_counters_from_memory(c, chosen);
    } else {
      int64_t main_pos = avi_tell(c->fh[AVI_FH_MAIN]);
      uint32_t n = 0;
      uint64_t bytes = 0;
      if (c->super_count[1] && aviGetPosInfobyOffset(c, AVI_KIND_AUDIO, chosen, &n, &bytes) == 0) c->chunks += n;
      if (c->flags & AVI_FLAG_SINGLE) avi_seek_to(c->fh[AVI_FH_MAIN], main_pos);
    }
    c->video_frame = (uint32_t)chosen_frame;
  }
  set_reached(reached, avi_video_ms(c, chosen_frame));
  return AVI_OK;
}

KVR_EXPORT int32_t aviFrameSeekbyVideoOdmlMode(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  return video_odml(c, target, reached, back, 0);
}

KVR_EXPORT int32_t aviFrameSeekbyMemory_ODML(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  return video_odml(c, target, reached, back, 1);
}

KVR_EXPORT int32_t aviFrameSeekbyAudioOdmlMode(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  if (!c->audio_block_us && c->audio_avg == 0) return seek_fail(c, AVI_ERR_ODML_AUDIO_ZERO_RATE, AVI_FAIL);
  AviFioHandle* h = avi_audio_reader(c);
  AviFioHandle* vidx = c->fh[AVI_FH_VIDX];
  int64_t keep = vidx == h ? avi_tell(vidx) : -1;
  uint32_t chunk = 0, chosen_len = 0;
  uint64_t bytes = 0;
  int64_t chosen = -1, start = 0;
  const AviOdmlMarks* marks = &c->odml_marks[1];
  if (marks->first) {
    /* From the last mark whose audio ends before the target: no chunk
     * before it is taken in either direction. */
    uint32_t lo = 0, hi = marks->marks;
    while (hi - lo > 1) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (avi_audio_ms(c, marks->chunks[mid], marks->bytes[mid]) < target) lo = mid;
      else hi = mid;
    }
    chunk = marks->chunks[lo];
    bytes = marks->bytes[lo];
    int64_t base;
    const uint8_t* e;
    for (uint64_t g = (uint64_t)lo * AVI_ODML_MARK_ENTRIES; (e = avi_odml_marked_entry(c, 1, g, &base)) != NULL; ++g) {
      uint32_t len = avi_rd32(e + 4) & 0x7FFFFFFFu;
      ++c->odml_visited;
      if (len == 0) continue;
      start = avi_audio_ms(c, chunk, bytes);
      if (audio_stop(start, audio_end_ms(c, chunk, bytes, len), target, back)) {
        chosen = base + avi_rd32(e) - 8;
        chosen_len = len;
        break;
      }
      ++chunk;
      bytes += len;
    }
  }
  for (uint32_t i = 0; i < c->super_count[1] && chosen < 0 && !marks->first; ++i) {
    OdmlIndex s;
    if (odml_index(c, 1, i, 0, &s) != 0) break;
    for (uint32_t j = 0; j < s.entries; ++j) {
      uint32_t off, raw;
      ++c->odml_visited;
      if (odml_get(&s, j, &off, &raw) != 0) break;
      uint32_t len = raw & 0x7FFFFFFFu;
      if (len == 0) continue;
      start = avi_audio_ms(c, chunk, bytes);
      if (audio_stop(start, audio_end_ms(c, chunk, bytes, len), target, back)) {
        chosen = s.base + off - 8;
        chosen_len = len;
        break;
      }
      ++chunk;
      bytes += len;
    }
  }
  if (keep >= 0) avi_seek_to(vidx, keep);
  if (chosen < 0) return seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
  if (avi_seek_to(h, chosen) != 0) {
    avi_to_end(h);
    return seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
  }
  avi_narrow_refill(c, h, chunk_bytes(chosen_len));
  c->audio_chunk = chunk;
  c->audio_bytes = bytes;
  set_reached(reached, start);
  return AVI_OK;
}

/* ---- host index ---- */

static int32_t host_seek(AviContext* c, int audio, int32_t target, int32_t* reached, int32_t back) {
  AviHostIndex* x = &c->host_index;
  int shared = shared_reader(c);
  if (audio && !c->audio_block_us && c->audio_avg == 0) return seek_fail(c, AVI_ERR_AUDIO_ZERO_RATE, AVI_FAIL);
  Counters k = {0, 0, 0, 0};
  uint32_t n = 0;
  for (AviHostIndexNode* node = x->first; node && n < x->count; node = node->next, ++n) {
    uint32_t id = node->id;
    if (avi_is_video_id(c, id)) {
      int64_t t = avi_video_ms(c, k.video_frame);
      if (!audio && t >= target) {
        if (avi_seek_to(c->fh[AVI_FH_MAIN], node->pos) != 0) break;
        avi_narrow_refill(c, c->fh[AVI_FH_MAIN], chunk_bytes(node->size));
        apply(c, &k, shared);
        set_reached(reached, t);
        return AVI_OK;
      }
      ++k.video_frame;
    } else if (id == AVI_FOURCC('0', '0', 'd', 'd')) {
      /* not counted */
    } else if (c->audio.count && id == c->id_wb) {
      int64_t start = avi_audio_ms(c, k.audio_chunk, k.audio_bytes);
      if (audio && audio_stop(start, audio_end_ms(c, k.audio_chunk, k.audio_bytes, node->size), target, back)) {
        AviFioHandle* h = avi_audio_reader(c);
        if (avi_seek_to(h, node->pos) != 0) {
          avi_to_end(h);
          break;
        }
        avi_narrow_refill(c, h, chunk_bytes(node->size));
        c->audio_chunk = k.audio_chunk;
        c->audio_bytes = k.audio_bytes;
        set_reached(reached, start);
        return AVI_OK;
      }
      if ((shared || audio) && node->size) {
        ++k.audio_chunk;
        k.audio_bytes += node->size;
      }
    } else {
      ++k.chunks;
    }
    if (node == x->last) break;
  }
  return seek_fail(c, AVI_ERR_SEEK_NOT_FOUND, AVI_END);
}

KVR_EXPORT int32_t aviFrameSeekbySysIndexVideo(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  return host_seek(c, 0, target, reached, back);
}

KVR_EXPORT int32_t aviFrameSeekbySysIndexAudio(AviContext* c, int32_t target, int32_t* reached, int32_t back) {
  return host_seek(c, 1, target, reached, back);
}

/* ---- dispatcher ---- */

static void seek_to_start(AviContext* c) {
  AviFioHandle* main = c->fh[AVI_FH_MAIN];
  avi_seek_to(main, c->movi_start);
  if (c->flags & AVI_FLAG_SEPARATE) {
    AviFioHandle* a = c->fh[AVI_FH_AUDIO];
    int64_t at = c->file_info.first_audio_pos > 0 ? c->file_info.first_audio_pos : c->movi_start;
    if (a && a != main) avi_seek_to(a, at);
    for (int k = AVI_FH_K4; k <= AVI_FH_K10; ++k)
      if (c->fh[k] && c->fh[k] != main) avi_seek_to(c->fh[k], c->movi_start);
  }
  /* With one reader the audio starts where the video does: moving on to
   * the first audio chunk would pass the video chunks before it. */
  c->video_frame = c->audio_chunk = c->chunks = 0;
  c->audio_bytes = 0;
  if (c->repair_on) avi_memset(c->repair, 0, sizeof c->repair);
}

int avi_seek(AviContext* c, const AviSeekRequest* req, AviSeekResult* res) {
  avi_widen_refill(c, NULL);
  AviFioHandle* readers[3] = {c->fh[AVI_FH_MAIN], c->fh[AVI_FH_AUDIO], c->fh[AVI_FH_K10]};
  int64_t kept[3];
  for (int i = 0; i < 3; ++i) kept[i] = readers[i] ? avi_tell(readers[i]) : -1;
  Counters saved = {c->video_frame, c->audio_chunk, c->chunks, c->audio_bytes};
  AviRepair saved_repair[2];
  avi_memcpy(saved_repair, c->repair, sizeof saved_repair);
  int32_t target = req->target_ms;
  int relative = (req->flags & AVI_SEEK_RELATIVE) != 0;
  res->reached_ms = 0;
  res->flags = req->flags;
  if (c->host_duration_ms) c->index_mode = AVI_INDEX_HOST;
  int mode = c->index_mode;
  int64_t start_term = avi_video_start_ms(c);
  if (target == 0 || (target < 0 && (!relative || mode == AVI_INDEX_HOST))) {
    seek_to_start(c);
    res->flags = 0;
    res->reached_ms = (int32_t)start_term;
    return AVI_OK;
  }
  int32_t reached = 0;
  int32_t r = AVI_OK;
  int video_modes = mode == 0 || mode == 1 || mode == 2 || mode == 8 || mode == 16 || mode == 32;
  if (c->video.count == 0 || !video_modes) {
    /* Without video the idx1 kept in memory (one handle) places the audio
     * as the one on disk does: staying put and reporting 0 ms would be a
     * seek that looks done and was not. */
    int audio_mode = mode == AVI_INDEX_NONE || mode == AVI_INDEX_IDX1 || mode == AVI_INDEX_ODML_AUDIO ||
                     mode == AVI_INDEX_IDX1_MEMORY;
    if (c->audio.count == 0 || !audio_mode) {
      res->reached_ms = (int32_t)start_term;
      res->flags = 0;
      return AVI_OK;
    }
    int64_t cur = c->audio_avg ? (int64_t)(c->audio_bytes * 1000u / c->audio_avg) : 0;
    int back;
    int64_t t = target;
    if (relative) {
      back = target < 0;
      t = cur + target;
      if (t < 0) t = 0;
    } else {
      back = t < cur;
    }
    if (mode == AVI_INDEX_IDX1 || mode == AVI_INDEX_IDX1_MEMORY)
      r = aviFrameSeekbyAudioOldMode(c, (int32_t)t, &reached, back);
    else if (mode == 4) r = aviFrameSeekbyAudioOdmlMode(c, (int32_t)t, &reached, back);
    else r = aviFrameSeekbyAudioScan(c, (int32_t)t, &reached, back);
  } else {
    int64_t cur = (c->video_frame ? avi_video_ms(c, c->video_frame - 1) : 0) + start_term;
    int64_t t = target;
    int back;
    if (relative) {
      back = target < 0;
      t = cur + target;
      if (t < 0) t = 0;
      t -= start_term;
      if (t < 0) t = 0;
    } else {
      back = t < cur;
      t -= start_term;
      if (t < 0) t = 0;
    }
    if (back && t < (int64_t)c->file_info.first_key_ms) {
      seek_to_start(c);
      res->flags = 0;
      res->reached_ms = (int32_t)start_term;
      return AVI_OK;
    }
    int separate_audio = (c->flags & AVI_FLAG_SEPARATE) && c->audio.count && !c->audio_zero_rate;
    switch (mode) {
      case AVI_INDEX_IDX1:
        r = aviFrameSeekbyVideoOldMode(c, (int32_t)t, &reached, back);
        if (r == AVI_OK && separate_audio) r = aviFrameSeekbyAudioOldMode(c, reached, NULL, 1);
        break;
      case AVI_INDEX_ODML:
        r = aviFrameSeekbyVideoOdmlMode(c, (int32_t)t, &reached, back);
        if (r == AVI_OK && separate_audio && c->super_count[1]) r = aviFrameSeekbyAudioOdmlMode(c, reached, NULL, 1);
        break;
      case AVI_INDEX_HOST:
        r = aviFrameSeekbySysIndexVideo(c, (int32_t)t, &reached, back);
        if (r == AVI_OK && separate_audio) r = aviFrameSeekbySysIndexAudio(c, reached, NULL, 0);
        break;
      case AVI_INDEX_IDX1_MEMORY:
        r = aviFrameSeekbyMemory_OLD(c, (int32_t)t, &reached, back);
        break;
      case AVI_INDEX_ODML_MEMORY:
        r = aviFrameSeekbyMemory_ODML(c, (int32_t)t, &reached, back);
        break;
      case AVI_INDEX_NONE:
        r = aviFrameSeekbyVideoScan(c, (int32_t)t, &reached, back);
        if (r == AVI_OK && separate_audio) r = aviFrameSeekbyAudioScan(c, reached, NULL, 1);
        break;
      default:
        return seek_fail(c, AVI_ERR_SEEK_MODE, AVI_FAIL);
    }
  }
  if (r != AVI_OK) {
    if (c->last_error == AVI_ERR_SEEK_AUDIO_BEYOND) {
      res->reached_ms = (int32_t)(reached + start_term);
      return r;
    }
    avi_widen_refill(c, NULL);
    for (int i = 0; i < 3; ++i)
      if (readers[i] && kept[i] >= 0) avi_seek_to(readers[i], kept[i]);
    apply(c, &saved, 1);
    avi_memcpy(c->repair, saved_repair, sizeof saved_repair);
    c->repair[0].handle_pos = c->repair[1].handle_pos = -1;
    return r;
  }
  res->reached_ms = (int32_t)(reached + start_term);
  res->flags = 0;
  return AVI_OK;
}
