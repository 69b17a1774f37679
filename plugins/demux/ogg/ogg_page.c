/* The cached per-stream readers, the capture-pattern search, the page parser,
 * the process-wide page-queue table and the queue top-up. */
#include <string.h>

#include "ogg_internal.h"

KVR_EXPORT KvrMallocFn ogg_dmx_pMalloc;
KVR_EXPORT KvrMallocFn ogg_dmx_pNonCacheMalloc;
KVR_EXPORT KvrFreeFn ogg_dmx_pFree;
KVR_EXPORT KvrFreeFn ogg_dmx_pNonCacheFree;
KVR_EXPORT KvrMemcpyFn ogg_dmx_pMemcpy;
KVR_EXPORT KvrMemmoveFn ogg_dmx_pMemmove;
KVR_EXPORT KvrMemsetFn ogg_dmx_pMemset;
KVR_EXPORT KvrReallocFn ogg_dmx_pRealloc;
KVR_EXPORT KvrFopenFn ogg_dmx_pFopen;
KVR_EXPORT KvrFreadFn ogg_dmx_pFread;
KVR_EXPORT KvrFseekFn ogg_dmx_pFseek;
KVR_EXPORT KvrFtellFn ogg_dmx_pFtell;
KVR_EXPORT KvrFcloseFn ogg_dmx_pFclose;
KVR_EXPORT KvrFeofFn ogg_dmx_pFeof;
KVR_EXPORT KvrFflushFn ogg_dmx_pFflush;
KVR_EXPORT KvrFwriteFn ogg_dmx_pFwrite;
KVR_EXPORT KvrUnlinkFn ogg_dmx_pUnlink;
KVR_EXPORT KvrFseek64Fn ogg_dmx_pFseek64;
KVR_EXPORT KvrFtell64Fn ogg_dmx_pFtell64;

void* ogg_malloc(size_t size) { return ogg_dmx_pMalloc ? ogg_dmx_pMalloc(size) : NULL; }
void ogg_free(void* block) {
  if (block && ogg_dmx_pFree) ogg_dmx_pFree(block);
}

/* --- host file access ---------------------------------------------------- */

static int32_t host_seek(void* file, int64_t offset, int32_t whence) {
  if (ogg_dmx_pFseek64) return ogg_dmx_pFseek64(file, offset, whence);
  if (offset > INT32_MAX || offset < INT32_MIN) return -1;
  return ogg_dmx_pFseek(file, (int32_t)offset, whence);
}

static int64_t host_tell(void* file) {
  if (ogg_dmx_pFtell64) return ogg_dmx_pFtell64(file);
  return ogg_dmx_pFtell(file);
}

int64_t ogg_file_size(void* file) {
  if (host_seek(file, 0, KVR_SEEK_END) != 0) return 0;
  int64_t size = host_tell(file);
  if (host_seek(file, 0, KVR_SEEK_SET) != 0) return 0;
  return size < 0 ? 0 : size;
}

/* --- readers --------------------------------------------------------------- */

/* A reader the library makes reads into buffers of its own (OggOwnCache):
 * `room` bytes, then a tail (OggBlockTail) that counts the pages whose data
 * point into them. Such a buffer is read on from where its bytes end, and a
 * page that lies whole in it is handed out in place; the bytes a page points
 * at are never written again while it does. */

static size_t tail_at(uint32_t room) { return ((size_t)room + 15u) & ~(size_t)15u; }

static OggBlockTail* tail_of(uint8_t* base, uint32_t room) { return (OggBlockTail*)(void*)(base + tail_at(room)); }

static uint8_t* new_block(uint32_t room) {
  uint8_t* b = (uint8_t*)ogg_malloc(tail_at(room) + sizeof(OggBlockTail));
  if (b) {
    OggBlockTail* t = tail_of(b, room);
    t->base = b;
    t->refs = 0;
    t->orphan = 0;
    memset(t->slots, 0, sizeof(t->slots));
  }
  return b;
}

/* A buffer its reader no longer keeps: freed, or, while pages point into
 * it, left to the last of them. */
static void drop_block(uint8_t* b, uint32_t room) {
  if (!b) return;
  OggBlockTail* t = tail_of(b, room);
  if (t->refs)
    t->orphan = 1;
  else
    ogg_free(b);
}

static int owned(const OggInputReader* reader) { return reader->cache->room != 0; }

/* Counts a page of `size` bytes (at least one) at `offset` into a buffer in
 * or out of the slots it lies on. */
static void pin_slots(OggBlockTail* t, uint32_t offset, uint32_t size, int pin) {
  const uint32_t last = (offset + size - 1u) / OGG_PIN_SLOT;
  for (uint32_t s = offset / OGG_PIN_SLOT; s <= last; ++s) t->slots[s] += pin ? 1u : (uint32_t)-1;
}

/* The start of the first slot from slot `s` on that a page points into, or
 * the buffer's room when there is none. */
static uint32_t pinned_from(const OggBlockTail* t, uint32_t s, uint32_t room) {
  const uint32_t count = (room + OGG_PIN_SLOT - 1u) / OGG_PIN_SLOT;
  for (; s < count; ++s)
    if (t->slots[s]) return s * OGG_PIN_SLOT;
  return room;
}

int32_t ogg_reader_open(OggInputReader* reader, const char* fileName, uint32_t cacheSize, uint32_t room) {
  reader->file = ogg_dmx_pFopen ? ogg_dmx_pFopen(fileName, "rb") : NULL;
  if (!reader->file) return OGG_ERR_OPEN_FILE;
  reader->cacheSize = cacheSize;
  reader->fill = 0;
  reader->eod = 0;
  OggOwnCache* own = (OggOwnCache*)ogg_malloc(sizeof(OggOwnCache));
  reader->cache = own ? &own->cache : NULL;
  if (!own) return OGG_ERR_ARGUMENT;
  memset(own, 0, sizeof(*own));
  if (room < cacheSize) room = cacheSize;
  if (room == 0) room = 1;
  /* Its buffer comes with its first read: a stream that is never read
   * (another audio stream than the one played, an open for the streams'
   * description) takes none. */
  own->cache.room = room;
  return 0;
}

