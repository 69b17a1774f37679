/* Matroska demuxer: the cached bitstream reader. Each reader keeps the file
 * position of its cache, so seeks that land inside the cache cost nothing and
 * short backward steps keep what overlaps. Readers that share one host file
 * handle put the handle at their own position before every refill; the
 * readers of one context read the others' windows in place, or take what
 * the others hold, before the file. */

#include "mkv_internal.h"

enum { WHO_1BYTE, WHO_READ, WHO_SHOW, WHO_READY };

static const char* const kNoCache[] = {"invalid data: cache is NULL(bs_read_1byte)",
                                       "invalid data: cache is NULL(bs_read_bytes)",
                                       "invalid data: cache is NULL(bs_show_bytes)",
                                       "invalid data: cache is NULL(bs_ready_cache)"};
static const char* const kAtEnd[] = {"the end of the file(bs_read_1byte)", "the end of the file(bs_read_bytes)",
                                     "the end of the file(bs_show_bytes)", "the end of the file(bs_ready_cache)"};

/* Puts the host file at `pos`; the host's result (0 on success). */
static int32_t host_seek(mkv_dmx_bs_t* bs, uint64_t pos) {
  if (bs->host->fseek64_fn) return bs->host->fseek64_fn(bs->file, (int64_t)pos, KVR_SEEK_SET);
  if (!bs->host->fseek_fn || pos > 0x7FFFFFFFu) return -1;
  return bs->host->fseek_fn(bs->file, (int32_t)pos, KVR_SEEK_SET);
}

/* Where the host file stands: at the end of the valid bytes unless the
 * handle is shared or the reader has lost track (UINT64_MAX). */
static uint64_t file_at(const mkv_dmx_bs_t* bs) {
  return (bs->flags & (MKV_BS_SHARED_HANDLE | MKV_BS_ASTRAY)) ? UINT64_MAX : bs->cache_pos + bs->valid;
}

/* Records whether the host file stands at the end of the valid bytes. */
static void file_now_at(mkv_dmx_bs_t* bs, uint64_t pos) {
  if (pos == bs->cache_pos + bs->valid) bs->flags &= ~(uint32_t)MKV_BS_ASTRAY;
  else bs->flags |= MKV_BS_ASTRAY;
}

static void drop_cache(mkv_dmx_bs_t* bs, uint64_t pos) {
  bs->m_pBuf = 0;
  bs->m_pEnd = 0;
  bs->valid = 0;
  bs->m_ulBufBytes = 0;
  bs->bit_count = 0;
  bs->cache_pos = pos;
}

/* The context of a reader that one holds (flag MKV_BS_SIBLINGS). */
static mkv_dmx_t* context_of(const mkv_dmx_bs_t* bs) {
  return (mkv_dmx_t*)(void*)((char*)bs->err - offsetof(mkv_dmx_t, err));
}

#define READERS(ctx) {&(ctx)->bs_main, &(ctx)->bs_video, &(ctx)->bs_audio, &(ctx)->bs_subtitle, &(ctx)->bs_index}

/* Where a reader of a context records how much of its cache it has taken
 * (0: nothing yet): a reader takes its cache as its own fills reach into
 * it, so that an open and its first frames touch the memory they read
 * into, not a whole cache. Null for any other reader, which takes its
 * whole cache at open, and for one that grows its cache by what is asked
 * of it. */
static uint32_t* room_of(const mkv_dmx_bs_t* bs) {
  mkv_dmx_t* ctx;
  if (!(bs->flags & MKV_BS_SIBLINGS) || (bs->flags & MKV_BS_GROW)) return 0;
  ctx = context_of(bs);
  if (bs == &ctx->bs_main) return &ctx->cache_room[0];
  if (bs == &ctx->bs_video) return &ctx->cache_room[1];
  if (bs == &ctx->bs_audio) return &ctx->cache_room[2];
  if (bs == &ctx->bs_subtitle) return &ctx->cache_room[3];
  if (bs == &ctx->bs_index) return &ctx->cache_room[4];
  return 0;
}

/* The bytes of the cache that may be written now. */
static uint32_t room_taken(const mkv_dmx_bs_t* bs) {
  const uint32_t* room = room_of(bs);
  return room ? *room : bs->cache_size;
}

/* The most the reader's window holds: its cache, or for the feeder while
 * a window cap is set, the cap. */
static uint32_t window_of(const mkv_dmx_bs_t* bs) {
  const mkv_dmx_t* ctx;
  if (!(bs->flags & MKV_BS_SIBLINGS)) return bs->cache_size;
  ctx = context_of(bs);
  return ctx->window_cap && bs == ctx->feeder && ctx->window_cap < bs->cache_size ? ctx->window_cap : bs->cache_size;
}

/* Does the reader have a cache, taken or still to take? */
static int has_cache(const mkv_dmx_bs_t* bs) { return bs->cache_size && (bs->cache || room_of(bs)); }

/* Does the reader hold bytes of its own (not a view of another's)? */
static int owns_window(const mkv_dmx_bs_t* bs) { return bs->m_pBuf && bs->m_pBuf == bs->cache; }

/* Moves `n` bytes within the cache from offset `from` to `to`. */
static void move_within(mkv_dmx_bs_t* bs, uint32_t to, uint32_t from, uint32_t n) {
  if (!n || to == from) return;
  if (bs->host->memmove_fn) {
    bs->host->memmove_fn(bs->cache + to, bs->cache + from, n);
  } else if (to < from) {
    uint32_t i;
    for (i = 0; i < n; ++i) bs->cache[to + i] = bs->cache[from + i];
  } else {
    while (n--) bs->cache[to + n] = bs->cache[from + n];
  }
}

static uint32_t* fill_step_of(const mkv_dmx_bs_t* bs);

