/* Host-function globals, the cached byte reader, growable arrays and the
 * string functions of the MP4 library. */
#include "mp4_internal.h"

/* Failing reader, block and cache calls store their error code here as well as returning it, so a
   caller can check the latest failure afterwards; host_seek and the array functions do not set it. */
int32_t gMp4DmxLastErrorCode;

/* All memory and file access in this file goes through these host pointers, so they must be set
   before any reader or array call; memmove, fseek64 and ftell64 may be null because their callers
   check for them first. */
KvrMallocFn mp4_dmx_io_malloc;
KvrMallocFn mp4_dmx_io_nc_malloc;
KvrFreeFn mp4_dmx_io_free;
KvrFreeFn mp4_dmx_io_nc_free;
KvrMemcpyFn mp4_dmx_io_memcpy;
KvrMemsetFn mp4_dmx_io_memset;
KvrReallocFn mp4_dmx_io_realloc;
KvrMemmoveFn mp4_dmx_io_memmove;
KvrFopenFn mp4_dmx_io_fopen;
KvrFreadFn mp4_dmx_io_fread;
KvrFseekFn mp4_dmx_io_fseek;
KvrFtellFn mp4_dmx_io_ftell;
KvrFwriteFn mp4_dmx_io_fwrite;
KvrFcloseFn mp4_dmx_io_fclose;
KvrUnlinkFn mp4_dmx_io_unlink;
KvrFseek64Fn mp4_dmx_io_fseek64;
KvrFtell64Fn mp4_dmx_io_ftell64;

/* A zero size is raised to one byte, so the host allocator never gets a zero request and a null
   result can only mean failure. */
void* mp4_alloc(size_t size) { return mp4_dmx_io_malloc(size ? size : 1); }
/* The memset clears only `size` bytes, so a zero request returns one byte that is not cleared. */
void* mp4_zalloc(size_t size) {
  void* p = mp4_alloc(size);
  if (p) mp4_dmx_io_memset(p, 0, size);
  return p;
}
void mp4_release(void* p) {
  if (p) mp4_dmx_io_free(p);
}
/* As in mp4_alloc, a zero size keeps one byte instead of freeing the block. */
void* mp4_resize(void* p, size_t size) { return mp4_dmx_io_realloc(p, size ? size : 1); }
/* Zero-length copies and fills skip the host call, so null pointers paired with an empty length
   never reach it. */
void mp4_copy(void* d, const void* s, size_t n) {
  if (n) mp4_dmx_io_memcpy(d, s, n);
}
void mp4_fill(void* d, int v, size_t n) {
  if (n) mp4_dmx_io_memset(d, v, n);
}

/* ---- reader ---- */

static int32_t host_seek(void* handle, int64_t position) {
  if (mp4_dmx_io_fseek64) return mp4_dmx_io_fseek64(handle, position, KVR_SEEK_SET) == 0 ? 0 : MP4_ERR_SEEK;
  /* Without a 64-bit seek, positions outside 0..0x7FFFFFFF fail here because they cannot be passed
     as an int32_t. */
  if (position < 0 || position > 0x7FFFFFFF) return MP4_ERR_SEEK;
  return mp4_dmx_io_fseek(handle, (int32_t)position, KVR_SEEK_SET) == 0 ? 0 : MP4_ERR_SEEK;
}

static int64_t host_tell(void* handle) {
  /* A negative result means the tell failed; refill then falls back to file_pos + valid. */
  return mp4_dmx_io_ftell64 ? mp4_dmx_io_ftell64(handle) : (int64_t)mp4_dmx_io_ftell(handle);
}

/* Reads up to count bytes, retrying short reads; the bytes read. */
static int64_t host_read(void* handle, uint8_t* dst, int64_t count) {
  /* Keeps reading until count bytes arrive. A zero read, or a reply larger than what is left
     (which would overrun dst), stops the loop. Example: count 10 with replies 4 and 6 gives 10;
     replies 4 and 0 give 4. */
  int64_t got = 0;
  while (got < count) {
    size_t n = mp4_dmx_io_fread(dst + got, 1, (size_t)(count - got), handle);
    if (n == 0 || n > (size_t)(count - got)) break;
    got += (int64_t)n;
  }
  return got;
}

