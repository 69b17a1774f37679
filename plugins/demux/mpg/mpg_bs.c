/* The cached byte reader over a host file handle and the bit reader over
 * memory. */
#include <stddef.h>
#include <stdio.h>

#include "mpg_internal.h"

void ps_eof(const char* function, int line) {
  printf("\33[31m $$$$ %s %d end_of_file \33[0m\n", function, line);
}

void ps_reader_clear(MpgByteReader* r) {
  r->start = r->end = NULL;
  r->bit_offset = r->bits = r->length = r->cursor = 0;
  r->block_pos = 0;
  r->handle = NULL;
  r->cache = NULL;
  r->cache_size = 0;
}

static uint64_t handle_pos(const MpgByteReader* r) {
  if (r->host->tell64) return (uint64_t)r->host->tell64(r->handle);
  return (uint32_t)r->host->tell(r->handle);
}

static int32_t handle_seek(const MpgByteReader* r, uint64_t pos) {
  if (r->host->seek64) return r->host->seek64(r->handle, (int64_t)pos, KVR_SEEK_SET);
  if (pos > 0x7FFFFFFFu) return MPG_ERR_SEEK;
  return r->host->seek(r->handle, (int32_t)pos, KVR_SEEK_SET);
}

/* Reads the next block at the handle's position. 0, or MPG_ERR_END. */
static int32_t refill(MpgByteReader* r) {
  if (!r->cache) return MPG_ERR_NO_CACHE;
  size_t n = r->host->read(r->cache, 1, r->cache_size, r->handle);
  if ((int64_t)n <= 0 || n > r->cache_size) {
    r->start = r->end = r->cache;
    r->length = r->bits = r->cursor = 0;
    return MPG_ERR_END;
  }
  r->start = r->cache;
  r->length = (uint32_t)n;
  r->end = r->cache + n;
  r->bits = r->length * 8;
  r->cursor = 0;
  return MPG_OK;
}

int32_t open_bitstream(MpgByteReader* r, uint32_t cache_size, void* handle, const MpgHostFunctions* host) {
  ps_reader_clear(r);
  r->host = host;
  r->handle = handle;
  r->cache = host->allocate(cache_size ? cache_size : 1);
  if (!r->cache) return MPG_ERR_NO_MEMORY;
  r->cache_size = cache_size;
  r->block_pos = 0;
  return refill(r);
}

int32_t close_bitstream(MpgByteReader* r) {
  int32_t result = 0;
  if (!r->host) return 0;
  if (r->cache) r->host->release(r->cache);
  r->cache = NULL;
  if (r->handle) result = r->host->close(r->handle);
  r->handle = NULL;
  r->start = r->end = NULL;
  r->length = r->cursor = r->bits = 0;
  return result;
}

/* ---- blocks shared by the two readers ---- */

/* A reader of the pool stands where its block ends (block_pos + length),
 * as a read leaves the handle; the handle itself goes there only before a
 * read from it (a lent block moves no handle). */
static int32_t handle_to_block(const MpgByteReader* r) {
  uint64_t at = r->block_pos + r->length;
  return handle_pos(r) == at ? 0 : handle_seek(r, at);
}

/* The word of the pool's host functions that marks them; its address is
 * the mark, which no host hands over. */
static const int ps_pool_mark = 1;

/* The context whose pool serves `r`, or NULL: a reader of the pool points
 * to the pool's marked copy of the host functions. */
static MpgContext* pool_owner(const MpgByteReader* r) {
  if (!r->host || r->host->unused16 != (const void*)&ps_pool_mark) return NULL;
  MpgContext* c = (MpgContext*)((uintptr_t)r->host - offsetof(MpgContext, pool.host));
  return c->pool.size ? c : NULL;
}

void ps_pool_start(MpgContext* c) {
  PsBlockPool* pool = &c->pool;
  if (!c->cache_size) return;  /* a reader without a cache reads nothing */
  pool->host = c->host;
  pool->host.unused16 = (void*)&ps_pool_mark;
  pool->size = c->cache_size;
  c->video_reader.host = c->audio_reader.host = &pool->host;
}

void ps_pool_release(MpgContext* c) {
  for (int i = 0; i < PS_SHARED_BLOCKS; ++i) {
    if (c->pool.block[i].data) c->host.release(c->pool.block[i].data);
    c->pool.block[i].data = NULL;
    c->pool.block[i].length = 0;
  }
  c->pool.size = 0;
}