/* The unit a reader's cache is taken in: a page. */
#define ROOM_UNIT 4096u
/* What a reader takes of its cache first: a first fill and the read on
 * after it, so that the fills after a jump do not take a new block each
 * (of a block, only the pages a fill writes are touched). */
#define FIRST_ROOM (2 * MKV_FIRST_FILL)

/* Makes the cache hold at least `need` bytes (at most its size; the first
 * time FIRST_ROOM, later twice what it held, at least what is asked, in
 * whole pages) with the `keep`
 * bytes at offset `from` moved to `to`. A larger cache is a new block into
 * which only the kept bytes are copied: growing by reallocation would copy
 * the whole old block, and what a refill moves again; where nothing is
 * kept, the old block goes before the new one is taken. 0, or
 * MKV_ERR_NO_MEMORY with the reader holding nothing (its cache as it was,
 * or none). */
static int32_t take_room(mkv_dmx_bs_t* bs, uint32_t need, uint32_t from, uint32_t to, uint32_t keep) {
  uint32_t* room = room_of(bs);
  const uint32_t* step;
  uint32_t grown;
  uint8_t* block;
  if (need > bs->cache_size) need = bs->cache_size;
  if (!room || (*room >= need && bs->cache)) {
    move_within(bs, to, from, keep);
    return 0;
  }
  grown = !*room ? FIRST_ROOM : *room < bs->cache_size / 2 ? *room * 2 : bs->cache_size;
  /* A frame reader that reads on steadily comes to its whole cache: taken
   * at once, rather than a block twice as large at each step, it costs one
   * copy of what is kept and one block's pages, not three. */
  if (*room && (step = fill_step_of(bs)) != 0 && *step > 2 * MKV_FIRST_FILL) grown = bs->cache_size;
  if (grown < need) grown = (need + ROOM_UNIT - 1) / ROOM_UNIT * ROOM_UNIT;
  if (grown > bs->cache_size) grown = bs->cache_size;
  if (bs->m_pBuf == bs->cache) bs->m_pBuf = bs->m_pEnd = 0; /* the caller describes the new window */
  if (!keep && bs->cache) {
    bs->host->free_fn(bs->cache);
    bs->cache = 0;
    *room = 0;
  }
  block = (uint8_t*)bs->host->malloc_fn(grown);
  if (!block)
    return mkv_dmx_set_last_error(MKV_ERR_NO_MEMORY, 0, 0, 0, "Insufficient memory to re-allocate of bitstream",
                                  bs->err);
  if (keep) bs->host->memcpy_fn(block + to, bs->cache + from, keep);
  if (bs->cache) bs->host->free_fn(bs->cache);
  bs->cache = block;
  *room = grown;
  return 0;
}

/* ---- views ----
 * A reader of a context that needs bytes another reader's window holds
 * reads them there in place (a view): its m_pBuf points into that reader's
 * cache, and it holds nothing of its own. Whenever a reader rewrites its
 * cache, the views of it are moved to where the bytes now lie, or dropped
 * at their position when its window no longer holds that position. */

static void view_of(mkv_dmx_bs_t* bs, const mkv_dmx_bs_t* owner, uint64_t pos) {
  bs->m_pBuf = owner->m_pBuf;
  bs->m_pEnd = owner->m_pEnd;
  bs->valid = owner->valid;
  bs->cache_pos = owner->cache_pos;
  bs->m_ulBufBytes = (uint32_t)(pos - owner->cache_pos);
  bs->bit_count = bs->m_ulBufBytes * 8;
  bs->flags |= MKV_BS_ASTRAY; /* its own file is not where the view ends */
}

/* After `owner` rewrote its cache (which was `before`): its views follow. */
static void refresh_views(const mkv_dmx_bs_t* owner, const uint8_t* before) {
  mkv_dmx_t* ctx;
  uint32_t i;
  if (!before || !(owner->flags & MKV_BS_SIBLINGS)) return;
  ctx = context_of(owner);
  {
    mkv_dmx_bs_t* const readers[5] = READERS(ctx);
    for (i = 0; i < 5; ++i) {
      mkv_dmx_bs_t* r = readers[i];
      uint64_t pos;
      if (r == owner || r->m_pBuf != before) continue;
      pos = mkv_bs_pos(r);
      if (owns_window(owner) && pos >= owner->cache_pos && pos - owner->cache_pos <= owner->valid) {
        view_of(r, owner, pos);
      } else {
        drop_cache(r, pos);
        r->flags |= MKV_BS_ASTRAY;
      }
    }
  }
}

static uint32_t host_read(mkv_dmx_bs_t* bs, uint8_t* dst, uint32_t n) {
  size_t got = bs->host->fread_fn(dst, 1, n, bs->file);
  /* A host that reports more than it was asked for, or a negative count,
   * delivered nothing we can trust. */
  if ((intptr_t)got <= 0 || got > n) return 0;
  return (uint32_t)got;
}

/* Copies into `dst` what the other readers of the context hold of the file
 * from `pos` on, run after run, up to `n` bytes; the count copied. Views
 * are passed over: what they show is their owner's. */
static uint32_t from_siblings(mkv_dmx_bs_t* bs, uint8_t* dst, uint64_t pos, uint32_t n) {
  mkv_dmx_t* ctx;
  uint32_t got = 0, i;
  if (!(bs->flags & MKV_BS_SIBLINGS)) return 0;
  ctx = context_of(bs);
  while (got < n) {
    mkv_dmx_bs_t* const readers[5] = READERS(ctx);
    const uint64_t at = pos + got;
    uint32_t take = 0;
    for (i = 0; i < 5 && !take; ++i) {
      const mkv_dmx_bs_t* other = readers[i];
      if (other == bs || !owns_window(other) || at < other->cache_pos || at - other->cache_pos >= other->valid)
        continue;
      take = other->valid - (uint32_t)(at - other->cache_pos);
      if (take > n - got) take = n - got;
      bs->host->memcpy_fn(dst + got, other->m_pBuf + (at - other->cache_pos), take);
    }
    if (!take) break;
    got += take;
  }
  return got;
}