void ogg_reader_close(OggInputReader* reader) {
  if (reader->file) ogg_dmx_pFclose(reader->file);
  reader->file = NULL;
  if (reader->cache) {
    if (owned(reader)) {
      OggOwnCache* own = (OggOwnCache*)(void*)reader->cache;
      for (int i = 0; i < OGG_SPARE_BLOCKS; ++i) drop_block(own->blocks[i], own->cache.room);
      drop_block(own->cache.base, own->cache.room);
    } else {
      ogg_free(reader->cache->base);
    }
    ogg_free(reader->cache);
  }
  reader->cache = NULL;
}

KVR_EXPORT int32_t input_stream_open(OggDmxContext* ctx, const char* fileName, int32_t streamCount,
                                     uint32_t cacheSize) {
  if (!ctx || streamCount > OGG_MAX_STREAMS) return OGG_ERR_ARGUMENT;
  /* The streams' readers read the file on in order (a file smaller than
   * their room takes no more than it). */
  uint32_t room = OGG_BLOCK_ROOM;
  if (ctx->fileSize > 0 && ctx->fileSize < (int64_t)room) room = (uint32_t)ctx->fileSize;
  for (int32_t k = 0; k < streamCount; ++k) {
    int32_t r = ogg_reader_open(&ctx->readers[k], fileName, cacheSize, room);
    if (r != 0) return r;
    ((OggOwnCache*)(void*)ctx->readers[k].cache)->ring = (ctx->fastPaths & OGG_FAST_RING) != 0;
  }
  return 0;
}

/* The largest refill: the cache size, or up to OGG_MAX_FILL where the
 * reader's buffer has room for more. */
static uint32_t most_fill(const OggInputReader* reader) {
  uint32_t room = reader->cache->room;
  if (room > OGG_MAX_FILL) room = OGG_MAX_FILL;
  return room > reader->cacheSize ? room : reader->cacheSize;
}

static uint32_t refill_size(const OggInputReader* reader) {
  uint32_t size = reader->fill ? reader->fill : reader->cacheSize;
  uint32_t most = most_fill(reader);
  return size < most ? size : most;
}

/* A refill of `size` bytes came back whole: the next one, in order after it,
 * asks for twice as much where the reader may read more at once. */
static void refilled(OggInputReader* reader, uint32_t size) {
  uint32_t most = most_fill(reader);
  if (most > reader->cacheSize) reader->fill = size < most / 2 ? size * 2 : most;
}

/* Whether the reader's buffer `b` holds pages. */
static int pinned(const OggInputReader* reader, uint8_t* b) { return tail_of(b, reader->cache->room)->refs != 0; }

/* Makes sure that the reader has a buffer to leave for when pages hold the
 * one it reads into: a free one of its own, or a new one in a free place.
 * Pages are handed out in place only then, so that reading on never needs
 * memory. */
static int can_switch(OggInputReader* reader) {
  OggOwnCache* own = (OggOwnCache*)(void*)reader->cache;
  int empty = -1;
  for (int i = 0; i < OGG_SPARE_BLOCKS; ++i) {
    if (!own->blocks[i]) {
      if (empty < 0) empty = i;
    } else if (!pinned(reader, own->blocks[i])) {
      return 1;
    }
  }
  if (empty < 0) return 0;
  own->blocks[empty] = new_block(own->cache.room);
  return own->blocks[empty] != NULL;
}

/* The buffer the reader reads on in, from its start: its own when no page
 * holds it, else a free one it keeps (can_switch made sure of one; the one
 * left takes its place). Null without one. */
static uint8_t* fresh_block(OggInputReader* reader) {
  OggOwnCache* own = (OggOwnCache*)(void*)reader->cache;
  uint8_t* current = own->cache.base;
  if (!pinned(reader, current)) {
    own->pinnedEnd = 0;
    return current;
  }
  for (int i = 0; i < OGG_SPARE_BLOCKS; ++i) {
    uint8_t* b = own->blocks[i];
    if (b && !pinned(reader, b)) {
      own->blocks[i] = current;
      own->pinnedEnd = 0;
      return b;
    }
  }
  return NULL;
}

/* One read of `size` bytes from the reader's file into `dst`, of a refill
 * of `step` bytes: the count read (0 for a host answer outside its
 * convention). A short one marks the end of the data; a whole one lets the
 * next refill grow from `step`. */
static uint32_t host_fill(OggInputReader* reader, uint8_t* dst, uint32_t size, uint32_t step) {
  size_t n = ogg_dmx_pFread(dst, 1, size, reader->file);
  if (n > size) n = 0; /* a host answer outside its convention */
  if (n < size)
    reader->eod = 1;
  else if (n)
    refilled(reader, step);
  return (uint32_t)n;
}

/* Reads on into a buffer the reader made, after the bytes it holds, until
 * `need` bytes (at most its room) lie in one piece from the cursor: the
 * bytes available then. A refill asks for the ramp's size or what is
 * missing, whichever is more; where the buffer has no room after its bytes
 * for that, or where pages point past where it would write, the bytes not
 * yet read go to the start of a free buffer first. */