/* Whether the reader's block lies in `b`'s memory. */
static int views(const MpgByteReader* r, const PsSharedBlock* b, uint32_t size) {
  return b->data && r->start >= b->data && r->start < b->data + size;
}

/* How good a block is to read into (lower first): one both readers have
 * passed, then one not yet allocated (each block taken costs its pages),
 * then any, the oldest first. */
static int rank(const PsSharedBlock* b, uint64_t behind) {
  if (b->data && (!b->length || b->pos + b->length <= behind)) return 0;
  return b->data ? 2 : 1;
}

/* The block that holds `pos`; else the one to read into, never one that
 * the other reader stands in. */
static PsSharedBlock* pool_find(PsBlockPool* pool, const MpgByteReader* other, uint64_t pos, int* holds) {
  PsSharedBlock* pick = NULL;
  uint64_t other_pos = bs_file_pos(other);
  uint64_t behind = other_pos < pos ? other_pos : pos;
  for (int i = 0; i < PS_SHARED_BLOCKS; ++i) {
    PsSharedBlock* b = &pool->block[i];
    if (b->length && pos >= b->pos && pos - b->pos < b->length) {
      *holds = 1;
      return b;
    }
    if (views(other, b, pool->size)) continue;
    if (!pick || rank(b, behind) < rank(pick, behind) || (rank(b, behind) == rank(pick, behind) && b->used < pick->used))
      pick = b;
  }
  *holds = 0;
  return pick;
}

int32_t ps_pool_refill(MpgContext* c, MpgByteReader* r) {
  PsBlockPool* pool = &c->pool;
  const MpgByteReader* other = r == &c->video_reader ? &c->audio_reader : &c->video_reader;
  const uint64_t pos = r->block_pos;
  int holds;
  PsSharedBlock* b = pool_find(pool, other, pos, &holds);
  if (!holds) {
    /* the reader's own block may be the one replaced */
    r->start = r->end = r->cache;
    r->length = r->bits = r->cursor = 0;
    if (handle_to_block(r) != 0) return MPG_ERR_SEEK;
    if (b && !b->data) b->data = c->host.allocate(pool->size);
    /* without a block to read into, the reader's own cache serves */
    if (!b || !b->data) return refill(r);
    b->length = 0;
    size_t n = r->host->read(b->data, 1, pool->size, r->handle);
    if ((int64_t)n <= 0 || n > pool->size) return MPG_ERR_END;
    b->pos = pos;
    b->length = (uint32_t)n;
  }
  uint32_t skip = (uint32_t)(pos - b->pos);
  /* no longer than a block of the reader's own: the steps that keep or
     hand over a reader's block size it by the cache */
  uint32_t n = b->length - skip < r->cache_size ? b->length - skip : r->cache_size;
  b->used = ++pool->clock;
  r->start = b->data + skip;
  r->length = n;
  r->end = r->start + r->length;
  r->bits = r->length * 8;
  r->cursor = 0;
  return MPG_OK;
}

/* The next block at the handle's position: the pool's when the reader has one. */
static int32_t next_block_at_handle(MpgByteReader* r) {
  MpgContext* c = pool_owner(r);
  return c ? ps_pool_refill(c, r) : refill(r);
}

int32_t ps_next_block(MpgByteReader* r) {
  if (!r->cache) return MPG_ERR_NO_CACHE;
  MpgContext* c = pool_owner(r);
  if (!c) {
    r->block_pos = handle_pos(r);
    return refill(r);
  }
  r->block_pos += r->length;
  r->length = 0;
  return ps_pool_refill(c, r);
}

int32_t bs_read_1byte(MpgByteReader* r) {
  if (r->cursor >= r->length) {
    int32_t e = ps_next_block(r);
    if (e < 0) return e;
  }
  return r->start[r->cursor++];
}

int32_t bs_read_bytes(MpgByteReader* r, uint8_t* dst, int32_t count) {
  if (count < 1) return 0;
  uint32_t left = (uint32_t)count;
  while (left) {
    if (r->cursor >= r->length) {
      int32_t e = ps_next_block(r);
      if (e < 0) return e;
    }
    uint32_t n = r->length - r->cursor;
    if (n > left) n = left;
    r->host->copy(dst, r->start + r->cursor, n);
    dst += n;
    r->cursor += n;
    left -= n;
  }
  return count;
}