/* Up to `n` bytes of the file from `pos` into `dst`: what the other readers
 * hold is copied, the rest read from the file. `*file_pos` is where the host
 * file stands (UINT64_MAX when not known); afterwards it stands at `pos`
 * plus the count. The count (short at the end of the file), or a negative
 * code when the file cannot be put where the rest is read from. */
static int32_t load_bytes(mkv_dmx_bs_t* bs, uint8_t* dst, uint64_t pos, uint32_t n, uint64_t* file_pos) {
  uint32_t got = from_siblings(bs, dst, pos, n);
  if (got == n) return (int32_t)got; /* the file is not needed, nor moved */
  if (*file_pos != pos + got) {
    *file_pos = UINT64_MAX;
    if (host_seek(bs, pos + got) != 0)
      return mkv_dmx_set_last_error(MKV_ERR_SEEK, 0, (uint32_t)(pos + got), (uint32_t)((pos + got) >> 32),
                                    "can't seek to position mkv wants in fseek64(bs_fseek)", bs->err);
  }
  if (got < n) got += host_read(bs, dst + got, n - got);
  *file_pos = pos + got;
  return (int32_t)got;
}

/* The step of a frame reader of a context whose cache is larger than a
 * first fill; null for every other reader, which fills its whole cache. */
static uint32_t* fill_step_of(const mkv_dmx_bs_t* bs) {
  mkv_dmx_t* ctx;
  if (!(bs->flags & MKV_BS_SIBLINGS) || bs->cache_size <= MKV_FIRST_FILL) return 0;
  ctx = context_of(bs);
  if (bs == &ctx->bs_video) return &ctx->fill_step[0];
  if (bs == &ctx->bs_audio) return &ctx->fill_step[1];
  if (bs == &ctx->bs_subtitle) return &ctx->fill_step[2];
  return 0;
}

/* The file position of the first frame still queued in the context, where
 * a frame reader's cache may begin so that it keeps what is still to be
 * delivered; UINT64_MAX when nothing is queued, when what is parsed is not
 * delivered, or when the reader delivers no frames. */
static uint64_t earliest_queued(const mkv_dmx_bs_t* bs) {
  const mkv_dmx_t* ctx;
  uint64_t first = UINT64_MAX;
  uint32_t i;
  if (!(bs->flags & MKV_BS_SIBLINGS)) return first;
  ctx = context_of(bs);
  if (ctx->parse_mode != MKV_PARSE_FRAMES) return first;
  if (bs != &ctx->bs_video && bs != &ctx->bs_audio && bs != &ctx->bs_subtitle) return first;
  for (i = 0; ctx->queues && i < ctx->track_count; ++i)
    if (ctx->queues[i].head && ctx->queues[i].head->pos < first) first = ctx->queues[i].head->pos;
  return first;
}

/* Makes the cache hold the file from `start` on, `want` bytes of it (at
 * most the cache): what it already holds of that stretch is kept, the rest
 * comes from the other readers or the file. Leaves the host file at the end
 * of the valid bytes. A negative code when the file cannot be positioned;
 * the cache is then dropped, since its bytes may have been moved. */
static int32_t assemble(mkv_dmx_bs_t* bs, uint64_t start, uint32_t want) {
  const uint64_t old = bs->cache_pos;
  const uint32_t old_valid = owns_window(bs) ? bs->valid : 0, size = window_of(bs);
  uint64_t file_pos = file_at(bs);
  uint32_t have = 0;
  int32_t r;
  if (want > size) want = size;
  if (old_valid && bs->host->memmove_fn && start < old + old_valid && old < start + size) {
    const uint64_t lo = start > old ? start : old;
    const uint64_t hi = start + size < old + old_valid ? start + size : old + old_valid;
    have = (uint32_t)(hi - start);
    if ((r = take_room(bs, want > have ? want : have, (uint32_t)(lo - old), (uint32_t)(lo - start),
                       (uint32_t)(hi - lo))) < 0)
      return r;
    if (lo > start) {
      r = load_bytes(bs, bs->cache, start, (uint32_t)(lo - start), &file_pos);
      if (r < 0) {
        drop_cache(bs, start);
        bs->flags |= MKV_BS_ASTRAY;
        return r;
      }
      if ((uint64_t)r < lo - start) have = (uint32_t)r; /* a short read: what follows it is not joined */
    }
  } else if ((r = take_room(bs, want, 0, 0, 0)) < 0) {
    return r;
  }
  r = have < want ? load_bytes(bs, bs->cache + have, start + have, want - have, &file_pos) : 0;
  if (r < 0) {
    drop_cache(bs, start);
    bs->flags |= MKV_BS_ASTRAY;
    return r;
  }
  bs->cache_pos = start;
  bs->valid = have + (uint32_t)r;
  bs->m_pBuf = bs->valid ? bs->cache : 0;
  bs->m_pEnd = bs->cache + bs->valid;
  bs->m_ulBufBytes = 0;
  bs->bit_count = 0;
  file_now_at(bs, file_pos);
  return 0;
}

static int32_t assemble_cache(mkv_dmx_bs_t* bs, uint64_t start, uint32_t want) {
  const uint8_t* before = bs->cache;
  const int32_t r = assemble(bs, start, want);
  refresh_views(bs, before);
  return r;
}

static int32_t place_cache(mkv_dmx_bs_t* bs, uint64_t pos, uint32_t need, int who, int exact);