static uint32_t read_more(OggInputReader* reader, uint32_t need) {
  OggOwnCache* own = (OggOwnCache*)(void*)reader->cache;
  OggCache* c = &own->cache;
  if (need > c->room) need = c->room;
  while (c->avail < need) {
    if (!reader->file) {
      reader->eod = 1;
      break;
    }
    if (!c->base) {
      c->base = c->cursor = new_block(c->room);
      if (!c->base) {
        own->stoppedBy = OGG_ERR_ARGUMENT;
        break;
      }
      own->lapEnd = c->room;
      own->written = 0;
    }
    uint32_t size = refill_size(reader);
    if (size < need - c->avail) size = need - c->avail;
    uint32_t held = (uint32_t)(c->cursor - c->base) + c->avail;
    /* Going round, the refills of a lap end where a page still points. */
    uint32_t end = c->room;
    if (own->ring) {
      const OggBlockTail* t = tail_of(c->base, c->room);
      /* Put back to the buffer's start, the reader writes over the bytes
       * it held, whose pages may still point there. */
      if (held < own->written) own->lapEnd = pinned_from(t, 0, c->room);
      /* Every page lent in this lap lies before the cursor: the slots from
       * the lap's end on are counted for pages of earlier laps alone. */
      if (held + size > own->lapEnd && own->lapEnd < c->room)
        own->lapEnd = pinned_from(t, own->lapEnd / OGG_PIN_SLOT, c->room);
      end = own->lapEnd;
    }
    /* Short of room for a whole refill, a read that still brings what is
     * needed and a host buffer's worth fills the room left. */
    const uint32_t left = end > held ? end - held : 0;
    uint32_t least = need - c->avail > OGG_MAX_CACHE ? need - c->avail : OGG_MAX_CACHE;
    if (least > size) least = size;
    if (left < size && left >= least) size = left;
    if (left < size || (!own->ring && held < own->pinnedEnd && pinned(reader, c->base))) {
      /* Going round: the bytes not yet read and a refill after them go to
       * the buffer's start when no page points into what they take there. */
      uint8_t* to = NULL;
      if (own->ring) {
        const uint32_t free = pinned_from(tail_of(c->base, c->room), 0, c->room);
        if (free >= c->avail + least) {
          to = c->base;
          own->lapEnd = free;
        }
      }
      if (!to) {
        to = fresh_block(reader);
        own->lapEnd = c->room;
      }
      if (!to) {
        own->stoppedBy = OGG_ERR_ARGUMENT;
        break;
      }
      if (c->avail) memmove(to, c->cursor, c->avail);
      c->base = to;
      c->cursor = to;
      held = c->avail;
      end = own->ring ? own->lapEnd : c->room;
      if (end - held < size) size = end - held;
    }
    const uint32_t n = host_fill(reader, c->base + held, size, size);
    own->written = held + n;
    if (n == 0) break;
    c->avail += n;
  }
  return c->avail < need ? c->avail : need;
}

/* Makes bytes available from the cursor of an empty cache: their count, 0
 * at the end of the data. A buffer the caller gave is filled from its base
 * with one read of the refill's size. */
static uint32_t refill(OggInputReader* reader) {
  OggCache* c = reader->cache;
  if (owned(reader)) return read_more(reader, 1);
  if (!reader->file) {
    reader->eod = 1;
    return 0;
  }
  const uint32_t size = refill_size(reader);
  const uint32_t n = host_fill(reader, c->base, size, size);
  if (n == 0) return 0;
  c->cursor = c->base;
  c->avail = n;
  return c->avail;
}

/* Whether the reader has a buffer to read into, or makes one when it reads. */
static int readable(const OggInputReader* reader) {
  return reader && reader->cache && (reader->cache->base || owned(reader));
}

KVR_EXPORT int32_t ogg_stream_read(uint8_t* buffer, int32_t length, OggInputReader* reader) {
  if (!buffer || !readable(reader)) return -1;
  OggCache* c = reader->cache;
  int32_t done = 0;
  while (done < length) {
    if (c->avail == 0 && refill(reader) == 0) return done;
    uint32_t take = (uint32_t)(length - done) < c->avail ? (uint32_t)(length - done) : c->avail;
    memcpy(buffer + done, c->cursor, take);
    c->cursor += take;
    c->avail -= take;
    done += (int32_t)take;
  }
  return done;
}

KVR_EXPORT int32_t ogg_stream_seek(OggInputReader* reader, int64_t delta) {
  OggCache* c = reader->cache;
  if (!c) return -1;
  if (delta == 0) return 0;
  uint32_t consumed = c->base ? (uint32_t)(c->cursor - c->base) : 0;
  if (delta >= 0 && (uint64_t)delta <= c->avail) {
    c->cursor += delta;
    c->avail -= (uint32_t)delta;
    return (int32_t)delta;
  }
  if (delta < 0 && (uint64_t)(-delta) <= consumed) {
    c->cursor += delta;
    c->avail += (uint32_t)(-delta);
    return (int32_t)(-delta);
  }
  if (!reader->file) return -1;
  /* The file stands `avail` bytes past the logical position. */
  int32_t r = host_seek(reader->file, delta - (int64_t)c->avail, KVR_SEEK_CUR);
  if (r != 0) {
    /* Not the end of the data: a reading that stops here says so. */
    if (owned(reader)) ((OggOwnCache*)(void*)c)->stoppedBy = OGG_ERR_SHORT;
    return r;
  }
  /* A skip shorter than the next refill is reading on; any other move
   * starts the refills small again. */
  if (delta < 0 || delta - (int64_t)c->avail >= (int64_t)refill_size(reader)) reader->fill = 0;
  c->cursor = c->base;
  c->avail = 0;
  reader->eod = 0;
  int64_t magnitude = delta < 0 ? -delta : delta;
  return magnitude > INT32_MAX ? INT32_MAX : (int32_t)magnitude;
}

KVR_EXPORT void ogg_streams_flush(OggInputReader* reader) {
  if (reader && reader->cache) {
    reader->cache->avail = 0;
    reader->cache->cursor = reader->cache->base;
  }
}

KVR_EXPORT int32_t ogg_streams_reset(OggInputReader* reader) {
  ogg_streams_flush(reader);
  reader->eod = 0;
  reader->fill = 0;
  return reader->file ? host_seek(reader->file, 0, KVR_SEEK_SET) : -1;
}