/* Leaves eof and the cache pointer as they are. With valid at 0, file_pos alone names the next
   byte to read. */
static void empty_cache(Mp4Reader* r, int64_t position) {
  r->valid = 0;
  r->index = 0;
  r->bit_offset = 0;
  r->start = r->end = 0;
  r->file_pos = position;
}

/* Replaces the whole cache with the next bytes from the handle. cache[0]'s file offset comes from
   the host tell. If the tell fails, the handle is assumed to stand right after the old contents:
   file_pos 4096 with valid 4096 gives 8192. */
static int32_t refill(Mp4Reader* r) {
  if (!r->cache) return gMp4DmxLastErrorCode = MP4_ERR_NO_CACHE;
  int64_t pos = r->handle ? host_tell(r->handle) : -1;
  if (pos < 0) pos = r->file_pos + r->valid;
  /* A reader without a handle reads nothing here, so it reaches EOF once its cache is used up. */
  int64_t n = r->handle ? host_read(r->handle, r->cache, r->cache_size) : 0;
  if (n <= 0) {
    empty_cache(r, pos < 0 ? r->file_pos + r->valid : pos);
    r->eof = 1;
    return gMp4DmxLastErrorCode = MP4_ERR_EOF;
  }
  r->file_pos = pos;
  r->valid = (int32_t)n;
  r->index = 0;
  r->start = r->cache;
  r->end = r->cache + n;
  return 0;
}

/* The reader owns this cache and close releases it; a cache_size of zero or below takes
   MP4_DEFAULT_CACHE. */
int32_t mp4_dmx_open_bitstream(Mp4Reader* r, int32_t cache_size, void* handle) {
  mp4_fill(r, 0, sizeof(*r));
  if (cache_size <= 0) cache_size = MP4_DEFAULT_CACHE;
  r->cache = (uint8_t*)mp4_alloc((size_t)cache_size);
  if (!r->cache) return gMp4DmxLastErrorCode = MP4_ERR_MEMORY;
  r->cache_size = cache_size;
  r->handle = handle;
  return 0;
}

int32_t mp4_dmx_close_bitstream(Mp4Reader* r) {
  int32_t result = 0;
  mp4_release(r->cache);
  r->cache = 0;
  /* The result is whatever the host fclose returns. */
  if (r->handle) result = mp4_dmx_io_fclose(r->handle);
  r->handle = 0;
  empty_cache(r, 0);
  return result;
}

/* The caller's buffer becomes the cache but nothing counts as cached (valid is 0) until a refill
   reads into it; close never releases it. */
int32_t mp4_dmx_open_bitstream_from_external_memory(Mp4Reader* r, uint8_t* buffer, int32_t size, void* handle) {
  mp4_fill(r, 0, sizeof(*r));
  r->cache = buffer;
  r->cache_size = size;
  r->handle = handle;
  return 0;
}

int32_t mp4_dmx_close_bitstream_from_external_memory(Mp4Reader* r) {
  int32_t result = r->handle ? mp4_dmx_io_fclose(r->handle) : 0;
  r->handle = 0;
  r->cache = 0;
  empty_cache(r, 0);
  return result;
}

/* Copies from the cache first. When the cache is empty and at least cache_size bytes are still
   wanted, the rest goes straight into the caller's buffer; otherwise the cache is refilled.
   Example with cache_size 4096, 100 cached bytes and count 10000: copy 100, then read 9900
   directly. */
int32_t mp4_dmx_bs_read_bytes(Mp4Reader* r, void* buffer, int32_t count) {
  uint8_t* dst = (uint8_t*)buffer;
  int64_t left = count;
  while (left > 0) {
    int32_t avail = r->valid - r->index;
    if (avail > 0) {
      int32_t n = avail < left ? avail : (int32_t)left;
      mp4_copy(dst, r->cache + r->index, (size_t)n);
      r->index += n;
      dst += n;
      left -= n;
      continue;
    }
    if (left >= r->cache_size && r->handle && r->cache) {
      /* A long read goes straight to the caller's buffer. */
      int64_t at = r->file_pos + r->valid;
      int64_t got = host_read(r->handle, dst, left);
      /* Emptying the cache at the new position keeps file_pos in step with the handle after the
         direct read. */
      empty_cache(r, at + got);
      if (got < left) {
        r->eof = 1;
        return gMp4DmxLastErrorCode = MP4_ERR_EOF;
      }
      return 0;
    }
    int32_t e = refill(r);
    if (e) return e;
  }
  r->bit_offset = r->index / 8;
  return 0;
}