/* How far past the end of its window a frame reader's next fill reads on
 * (see place_cache). */
static uint32_t reach_of(const mkv_dmx_bs_t* bs, const uint32_t* step) {
  const uint32_t mode = context_of(bs)->parse_mode, s = *step ? *step : MKV_FIRST_FILL;
  return mode == MKV_PARSE_SPARSE ? MKV_HEADERS_FILL
         : mode == MKV_PARSE_HEADERS && s > MKV_READ_THROUGH ? MKV_READ_THROUGH
                                                               : s;
}

/* Serves a request of a frame reader of a context with a view: of a window
 * that holds the bytes asked for; else, where the request lies where the
 * leading frame reader's window is or reads on to, of that window, placed
 * as its own request would place it, so that the frame readers read
 * through one window and the file and the memory once. 1 when served, 0
 * when the reader fills its own cache, or a negative code. */
static int32_t lend(mkv_dmx_bs_t* bs, uint64_t pos, uint32_t need, int who, int exact) {
  mkv_dmx_t* ctx;
  mkv_dmx_bs_t* lead;
  const uint32_t* step;
  uint32_t i;
  int32_t r;
  if (!(bs->flags & MKV_BS_SIBLINGS) || (bs->flags & MKV_BS_GROW)) return 0;
  ctx = context_of(bs);
  if (!(ctx->fast_paths & MKV_FAST_LENT)) return 0;
  lead = mkv_feeder_of(ctx);
  if (bs == lead || (bs != &ctx->bs_video && bs != &ctx->bs_audio && bs != &ctx->bs_subtitle)) return 0;
  {
    mkv_dmx_bs_t* const readers[5] = READERS(ctx);
    for (i = 0; i < 5; ++i) {
      const mkv_dmx_bs_t* o = readers[i];
      if (o == bs || !owns_window(o) || pos < o->cache_pos || pos - o->cache_pos >= o->valid ||
          need > o->valid - (uint32_t)(pos - o->cache_pos))
        continue;
      view_of(bs, o, pos);
      return 1;
    }
  }
  if (!lead || !lead->file || !(step = fill_step_of(lead)) || pos >= ctx->file_size) return 0;
  if (owns_window(lead) &&
      (pos < lead->cache_pos || pos - lead->cache_pos > lead->valid + (uint64_t)reach_of(lead, step)))
    return 0;
  if ((r = place_cache(lead, pos, need, who, exact)) < 0) return r;
  if (!owns_window(lead) || pos < lead->cache_pos || pos - lead->cache_pos >= lead->valid) return 0;
  /* A view holds what was asked, as the reader's own load would: a leading
   * reader whose cache is smaller than the request (or whose placing left
   * it short of it before the end of the file) lends nothing. */
  if (need > lead->valid - (uint32_t)(pos - lead->cache_pos) && lead->cache_pos + lead->valid < ctx->file_size)
    return 0;
  view_of(bs, lead, pos);
  return 1;
}

/* A request of the main or index reader at `pos`: while a feeder is set,
 * the feeder's window reads on to it, or jumps there, as the feeder's own
 * requests would, and the request then takes the bytes from it: the main
 * reader's cache is too small to read a stretch in few reads. 0, or a
 * negative code. */
static int32_t feed(mkv_dmx_bs_t* bs, uint64_t pos, uint32_t need, int who) {
  mkv_dmx_bs_t* f;
  if (!(bs->flags & MKV_BS_SIBLINGS)) return 0;
  f = context_of(bs)->feeder;
  if (!f || f == bs || !fill_step_of(f) || !f->file) return 0;
  if (f->m_pBuf && pos >= f->cache_pos && pos - f->cache_pos + need <= f->valid) return 0;
  return place_cache(f, pos, need, who, 0);
}

/* Loads the cache so that it holds `need` bytes (at most its size) from
 * `pos` on and the reader stands at `pos`. A frame reader's cache begins at
 * the first frame still queued, or as near it as the request lets it while
 * moving on by a sixteenth of the cache at least, so that refilling for what
 * is parsed ahead does not throw away what is still to be delivered.
 *
 * A frame reader does not fill its whole cache at once: a fill reads what
 * is asked for, and at least a first fill; while reading goes on where the
 * last fill ended (within what the next fill would read anyway), each fill
 * reads on twice as far as the last, up to half the cache. A seek or a
 * jump reads little, and steady reading comes to half caches: a window
 * that keeps what is still queued then takes every other step behind what
 * it holds instead of moving what it keeps to its start at every fill,
 * and the frames are copied out while what a step read is still in the
 * processor's caches. */