int32_t ogg_reader_seek_abs(OggInputReader* reader, int64_t position) {
  if (!reader->file) return -1;
  /* The cache holds the bytes just before the file's position (consumed
   * and not): a position among them is reached without reading them again
   * (probes and search passes return to the same block many times). */
  OggCache* c = reader->cache;
  if (c && c->base && position >= 0) {
    int64_t end = host_tell(reader->file);
    int64_t held = (int64_t)(c->cursor - c->base) + c->avail;
    if (held > 0 && end >= held && position <= end && position >= end - held) {
      c->cursor = c->base + (position - (end - held));
      c->avail = (uint32_t)(end - position);
      return 0;
    }
  }
  int32_t r = host_seek(reader->file, position, KVR_SEEK_SET);
  /* Refused, the file did not move: the reader stays where it stood. */
  if (r != 0) return r;
  ogg_streams_flush(reader);
  reader->eod = 0;
  reader->fill = 0;
  return 0;
}

int64_t ogg_reader_tell(const OggInputReader* reader) {
  if (!reader->file) return -1;
  int64_t pos = host_tell(reader->file);
  return pos < 0 ? pos : pos - (reader->cache ? reader->cache->avail : 0);
}

static int is_capture(const uint8_t* p) { return p[0] == 'O' && p[1] == 'g' && p[2] == 'g' && p[3] == 'S'; }

/* Leaves the cursor on the next "OggS" that lies at most `left` bytes
 * ahead: 0; -1 at the end of the data; 1 when it lies further. A search
 * bounded by `left` never jumps ahead after its misses: it looks for the
 * first page past a position (a probe of a page search), and a jump would
 * pass over the pages it looks for (over a large page, 16 blocks of a small
 * cache go by without a pattern). */
static int32_t find_sync(OggInputReader* reader, int64_t left) {
  const int mayJump = left == INT64_MAX;
  if (!readable(reader)) return -1;
  OggCache* c = reader->cache;
  int misses = 0;
  for (;;) {
    if (c->avail >= 4) {
      const uint8_t* p = c->cursor;
      uint32_t last = c->avail - 4;
      for (uint32_t i = 0; i <= last; ++i) {
        const uint8_t* hit = (const uint8_t*)memchr(p + i, 'O', last - i + 1);
        if (!hit) break;
        i = (uint32_t)(hit - p);
        if ((int64_t)i > left) return 1;
        if (is_capture(hit)) {
          c->cursor += i;
          c->avail -= i;
          return 0;
        }
      }
      /* Keep the last three bytes: a pattern may begin there. */
      left -= c->avail - 3;
      if (left < 0) return 1;
      c->cursor += c->avail - 3;
      c->avail = 3;
      if (mayJump && ++misses >= OGG_SYNC_MISS_LIMIT) {
        misses = 0;
        left -= OGG_SKIP_BYTES;
        if (left < 0) return 1;
        if (ogg_stream_seek(reader, OGG_SKIP_BYTES) < 0) return -1;
      }
    }
    if (!reader->file) return -1;
    if (owned(reader)) {
      const uint32_t before = c->avail;
      if (read_more(reader, before + 1) <= before) return -1;
      continue;
    }
    if (c->avail) memmove(c->base, c->cursor, c->avail);
    c->cursor = c->base;
    const uint32_t size = refill_size(reader);
    const uint32_t n = size > c->avail ? host_fill(reader, c->base + c->avail, size - c->avail, size) : 0;
    if (n == 0) return -1;
    c->avail += n;
  }
}

KVR_EXPORT int32_t ogg_stream_find_sync(OggInputReader* reader) { return find_sync(reader, INT64_MAX) == 0 ? 0 : -1; }

/* Reads the data of the page whose header was just parsed into a buffer of
 * its own: 0, OGG_ERR_SHORT, or OGG_ERR_ARGUMENT without memory (the reader
 * then stands at the page's start again, so that a retry reads it). */
static int32_t load_data(OggPageRecord* page, OggInputReader* reader) {
  const uint32_t size = page->dataSize;
  page->ownsData = size;
  page->data = (uint8_t*)ogg_malloc(size);
  if (!page->data) {
    page->ownsData = 0;
    ogg_stream_seek(reader, -(int64_t)(27 + page->segmentCount));
    return OGG_ERR_ARGUMENT;
  }
  if (ogg_stream_read(page->data, (int32_t)size, reader) != (int32_t)size) {
    ogg_free(page->data);
    page->data = NULL;
    page->ownsData = 0;
    return OGG_ERR_SHORT;
  }
  return 0;
}

/* Hands the data of the page whose header was just parsed out where it lies
 * in the reader's buffer, when the reader made that buffer and can leave it
 * for another later; else as load_data.
 *
 * The page is lent only once its bytes lie in the buffer the reader reads
 * into, and only while the reader keeps a free buffer beside that one: the
 * bringing of the bytes may itself have moved the reader into its last free
 * buffer, and pages lent from every buffer it has would leave its next
 * refill nowhere to go (the reading would stop short of the file's end).
 * Such a page is copied instead, as pages are where nothing is lent. */
static int32_t load_in_place(OggPageRecord* page, OggInputReader* reader) {
  const uint32_t size = page->dataSize;
  if (!owned(reader) || read_more(reader, size) < size || !can_switch(reader)) return load_data(page, reader);
  OggOwnCache* own = (OggOwnCache*)(void*)reader->cache;
  OggCache* c = &own->cache;
  OggBlockTail* t = tail_of(c->base, c->room);
  page->data = c->cursor;
  page->ownsData = size;
  page->tailOffset = (uint32_t)((uint8_t*)t - c->cursor);
  t->refs++;
  pin_slots(t, (uint32_t)(c->cursor - c->base), size, 1);
  c->cursor += size;
  c->avail -= size;
  const uint32_t end = (uint32_t)(c->cursor - c->base);
  if (end > own->pinnedEnd) own->pinnedEnd = end;
  return 0;
}

int32_t ogg_load_in_place(OggPageRecord* page, OggInputReader* reader) { return load_in_place(page, reader); }

/* Steps over the data of the page whose header was just parsed: 0, or
 * OGG_ERR_SHORT when the host refused the seek (the reader then stands at
 * the page's start again, so that a retry reads it). */