/* `count` bytes composed big-endian (or little-endian). */
static int32_t read_word(MpgByteReader* r, int count, int big, uint32_t* value, const char* name) {
  uint32_t v = 0;
  if (r->length - r->cursor >= (uint32_t)count && r->cursor <= r->length) {
    const uint8_t* p = r->start + r->cursor;
    for (int i = 0; i < count; ++i) v |= (uint32_t)p[i] << (big ? 8 * (count - 1 - i) : 8 * i);
    r->cursor += (uint32_t)count;
    *value = v;
    return MPG_OK;
  }
  for (int i = 0; i < count; ++i) {
    int32_t b = bs_read_1byte(r);
    if (b < 0) {
      ps_eof(name, __LINE__);
      return MPG_ERR_END;
    }
    v |= (uint32_t)b << (big ? 8 * (count - 1 - i) : 8 * i);
  }
  *value = v;
  return MPG_OK;
}

int32_t bs_read_be16(MpgByteReader* r, uint32_t* value) { return read_word(r, 2, 1, value, "bs_read_be16"); }
int32_t bs_read_le16(MpgByteReader* r, uint32_t* value) { return read_word(r, 2, 0, value, "bs_read_le16"); }
int32_t bs_read_be32(MpgByteReader* r, uint32_t* value) { return read_word(r, 4, 1, value, "bs_read_be32"); }
int32_t bs_read_le32(MpgByteReader* r, uint32_t* value) { return read_word(r, 4, 0, value, "bs_read_le32"); }

int32_t bs_read_be64(MpgByteReader* r, kvr_u64* value) {
  uint32_t high, low;
  if (read_word(r, 4, 1, &high, "bs_read_be64") < 0 || read_word(r, 4, 1, &low, "bs_read_be64") < 0)
    return MPG_ERR_END;
  *value = (uint64_t)high << 32 | low;
  return MPG_OK;
}

int32_t bs_read_le64(MpgByteReader* r, kvr_u64* value) {
  uint32_t high, low;
  if (read_word(r, 4, 0, &low, "bs_read_le64") < 0 || read_word(r, 4, 0, &high, "bs_read_le64") < 0)
    return MPG_ERR_END;
  *value = (uint64_t)high << 32 | low;
  return MPG_OK;
}

int32_t bs_show_bytes(MpgByteReader* r, uint8_t* dst, int32_t count) {
  if (count < 1) return 0;
  if (!r->cache) return MPG_ERR_NO_CACHE;
  uint32_t want = (uint32_t)count, have = r->length - r->cursor;
  if (want > have) {
    /* keep what is left of the block at the start of the cache and fill the
       cache behind it */
    if (want > r->cache_size) return MPG_ERR_END;
    if (pool_owner(r) && handle_to_block(r) != 0) return MPG_ERR_SEEK;
    const uint8_t* from = r->start + r->cursor;
    for (uint32_t i = 0; i < have; ++i) r->cache[i] = from[i];
    r->block_pos += r->cursor;
    size_t n = r->host->read(r->cache + have, 1, r->cache_size - have, r->handle);
    if ((int64_t)n <= 0 || n > r->cache_size - have) n = 0;
    r->start = r->cache;
    r->length = have + (uint32_t)n;
    r->end = r->cache + r->length;
    r->bits = r->length * 8;
    r->cursor = 0;
    if (want > r->length) return MPG_ERR_END;
  }
  r->host->copy(dst, r->start + r->cursor, want);
  return count;
}

int32_t swap_memcpy(uint8_t* dst, const uint8_t* src, uint32_t count) {
  for (uint32_t i = 0; i + 1 < count + 1; i += 2) {
    uint8_t a = src[i], b = src[i + 1];
    dst[i] = b;
    dst[i + 1] = a;
  }
  return 0;
}

kvr_u64 bs_file_pos(const MpgByteReader* r) { return r->block_pos + r->cursor; }

