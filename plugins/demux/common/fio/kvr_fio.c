/* The buffered file module the demuxers share (see kvr_fio.h). */
#include "kvr_fio.h"

#ifndef KVR_FIO_HOST_MEMORY
#include <string.h>
#endif

static KvrFioTable g_fio;

static void copy_bytes(void* dst, const void* src, size_t n) {
#ifdef KVR_FIO_HOST_MEMORY
  g_fio.memcpy(dst, src, n);
#else
  memcpy(dst, src, n);
#endif
}

static void move_bytes(void* dst, const void* src, size_t n) {
#ifdef KVR_FIO_HOST_MEMORY
  g_fio.memmove(dst, src, n);
#else
  memmove(dst, src, n);
#endif
}

void kvr_fio_set_table(void* const* table) {
  if (table == NULL) return;
  /* Slot by slot: no memory function is called before the table is in. */
  const KvrFioTable* t = (const KvrFioTable*)(const void*)table;
  g_fio.malloc = t->malloc;
  g_fio.realloc = t->realloc;
  g_fio.free = t->free;
  g_fio.reserved = t->reserved;
  g_fio.memcpy = t->memcpy;
  g_fio.memmove = t->memmove;
  g_fio.memset = t->memset;
  g_fio.fopen = t->fopen;
  g_fio.fclose = t->fclose;
  g_fio.fread = t->fread;
  g_fio.fwrite = t->fwrite;
  g_fio.fseek = t->fseek;
  g_fio.ftell = t->ftell;
  g_fio.feof = t->feof;
  g_fio.fflush = t->fflush;
  g_fio.fseek64 = t->fseek64;
  g_fio.ftell64 = t->ftell64;
}

static int64_t file_seek(void* file, int64_t offset, int32_t whence, int narrow) {
  if (narrow) return g_fio.fseek(file, (int32_t)offset, whence);
  if (g_fio.fseek64) return g_fio.fseek64(file, offset, whence);
  if (offset > INT32_MAX || offset < INT32_MIN) return -1;
  return g_fio.fseek(file, (int32_t)offset, whence);
}

static int64_t file_tell(void* file) {
  if (g_fio.ftell64) return g_fio.ftell64(file);
  return g_fio.ftell(file);
}

/* One read of the file; the bytes delivered (a failure, which a host may
 * give as a negative count, delivers none). */
static uint32_t file_read(void* dst, uint32_t n, void* file) {
  size_t got = g_fio.fread(dst, 1, n, file);
  if ((intptr_t)got <= 0) return 0;
  return got > n ? n : (uint32_t)got;
}

static void drop(KvrFio* h) {
  h->offset = 0;
  h->valid = 0;
}

/* One write of the file; the bytes it took (a failure, which a host may
 * give as a negative count, took none). */
static uint32_t file_write(const void* src, uint32_t n, void* file) {
  if (g_fio.fwrite == NULL) return 0;
  size_t put = g_fio.fwrite(src, 1, n, file);
  if ((intptr_t)put <= 0) return 0;
  return put > n ? n : (uint32_t)put;
}

/* Writes the pending bytes; 0 when all went out, else -1 with the rest
 * still pending. */
static int write_pending(KvrFio* h) {
  if (h->state != KVR_FIO_WRITING || h->valid == 0) return 0;
  uint32_t done = file_write(h->cache + h->offset, h->valid, h->file);
  h->offset += done;
  h->valid -= done;
  if (h->valid == 0) h->offset = 0;
  return h->valid == 0 ? 0 : -1;
}