static int32_t skip_data(OggPageRecord* page, OggInputReader* reader) {
  page->ownsData = 0;
  page->data = NULL;
  if (page->dataSize && ogg_stream_seek(reader, page->dataSize) < (int32_t)page->dataSize) {
    ogg_stream_seek(reader, -(int64_t)(27 + page->segmentCount));
    return OGG_ERR_SHORT;
  }
  return 0;
}

/* What the parser does with a page's data. */
enum { DATA_SKIP = 0, DATA_LOAD = 1, DATA_LEAVE = 2 };

/* Parses one page whose 27 fixed bytes are in `header`; its data is skipped,
 * loaded or left for the caller to read (`data`). A page whose serial number
 * fails `filter` is stepped over without its data (OGG_ERR_NO_STREAM). */
static int32_t parse_page(OggPageRecord* page, const uint8_t* header, OggInputReader* reader, int32_t data,
                          int32_t filter) {
  memset(page, 0, sizeof(*page));
  if (!is_capture(header)) return OGG_ERR_NO_CAPTURE;
  page->version = header[4];
  page->flags = header[5];
  uint64_t g = 0;
  for (int i = 7; i >= 0; --i) g = g << 8 | header[6 + i];
  page->granule = (int64_t)g;
  page->serial = (uint32_t)header[14] | (uint32_t)header[15] << 8 | (uint32_t)header[16] << 16 |
                 (uint32_t)header[17] << 24;
  page->sequence = (uint32_t)header[18] | (uint32_t)header[19] << 8 | (uint32_t)header[20] << 16 |
                   (uint32_t)header[21] << 24;
  page->crc = (uint32_t)header[22] | (uint32_t)header[23] << 8 | (uint32_t)header[24] << 16 |
              (uint32_t)header[25] << 24;
  page->segmentCount = header[26];
  if (page->segmentCount &&
      ogg_stream_read(page->lacing, (int32_t)page->segmentCount, reader) != (int32_t)page->segmentCount)
    return OGG_ERR_SHORT;
  uint32_t size = 0, ending = 0;
  const uint32_t count = page->segmentCount;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t lv = page->lacing[i];
    page->segmentStart[i] = size;
    size += lv;
    ending += lv != 255;
  }
  page->packetsEnding = ending;
  page->segmentStart[count] = size;
  page->lastComplete = page->segmentCount && page->lacing[page->segmentCount - 1] != 255;
  page->dataSize = size;
  page->ownsData = size;
  int pass = filter == OGG_ANY_SERIAL || (uint32_t)filter == page->serial;
  if (pass && data == DATA_LEAVE) {
    page->ownsData = 0;
    return 0;
  }
  if (pass && data == DATA_LOAD && size) return load_data(page, reader);
  int32_t r = skip_data(page, reader);
  if (r != 0) return r;
  return pass ? 0 : OGG_ERR_NO_STREAM;
}

KVR_EXPORT int32_t ogg_page_header_parse(OggPageRecord* page, const uint8_t* header,
                                         OggInputReader* reader, int32_t loadData) {
  if (!page || !header || !reader) return OGG_ERR_ARGUMENT;
  return parse_page(page, header, reader, loadData ? DATA_LOAD : DATA_SKIP, OGG_ANY_SERIAL);
}

/* The next page that passes the reader's filter and begins before the
 * file position `limit`: 0, OGG_ERR_END when the next one lies further,
 * OGG_ERR_SHORT at the end of the data, or a parse error. */
static int32_t next_page(OggPageRecord* page, OggInputReader* reader, int32_t data, int64_t limit,
                         int32_t filter) {
  int false_captures = 0;
  for (;;) {
    uint8_t header[27];
    int64_t left = INT64_MAX;
    if (limit != INT64_MAX) {
      int64_t at = ogg_reader_tell(reader);
      if (at < 0) return OGG_ERR_SHORT;
      left = limit - 1 - at;
      if (left < 0) return OGG_ERR_END;
    }
    int32_t sync = find_sync(reader, left);
    if (sync > 0) return OGG_ERR_END;
    if (sync < 0) return OGG_ERR_SHORT;
    if (ogg_stream_read(header, 27, reader) != 27) return OGG_ERR_SHORT;
    int32_t r = parse_page(page, header, reader, data, filter);
    if (r == 0) return 0;
    if (r == OGG_ERR_NO_STREAM) continue;
    if (r != OGG_ERR_NO_CAPTURE) return r;
    ogg_stream_seek(reader, -26);
    if (limit == INT64_MAX && ++false_captures >= OGG_FALSE_CAPTURE_LIMIT) {
      false_captures = 0;
      if (ogg_stream_seek(reader, OGG_SKIP_BYTES) < 0) return OGG_ERR_SHORT;
    }
  }
}

KVR_EXPORT int32_t ogg_page_parsing(OggPageRecord* page, OggInputReader* reader, int32_t loadData) {
  if (!page || !reader) return OGG_ERR_ARGUMENT;
  return next_page(page, reader, loadData ? DATA_LOAD : DATA_SKIP, INT64_MAX, reader->serialFilter);
}

int32_t ogg_page_head(OggPageRecord* page, OggInputReader* reader) {
  return next_page(page, reader, DATA_LEAVE, INT64_MAX, reader->serialFilter);
}

int32_t ogg_page_before(OggPageRecord* page, OggInputReader* reader, int64_t limit) {
  return next_page(page, reader, DATA_SKIP, limit, reader->serialFilter);
}

KVR_EXPORT int32_t findNextSync(const uint8_t* memory, int64_t* offset, int32_t count) {
  if (offset) *offset = 0;
  if (!memory || !offset || count < 1 || count > OGG_END_BLOCK) return -1;
  for (int32_t i = 0; i + 4 <= count; ++i)
    if (is_capture(memory + i)) {
      *offset = i;
      return 0;
    }
  return -1;
}