static int32_t place_cache(mkv_dmx_bs_t* bs, uint64_t pos, uint32_t need, int who, int exact) {
  const uint32_t size = window_of(bs);
  uint32_t* step = fill_step_of(bs);
  uint64_t start = UINT64_MAX, read_end = UINT64_MAX;
  int32_t r;
  if (need > size) need = size;
  if ((r = lend(bs, pos, need, who, exact)) != 0) return r < 0 ? r : 0;
  if (!step) {
    if ((r = feed(bs, pos, size, who)) < 0) return r;
  } else {
    const uint64_t end = owns_window(bs) ? bs->cache_pos + bs->valid : 0;
    /* Where only the headers of what is parsed are wanted, a frame further
     * on than a read costs is passed over, and a jump reads only what the
     * next few headers take; where the frames lie far apart, every frame
     * is passed over. */
    const uint32_t mode = context_of(bs)->parse_mode;
    const uint32_t first = mode != MKV_PARSE_FRAMES ? MKV_HEADERS_FILL : MKV_FIRST_FILL;
    const uint32_t reach = reach_of(bs, step);
    if (!*step) *step = MKV_FIRST_FILL;
    if (exact) {
      /* A read-ahead asked for by a parse that knows what it will need. */
      read_end = pos + need;
      if (end && pos >= bs->cache_pos && pos <= end && read_end - bs->cache_pos <= size) start = bs->cache_pos;
    } else if (end && pos >= bs->cache_pos && pos <= end + reach) {
      read_end = mode == MKV_PARSE_SPARSE ? pos + (need > first ? need : first)
                 : end + *step > pos + need ? end + *step
                                            : pos + need;
      if (mode != MKV_PARSE_SPARSE) *step = *step < size / 4 ? *step * 2 : size / 2;
      /* The window holds what it reads on to: it stays where it is. */
      if (read_end - bs->cache_pos <= size) start = bs->cache_pos;
    } else {
      read_end = pos + (need > first ? need : first);
      *step = 2 * MKV_FIRST_FILL < size ? 2 * MKV_FIRST_FILL : size;
    }
    {
      /* Within a parse step of its own (no feeder): no further than the
       * step reaches, with room for the header of the block that crosses
       * its end. */
      const mkv_dmx_t* ctx = context_of(bs);
      const uint64_t step_end = ctx->parse_end + MKV_STEP_SLACK;
      if (ctx->parse_end && !ctx->feeder && read_end > step_end)
        read_end = step_end > pos + need ? step_end : pos + need;
    }
  }
  if (start == UINT64_MAX) {
    start = earliest_queued(bs);
    if (start >= pos) {
      start = pos;
    } else if (pos + need - start > size) {
      const uint64_t latest = pos + need - size + size / 16;
      start = latest > pos ? pos : latest > start ? latest : start;
    }
  }
  r = assemble_cache(bs, start, read_end - start > size ? size : (uint32_t)(read_end - start));
  if (r >= 0 && start < pos && bs->valid <= pos - start)
    r = assemble_cache(bs, pos, read_end - pos > size ? size : (uint32_t)(read_end - pos));
  if (r < 0) return r;
  if (bs->valid <= pos - bs->cache_pos) {
    drop_cache(bs, pos);
    bs->flags |= MKV_BS_ASTRAY;
    return mkv_dmx_set_last_error(MKV_ERR_END, 0, 0, 0, kAtEnd[who], bs->err);
  }
  bs->m_ulBufBytes = (uint32_t)(pos - bs->cache_pos);
  bs->bit_count = bs->m_ulBufBytes * 8;
  return 0;
}

/* Refills the cache from the reader's own file position. `want` is the
 * number of bytes still wanted, for readers that grow their cache. */
static int32_t fill(mkv_dmx_bs_t* bs, uint32_t want, int who) {
  if (who == WHO_READ && (bs->flags & MKV_BS_GROW) && want > bs->cache_size) {
    uint8_t* grown = (uint8_t*)bs->host->realloc_fn(bs->cache, want);
    if (!grown)
      return mkv_dmx_set_last_error(MKV_ERR_NO_MEMORY, 0, 0, 0, "Insufficient memory to re-allocate of bitstream",
                                    bs->err);
    if (bs->m_pBuf) bs->m_pBuf = grown;
    bs->cache = grown;
    bs->cache_size = want;
  }
  if (!has_cache(bs)) return mkv_dmx_set_last_error(MKV_ERR_INVALID, 0, 0, 0, kNoCache[who], bs->err);
  if (!bs->file) return mkv_dmx_set_last_error(MKV_ERR_END, 0, 0, 0, kAtEnd[who], bs->err);
  return place_cache(bs, mkv_bs_pos(bs), want ? want : 1, who, 0);
}

/* The index of a reader of its context (as in cache_room), or -1. */
static int reader_index(const mkv_dmx_bs_t* bs) {
  const mkv_dmx_t* ctx;
  if (!(bs->flags & MKV_BS_SIBLINGS)) return -1;
  ctx = context_of(bs);
  if (bs == &ctx->bs_main) return 0;
  if (bs == &ctx->bs_video) return 1;
  if (bs == &ctx->bs_audio) return 2;
  if (bs == &ctx->bs_subtitle) return 3;
  if (bs == &ctx->bs_index) return 4;
  return -1;
}

void mkv_step_window(mkv_dmx_bs_t* bs, uint64_t from, uint64_t to) {
  const int i = reader_index(bs);
  mkv_dmx_t* ctx;
  uint64_t at;
  if (i < 0) return;
  ctx = context_of(bs);
  at = ctx->window_at[i];
  if ((ctx->window_set & (1u << i)) && from >= at && from - at < bs->cache_size && to - at <= bs->cache_size) return;
  ctx->window_at[i] = from;
  ctx->window_set |= 1u << i;
}

uint32_t mkv_step_room(mkv_dmx_bs_t* bs) {
  const int i = reader_index(bs);
  const uint64_t pos = mkv_bs_pos(bs);
  if (i < 0) {
    /* A reader outside a context: its own cache. */
    return bs->m_ulBufBytes >= bs->valid ? bs->cache_size
           : bs->cache_size > bs->m_ulBufBytes ? bs->cache_size - bs->m_ulBufBytes : 0;
  }
  mkv_step_window(bs, pos, pos);
  return bs->cache_size - (uint32_t)(pos - context_of(bs)->window_at[i]);
}

void mkv_step_windows_drop(mkv_dmx_t* ctx) { ctx->window_set = 0; }

mkv_dmx_bs_t* mkv_feeder_of(mkv_dmx_t* ctx) {
  mkv_dmx_bs_t* f = ctx->no_video && !(ctx->options & OPT_SINGLE_HANDLE) ? &ctx->bs_audio : &ctx->bs_video;
  return fill_step_of(f) ? f : 0;
}

