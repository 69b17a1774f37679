/* Matroska demuxer: the start timecode from the first cluster, incremental
 * cluster reading, and Block/SimpleBlock parsing with Xiph, EBML and fixed
 * lacing into frame nodes (position, size, times, flags). */

#include "mkv_internal.h"

#define BG_TAG(name) "<read_box_block_group." name

enum { LACE_NONE, LACE_XIPH, LACE_FIXED, LACE_EBML };

int32_t read_box_first_cluster(mkv_dmx_t* ctx, uint64_t size) {
  mkv_dmx_bs_t* bs = ctx->pst_cur_bs;
  uint64_t end, track;
  ctx->read_flags |= READ_CLUSTER;
  ctx->start_tc = 0;
  if (size > ctx->file_size) size = ctx->file_size > mkv_bs_pos(bs) ? ctx->file_size - mkv_bs_pos(bs) : 0;
  ctx->first_cluster_size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
  end = mkv_bs_pos(bs) + size;
  while (mkv_bs_pos(bs) < end) {
    uint32_t id;
    uint64_t child, v;
    int32_t hi, lo;
    int16_t rel;
    if (read_box_header(bs, &id, &child) < 0) return MKV_TAG(ctx, "<read_box_first_cluster");
    if (id == ID_TIMECODE) {
      if (read_uint(bs, child, &v) < 0) return MKV_TAG(ctx, "<read_box_first_cluster.CLUSTER_EID_TIMECODE");
      ctx->start_tc += v;
    } else if (id == ID_SIMPLEBLOCK) {
      if (read_vlc_uint_imp(bs, 0, &track) < 0 || (hi = mkv_bs_byte(bs)) < 0 || (lo = mkv_bs_byte(bs)) < 0)
        return MKV_TAG(ctx, "<read_box_first_cluster.CLUSTER_EID_SIMPLE_BLOCK");
      rel = (int16_t)(uint16_t)(hi << 8 | lo);
      if (rel > 0) ctx->start_tc += (uint64_t)rel;
      if (ctx->options & OPT_NO_END_SEARCH) return 0;
      return mkv_dmx_bs_fseek(bs, end) < 0 ? MKV_TAG(ctx, "<read_box_first_cluster.CLUSTER_EID_SIMPLE_BLOCK") : 0;
    } else if (id == ID_BLOCKGROUP) {
      uint64_t group_end = mkv_bs_pos(bs) + child;
      while (mkv_bs_pos(bs) < group_end) {
        if (read_box_header(bs, &id, &child) < 0) {
          MKV_TAG(ctx, "<read_first_block_group");
          return MKV_TAG(ctx, "<read_box_first_cluster.CLUSTER_EID_BLOCK_GROUP");
        }
        if (id == ID_BLOCK) {
          if (read_vlc_uint_imp(bs, 0, &track) < 0 || (hi = mkv_bs_byte(bs)) < 0 || (lo = mkv_bs_byte(bs)) < 0) {
            MKV_TAG(ctx, "<read_first_block_group.CLUSTER_EID_BLOCK");
            return MKV_TAG(ctx, "<read_box_first_cluster.CLUSTER_EID_BLOCK_GROUP");
          }
          rel = (int16_t)(uint16_t)(hi << 8 | lo);
          if (rel > 0) ctx->start_tc += (uint64_t)rel;
          break;
        }
        if (mkv_dmx_bs_skip_bytes(bs, child) < 0) {
          MKV_TAG(ctx, "<read_first_block_group.default");
          return MKV_TAG(ctx, "<read_box_first_cluster.CLUSTER_EID_BLOCK_GROUP");
        }
      }
      return mkv_dmx_bs_fseek(bs, end) < 0 ? MKV_TAG(ctx, "<read_box_first_cluster.CLUSTER_EID_BLOCK_GROUP") : 0;
    } else if (mkv_dmx_bs_skip_bytes(bs, child) < 0) {
      return MKV_TAG(ctx, "<read_box_first_cluster.default");
    }
  }
  return 0;
}

static mkv_dmx_bs_t* reader_of(mkv_dmx_t* ctx, uint32_t type) {
  switch (type) {
    case MKV_TRACK_VIDEO: return &ctx->bs_video;
    case MKV_TRACK_AUDIO: return &ctx->bs_audio;
    case MKV_TRACK_SUBTITLE: return &ctx->bs_subtitle;
    default: return &ctx->bs_main;
  }
}

/* Is the track one whose frames are delivered: the selected one of its kind,
 * with that kind not switched off? */