void ogg_page_release(OggPageRecord* page) {
  if (page->ownsData && page->data) {
    if (page->tailOffset) {
      OggBlockTail* t = (OggBlockTail*)(void*)(page->data + page->tailOffset);
      if (t->refs) pin_slots(t, (uint32_t)(page->data - t->base), page->ownsData, 0);
      if (t->refs && --t->refs == 0 && t->orphan) ogg_free(t->base);
    } else {
      ogg_free(page->data);
    }
  }
  page->data = NULL;
  page->ownsData = 0;
  page->tailOffset = 0;
}

void ogg_stream_pages_release(OggStreamEntry* st) {
  ogg_page_release(&st->cur);
  memset(&st->cur, 0, sizeof(st->cur));
  /* No page read yet at the new position: its granule is unknown. */
  st->cur.granule = -1;
  st->prev.granule = -1;
}

/* --- page queues ----------------------------------------------------------- */

typedef struct QueueNode {
  void* data;
  uint32_t size;
  uint32_t user[6];
  struct QueueNode* newer;
  struct QueueNode* older;
} QueueNode;

typedef struct QueueSlot {
  int32_t inUse;
  uint32_t capacity;
  uint32_t count;
  uint32_t bytes;
  uint32_t totalQueued;
  uint32_t totalTaken;
  QueueNode* newest;
  QueueNode* oldest;
} QueueSlot;

static QueueSlot g_queues[OGG_QUEUE_SLOTS];
static KvrMallocFn g_que_malloc;
static KvrFreeFn g_que_free;
static KvrMemcpyFn g_que_memcpy;
static KvrMemsetFn g_que_memset;
static uint32_t g_que_capacity;

static void free_node(QueueNode* n) {
  /* The node and its copy of the data are one block. */
  if (g_que_free) g_que_free(n);
}

/* Removes the newest node as if it had never been appended. */
static void unlink_newest(int32_t queue) {
  if (queue < 1 || queue >= OGG_QUEUE_SLOTS || !g_queues[queue].inUse) return;
  QueueSlot* q = &g_queues[queue];
  QueueNode* n = q->newest;
  if (!n) return;
  q->newest = n->older;
  if (q->newest) q->newest->newer = NULL;
  else q->oldest = NULL;
  q->count--;
  q->bytes -= n->size;
  q->totalQueued--;
  free_node(n);
}

KVR_EXPORT int32_t KVR_OGG_QUE(int32_t op, intptr_t handle, void* record, void* extra) {
  if (op == OGG_QUE_CREATE) {
    const OggQueueServices* s = (const OggQueueServices*)record;
    int32_t* out = (int32_t*)handle;
    if (!s || !out || !s->malloc_fn || !s->free_fn) return OGG_QUE_BAD;
    g_que_malloc = s->malloc_fn;
    g_que_free = s->free_fn;
    g_que_memcpy = s->memcpy_fn;
    g_que_memset = s->memset_fn;
    g_que_capacity = extra ? *(const uint32_t*)extra : OGG_QUEUE_CAPACITY;
    for (int i = 1; i < OGG_QUEUE_SLOTS; ++i)
      if (!g_queues[i].inUse) {
        memset(&g_queues[i], 0, sizeof(g_queues[i]));
        g_queues[i].inUse = 1;
        g_queues[i].capacity = g_que_capacity;
        *out = i;
        return 0;
      }
    return OGG_QUE_NO_SLOT;
  }
  if (op == OGG_QUE_NOTHING) return 0;
  if (op < 0 || op > OGG_QUE_OLDEST_SIZE) return 0;
  if (handle < 1 || handle >= OGG_QUEUE_SLOTS || !g_queues[handle].inUse) return OGG_QUE_BAD;
  QueueSlot* q = &g_queues[handle];
  OggQueueItem* item = (OggQueueItem*)record;
  switch (op) {
    case OGG_QUE_APPEND: {
      if (!item) return OGG_QUE_BAD;
      if (!item->data) return OGG_QUE_NULL_DATA;
      if (item->size == 0) return OGG_QUE_ZERO_SIZE;
      if (q->count >= q->capacity) return OGG_QUE_FULL;
      QueueNode* n = (QueueNode*)g_que_malloc(sizeof(QueueNode) + item->size);
      if (!n) return OGG_QUE_NO_MEMORY;
      n->data = n + 1;
      memcpy(n->data, item->data, item->size);
      n->size = item->size;
      memcpy(n->user, item->user, sizeof(n->user));
      n->newer = NULL;
      n->older = q->newest;
      if (q->newest) q->newest->newer = n;
      q->newest = n;
      if (!q->oldest) q->oldest = n;
      q->count++;
      q->bytes += item->size;
      q->totalQueued++;
      return 0;
    }
    case OGG_QUE_TAKE:
    case OGG_QUE_PEEK: {
      if (!item) return OGG_QUE_BAD;
      if (op == OGG_QUE_TAKE && q->count == 0) return OGG_QUE_EMPTY;
      QueueNode* n = q->oldest;
      if (!n) return OGG_QUE_NO_OLDEST;
      if (!item->data) return OGG_QUE_NULL_DATA;
      memcpy(item->data, n->data, n->size);
      item->size = n->size;
      memcpy(item->user, n->user, sizeof(n->user));
      if (op == OGG_QUE_PEEK) return 0;
      q->oldest = n->newer;
      if (q->oldest) q->oldest->older = NULL;
      else q->newest = NULL;
      q->count--;
      q->bytes -= n->size;
      q->totalTaken++;
      free_node(n);
      return 0;
    }
    case OGG_QUE_DESTROY: {
      QueueNode* n = q->newest;
      while (n) {
        QueueNode* older = n->older;
        free_node(n);
        n = older;
      }
      memset(q, 0, sizeof(*q));
      return 0;
    }
    case OGG_QUE_STATUS: {
      OggQueueStatus* s = (OggQueueStatus*)record;
      if (!s) return OGG_QUE_BAD;
      s->oldest = q->oldest;
      s->newest = q->newest;
      s->count = q->count;
      s->bytes = q->bytes;
      s->totalQueued = q->totalQueued;
      s->totalTaken = q->totalTaken;
      return 0;
    }
    case OGG_QUE_OLDEST_SIZE:
      return q->oldest ? (int32_t)q->oldest->size : OGG_QUE_EMPTY;
    default:
      return 0;
  }
}