KvrFio* kvr_fio_open(const char* path, uint32_t flags, size_t handleSize, uint32_t cacheBytes) {
  char mode[4];
  int n = 0;
  switch (flags & 0x71) {
    case 0x10: mode[n++] = 'r'; break;
    case 0x20: case 0x21: mode[n++] = 'w'; break;
    case 0x30: mode[n++] = 'r'; mode[n++] = '+'; break;
    case 0x31: mode[n++] = 'w'; mode[n++] = '+'; break;
    case 0x40: mode[n++] = 'a'; break;
    case 0x50: mode[n++] = 'a'; mode[n++] = '+'; break;
    default: return NULL;
  }
  if ((flags & 0x300) == 0x300) return NULL;
  if (flags & 0x100) mode[n++] = 't';
  if (flags & 0x200) mode[n++] = 'b';
  mode[n] = 0;
  if (!g_fio.fopen || !g_fio.fclose || !g_fio.malloc || !g_fio.free || handleSize < sizeof(KvrFio))
    return NULL;
  void* file = g_fio.fopen(path, mode);
  if (file == NULL) return NULL;
  KvrFio* h = (KvrFio*)g_fio.malloc(handleSize);
  if (h == NULL) {
    g_fio.fclose(file);
    return NULL;
  }
  h->cache = (uint8_t*)g_fio.malloc(cacheBytes ? cacheBytes : 1);
  if (h->cache == NULL) {
    g_fio.fclose(file);
    g_fio.free(h);
    return NULL;
  }
  h->file = file;
  h->offset = 0;
  h->valid = 0;
  h->state = KVR_FIO_IDLE;
  h->fillSize = 0;
  h->cacheSize = 0;
  return h;
}

int32_t kvr_fio_flush(KvrFio* h) {
  if (h == NULL) return -1;
  /* What the file refused is lost here as it would be at close: the flush
   * ends the writing either way, and says so by its result. */
  int lost = h->state == KVR_FIO_WRITING && write_pending(h) != 0;
  drop(h);
  h->state = KVR_FIO_IDLE;
  int32_t r = g_fio.fflush ? g_fio.fflush(h->file) : 0;
  return lost && r == 0 ? -1 : r;
}

int32_t kvr_fio_close(KvrFio* h) {
  if (h == NULL) return 0;
  int lost = h->state == KVR_FIO_WRITING && write_pending(h) != 0;
  void* file = h->file;
  g_fio.free(h->cache);
  g_fio.free(h);
  int32_t r = g_fio.fclose(file);
  return lost && r == 0 ? -1 : r;
}

/* The most one peek can see. */
static uint32_t peek_room(const KvrFioRules* r, const KvrFio* h) {
  if (r->handle != KVR_FIO_HANDLE_EXTRA) return h->cacheSize;
  const KvrFioExtra* x = (const KvrFioExtra*)(const void*)h;
  return x->cacheSize + (x->extraMode ? x->extra : 0);
}

/* How a read goes on that the cache cannot serve, after the bytes it held:
 * with `direct` all that remains is read straight into the destination;
 * otherwise pieces of `piece` bytes (0: none) go straight there while more
 * than a piece remains, and one refill of the cache of `refill` bytes
 * serves the rest. */
typedef struct ReadPlan {
  uint32_t direct, piece, refill;
} ReadPlan;

static void read_plan(const KvrFioRules* r, const KvrFio* h, uint32_t total, uint32_t remaining, ReadPlan* out) {
  uint32_t f = h->fillSize;
  if (r->read == KVR_FIO_READ_CACHED) {
    out->direct = 0;
    out->piece = total > h->cacheSize ? f : 0;
    out->refill = total > h->cacheSize ? f : h->cacheSize;
    return;
  }
  int extra = r->handle == KVR_FIO_HANDLE_EXTRA && ((const KvrFioExtra*)(const void*)h)->extraMode;
  out->direct = f == 0 || (remaining >= f && !extra);
  out->piece = extra ? f : 0;
  out->refill = f;
}

int32_t kvr_fio_peek(const KvrFioRules* r, const uint8_t** out, uint32_t n, KvrFio* h) {
  if (h == NULL || out == NULL || h->state == KVR_FIO_WRITING) return 0;
  h->state = KVR_FIO_READING;
  uint32_t room = peek_room(r, h);
  if (n > room) {
    if (r->widePeek == KVR_FIO_WIDE_PEEK_REFUSED) return 0;
    n = room; /* never ask for more than the cache holds */
  }
  if (h->valid < n) {
    /* The unconsumed bytes go to the cache's start, and one read of the
     * fill size (or of what the peek needs, when that is more) follows. */
    if (h->offset != 0 && h->valid != 0) move_bytes(h->cache, h->cache + h->offset, h->valid);
    h->offset = 0;
    uint32_t want = n > h->fillSize ? n : h->fillSize;
    if (want > room) want = room;
    if (h->valid < want) h->valid += file_read(h->cache + h->valid, want - h->valid, h->file);
  }
  *out = h->cache + h->offset;
  return (int32_t)(n < h->valid ? n : h->valid);
}

