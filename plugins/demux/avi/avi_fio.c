/* Buffered file access of the AVI demuxer: the shared module under this
 * library's exported names and with this library's rules (kAviRules). The
 * 32-bit seek and tell use the host's 32-bit calls. The module copies
 * through the host's memory functions here (KVR_FIO_HOST_MEMORY). */
#include "avi_fio.h"

#include "kvr_fio.h"

KVR_EXPORT int32_t avi_do_not_seek_to_eof;

KVR_STATIC_ASSERT(sizeof(AviFioHandle) == sizeof(KvrFio) &&
                      offsetof(AviFioHandle, fill) == offsetof(KvrFio, valid) &&
                      offsetof(AviFioHandle, refill) == offsetof(KvrFio, fillSize) &&
                      offsetof(AviFioHandle, capacity) == offsetof(KvrFio, cacheSize),
                  "the handle is the shared module's head");

static KvrFio* head(AviFioHandle* h) { return (KvrFio*)(void*)h; }

/* A peek beyond the cache gets nothing; a read the cache cannot serve
 * refills the whole cache, or for more than a cache reads pieces of the
 * refill size; a skip enters the reading state; a write of a cache or more
 * goes out in cache-sized pieces with the rest kept pending; every absolute
 * seek goes to the file; the exported calls' end-relative seeks follow
 * avi_do_not_seek_to_eof, which the last full open wrote. */
static const KvrFioRules kAviRules = {
    .handle = KVR_FIO_HANDLE_PLAIN,
    .widePeek = KVR_FIO_WIDE_PEEK_REFUSED,
    .read = KVR_FIO_READ_CACHED,
    .skip = KVR_FIO_SKIP_READS,
    .largeWrite = KVR_FIO_WRITE_PIECES,
    .absoluteSeek = KVR_FIO_SEEK_FILE,
    .endFromStart = &avi_do_not_seek_to_eof,
};
static const KvrFioRules* const R = &kAviRules;

/* The library's own end seeks go to the real end: whether a file may look
 * there is that file's choice (its open flags), made before the call, and
 * the exported variable, which the last open wrote, may be another file's. */
void avi_fio_seek_end(AviFioHandle* h) { (void)kvr_fio_to_end(R, head(h)); }

int32_t avi_fio_reposition(AviFioHandle* h, int64_t pos) { return kvr_fio_reposition(R, head(h), pos); }

KVR_EXPORT void __AVI_DMX__fioSetFunc(void* const* table) { kvr_fio_set_table(table); }

KVR_EXPORT AviFioHandle* __AVI_DMX__fioOpen(const char* path, uint32_t mode, uint32_t cacheSize) {
  if (cacheSize == 0) return NULL;
  AviFioHandle* h = (AviFioHandle*)(void*)kvr_fio_open(path, mode, sizeof(AviFioHandle), cacheSize);
  if (h == NULL) return NULL;
  h->refill = cacheSize;
  h->capacity = cacheSize;
  return h;
}

AviFioHandle* avi_fio_open_reader(const char* path, uint32_t cacheSize, uint32_t slack) {
  if (cacheSize == 0 || cacheSize > UINT32_MAX - slack) return NULL;
  AviFioHandle* h =
      (AviFioHandle*)(void*)kvr_fio_open(path, AVI_FIO_READ_BINARY, sizeof(AviFioHandle), cacheSize + slack);
  if (h == NULL) return NULL;
  h->refill = cacheSize;
  h->capacity = cacheSize;
  return h;
}

int32_t avi_fio_peek_blocks(AviFioHandle* h, uint8_t* dst, uint32_t n, uint32_t slack, uint32_t block,
                            const AviFioTable* t) {
  if (h == NULL || h->state == AVI_FIO_WRITING || h->fill >= n || n > h->capacity || h->fill > slack ||
      h->refill != h->capacity || block == 0 || block > h->capacity || t->fread == NULL)
    return -1;
  int64_t end = t->ftell64 ? t->ftell64(h->file) : (int64_t)t->ftell(h->file);
  if (end < 0) return -1;
  h->state = AVI_FIO_READING;
  if (h->offset != 0 && h->fill != 0) t->memmove(h->cache, h->cache + h->offset, h->fill);
  h->offset = 0;
  /* The cache's bytes end where the file stands: the read ends on a block. */
  uint32_t want = h->capacity - (uint32_t)(end % block);
  size_t got = t->fread(h->cache + h->fill, 1, want, h->file);
  if ((intptr_t)got > 0) h->fill += got > want ? want : (uint32_t)got;
  uint32_t served = n < h->fill ? n : h->fill;
  if (served && dst) t->memcpy(dst, h->cache, served);
  return (int32_t)served;
}

KVR_EXPORT int32_t __AVI_DMX__fioFlush(AviFioHandle* h) { return kvr_fio_flush(head(h)); }
KVR_EXPORT int32_t __AVI_DMX__fioClose(AviFioHandle* h) { return kvr_fio_close(head(h)); }

KVR_EXPORT int32_t __AVI_DMX__fioShowBytesByPtr(const uint8_t** out, uint32_t n, AviFioHandle* h) {
  return kvr_fio_peek(R, out, n, head(h));
}

KVR_EXPORT int32_t __AVI_DMX__fioShowBytesByCopy(uint8_t* dst, uint32_t n, AviFioHandle* h) {
  return kvr_fio_peek_copy(R, dst, n, head(h));
}

KVR_EXPORT void __AVI_DMX__fioSkipBytes(uint32_t n, AviFioHandle* h) { (void)kvr_fio_skip(R, n, head(h)); }

KVR_EXPORT uint32_t __AVI_DMX__fioRead(void* dst, uint32_t size, uint32_t count, AviFioHandle* h) {
  return kvr_fio_read(R, dst, size, count, head(h));
}

KVR_EXPORT uint32_t __AVI_DMX__IoWrite(const void* src, uint32_t size, uint32_t count,
                                       AviFioHandle* h) {
  return kvr_fio_write(R, src, size, count, head(h));
}

KVR_EXPORT int32_t __AVI_DMX__fioSeek64(AviFioHandle* h, int64_t offset, int32_t whence) {
  return kvr_fio_seek(R, head(h), offset, whence, 0);
}

KVR_EXPORT int32_t __AVI_DMX__fioSeek(AviFioHandle* h, int32_t offset, int32_t whence) {
  return kvr_fio_seek(R, head(h), offset, whence, 1);
}

KVR_EXPORT int64_t __AVI_DMX__fioTell64(AviFioHandle* h) { return kvr_fio_tell(R, head(h), 0); }
KVR_EXPORT int32_t __AVI_DMX__fioTell(AviFioHandle* h) { return (int32_t)kvr_fio_tell(R, head(h), 1); }
KVR_EXPORT int32_t __AVI_DMX__fioIsEof(AviFioHandle* h) { return kvr_fio_is_eof(head(h)); }
KVR_EXPORT int32_t __AVI_DMX__fioSetCacheReadSize(AviFioHandle* h, uint32_t n) { return kvr_fio_set_fill(head(h), n); }