KVR_EXPORT int32_t ogg_get_page_Qnum(int32_t queue) {
  OggQueueStatus s;
  int32_t r = KVR_OGG_QUE(OGG_QUE_STATUS, queue, &s, NULL);
  return r < 0 ? r : (int32_t)s.count;
}

int32_t ogg_queue_count(int32_t queue) {
  if (queue < 1 || queue >= OGG_QUEUE_SLOTS || !g_queues[queue].inUse) return OGG_QUE_BAD;
  return (int32_t)g_queues[queue].count;
}

/* The queued page `index` places after the oldest, left in the queue. */
int32_t ogg_queue_peek_at(int32_t queue, uint32_t index, OggPageRecord** page) {
  if (queue < 1 || queue >= OGG_QUEUE_SLOTS || !g_queues[queue].inUse) return OGG_QUE_BAD;
  QueueNode* n = g_queues[queue].oldest;
  while (n && index--) n = n->newer;
  if (!n) return OGG_QUE_EMPTY;
  *page = (OggPageRecord*)n->data;
  return 0;
}

KVR_EXPORT int32_t ogg_pageQ_flush(int32_t queue) {
  OggPageRecord page;
  for (;;) {
    OggQueueItem item = {&page, sizeof(page), {0}};
    int32_t n = KVR_OGG_QUE(OGG_QUE_OLDEST_SIZE, queue, NULL, NULL);
    if (n == OGG_QUE_EMPTY) return 0;
    if (n < 0 || n != (int32_t)sizeof(page)) return -1;
    if (KVR_OGG_QUE(OGG_QUE_TAKE, queue, &item, NULL) != 0) return -1;
    ogg_page_release(&page);
  }
}

static int32_t append_page(OggStreamEntry* st, OggPageRecord* page) {
  OggQueueItem item = {page, sizeof(*page), {0}};
  int32_t r = KVR_OGG_QUE(OGG_QUE_APPEND, st->queue, &item, NULL);
  if (r == 0) st->queuedBytes += OGG_QUEUED_BYTES(page);
  return r;
}

static void unlink_newest(int32_t queue);

/* Takes back the page append_page just queued (its data stays the
 * caller's). */
static void unappend_page(OggStreamEntry* st, const OggPageRecord* page) {
  unlink_newest(st->queue);
  const uint32_t bytes = OGG_QUEUED_BYTES(page);
  st->queuedBytes = st->queuedBytes > bytes ? st->queuedBytes - bytes : 0;
}

/* The stream other than k whose reader stands at `start` and whose serial
 * number the page there carries, when its queue may take the page: -1 when
 * there is none. */
static int32_t rider_for(OggDmxContext* ctx, int32_t k, uint32_t serial, int64_t start, uint32_t bytes) {
  for (int32_t m = 0; m < ctx->streamCount; ++m) {
    OggStreamEntry* st = &ctx->streams[m];
    if (m == k || !st->queue || ctx->readers[m].serialFilter != (int32_t)serial) continue;
    if (st->queuedBytes + bytes + (uint32_t)sizeof(OggPageRecord) > OGG_HELD_BYTES) return -1;
    return ogg_reader_tell(&ctx->readers[m]) == start ? m : -1;
  }
  return -1;
}

/* The next page of stream k (with its data when `loadData` is set) into
 * `out`, owned by the caller: 0, OGG_ERR_END when the reader has no further
 * page, or an error.
 *
 * Every stream reads the file with a reader of its own, and the pages of the
 * other streams that one passes are those another reads next where the
 * readers stand together (a player reads the streams side by side; the open
 * leaves every reader at the file's start). Such a page is not read twice:
 * the reader that meets it appends it to that stream's queue, and every
 * reader that stood at it is put past it, as its own reading would have put
 * it. A stream whose queue holds OGG_HELD_BYTES of pages takes no more so
 * (a player that reads one stream alone leaves the other's pages in the
 * file), and reads them itself when it gets to them. */
/* A page that could not be read in full: the end of the stream's data, or,
 * where the reader had no buffer to read on into or the host refused a
 * seek, that failure (the page is read again by the next call). */
static int32_t short_read(OggInputReader* reader) {
  OggOwnCache* own = owned(reader) ? (OggOwnCache*)(void*)reader->cache : NULL;
  return own && own->stoppedBy ? own->stoppedBy : OGG_ERR_END;
}

/* Where the buffer of reader `r` holds the file position `at`: the file
 * position its bytes end at, else -1. */
static int64_t held_end(const OggInputReader* r, int64_t at) {
  const OggCache* c = r->cache;
  if (!r->file || !c || !c->base || at < 0) return -1;
  const int64_t end = host_tell(r->file);
  const int64_t held = (int64_t)(c->cursor - c->base) + c->avail;
  return end >= 0 && at < end && at >= end - held ? end : -1;
}

/* Reader k is to read on from where it stands. Where another stream's
 * reader holds the bytes from there in its buffer, further on than k's own
 * buffer does (it read them while it led, handed k the pages before them and
 * put k past them), k takes that reader's file and buffers and leaves it its
 * own, put back where it stood: whichever stream asks next reads on in the
 * buffer that holds the file ahead, so that its bytes are read once and its
 * refills keep their size, where the reader put past the pages would read
 * them again from a small refill on. Nothing else changes: each reader
 * stands where it stood, over the same bytes. Readers of the streams'
 * queues only, alike in their buffers' room and their cache size. */