/* Serves [offset, offset+size) from one aligned block of MP4_BLOCK_BYTES kept in b, loading a new
   block when pos falls outside it. It seeks the handle itself, so after each host read the
   reader's cache is emptied at the handle's new position. */
int32_t mp4_block_read(Mp4Reader* r, Mp4Blocks* b, int64_t offset, uint8_t* dst, uint32_t size) {
  int64_t pos = offset;
  int64_t left = size;
  while (left > 0) {
    if (pos >= b->start && pos < b->start + b->length) {
      int64_t n = b->start + b->length - pos;
      if (n > left) n = left;
      mp4_copy(dst, b->data + (pos - b->start), (size_t)n);
      dst += n;
      pos += n;
      left -= n;
      continue;
    }
    if (!r->handle) return gMp4DmxLastErrorCode = MP4_ERR_NO_CACHE;
    /* A request that starts inside the block and runs past its end copies the head from the block
       first; only the remaining bytes are tested here. */
    if (left >= MP4_BLOCK_BYTES) {
      /* A block or more goes to the caller's buffer in one read. */
      if (host_seek(r->handle, pos)) {
        empty_cache(r, pos);
        return gMp4DmxLastErrorCode = MP4_ERR_SEEK;
      }
      int64_t got = host_read(r->handle, dst, left);
      empty_cache(r, pos + (got > 0 ? got : 0));
      if (got < left) {
        r->eof = 1;
        return gMp4DmxLastErrorCode = MP4_ERR_EOF;
      }
      return 0;
    }
    if (!b->data) {
      /* The extra MP4_BLOCK_ALIGN bytes let data start on an aligned address. memory keeps the
         pointer to release. When memory is already aligned the offset works out to zero. */
      b->memory = (uint8_t*)mp4_alloc(MP4_BLOCK_BYTES + MP4_BLOCK_ALIGN);
      if (!b->memory) return gMp4DmxLastErrorCode = MP4_ERR_MEMORY;
      b->data = b->memory + (MP4_BLOCK_ALIGN - (uintptr_t)b->memory % MP4_BLOCK_ALIGN) % MP4_BLOCK_ALIGN;
    }
    /* Rounds pos down to an aligned file offset; with an alignment of 512, pos 1300 loads from
       1024. */
    const int64_t from = pos - pos % MP4_BLOCK_ALIGN;
    /* Zeroing length first means a failed seek or read leaves no stale block to be served. */
    b->length = 0;
    if (host_seek(r->handle, from)) {
      empty_cache(r, from);
      return gMp4DmxLastErrorCode = MP4_ERR_SEEK;
    }
    int64_t got = host_read(r->handle, b->data, MP4_BLOCK_BYTES);
    if (got < 0) got = 0;
    b->start = from;
    b->length = (int32_t)got;
    empty_cache(r, from + got);
    /* If the block ends at or before pos, it holds nothing for this request, so this is EOF.
       Otherwise the loop copies from the new block. */
    if (got <= pos - from) {
      r->eof = 1;
      return gMp4DmxLastErrorCode = MP4_ERR_EOF;
    }
  }
  return 0;
}

/* The next mp4_block_read allocates a fresh block. */
void mp4_block_release(Mp4Blocks* b) {
  mp4_release(b->memory);
  b->memory = b->data = 0;
  b->start = 0;
  b->length = 0;
}

int32_t mp4_dmx_bs_read_1byte(Mp4Reader* r, uint8_t* out) {
  if (r->index < r->valid) {
    *out = r->cache[r->index++];
    return 0;
  }
  return mp4_dmx_bs_read_bytes(r, out, 1);
}