int mkv_track_delivered(const mkv_dmx_t* ctx, const mkv_track_t* t) {
  switch (t->track_type) {
    case MKV_TRACK_VIDEO: return t->track_number == ctx->sel_video_number && !(ctx->options & OPT_NO_VIDEO);
    case MKV_TRACK_AUDIO: return t->track_number == ctx->sel_audio_number && !(ctx->options & OPT_NO_AUDIO);
    case MKV_TRACK_SUBTITLE:
      return t->track_number == ctx->sel_subtitle_number && !(ctx->options & OPT_NO_SUBTITLE);
    default: return 0;
  }
}

static void append(mkv_dmx_t* ctx, uint32_t track, mkv_node_t* n) {
  mkv_queue_t* q = &ctx->queues[track];
  n->next = 0;
  if (q->tail) q->tail->next = n;
  else q->head = n;
  q->tail = n;
}

/* A frame `offset` ns after a block time that may lie before the start:
 * frames before the start are delivered at 0. */
static uint64_t at_or_after_start(int64_t block_time, uint64_t offset) {
  if (block_time >= 0) {
    const uint64_t t = (uint64_t)block_time + offset;
    return t < offset ? UINT64_MAX : t;
  }
  return offset > (uint64_t)0 - (uint64_t)block_time ? offset - ((uint64_t)0 - (uint64_t)block_time) : 0;
}

typedef struct {
  uint32_t track;        /* index in the track list */
  mkv_track_t* t;
  mkv_node_t* first;     /* the block's first frame node */
  uint32_t frames;
  int64_t time;          /* block time, ns; below 0 before the start timecode */
  int key;
  int accepted;
} BlockState;

/* Lace sizes into ctx->lace; *remaining is the bytes of frame data. Sizes
 * are checked in 64 bits against what the block holds. */
static int32_t read_lacing(mkv_dmx_t* ctx, mkv_dmx_bs_t* bs, int lacing, uint32_t count, uint64_t block_end,
                           uint64_t* data_bytes) {
  uint64_t sum = 0, pos, left;
  uint32_t i;
  if (lacing == LACE_XIPH) {
    for (i = 0; i + 1 < count; ++i) {
      uint64_t size = 0;
      int32_t b;
      do {
        b = mkv_bs_byte(bs);
        if (b < 0) return MKV_TAG(ctx, BG_TAG("Xiph lacing"));
        size += (uint32_t)b;
      } while (b == 255 && mkv_bs_pos(bs) < block_end);
      ctx->lace[i] = (uint32_t)(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
      sum += size;
    }
  } else if (lacing == LACE_EBML) {
    int64_t size;
    uint64_t first;
    if (read_vlc_uint_imp(bs, 0, &first) < 0) return MKV_TAG(ctx, BG_TAG("EBMLlacing"));
    size = (int64_t)(first > 0x7FFFFFFFFFFFull ? 0x7FFFFFFFFFFFull : first);
    for (i = 0; i + 1 < count; ++i) {
      int64_t diff;
      if (i > 0) {
        if (read_vlc_sint(bs, &diff) < 0) return MKV_TAG(ctx, BG_TAG("EBMLlacing.for"));
        size += diff;
      }
      if (size < 0 || size > 0xFFFFFFFFll) return MKV_ERR(ctx, MKV_ERR_INVALID, "invalid lace size in Block");
      ctx->lace[i] = (uint32_t)size;
      sum += (uint64_t)size;
    }
  }
  pos = mkv_bs_pos(bs);
  if (pos > block_end) return MKV_ERR(ctx, MKV_ERR_INVALID, "invalid lace size in Block");
  left = block_end - pos;
  if (count == 1) {
    /* One frame, the common case: no division. */
    if (left > 0xFFFFFFFFu) return MKV_ERR(ctx, MKV_ERR_INVALID, "invalid lace size in Block");
    ctx->lace[0] = (uint32_t)left;
    *data_bytes = left;
    return 0;
  }
  if (lacing == LACE_FIXED || lacing == LACE_NONE) {
    if (left / count > 0xFFFFFFFFu) return MKV_ERR(ctx, MKV_ERR_INVALID, "invalid lace size in Block");
    for (i = 0; i < count; ++i) ctx->lace[i] = (uint32_t)(left / count);
    *data_bytes = (left / count) * count;
    return 0;
  }
  if (sum > left || left - sum > 0xFFFFFFFFu) return MKV_ERR(ctx, MKV_ERR_INVALID, "invalid lace size in Block");
  ctx->lace[count - 1] = (uint32_t)(left - sum);
  *data_bytes = left;
  return 0;
}

/* The time of a block of `track` `rel` ticks after its cluster's timecode,
 * in ns. Kept signed: the frames of a laced block that starts before the
 * start timecode count their offsets from the block's real time, and only
 * the frames that still lie before the start read as 0. */
static int64_t block_time(const mkv_dmx_t* ctx, const mkv_track_t* track, uint64_t cluster_tc, int16_t rel) {
  int64_t t = (int64_t)(cluster_tc - ctx->start_tc + (uint64_t)(int64_t)rel);
  uint64_t scaled;
  int64_t magnitude;
  if (__builtin_mul_overflow(t, (int64_t)ctx->timecode_scale, &t)) t = t < 0 ? INT64_MIN : INT64_MAX;
  scaled = mkv_mul_fixed(t < 0 ? (uint64_t)0 - (uint64_t)t : (uint64_t)t, track->track_timecode_scale);
  magnitude = scaled > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)scaled;
  return t < 0 ? -magnitude : magnitude;
}