int32_t bs_fseek(MpgByteReader* r, kvr_u64 position) {
  if (r->cache && position > r->block_pos && position < r->block_pos + r->length) {
    uint32_t cut = (uint32_t)(position - r->block_pos);
    r->start += cut;
    r->length -= cut;
    r->bits = r->length * 8;
    r->cursor = 0;
    r->block_pos = position;
    return MPG_OK;
  }
  if (!r->cache) return MPG_ERR_NO_CACHE;
  r->start = r->end = r->cache;
  r->length = r->cursor = r->bits = 0;
  /* a failed seek is told apart from the end of the file */
  if (handle_seek(r, position) != 0) return MPG_ERR_SEEK;
  r->block_pos = position;
  return next_block_at_handle(r);
}

int32_t bs_fseek_reset(MpgByteReader* r, kvr_u64 position) {
  r->start = r->end = r->cache;
  r->length = r->cursor = r->bits = 0;
  int32_t s = handle_seek(r, position) != 0 ? MPG_ERR_SEEK : MPG_OK;
  r->block_pos = position;
  return s;
}

int32_t ps_reader_place(MpgByteReader* r, uint64_t position) {
  if (r->cache && position >= r->block_pos && position < r->block_pos + r->length) {
    if (position > r->block_pos) return bs_fseek(r, position);
    r->cursor = 0;
    return MPG_OK;
  }
  return bs_fseek_reset(r, position);
}

/* The reader's block becomes the `n` bytes given, which lie in the file from
 * `block_pos` on, the reader standing at `cursor` in them; the handle goes
 * where they end. */
static int32_t take_block(MpgByteReader* r, const uint8_t* bytes, uint32_t n, uint64_t block_pos, uint32_t cursor) {
  if (n) r->host->copy(r->cache, bytes, n);
  r->start = r->cache;
  r->length = n;
  r->end = r->cache + n;
  r->bits = n * 8;
  r->cursor = cursor;
  r->block_pos = block_pos;
  return handle_seek(r, block_pos + n) != 0 ? MPG_ERR_SEEK : MPG_OK;
}

int32_t ps_reader_follow(MpgByteReader* r, const MpgByteReader* leader) {
  uint32_t n = leader->cursor < leader->length ? leader->length - leader->cursor : 0;
  if (!r->cache || !n || n > r->cache_size) return bs_fseek(r, bs_file_pos(leader));
  return take_block(r, leader->start + leader->cursor, n, bs_file_pos(leader), 0);
}

int32_t ps_reader_restore(MpgByteReader* r, uint64_t position, const uint8_t* block, uint32_t n) {
  if (!r->cache || n > r->cache_size) return MPG_ERR_NO_CACHE;
  return take_block(r, block, n, position, 0);
}

int32_t bs_skip_bytes(MpgByteReader* r, kvr_u64 count) {
  if (count <= (kvr_u64)(r->length - r->cursor)) {
    r->cursor += (uint32_t)count;
    return MPG_OK;
  }
  int32_t s = bs_fseek(r, bs_file_pos(r) + count);
  return s < 0 ? s : MPG_OK;
}

/* ---- bit reader over memory ---- */

static uint32_t byte_at(const MpgBitReader* b, uint32_t i) { return i < b->size ? b->buffer[i] : 0; }

void initbits(MpgBitReader* b, const uint8_t* buffer, uint32_t size) {
  b->buffer = buffer;
  b->size = size;
  b->look = byte_at(b, 0) << 24 | byte_at(b, 1) << 16 | byte_at(b, 2) << 8 | byte_at(b, 3);
  b->taken = 4;
  b->bit_pos = 0;
}

static uint32_t take(MpgBitReader* b, uint32_t n) {
  uint32_t v = (b->look << b->bit_pos) >> (32 - n);
  b->bit_pos += n;
  while (b->bit_pos >= 8) {
    b->look = b->look << 8 | byte_at(b, b->taken);
    if (b->taken < 0xFFFFFFF0u) b->taken++;
    b->bit_pos -= 8;
  }
  return v;
}

uint32_t getbits(MpgBitReader* b, uint32_t count) {
  if (count == 0) return 0;
  if (count > 32) count = 32;
  if (count <= 24) return take(b, count);
  uint32_t high = take(b, 16);
  return high << (count - 16) | take(b, count - 16);
}

void alignbits(MpgBitReader* b) {
  if (b->bit_pos) take(b, 8 - b->bit_pos);
}

uint32_t used_byte(const MpgBitReader* b) { return b->taken - 4 + (b->bit_pos ? 1 : 0); }

/* The format check's start-up hook: nothing to prepare. */
int32_t common_init(void) { return MPG_OK; }