/* Copies bytes without advancing index and returns how many it copied. count is clamped to
   0..cache_size and can come back smaller near the end of the file. Example: cache 4096, index
   4000, count 200: 96 bytes move to the front, up to 4000 more are read behind them, 200 are
   copied. */
int32_t mp4_dmx_bs_show_bytes(Mp4Reader* r, void* buffer, int32_t count) {
  if (count < 0 || count > r->cache_size) count = count < 0 ? 0 : r->cache_size;
  if (r->valid - r->index < count) {
    if (!r->cache) return gMp4DmxLastErrorCode = MP4_ERR_NO_CACHE;
    /* Move the unread tail to the front and fill the cache behind it. */
    int32_t tail = r->valid - r->index;
    if (tail > 0 && r->index > 0) {
      if (mp4_dmx_io_memmove) mp4_dmx_io_memmove(r->cache, r->cache + r->index, (size_t)tail);
      else for (int32_t i = 0; i < tail; ++i) r->cache[i] = r->cache[r->index + i];
    }
    /* file_pos advances by the dropped bytes, so cache[0] still maps to its file offset. */
    r->file_pos += r->index;
    r->index = 0;
    r->valid = tail;
    if (r->handle) {
      int64_t got = host_read(r->handle, r->cache + tail, r->cache_size - tail);
      if (got > 0) r->valid += (int32_t)got;
    }
    r->start = r->cache;
    r->end = r->cache + r->valid;
    if (r->valid < count) count = r->valid;
    if (count == 0) {
      r->eof = 1;
      return gMp4DmxLastErrorCode = MP4_ERR_EOF;
    }
  }
  mp4_copy(buffer, r->cache + r->index, (size_t)count);
  return count;
}

/* Brings `distance` bytes before the cache start back into the cache,
 * keeping what the cache holds behind them. */
static int32_t shift_back(Mp4Reader* r, int32_t distance) {
  /* keep is clamped so that distance + keep fits the cache. Example: cache 4096, valid 4096,
     file_pos 10000, target 9900: distance 100 and keep 3996; bytes 9900..9999 fill the front and
     the handle moves to 13996. */
  int32_t keep = r->valid;
  if (keep + distance > r->cache_size) keep = r->cache_size - distance;
  if (keep > 0) mp4_dmx_io_memmove(r->cache + distance, r->cache, (size_t)keep);
  int64_t at = r->file_pos - distance;
  if (host_seek(r->handle, at)) return gMp4DmxLastErrorCode = MP4_ERR_SEEK;
  if (host_read(r->handle, r->cache, distance) != distance) {
    r->eof = 1;
    empty_cache(r, at);
    /* After a short read the cache is empty at `at`, so the handle is moved back there to match
       it. */
    host_seek(r->handle, at);
    return gMp4DmxLastErrorCode = MP4_ERR_EOF;
  }
  /* The handle must stand right after the cached bytes, because read_bytes' direct path takes
     file_pos + valid as its position. */
  if (host_seek(r->handle, at + distance + keep)) return gMp4DmxLastErrorCode = MP4_ERR_SEEK;
  r->file_pos = at;
  r->valid = distance + keep;
  r->index = 0;
  r->start = r->cache;
  r->end = r->cache + r->valid;
  return 0;
}

/* Drops the cache and clears eof. Without a handle, only the new position is recorded. */
static int32_t jump(Mp4Reader* r, int64_t position) {
  if (position < 0) return gMp4DmxLastErrorCode = MP4_ERR_SEEK;
  empty_cache(r, position);
  if (r->handle && host_seek(r->handle, position)) return gMp4DmxLastErrorCode = MP4_ERR_SEEK;
  r->eof = 0;
  return 0;
}

int32_t mp4_dmx_bs_fseek(Mp4Reader* r, int64_t position) {
  /* A target inside the cache, or exactly at its end, only moves index. At the end, the next read
     refills. */
  if (position >= r->file_pos && position <= r->file_pos + r->valid) {
    r->index = (int32_t)(position - r->file_pos);
    return 0;
  }
  /* A backward seek reloads in place only if the target lies less than valid bytes before the
     cache and a memmove and handle exist; otherwise it jumps. */
  if (position < r->file_pos && r->file_pos - position < r->valid && mp4_dmx_io_memmove && r->handle)
    return shift_back(r, (int32_t)(r->file_pos - position));
  return jump(r, position);
}