/* Steps of one Block or SimpleBlock: track, time, lacing, frame nodes and
 * the positioning of the per-type reader. Returns 0, 1 when the block was
 * passed over (the caller skips the whole element), or a negative code. */
static int32_t read_block(mkv_dmx_t* ctx, BlockState* st, uint64_t block_end, uint64_t elem_end, uint64_t cluster_tc,
                          int simple) {
  mkv_dmx_bs_t* bs = ctx->pst_cur_bs;
  uint64_t number, data_start, data_bytes = 0, off;
  uint32_t index = 0, count = 1, i;
  int32_t hi, lo, flags, lacing;
  int16_t rel;
  mkv_track_t* track;
  if (read_vlc_uint_imp(bs, 0, &number) < 0) return MKV_TAG(ctx, BG_TAG("CLUSTER_EID_BLOCK"));
  if (number > 255) return MKV_ERRV(ctx, MKV_ERR_INVALID, number, "invalid track number in Block");
  track = mkv_track_by_number(ctx, (uint32_t)number, &index);
  if (!track || (index < 32 && (ctx->track_mask & (1u << index)))) {
    if (st->accepted) return 1;
    if (mkv_dmx_bs_fseek(bs, elem_end) < 0) return MKV_TAG(ctx, BG_TAG("CLUSTER_EID_BLOCK"));
    return MKV_ERRV(ctx, MKV_ERR_INVALID, number, "Bad Track ID/Unsupported Track");
  }
  if (!mkv_track_delivered(ctx, track)) return 1;
  if ((hi = mkv_bs_byte(bs)) < 0 || (lo = mkv_bs_byte(bs)) < 0) {
    MKV_TAG(ctx, "<read_uint");
    MKV_TAG(ctx, "<read_sint");
    return MKV_TAG(ctx, BG_TAG("CLUSTER_EID_BLOCK"));
  }
  rel = (int16_t)(uint16_t)(hi << 8 | lo);
  if ((flags = mkv_bs_byte(bs)) < 0) return MKV_TAG(ctx, BG_TAG("Flags"));
  if (simple && !(flags & 0x80)) st->key = 0;
  lacing = (flags & 0x06) >> 1;
  if (lacing != LACE_NONE) {
    int32_t b = mkv_bs_byte(bs);
    if (b < 0) return MKV_TAG(ctx, BG_TAG("lacing"));
    count = (uint32_t)b + 1;
  }
  if (count > ctx->lace_cap) {
    mkv_free(ctx, ctx->lace);
    ctx->lace_cap = 0;
    ctx->lace = (uint32_t*)mkv_malloc(ctx, count * sizeof(uint32_t));
    if (!ctx->lace) return MKV_ERR(ctx, MKV_ERR_NO_MEMORY, "Insufficient memory to allocate(read_box_block_group)");
    ctx->lace_cap = count;
  }
  if (read_lacing(ctx, bs, lacing, count, block_end, &data_bytes) < 0) return MKV_TAG(ctx, BG_TAG("lacing"));
  if (lacing == LACE_FIXED && (ctx->options & OPT_PCM) && (count > 8 || block_end - mkv_bs_pos(bs) <= 63)) {
    ctx->lace[0] = (uint32_t)(block_end - mkv_bs_pos(bs));
    data_bytes = ctx->lace[0];
    count = 1;
  }
  data_start = mkv_bs_pos(bs);
  st->time = block_time(ctx, track, cluster_tc, rel);
  st->track = index;
  st->t = track;
  st->accepted = 1;
  for (i = 0, off = data_start; i < count; off += ctx->lace[i], ++i) {
    mkv_node_t* n = queue_alloc(ctx);
    if (!n) return MKV_TAG(ctx, "<read_box_block_group.while.switch.for");
    n->size = ctx->lace[i];
    n->pos = off;
    n->time = n->end = at_or_after_start(st->time, 0);
    n->flags = i ? NODE_KEY | NODE_INEXACT | NODE_NO_END : NODE_KEY | NODE_NO_END;
    if (i + 1 == count && (flags & 0x01)) n->flags |= NODE_DISCARDABLE;
    append(ctx, index, n);
    if (!i) st->first = n;
  }
  st->frames = count;
  if (!ctx->internal_seek) {
    uint64_t range_end = track->track_type == MKV_TRACK_VIDEO ? elem_end : block_end;
    if (!(ctx->options & OPT_SINGLE_HANDLE)) ctx->pst_cur_bs = reader_of(ctx, track->track_type);
    bs = ctx->pst_cur_bs;
    mkv_step_window(bs, data_start, range_end);
    if (range_end > bs->cache_pos + bs->cache_size && data_bytes) {
      if (mkv_bs_load_at(bs, data_start, range_end - data_start) < 0) {
        if (!ctx->err.code) MKV_ERRV(ctx, MKV_ERR_SEEK, data_start, "can't seek to SEEK_SET in fseek64(bs_fseek)");
        return MKV_TAG(ctx, "<dummy");
      }
    }
    if (mkv_dmx_bs_fseek(bs, data_start) < 0) return MKV_TAG(ctx, "<dummy");
  }
  if (mkv_dmx_bs_skip_bytes(ctx->pst_cur_bs, data_bytes) < 0) return MKV_TAG(ctx, "<read_box_block_group.while.switch");
  if (mkv_bs_pos(ctx->pst_cur_bs) != block_end && mkv_dmx_bs_fseek(ctx->pst_cur_bs, block_end) < 0)
    return MKV_TAG(ctx, "<read_box_block_group.while.switch");
  return 0;
}