static void take_lead(OggDmxContext* ctx, int32_t k) {
  OggInputReader* reader = &ctx->readers[k];
  if (!reader->file || !reader->cache || !owned(reader)) return;
  const int64_t at = ogg_reader_tell(reader);
  if (at < 0) return;
  int64_t reach = held_end(reader, at);
  int32_t lead = -1;
  for (int32_t m = 0; m < ctx->streamCount; ++m) {
    const OggInputReader* other = &ctx->readers[m];
    if (m == k || !ctx->streams[m].queue || !other->cache || !owned(other)) continue;
    if (other->cache->room != reader->cache->room || other->cacheSize != reader->cacheSize) continue;
    const int64_t end = held_end(other, at);
    if (end > reach) {
      reach = end;
      lead = m;
    }
  }
  if (lead < 0) return;
  OggInputReader* other = &ctx->readers[lead];
  const int64_t stood = ogg_reader_tell(other);
  if (stood < 0) return;
  const OggInputReader mine = *reader, theirs = *other;
  const OggCache theirCache = *other->cache;
  reader->file = theirs.file;
  reader->cache = theirs.cache;
  reader->fill = theirs.fill;
  reader->eod = theirs.eod;
  other->file = mine.file;
  other->cache = mine.cache;
  other->fill = mine.fill;
  other->eod = mine.eod;
  OggCache* c = reader->cache;
  const uint32_t ahead = (uint32_t)(reach - at);
  c->cursor = c->cursor + c->avail - ahead;
  c->avail = ahead;
  /* Refused (a host that cannot seek), nothing changes hands. */
  if (ogg_reader_seek_abs(other, stood) != 0) {
    *reader = mine;
    *other = theirs;
    *other->cache = theirCache;
  }
}

int32_t ogg_next_own_page(OggDmxContext* ctx, int32_t k, int32_t loadData, OggPageRecord* out) {
  OggInputReader* reader = &ctx->readers[k];
  if (ctx->fastPaths & OGG_FAST_LEAD) take_lead(ctx, k);
  if (reader->cache && owned(reader)) ((OggOwnCache*)(void*)reader->cache)->stoppedBy = 0;
  for (;;) {
    OggPageRecord* page = out;
    int32_t r = next_page(page, reader, DATA_LEAVE, INT64_MAX, OGG_ANY_SERIAL);
    if (r == OGG_ERR_SHORT) return short_read(reader);
    if (r != 0) return r;
    const int64_t dataAt = ogg_reader_tell(reader);
    const int64_t start = dataAt < 0 ? -1 : dataAt - 27 - (int64_t)page->segmentCount;
    const int own = reader->serialFilter == OGG_ANY_SERIAL || (uint32_t)reader->serialFilter == page->serial;
    const int ride = (ctx->fastPaths & OGG_FAST_RIDE) != 0;
    int32_t rider = own || start < 0 || !ride ? -1 : rider_for(ctx, k, page->serial, start, page->dataSize);
    if (own && loadData) {
      r = !page->dataSize ? 0 : (ctx->fastPaths & OGG_FAST_LENT) ? load_in_place(page, reader) : load_data(page, reader);
    } else if (rider >= 0) {
      /* A copy: the other stream may keep it long after this reader left
       * its buffer. */
      r = !page->dataSize ? 0 : (ctx->fastPaths & OGG_FAST_LENT) ? load_in_place(page, reader) : load_data(page, reader);
      if (r == OGG_ERR_ARGUMENT) {
        /* No memory for another stream's page: its own reader reads it. */
        rider = -1;
        ogg_stream_seek(reader, 27 + (int64_t)page->segmentCount);
        r = skip_data(page, reader);
      }
    } else {
      r = skip_data(page, reader);
    }
    if (r == OGG_ERR_SHORT) return short_read(reader);
    if (r != 0) return r;
    const int64_t end = dataAt + page->dataSize;
    if (rider >= 0 && append_page(&ctx->streams[rider], page) != 0) {
      ogg_page_release(page);
      rider = -1;
    }
    /* The stream the page is queued for stands past it, or it does not
     * keep it: a reader left at a page also queued would read it twice. */
    if (rider >= 0 && ogg_reader_seek_abs(&ctx->readers[rider], end) != 0) {
      unappend_page(&ctx->streams[rider], page);
      ogg_page_release(page);
      rider = -1;
    }
    /* The other readers that stood at the page now stand past it (one the
     * host cannot move steps over the page itself). */
    if (start >= 0 && ride) {
      for (int32_t m = 0; m < ctx->streamCount; ++m) {
        OggInputReader* other = &ctx->readers[m];
        if (m == k || m == rider || !ctx->streams[m].queue || !other->file) continue;
        if (other->serialFilter == (int32_t)page->serial) continue;
        if (ogg_reader_tell(other) == start) ogg_reader_seek_abs(other, end);
      }
    }
    if (own) return 0;
  }
}

int32_t ogg_enqueue_one(OggDmxContext* ctx, int32_t k, int32_t loadData) {
  OggPageRecord page;
  int32_t r = ogg_next_own_page(ctx, k, loadData, &page);
  if (r != 0) return r;
  r = append_page(&ctx->streams[k], &page);
  if (r != 0) {
    /* Not queued: the reader goes back to the page, so that a retry reads
     * it rather than the one after it. */
    OggInputReader* reader = &ctx->readers[k];
    const int64_t end = ogg_reader_tell(reader);
    ogg_page_release(&page);
    if (end >= 0) ogg_reader_seek_abs(reader, end - 27 - (int64_t)page.segmentCount - page.dataSize);
    return r == OGG_QUE_NO_MEMORY ? OGG_ERR_ARGUMENT : OGG_ERR_END;
  }
  return 0;
}

KVR_EXPORT int32_t ogg_page_enqueue(OggDmxContext* ctx, int32_t loadData) {
  for (int32_t k = 0; k < ctx->streamCount; ++k) {
    OggStreamEntry* st = &ctx->streams[k];
    if (!st->queue) continue;
    while (ogg_queue_count(st->queue) >= 0 && (uint32_t)ogg_queue_count(st->queue) <= OGG_TOPUP_PAGES) {
      int32_t r = ogg_enqueue_one(ctx, k, loadData);
      if (r == OGG_ERR_END) break;
      if (r != 0) return r;
    }
  }
  return 0;
}