int32_t kvr_fio_peek_copy(const KvrFioRules* r, uint8_t* dst, uint32_t n, KvrFio* h) {
  const uint8_t* p = NULL;
  int32_t got = kvr_fio_peek(r, &p, n, h);
  if (got > 0 && dst != NULL) copy_bytes(dst, p, (size_t)got);
  return got;
}

int32_t kvr_fio_skip(const KvrFioRules* r, uint32_t n, KvrFio* h) {
  if (h == NULL || h->state == KVR_FIO_WRITING) return -1;
  if (r->skip == KVR_FIO_SKIP_READS) h->state = KVR_FIO_READING;
  if (h->valid >= n) {
    h->offset += n;
    h->valid -= n;
    if (h->valid == 0) h->offset = 0;
    return (int32_t)n;
  }
  uint32_t cached = h->valid;
  drop(h);
  if (file_seek(h->file, (int64_t)(n - cached), KVR_SEEK_CUR, 0) != 0) return (int32_t)cached;
  return (int32_t)n;
}

uint32_t kvr_fio_read(const KvrFioRules* r, void* dst, uint32_t size, uint32_t count, KvrFio* h) {
  if (h == NULL || dst == NULL || size == 0) return 0;
  uint64_t total64 = (uint64_t)size * count;
  if (total64 > 0x7FFFFFFFu) return 0;
  uint32_t total = (uint32_t)total64;
  uint8_t* out = (uint8_t*)dst;
  if (h->state == KVR_FIO_WRITING) kvr_fio_flush(h);
  h->state = KVR_FIO_READING;
  if (h->valid >= total) {
    copy_bytes(out, h->cache + h->offset, total);
    h->offset += total;
    h->valid -= total;
    if (h->valid == 0) h->offset = 0;
    return count;
  }
  uint32_t done = h->valid;
  if (done) copy_bytes(out, h->cache + h->offset, done);
  drop(h);
  uint32_t remaining = total - done;
  ReadPlan plan;
  read_plan(r, h, total, remaining, &plan);
  if (plan.direct || plan.refill == 0) return (done + file_read(out + done, remaining, h->file)) / size;
  if (plan.piece) {
    while (remaining > plan.piece) {
      uint32_t got = file_read(out + done, plan.piece, h->file);
      done += got;
      remaining -= got;
      if (got < plan.piece) return done / size;
    }
  }
  uint32_t got = file_read(h->cache, plan.refill, h->file);
  uint32_t take = remaining < got ? remaining : got;
  copy_bytes(out + done, h->cache, take);
  done += take;
  if (take < got) {
    h->offset = take;
    h->valid = got - take;
  }
  return done / size;
}

uint32_t kvr_fio_write(const KvrFioRules* r, const void* src, uint32_t size, uint32_t count, KvrFio* h) {
  if (h == NULL || src == NULL || size == 0) return 0;
  uint64_t total64 = (uint64_t)size * count;
  if (total64 > 0x7FFFFFFFu) return 0;
  uint32_t total = (uint32_t)total64;
  const uint8_t* in = (const uint8_t*)src;
  if (h->state == KVR_FIO_READING) kvr_fio_flush(h);
  h->state = KVR_FIO_WRITING;
  if ((uint64_t)h->valid + total < h->cacheSize) {
    if (h->offset != 0) {
      move_bytes(h->cache, h->cache + h->offset, h->valid);
      h->offset = 0;
    }
    copy_bytes(h->cache + h->valid, in, total);
    h->valid += total;
    return count;
  }
  if (write_pending(h) != 0) return 0;
  uint32_t done = 0;
  if (r->largeWrite == KVR_FIO_WRITE_PIECES) {
    while (total - done >= h->cacheSize) {
      uint32_t put = file_write(in + done, h->cacheSize, h->file);
      done += put;
      if (put < h->cacheSize) return done / size;
    }
  } else if (total >= h->cacheSize) {
    return file_write(in, total, h->file) / size;
  }
  copy_bytes(h->cache, in + done, total - done);
  h->offset = 0;
  h->valid = total - done;
  return count;
}

/* Whether a read met the end of the file (the file's own flag). */
static int file_ended(KvrFio* h) { return g_fio.feof == NULL || g_fio.feof(h->file); }