/* BlockAdditions carry data beside a frame (an alpha plane, for one) that a
 * decoder of the frame's track cannot take: their bytes are passed over and
 * never queued among the track's packets, while their structure is read as
 * far as the first BlockMore so that damage in it fails as before. */
static int32_t read_additions(mkv_dmx_t* ctx, uint64_t size) {
  mkv_dmx_bs_t* bs = ctx->pst_cur_bs;
  uint64_t end = mkv_bs_pos(bs) + size;
  while (mkv_bs_pos(bs) < end) {
    uint32_t id;
    uint64_t child;
    if (read_box_header(bs, &id, &child) < 0) return MKV_TAG(ctx, "<read_box_block_additions");
    if (!mkv_fits(bs, child, end)) return MKV_ERR(ctx, MKV_ERR_INVALID, "Element in BlockAdditions runs past its end");
    if (id == 0xA6) {
      uint64_t more_end = mkv_bs_pos(bs) + child, add_id;
      while (mkv_bs_pos(bs) < more_end) {
        if (read_box_header(bs, &id, &child) < 0) return MKV_TAG(ctx, "<read_box_block_additions");
        if (!mkv_fits(bs, child, more_end)) return MKV_ERR(ctx, MKV_ERR_INVALID, "Element in BlockMore runs past its end");
        if (id == 0xEE) {
          if (read_uint(bs, child, &add_id) < 0) return MKV_TAG(ctx, "<read_box_block_additions.CLUSTER_EID_BLOCK_ADD_ID");
        } else if (mkv_dmx_bs_skip_bytes(bs, child) < 0) {
          return MKV_TAG(ctx, id == 0xA5 ? "<read_box_block_additions.CLUSTER_EID_BLOCK_ADDITIONAL"
                                         : "<read_box_block_additions.default");
        }
      }
      return mkv_dmx_bs_fseek(bs, end) < 0 ? MKV_TAG(ctx, "<read_box_block_additions") : 0;
    }
    if (mkv_dmx_bs_skip_bytes(bs, child) < 0) return MKV_TAG(ctx, "<read_box_block_additions.default");
  }
  return 0;
}

/* Is `t` a cue time, searching from the remembered index? */
static int cue_aligned(mkv_dmx_t* ctx, uint64_t t) {
  uint32_t i = ctx->key_index;
  if (ctx->seek_dir == 2) {
    for (; i >= 1 && i < ctx->cue_count && ctx->cues[i].time >= t; --i)
      if (ctx->cues[i].time == t) {
        ctx->key_index = i;
        return 1;
      }
    return 0;
  }
  for (; i < ctx->cue_count && ctx->cues[i].time <= t; ++i)
    if (ctx->cues[i].time == t) {
      ctx->key_index = i;
      return 1;
    }
  return 0;
}

/* The key flags of the `frames` frame nodes of a block from `first` on,
 * whose block is a key block or not. While every block so far was a key
 * block (cue_key_flag), the file may mark every block so: a video frame
 * then counts as a key frame only where it lies on a cue point. The first
 * block that is not a key block, or a file without cues, ends that. */
static void mark_keys(mkv_dmx_t* ctx, mkv_node_t* first, uint32_t frames, int key, int video) {
  mkv_node_t* n;
  uint32_t i;
  if (!key) {
    for (i = 0, n = first; i < frames; ++i, n = n->next) n->flags &= ~(uint32_t)NODE_KEY;
    ctx->cue_key_flag = 0;
  } else if (ctx->cue_key_flag && video) {
    if (!(ctx->read_flags & READ_CUES) || !ctx->cue_count) {
      ctx->cue_key_flag = 0;
    } else if (!cue_aligned(ctx, first->time)) {
      for (i = 0, n = first; i < frames; ++i, n = n->next) n->flags &= ~(uint32_t)NODE_KEY;
    }
  }
}