int32_t mp4_dmx_bs_skip_bytes(Mp4Reader* r, int64_t count) {
  /* The count is relative to file_pos + index, and a negative count moves back. */
  int64_t target = (int64_t)r->index + count;
  if (target >= 0 && target <= r->valid) {
    r->index = (int32_t)target;
    return 0;
  }
  return mp4_dmx_bs_fseek(r, r->file_pos + target);
}

/* Always drops the cache, even when position is already cached. */
int32_t mp4_dmx_bs_fseek_reset(Mp4Reader* r, int64_t position) {
  if (!r->handle) {
    empty_cache(r, position);
    return 0;
  }
  return jump(r, position);
}

int32_t mp4_dmx_bs_ready_cache(Mp4Reader* r, int64_t position) {
  /* Without a handle, position is ignored and the cache is refilled only once it is used up. */
  if (r->handle) return mp4_dmx_bs_fseek_reset(r, position);
  if (r->index >= r->valid) return refill(r);
  return 0;
}

static int32_t read_n(Mp4Reader* r, int n, uint8_t* b) {
  /* The fast path copies straight from the cache; otherwise read_bytes assembles the value across
     refills. */
  if (r->valid - r->index >= n) {
    mp4_copy(b, r->cache + r->index, (size_t)n);
    r->index += n;
    return 0;
  }
  return mp4_dmx_bs_read_bytes(r, b, n);
}

/* be takes the first byte as most significant, so {0x01,0x02} gives 0x0102; le takes the last,
   giving 0x0201. */