void mkv_prime(mkv_dmx_t* ctx, uint64_t pos, uint64_t bytes) {
  mkv_dmx_bs_t* f = ctx->feeder;
  const int32_t before = ctx->err.code;
  if (!f || !bytes || !f->file || !fill_step_of(f)) return;
  if (bytes > window_of(f)) bytes = window_of(f);
  if (f->m_pBuf && pos >= f->cache_pos && pos - f->cache_pos < f->valid && bytes <= f->valid - (pos - f->cache_pos))
    return;
  if (place_cache(f, pos, (uint32_t)bytes, WHO_READ, 1) < 0 && !before) mkv_dmx_clear_last_error(&ctx->err);
}

int32_t mkv_bs_load_at(mkv_dmx_bs_t* bs, uint64_t pos, uint64_t need) {
  if (bs->m_pBuf && pos >= bs->cache_pos && pos - bs->cache_pos < bs->valid &&
      need <= bs->valid - (pos - bs->cache_pos)) {
    bs->m_ulBufBytes = (uint32_t)(pos - bs->cache_pos);
    return 0;
  }
  if (!has_cache(bs) || !bs->file) return mkv_dmx_bs_fseek(bs, pos);
  return place_cache(bs, pos, need > bs->cache_size ? bs->cache_size : (uint32_t)(need ? need : 1), WHO_READ, 0);
}

int32_t mkv_dmx_open_bitstream_set(mkv_dmx_bs_t* bs, uint32_t cache_size, void* file, const KvrHostServices* host,
                                   mkv_dmx_last_error_t* err, uint32_t flags) {
  bs->host = host;
  bs->err = err;
  /* The library's own bits are set by the open that owns the readers. */
  bs->flags = flags & ~(uint32_t)(MKV_BS_SIBLINGS | MKV_BS_SHARED_HANDLE | MKV_BS_ASTRAY);
  bs->reserved = 0;
  bs->cache = 0;
  drop_cache(bs, 0);
  if (cache_size) {
    bs->cache = (uint8_t*)host->malloc_fn(cache_size);
    if (!bs->cache)
      return mkv_dmx_set_last_error(MKV_ERR_NO_MEMORY, 0, 0, 0, "Insufficient memory to allocate(open_bitstream)", err);
  }
  bs->cache_size = cache_size;
  bs->file = file;
  return 0;
}

int32_t mkv_bs_open_in_context(mkv_dmx_bs_t* bs, uint32_t cache_size, void* file, const KvrHostServices* host,
                               mkv_dmx_last_error_t* err, uint32_t flags, uint32_t* room) {
  /* A reader that grows its cache by what is asked of it takes it whole
   * now; any other takes it as its own fills reach into it. */
  const int32_t r = mkv_dmx_open_bitstream_set(bs, (flags & MKV_BS_GROW) ? cache_size : 0, file, host, err, flags);
  if (r < 0) return r;
  bs->cache_size = cache_size;
  *room = 0;
  return 0;
}

int32_t mkv_dmx_open_bitstream(mkv_dmx_bs_t* bs, uint32_t cache_size, void* file) {
  return mkv_dmx_open_bitstream_set(bs, cache_size, file, bs->host, bs->err, 0);
}

int32_t mkv_dmx_open_bitstream_from_external_memory(mkv_dmx_bs_t* bs, uint8_t* buffer, uint32_t size, void* file) {
  drop_cache(bs, 0);
  bs->cache = buffer;
  bs->cache_size = size;
  bs->file = file;
  return 0;
}

void mkv_dmx_close_bitstream(mkv_dmx_bs_t* bs) {
  if (!bs->host) return;
  if (bs->cache) {
    uint8_t* const block = bs->cache;
    drop_cache(bs, 0);
    refresh_views(bs, block);
    bs->host->free_fn(block);
  }
  bs->cache = 0;
  if (bs->file) bs->host->fclose_fn(bs->file);
  bs->file = 0;
  drop_cache(bs, 0);
}

int32_t mkv_dmx_close_bitstream_from_external_memory(mkv_dmx_bs_t* bs) {
  if (bs->file) {
    int32_t r = bs->host->fclose_fn(bs->file);
    if (r != 0)
      return mkv_dmx_set_last_error(MKV_ERR_CLOSE, 0, (uint32_t)(uintptr_t)bs->file, 0, "Error in fclose()", bs->err);
    bs->file = 0;
  }
  return 0;
}

int32_t mkv_dmx_bs_read_1byte_slow(mkv_dmx_bs_t* bs) {
  int32_t r;
  if (bs->m_pBuf && bs->m_ulBufBytes < bs->valid) return bs->m_pBuf[bs->m_ulBufBytes++];
  if ((bs->flags & MKV_BS_GROW) && !bs->cache_size) {
    uint8_t* grown = (uint8_t*)bs->host->realloc_fn(bs->cache, 1);
    if (!grown)
      return mkv_dmx_set_last_error(MKV_ERR_NO_MEMORY, 0, 0, 0, "Insufficient memory to re-allocate of bitstream",
                                    bs->err);
    bs->cache = grown;
    bs->cache_size = 1;
  }
  r = fill(bs, 1, WHO_1BYTE);
  if (r < 0) return r;
  return bs->m_pBuf[bs->m_ulBufBytes++];
}

int32_t mkv_dmx_bs_read_1byte(mkv_dmx_bs_t* bs) { return mkv_bs_byte(bs); }