int32_t read_box_block_group(mkv_dmx_t* ctx, uint64_t size, uint64_t cluster_tc, int simple) {
  mkv_dmx_bs_t* bs = ctx->pst_cur_bs;
  uint64_t elem_end = mkv_bs_pos(bs) + size, duration = 0;
  int has_duration = 0;
  BlockState st = {.key = 1};
  mkv_node_t* n;
  uint32_t i;
  int32_t r;
  if (simple) {
    r = read_block(ctx, &st, elem_end, elem_end, cluster_tc, 1);
    if (r < 0) return r;
    if (r == 1) return mkv_dmx_bs_fseek(bs, elem_end) < 0 ? MKV_TAG(ctx, "<read_box_block_group") : 0;
  } else {
    while (mkv_bs_pos(ctx->pst_cur_bs) < elem_end) {
      uint32_t id;
      uint64_t child, v;
      int64_t ref;
      bs = ctx->pst_cur_bs;
      if (read_box_header(bs, &id, &child) < 0) return MKV_TAG(ctx, "<read_box_block_group");
      if (!mkv_fits(bs, child, elem_end))
        return MKV_ERR(ctx, MKV_ERR_INVALID, id == ID_BLOCK ? "Block runs past its BlockGroup"
                                                            : "Element in a BlockGroup runs past its end");
      if (id == ID_BLOCK && !st.accepted) {
        uint64_t block_end = mkv_bs_pos(bs) + child;
        r = read_block(ctx, &st, block_end, elem_end, cluster_tc, 0);
        if (r < 0) return MKV_TAG(ctx, BG_TAG("CLUSTER_EID_BLOCK.found"));
        if (r == 1) return mkv_dmx_bs_fseek(bs, elem_end) < 0 ? MKV_TAG(ctx, "<read_box_block_group") : 0;
      } else if (id == ID_BLOCK_DURATION) {
        if (read_uint(bs, child, &v) < 0) return MKV_TAG(ctx, BG_TAG("CLUSTER_EID_BLOCK_DURATION"));
        duration = v;
        has_duration = 1;
      } else if (id == 0xFB) {
        if (read_sint(bs, child, &ref) < 0) return MKV_TAG(ctx, BG_TAG("CLUSTER_EID_REF_BLOCK"));
        st.key = 0;
      } else if (id == 0x75A1 && st.accepted) {
        if (read_additions(ctx, child) < 0) return MKV_TAG(ctx, BG_TAG("CLUSTER_EID_BLOCK_ADDITIONS"));
      } else if (mkv_dmx_bs_skip_bytes(bs, child) < 0) {
        return MKV_TAG(ctx, BG_TAG("default"));
      }
    }
    if (!st.accepted) return MKV_ERR(ctx, MKV_ERR_INVALID, "Found a BlockGroup without Block");
  }
  /* Durations. */
  if (st.frames) {
    uint64_t dd = st.t->default_duration;
    uint64_t d_total = has_duration ? mkv_mul_fixed(duration * ctx->timecode_scale, st.t->track_timecode_scale) : 0;
    if (st.frames == 1) {
      if (has_duration || dd) {
        st.first->end = at_or_after_start(st.time, has_duration ? d_total : dd);
        st.first->flags &= ~(uint32_t)NODE_NO_END;
      }
    } else if (!has_duration) {
      if (dd)
        for (i = 0, n = st.first; i < st.frames; ++i, n = n->next) {
          n->time = at_or_after_start(st.time, i * dd);
          n->end = at_or_after_start(st.time, (i + 1) * dd);
          n->flags &= ~(uint32_t)(NODE_INEXACT | NODE_NO_END);
        }
    } else {
      uint64_t d = dd ? dd : d_total / st.frames;
      for (i = 0, n = st.first; i < st.frames; ++i, n = n->next) {
        n->time = at_or_after_start(st.time, i * d);
        n->end = at_or_after_start(st.time, (i + 1) * d);
        if (i + 1 == st.frames) {
          n->end = at_or_after_start(st.time, d_total);
          n->flags &= ~(uint32_t)(NODE_INEXACT | NODE_NO_END);
        }
      }
    }
    mark_keys(ctx, st.first, st.frames, st.key, st.t->track_type == MKV_TRACK_VIDEO);
  }
  return 0;
}

/* Does reader `r` read the same window as `bs`, so that setting its offset
 * is all that positioning it inside that window does? */
static int same_window(const mkv_dmx_bs_t* r, const mkv_dmx_bs_t* bs) {
  return r->m_pBuf == bs->m_pBuf && r->cache_pos == bs->cache_pos && r->valid == bs->valid;
}