static uint64_t be(const uint8_t* b, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}
static uint64_t le(const uint8_t* b, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

int32_t mp4_dmx_bs_read_be16(Mp4Reader* r, uint16_t* out) {
  uint8_t b[2];
  int32_t e = read_n(r, 2, b);
  if (!e) *out = (uint16_t)be(b, 2);
  return e;
}
int32_t mp4_dmx_bs_read_le16(Mp4Reader* r, uint16_t* out) {
  uint8_t b[2];
  int32_t e = read_n(r, 2, b);
  if (!e) *out = (uint16_t)le(b, 2);
  return e;
}
int32_t mp4_dmx_bs_read_be32(Mp4Reader* r, uint32_t* out) {
  uint8_t b[4];
  int32_t e = read_n(r, 4, b);
  if (!e) *out = (uint32_t)be(b, 4);
  return e;
}
int32_t mp4_dmx_bs_read_le32(Mp4Reader* r, uint32_t* out) {
  uint8_t b[4];
  int32_t e = read_n(r, 4, b);
  if (!e) *out = (uint32_t)le(b, 4);
  return e;
}
int32_t mp4_dmx_bs_read_be64(Mp4Reader* r, uint64_t* out) {
  uint8_t b[8];
  int32_t e = read_n(r, 8, b);
  if (!e) *out = be(b, 8);
  return e;
}
int32_t mp4_dmx_bs_read_le64(Mp4Reader* r, uint64_t* out) {
  uint8_t b[8];
  int32_t e = read_n(r, 8, b);
  if (!e) *out = le(b, 8);
  return e;
}

/* Short forms used by the box handlers. */
int32_t mp4_rd8(Mp4Reader* r, uint32_t* v) {
  if (r->index < r->valid) {
    *v = r->cache[r->index++];
    return 0;
  }
  uint8_t b;
  int32_t e = mp4_dmx_bs_read_bytes(r, &b, 1);
  if (!e) *v = b;
  return e;
}
int32_t mp4_rd16(Mp4Reader* r, uint32_t* v) {
  uint16_t x;
  int32_t e = mp4_dmx_bs_read_be16(r, &x);
  if (!e) *v = x;
  return e;
}
int32_t mp4_rd64(Mp4Reader* r, uint64_t* v) { return mp4_dmx_bs_read_be64(r, v); }
int32_t mp4_skip(Mp4Reader* r, int64_t n) { return mp4_dmx_bs_skip_bytes(r, n); }

/* ---- arrays ---- */

void mp4_dmx_array_clear(Mp4Array* a) {
  /* Frees the storage and leaves an empty array that can be reused. */
  mp4_release(a->start);
  a->start = a->end = 0;
  a->capacity = 0;
}

/* Returns 1 on success and 0 on failure. Capacities above 0x7FFFFFFF fail. The host realloc may
   move the storage, so pointers into the old storage must not be used afterwards. */
static int32_t array_resize(Mp4Array* a, int64_t capacity) {
  if (capacity > 0x7FFFFFFF) return 0;
  int32_t used = (int32_t)(a->end - a->start);
  uint8_t* p = (uint8_t*)mp4_resize(a->start, (size_t)capacity);
  if (!p) return 0;
  a->start = p;
  a->end = p + used;
  a->capacity = (int32_t)capacity;
  return 1;
}

static int64_t round_up(int64_t v, int32_t alignment) {
  if (alignment <= 1) return v;
  /* The mask gives a multiple only for a power-of-two alignment; 13 with alignment 8 gives 16. */
  return (v + alignment - 1) & ~(int64_t)(alignment - 1);
}

/* Grows to used + n rounded up to alignment. A null source reserves n bytes without writing them.
   Example: used 10, n 5, alignment 8, capacity 12 gives capacity 16. */
int32_t mp4_dmx_array_append(Mp4Array* a, const void* source, int32_t n, int32_t alignment) {
  int64_t used = a->end - a->start;
  if (n < 0) return 0;
  if (a->capacity < used + n && !array_resize(a, round_up(used + n, alignment))) return 0;
  if (source) mp4_copy(a->end, source, (size_t)n);
  a->end += n;
  return 1;
}

/* Sets capacity to size rounded up, never below the bytes in use; it can shrink the array. */
int32_t mp4_dmx_array_alloc(Mp4Array* a, int32_t size, int32_t alignment) {
  int64_t used = a->end - a->start;
  int64_t want = round_up(size, alignment);
  if (want < used) want = used;
  return array_resize(a, want);
}

Mp4Array* mp4_dmx_array_lock(Mp4Array* a) { return a; }

/* ---- strings ---- */

char* mp4_dmx_io_strcpy(char* dst, const char* src) {
  char* d = dst;
  /* The terminator is copied too. */
  while ((*d++ = *src++) != 0) {}
  return dst;
}

char* mp4_dmx_io_strcat(char* dst, const char* src) {
  mp4_dmx_io_strcpy(dst + mp4_dmx_io_strlen(dst), src);
  return dst;
}

int32_t mp4_dmx_io_strlen(const char* text) {
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

char* mp4_dmx_io_strchr(const char* text, int32_t c) {
  /* The loop stops before the terminator, so a search for 0 returns null. */
  for (; *text; ++text)
    if (*text == (char)c) return (char*)text;
  return 0;
}

char* mp4_dmx_io_strstr(const char* text, const char* pattern) {
  /* Empty text returns null; an empty pattern matches at the first character of non-empty text. */
  if (!*text) return 0;
  for (; *text; ++text) {
    const char* a = text;
    const char* b = pattern;
    while (*a && *b && *a == *b) ++a, ++b;
    if (!*b) return (char*)text;
  }
  return 0;
}

int32_t mp4_dmx_io_strcmp(const char* a, const char* b) {
  /* Differences are taken as unsigned bytes, so a byte of 0xE9 sorts after 'z'. */
  for (; *a && *b; ++a, ++b)
    if (*a != *b) return (uint8_t)*a - (uint8_t)*b;
  return 0;
}

int32_t mp4_dmx_io_strncmp(const char* a, const char* b, int32_t count) {
  /* Compares at most count bytes and stops at a shared terminator; a count of zero or below
     returns 0. */
  for (int32_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return (uint8_t)a[i] - (uint8_t)b[i];
    if (!a[i]) return 0;
  }
  return 0;
}

/* Only ASCII a to z are changed. */
int32_t mp4_dmx_io_toupper(int32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