int32_t mkv_dmx_bs_read_bytes(mkv_dmx_bs_t* bs, void* dst, int32_t n) {
  uint8_t* out = (uint8_t*)dst;
  uint32_t total = 0;
  if (n <= 0) return 0;
  if (bs->m_pBuf && bs->m_ulBufBytes < bs->valid && (uint32_t)n <= bs->valid - bs->m_ulBufBytes) {
    bs->host->memcpy_fn(out, bs->m_pBuf + bs->m_ulBufBytes, (uint32_t)n);
    bs->m_ulBufBytes += (uint32_t)n;
    bs->bit_count = bs->m_ulBufBytes * 8;
    return n;
  }
  while (total < (uint32_t)n) {
    uint32_t take;
    if (!bs->m_pBuf || bs->m_ulBufBytes >= bs->valid) {
      int32_t r = fill(bs, (uint32_t)n - total, WHO_READ);
      if (r < 0) return r;
    }
    take = bs->valid - bs->m_ulBufBytes;
    if (take > (uint32_t)n - total) take = (uint32_t)n - total;
    if (bs->m_pBuf + bs->m_ulBufBytes + take > bs->m_pEnd)
      return mkv_dmx_set_last_error(MKV_ERR_INVALID, 0, 0, 0,
                                    "invalid data: (pstBs->m_pBuf+pstBs->m_ulBufBytes+n > pstBs->m_pEnd) (bs_read_bytes)",
                                    bs->err);
    bs->host->memcpy_fn(out + total, bs->m_pBuf + bs->m_ulBufBytes, take);
    bs->m_ulBufBytes += take;
    bs->bit_count = bs->m_ulBufBytes * 8;
    total += take;
  }
  return n;
}

int32_t mkv_dmx_bs_show_bytes(mkv_dmx_bs_t* bs, void* dst, int32_t n) {
  uint32_t have, got;
  uint64_t file_pos;
  if (n <= 0) return 0;
  have = bs->m_pBuf && bs->m_ulBufBytes < bs->valid ? bs->valid - bs->m_ulBufBytes : 0;
  if (have >= (uint32_t)n) {
    bs->host->memcpy_fn(dst, bs->m_pBuf + bs->m_ulBufBytes, (size_t)n);
    return n;
  }
  if (!has_cache(bs) || (uint32_t)n > bs->cache_size)
    return mkv_dmx_set_last_error(MKV_ERR_INVALID, 0, 0, 0, kNoCache[WHO_SHOW], bs->err);
  if (!bs->file) return mkv_dmx_set_last_error(MKV_ERR_END, 0, 0, 0, kAtEnd[WHO_SHOW], bs->err);
  if (room_of(bs)) {
    /* A reader of a context loads as its reads do (from the others'
     * windows where they hold the bytes). */
    const int32_t r = place_cache(bs, mkv_bs_pos(bs), (uint32_t)n, WHO_SHOW, 0);
    if (r < 0) return r;
    if (bs->valid - bs->m_ulBufBytes < (uint32_t)n)
      return mkv_dmx_set_last_error(MKV_ERR_END, 0, 0, 0, kAtEnd[WHO_SHOW], bs->err);
    bs->host->memcpy_fn(dst, bs->m_pBuf + bs->m_ulBufBytes, (size_t)n);
    return n;
  }
  /* Keep what is left at the front of the cache and read behind it, so the
   * cache begins at the first shown byte. */
  if (have) {
    uint8_t* from = bs->m_pBuf + bs->m_ulBufBytes;
    uint32_t i;
    for (i = 0; i < have; ++i) bs->cache[i] = from[i];
  }
  file_pos = file_at(bs);
  bs->cache_pos += bs->m_ulBufBytes;
  bs->m_pBuf = bs->cache;
  bs->m_ulBufBytes = 0;
  bs->valid = have;
  bs->m_pEnd = bs->cache + have;
  {
    int32_t r = load_bytes(bs, bs->cache + have, bs->cache_pos + have, room_taken(bs) - have, &file_pos);
    if (r < 0) {
      bs->flags |= MKV_BS_ASTRAY;
      return r;
    }
    got = (uint32_t)r;
  }
  bs->valid += got;
  bs->m_pEnd = bs->cache + bs->valid;
  file_now_at(bs, file_pos);
  if (!bs->valid) bs->m_pBuf = 0;
  if (bs->valid < (uint32_t)n) return mkv_dmx_set_last_error(MKV_ERR_END, 0, 0, 0, kAtEnd[WHO_SHOW], bs->err);
  bs->host->memcpy_fn(dst, bs->cache, (size_t)n);
  return n;
}

int32_t mkv_dmx_bs_skip_bytes(mkv_dmx_bs_t* bs, uint64_t n) {
  int64_t left = bs->m_pBuf ? (int64_t)bs->valid - (int64_t)bs->m_ulBufBytes : 0;
  if ((int64_t)n >= 0 && (int64_t)n <= left) {
    bs->m_ulBufBytes += (uint32_t)n;
    return 0;
  }
  return mkv_dmx_bs_fseek(bs, mkv_bs_pos(bs) + n);
}

/* The host could not position the file during a short backward step. */
static int32_t step_back_failed(mkv_dmx_bs_t* bs, uint64_t pos) {
  drop_cache(bs, pos);
  bs->flags |= MKV_BS_ASTRAY;
  return mkv_dmx_set_last_error(MKV_ERR_SEEK, 0, 0, 0,
                                bs->host->fseek64_fn ? "can't seek to SEEK_SET in fseek64(bs_fseek)"
                                                     : "can't seek to SEEK_SET in fseek(bs_fseek)",
                                bs->err);
}

/* Steps the window back by `gap` bytes to `pos`, keeping what it holds
 * after: 0 or a negative code, or 1 when the step could not read what it
 * steps over (the reader is then repositioned as a jump). */