/* The run of SimpleBlocks that stand whole in the current reader's window
 * from where it stands, each one frame of a track without lacing, parsed
 * from the window's bytes: most of a file's blocks, whose parse through the
 * reader's calls cost several times the frame's own delivery. Each block
 * is queued with the size, position, times and flags read_box_block_group
 * gives it, is checked against `end` as its caller checks an element, and
 * leaves the frame reader of its kind where that parse leaves it: the run
 * takes only blocks whose reader reads the same window, where placing it
 * is setting its offset. Anything else (another element, a block the
 * window does not hold whole, lacing, a track that is unknown or switched
 * off, a reader that reads another window, a node still to allocate, the
 * parses of a seek or of headers only) ends the run and is left to the
 * general parse, as is every block before the first lace buffer exists.
 * 1 when the step's `limit` was passed inside the cluster, as
 * element_cluster reports it; else 0, with the reader after the last block
 * taken (*taken set when any was). */
static int32_t plain_blocks(mkv_dmx_t* ctx, uint64_t end, uint64_t limit, uint64_t cluster_tc, int* taken) {
  mkv_dmx_bs_t* const bs = ctx->pst_cur_bs;
  const uint8_t* const window = bs->m_pBuf;
  const uint32_t valid = bs->valid;
  uint32_t at = bs->m_ulBufBytes, shared = 0, checked = 0;
  uint64_t pos;
  *taken = 0;
  if (!window || at >= valid || valid - at < 16 || ctx->parse_mode != MKV_PARSE_FRAMES || ctx->internal_seek ||
      (ctx->options & OPT_SINGLE_HANDLE) || !ctx->lace_cap || !(ctx->fast_paths & MKV_FAST_PLAIN))
    return 0;
  pos = bs->cache_pos + at;
  while (pos < end && pos < ctx->segment_end && valid - at >= 16) {
    const uint8_t* p = window + at;
    const uint32_t b = p[1], further = b ? (uint32_t)__builtin_clz(b) - 24 : 8, hdr = 2 + further;
    uint32_t index = 0, kind, n, number;
    uint64_t size, block_end;
    int64_t t;
    mkv_track_t* track;
    mkv_node_t* node;
    if (p[0] != ID_SIMPLEBLOCK || further > 7) break;
    size = b & (0x7Fu >> further);
    for (n = 0; n < further; ++n) size = size << 8 | p[2 + n];
    /* An unknown size, a block too short for its header, one larger than
     * a resumed step takes, one that ends past `end` or past the window. */
    if (size == ((uint64_t)1 << (7 * (further + 1))) - 1 || size < 4 || size > 0x400000 || pos + hdr > end ||
        size > end - pos - hdr || size > valid - at - hdr)
      break;
    p += hdr;
    if (!(p[0] & 0x80)) break; /* a track number of more than one byte */
    number = p[0] & 0x7Fu;
    track = mkv_track_by_number(ctx, number, &index);
    if (!track || (index < 32 && (ctx->track_mask & (1u << index)))) break;
    block_end = pos + hdr + size;
    if (!mkv_track_delivered(ctx, track)) {
      /* Passed over whole, by the reader that stands on it. */
      ctx->elem_pos = pos;
    } else {
      mkv_dmx_bs_t* reader;
      kind = track->track_type == MKV_TRACK_VIDEO ? 0 : track->track_type == MKV_TRACK_AUDIO ? 1 : 2;
      reader = reader_of(ctx, track->track_type);
      if (!(checked & (1u << kind))) {
        checked |= 1u << kind;
        if (reader == bs || same_window(reader, bs)) shared |= 1u << kind;
      }
      if ((p[3] & 0x06) || !(shared & (1u << kind)) || !ctx->free_nodes) break;
      t = block_time(ctx, track, cluster_tc, (int16_t)(uint16_t)(p[1] << 8 | p[2]));
      node = ctx->free_nodes;
      ctx->free_nodes = node->next;
      node->size = (uint32_t)(size - 4);
      node->pos = pos + hdr + 4;
      node->time = node->end = at_or_after_start(t, 0);
      node->flags = NODE_KEY | NODE_NO_END | ((p[3] & 0x01) ? NODE_DISCARDABLE : 0);
      append(ctx, index, node);
      if (track->default_duration) {
        node->end = at_or_after_start(t, track->default_duration);
        node->flags &= ~(uint32_t)NODE_NO_END;
      }
      mark_keys(ctx, node, 1, p[3] & 0x80, kind == 0);
      ctx->elem_pos = pos;
      ctx->pst_cur_bs = reader;
      mkv_step_window(reader, node->pos, block_end);
    }
    at = (uint32_t)(block_end - bs->cache_pos);
    ctx->pst_cur_bs->m_ulBufBytes = at;
    pos = block_end;
    ctx->next_pos = pos;
    *taken = 1;
    if (pos > limit && pos < end) return 1;
  }
  return 0;
}