int32_t kvr_fio_seek(const KvrFioRules* r, KvrFio* h, int64_t offset, int32_t whence, int narrow) {
  if (h == NULL) return -1;
  if (h->state == KVR_FIO_WRITING) kvr_fio_flush(h);
  switch (whence) {
    case KVR_SEEK_CUR:
      if (offset >= 0 && offset < (int64_t)h->valid) {
        h->offset += (uint32_t)offset;
        h->valid -= (uint32_t)offset;
        return 0;
      }
      /* the file stands ahead of the reader by the cached bytes */
      offset -= h->valid;
      drop(h);
      return (int32_t)file_seek(h->file, offset, KVR_SEEK_CUR, narrow);
    case KVR_SEEK_SET:
      if (r->absoluteSeek == KVR_FIO_SEEK_CACHED && !file_ended(h)) return kvr_fio_reposition(r, h, offset);
      drop(h);
      return (int32_t)file_seek(h->file, offset, KVR_SEEK_SET, narrow);
    case KVR_SEEK_END:
      drop(h);
      if (r->endFromStart && *r->endFromStart == 1) whence = KVR_SEEK_SET;
      return (int32_t)file_seek(h->file, offset, whence, narrow);
    default:
      return -1;
  }
}

int32_t kvr_fio_to_end(const KvrFioRules* r, KvrFio* h) {
  (void)r;
  if (h == NULL) return -1;
  if (h->state == KVR_FIO_WRITING) kvr_fio_flush(h);
  drop(h);
  return (int32_t)file_seek(h->file, 0, KVR_SEEK_END, 0);
}

int64_t kvr_fio_tell(const KvrFioRules* r, KvrFio* h, int narrow) {
  if (h == NULL) return -1;
  int64_t pos = narrow ? g_fio.ftell(h->file) : file_tell(h->file);
  if (pos < 0) return pos;
  (void)r;
  /* Pending writes lie after the file's position, unread bytes before it. */
  if (h->state == KVR_FIO_WRITING) return pos + (int64_t)h->valid;
  return pos - (int64_t)h->valid;
}

int32_t kvr_fio_is_eof(KvrFio* h) {
  if (h == NULL) return 1;
  if (h->valid != 0) return 0;
  return g_fio.feof ? g_fio.feof(h->file) : 0;
}

int32_t kvr_fio_set_fill(KvrFio* h, uint32_t n) {
  if (h == NULL || n > h->cacheSize) return 0;
  h->fillSize = n == 0 ? h->cacheSize : n;
  return 1;
}

uint32_t kvr_fio_get_fill(KvrFio* h) { return h ? h->fillSize : 0; }

/* In the reading state the cache holds, from its first byte, the bytes of
 * the file that end where the file stands (those consumed before `offset`
 * included): a move to a position among them is made inside the cache. */
int32_t kvr_fio_reposition(const KvrFioRules* r, KvrFio* h, int64_t pos) {
  (void)r;
  if (h == NULL) return -1;
  uint32_t held = h->offset + h->valid;
  if (h->state == KVR_FIO_READING && held > 0 && pos >= 0) {
    int64_t end = file_tell(h->file);
    if (end >= (int64_t)held && pos >= end - held && pos <= end) {
      uint32_t at = (uint32_t)(pos - (end - held));
      h->offset = at;
      h->valid = held - at;
      if (h->valid == 0) h->offset = 0;
      return 0;
    }
  }
  if (h->state == KVR_FIO_WRITING) kvr_fio_flush(h);
  drop(h);
  return (int32_t)file_seek(h->file, pos, KVR_SEEK_SET, 0);
}

int64_t kvr_fio_file_size(KvrFio* h) {
  if (h == NULL) return -1;
  int64_t at = file_tell(h->file);
  if (at < 0 || file_seek(h->file, 0, KVR_SEEK_END, 0) != 0) return -1;
  int64_t size = file_tell(h->file);
  if (file_seek(h->file, at, KVR_SEEK_SET, 0) != 0) {
    /* the cached bytes no longer end where the file stands */
    drop(h);
  }
  return size;
}

const KvrFioRules kvr_fio_base_rules = {
    .handle = KVR_FIO_HANDLE_EXTRA,
    .widePeek = KVR_FIO_WIDE_PEEK_CLIPPED,
    .read = KVR_FIO_READ_STRAIGHT,
    .skip = KVR_FIO_SKIP_KEEPS_STATE,
    .largeWrite = KVR_FIO_WRITE_STRAIGHT,
    .absoluteSeek = KVR_FIO_SEEK_FILE,
    .endFromStart = NULL,
};