static int32_t step_back(mkv_dmx_bs_t* bs, uint64_t pos, uint32_t gap) {
  uint32_t got;
  uint64_t file_pos = file_at(bs);
  bs->host->memmove_fn(bs->cache + gap, bs->cache, bs->valid - gap);
  got = from_siblings(bs, bs->cache, pos, gap);
  if (got < gap) {
    if (host_seek(bs, pos + got) != 0) return step_back_failed(bs, pos);
    got += host_read(bs, bs->cache + got, gap - got);
    file_pos = pos + got;
  }
  if (got == gap) {
    /* The cache keeps its length: the file is put at its new end when
     * it is next read from. */
    bs->cache_pos = pos;
    bs->m_pBuf = bs->cache;
    bs->m_pEnd = bs->cache + bs->valid;
    bs->m_ulBufBytes = 0;
    bs->bit_count = 0;
    file_now_at(bs, file_pos);
    return 0;
  }
  if (!got) {
    drop_cache(bs, pos + gap);
    file_now_at(bs, host_seek(bs, pos + gap) == 0 ? pos + gap : UINT64_MAX);
    return mkv_dmx_set_last_error(MKV_ERR_END, 0, 0, 0, "the end of the file(bs_fseek)", bs->err);
  }
  /* Its bytes were moved: the window is dropped as the caller repositions. */
  drop_cache(bs, pos);
  return 1;
}

int32_t mkv_dmx_bs_fseek(mkv_dmx_bs_t* bs, uint64_t pos) {
  if (bs->m_pBuf) {
    /* The distance is 64-bit: a 32-bit one wraps on files over 4 GiB and
     * lands inside the wrong cache window. */
    int64_t d = (int64_t)(pos - bs->cache_pos);
    if (d >= 0 && d < (int64_t)bs->valid) {
      bs->m_ulBufBytes = (uint32_t)d;
      return 0;
    }
    /* A reader of a context keeps its cache when it moves past it: the
     * others may still take from it, and so may its own next refill. The
     * read offset then lies beyond the valid bytes, so the next read
     * refills at the new position. */
    if ((bs->flags & MKV_BS_SIBLINGS) && d >= (int64_t)bs->valid && d <= (int64_t)UINT32_MAX) {
      bs->m_ulBufBytes = (uint32_t)d;
      bs->bit_count = bs->m_ulBufBytes * 8;
      return 0;
    }
    /* A reader of a context steps back over what a read costs only: a
     * longer step is a jump, which reads little where it lands. */
    if (d < 0 && bs->host->memmove_fn && bs->file && -d < (int64_t)bs->valid && owns_window(bs) &&
        (!(bs->flags & MKV_BS_SIBLINGS) || -d <= (int64_t)MKV_READ_THROUGH)) {
      const int32_t r = step_back(bs, pos, (uint32_t)-d);
      refresh_views(bs, bs->cache);
      if (r <= 0) return r;
    }
  }
  drop_cache(bs, pos);
  /* A reader of a context puts the file in place when it next reads from
   * it: most repositionings are served by the others' caches. */
  if (bs->flags & MKV_BS_SIBLINGS) {
    bs->flags |= MKV_BS_ASTRAY;
    return 0;
  }
  if (bs->file && host_seek(bs, pos) != 0) {
    bs->flags |= MKV_BS_ASTRAY;
    return mkv_dmx_set_last_error(MKV_ERR_SEEK, 0, (uint32_t)pos, (uint32_t)(pos >> 32),
                                  "can't seek to position mkv wants in fseek64(bs_fseek)", bs->err);
  }
  bs->flags &= ~(uint32_t)MKV_BS_ASTRAY;
  return 0;
}

int32_t mkv_dmx_bs_fseek_reset(mkv_dmx_bs_t* bs, uint64_t pos) {
  if (!bs->file) {
    bs->m_ulBufBytes = 0;
    bs->bit_count = 0;
    return 0;
  }
  drop_cache(bs, pos);
  {
    const int32_t r = host_seek(bs, pos);
    file_now_at(bs, r == 0 ? pos : UINT64_MAX);
    return r;
  }
}

int32_t mkv_dmx_bs_ready_cache(mkv_dmx_bs_t* bs, uint64_t pos) {
  if (bs->file) return mkv_dmx_bs_fseek_reset(bs, pos);
  bs->m_ulBufBytes = 0;
  bs->bit_count = 0;
  if (bs->m_pBuf && bs->valid) return 0;
  return fill(bs, 0, WHO_READY);
}

uint32_t mkv_dmx_bs_read_be16(mkv_dmx_bs_t* bs) {
  uint32_t a = (uint32_t)mkv_bs_byte(bs);
  return a << 8 | (uint32_t)mkv_bs_byte(bs);
}
uint32_t mkv_dmx_bs_read_le16(mkv_dmx_bs_t* bs) {
  uint32_t a = (uint32_t)mkv_bs_byte(bs);
  return a | (uint32_t)mkv_bs_byte(bs) << 8;
}
uint32_t mkv_dmx_bs_read_be32(mkv_dmx_bs_t* bs) {
  uint32_t a = mkv_dmx_bs_read_be16(bs);
  return a << 16 | mkv_dmx_bs_read_be16(bs);
}
uint32_t mkv_dmx_bs_read_le32(mkv_dmx_bs_t* bs) {
  uint32_t a = mkv_dmx_bs_read_le16(bs);
  return a | mkv_dmx_bs_read_le16(bs) << 16;
}
uint64_t mkv_dmx_bs_read_be64(mkv_dmx_bs_t* bs) {
  uint64_t a = mkv_dmx_bs_read_be32(bs);
  return a << 32 | mkv_dmx_bs_read_be32(bs);
}
uint64_t mkv_dmx_bs_read_le64(mkv_dmx_bs_t* bs) {
  uint64_t a = mkv_dmx_bs_read_le32(bs);
  return a | (uint64_t)mkv_dmx_bs_read_le32(bs) << 32;
}