/* Elements that may stand between clusters. */
static int segment_child(uint32_t id) {
  switch (id) {
    case ID_SEEKHEAD: case ID_INFO: case ID_TRACKS: case ID_CUES: case ID_ATTACHMENTS: case ID_CHAPTERS: case ID_TAGS:
    case ID_VOID: case ID_CRC32:
      return 1;
    default:
      return 0;
  }
}

/* Children of a cluster, met where reading resumes inside one. */
static int cluster_child(uint32_t id) {
  switch (id) {
    case ID_TIMECODE: case ID_BLOCKGROUP: case ID_SIMPLEBLOCK: case ID_POSITION: case ID_PREV_SIZE:
    case ID_ENCRYPTED_BLOCK: case ID_SILENT_TRACKS:
    case ID_VOID: case ID_CRC32:
      return 1;
    default:
      return 0;
  }
}

static int32_t block_in_cluster(mkv_dmx_t* ctx, uint32_t id, uint64_t size, int tc_seen) {
  if (!tc_seen)
    return MKV_ERR(ctx, MKV_ERR_INVALID, id == ID_SIMPLEBLOCK ? "Found SimpleBlock before cluster TimeCode(CLUSTER_EID_SIMPLE_BLOCK)"
                                                              : "Found BlockGroup before cluster TimeCode");
  if (read_box_block_group(ctx, size, ctx->cluster_tc, id == ID_SIMPLEBLOCK) < 0)
    return MKV_TAG(ctx, id == ID_SIMPLEBLOCK ? "<element_cluster.CLUSTER_EID_SIMPLE_BLOCK"
                                             : "<element_cluster.CLUSTER_EID_BLOCK_GROUP");
  return 0;
}

/* Reads a cluster's children; 1 when the step's limit was passed inside it.
 * A child that runs past the cluster's end is damage: skipping it would
 * carry the reading past the clusters that follow. The next Cluster's ID
 * among the children ends a cluster whose size says too much. No child
 * starts at or past the end of the segment, however far the cluster says
 * it goes: the reading ends there between clusters, and it ends there
 * inside one too, wherever a step stopped. */
static int32_t element_cluster(mkv_dmx_t* ctx, uint64_t end, uint64_t limit) {
  int tc_seen = 0;
  while (mkv_bs_pos(ctx->pst_cur_bs) < end && mkv_bs_pos(ctx->pst_cur_bs) < ctx->segment_end) {
    mkv_dmx_bs_t* bs;
    uint32_t id;
    uint64_t here, child, v;
    int taken;
    if (tc_seen) {
      if (plain_blocks(ctx, end, limit, ctx->cluster_tc, &taken)) return 1;
      if (taken) continue;
    }
    bs = ctx->pst_cur_bs;
    here = mkv_bs_pos(bs);
    if (read_box_header(bs, &id, &child) < 0) return MKV_TAG(ctx, "<element_cluster");
    if (id == ID_CLUSTER) return mkv_dmx_bs_fseek(bs, here) < 0 ? MKV_TAG(ctx, "<element_cluster") : 0;
    if (cluster_child(id)) ctx->elem_pos = here;
    if (!mkv_fits(bs, child, end)) return MKV_ERRV(ctx, MKV_ERR_INVALID, child, "Element in a cluster runs past its end");
    switch (id) {
      case ID_TIMECODE:
        ctx->cluster_tc = 0;
        if (read_uint(bs, child, &ctx->cluster_tc) < 0) return MKV_TAG(ctx, "<element_cluster.CLUSTER_EID_TIMECODE");
        tc_seen = 1;
        break;
      case ID_BLOCKGROUP:
      case ID_SIMPLEBLOCK:
        if (block_in_cluster(ctx, id, child, tc_seen) < 0) return ctx->err.code;
        ctx->next_pos = mkv_bs_pos(ctx->pst_cur_bs);
        if (ctx->next_pos > limit && ctx->next_pos < end) return 1;
        break;
      case ID_POSITION:
      case ID_PREV_SIZE:
        if (read_uint(bs, child, &v) < 0)
          return MKV_TAG(ctx, id == ID_POSITION ? "<element_cluster.CLUSTER_EID_POSITION" : "<element_cluster.CLUSTER_EID_PREV_SIZE");
        break;
      default:
        if (mkv_dmx_bs_skip_bytes(bs, child) < 0) return MKV_TAG(ctx, "<element_cluster.default");
        break;
    }
  }
  return 0;
}

static int32_t more_blocks(mkv_dmx_t* ctx);

/* While a step parses, the frame readers read on no further than the step
 * reaches: the next step reads its own stretch, and a parse that stops
 * after a step (the open's estimate of an audio frame's duration) reads no
 * more than it parses. */
int32_t read_more_blocks(mkv_dmx_t* ctx) {
  int32_t r = more_blocks(ctx);
  ctx->parse_end = 0;
  return r;
}

static int32_t more_blocks(mkv_dmx_t* ctx) {
  mkv_dmx_bs_t* bs = ctx->pst_cur_bs;
  uint64_t limit, budget, bound;
  int first = 1, inside;
  if (ctx->next_pos >= ctx->segment_end)
    return MKV_ERR(ctx, MKV_ERR_END, "file position is greater than segment top position");
  budget = mkv_step_room(bs);
  if (budget > 0x40000) budget = 0x40000;
  if (!ctx->step_budget) ctx->step_budget = MKV_FIRST_FILL;
  if (budget > ctx->step_budget) budget = ctx->step_budget;
  if (ctx->step_budget < 0x40000) ctx->step_budget *= 2;
  limit = ctx->next_pos + budget;
  ctx->parse_end = limit;
  if (mkv_dmx_bs_fseek(bs, ctx->next_pos) < 0) return MKV_TAG(ctx, "<read_more_blocks");
  for (;;) {
    uint32_t id;
    uint64_t size, at;
    int32_t r;
    bs = ctx->pst_cur_bs;
    at = mkv_bs_pos(bs);
    if (at >= ctx->segment_end) {
      if (first) return MKV_ERR(ctx, MKV_ERR_END, "file position is greater than segment top position");
      return 0;
    }
    if (at > ctx->cluster_pos && at < ctx->cluster_end) {
      /* Inside the cluster last entered: its plain blocks as far as the
       * step reaches, each as the element parsed below would be. */
      int taken;
      if (plain_blocks(ctx, ctx->cluster_end, at, ctx->cluster_tc, &taken) || taken) return 0;
    }
    first = 0;
    if (read_box_header(bs, &id, &size) < 0) return MKV_TAG(ctx, "<read_more_blocks");
    if (id == ID_CLUSTER || segment_child(id) || cluster_child(id)) ctx->elem_pos = at;
    if (id == ID_CLUSTER) {
      const uint64_t start = mkv_bs_pos(bs);
      ctx->cluster_pos = at;
      ctx->cluster_end = size > UINT64_MAX - start ? UINT64_MAX : start + size;
      r = element_cluster(ctx, ctx->cluster_end, limit);
      if (r < 0) return MKV_TAG(ctx, "<read_more_blocks.SEGMENT_CLUSTER");
      ctx->next_pos = mkv_bs_pos(ctx->pst_cur_bs);
      if (r == 1 || ctx->next_pos > limit) return 0;
      continue;
    }
    /* Inside the cluster last entered, a child must end within it; where
     * that cluster is not known, only what a cluster or the segment holds
     * belongs here, within the data. Anything else is damage, searched past
     * for the next cluster instead of being skipped by a size it made up. */
    inside = at > ctx->cluster_pos && at < ctx->cluster_end;
    if (!inside && !segment_child(id) && !cluster_child(id))
      return MKV_ERRV(ctx, MKV_ERR_INVALID, id, "Unknown element between clusters");
    bound = inside ? ctx->cluster_end : mkv_data_end(ctx);
    if (!mkv_fits(bs, size, bound))
      return MKV_ERRV(ctx, MKV_ERR_INVALID, size, inside ? "Element in a cluster runs past its end"
                                                         : "Element runs past the end of the data");
    if (!segment_child(id) && size > 0x400000)
      return MKV_ERRV(ctx, MKV_ERR_INVALID, size, "Element in a cluster is too large");
    if (id == ID_BLOCKGROUP || id == ID_SIMPLEBLOCK) {
      if (read_box_block_group(ctx, size, ctx->cluster_tc, id == ID_SIMPLEBLOCK) < 0)
        return MKV_TAG(ctx, id == ID_SIMPLEBLOCK ? "<read_more_blocks.CLUSTER_EID_SIMPLE_BLOCK"
                                                 : "<read_more_blocks.CLUSTER_EID_BLOCK_GROUP");
    } else if (id == ID_POSITION || id == ID_PREV_SIZE) {
      /* Read as the cluster's walk reads them: whether one that does not
       * read as a number is damage must not depend on whether the step
       * that met it had entered the cluster. */
      uint64_t v;
      if (read_uint(bs, size, &v) < 0) return MKV_TAG(ctx, "<read_more_blocks.default");
    } else if (mkv_dmx_bs_skip_bytes(bs, size) < 0) {
      return MKV_TAG(ctx, "<read_more_blocks.default");
    }
    ctx->next_pos = mkv_bs_pos(ctx->pst_cur_bs);
    return 0;
  }
}
