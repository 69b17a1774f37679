/* The FLV library's buffered file I/O: the shared module under this
 * library's names and with this library's rules (kFlvRules), wrapped so
 * that every byte-level move drops the bit reader's window, with the FLV
 * open (five arguments, the cache size as given, the fill size starting at
 * the cache size). */
#include "flv_fio.h"

#include "kvr_fio.h"

/* The shared module's handle is the head of ours. */
static KvrFio* base_of(FlvFioHandle* h) { return (KvrFio*)(void*)h; }
KVR_STATIC_ASSERT(offsetof(FlvFioHandle, extraMode) == offsetof(KvrFioExtra, extraMode) &&
                      offsetof(FlvFioHandle, extra) == offsetof(KvrFioExtra, extra),
                  "the FLV handle starts with the shared module's handle");
/* The base module's rules but for absolute seeks, which move inside the
 * bytes the cache holds (the consumed ones included) until a read meets the
 * end of the file: the open and the seeks go back and forth within a few
 * bytes (the header, the first tags, a tag and the size word before it),
 * and a growing file is read on from the file's own seek, which clears
 * the end. */
static const KvrFioRules kFlvRules = {
    .handle = KVR_FIO_HANDLE_EXTRA,
    .widePeek = KVR_FIO_WIDE_PEEK_CLIPPED,
    .read = KVR_FIO_READ_STRAIGHT,
    .skip = KVR_FIO_SKIP_KEEPS_STATE,
    .largeWrite = KVR_FIO_WRITE_STRAIGHT,
    .absoluteSeek = KVR_FIO_SEEK_CACHED,
    .endFromStart = NULL,
};
static const KvrFioRules* const R = &kFlvRules;

static void drop_window(FlvFioHandle* h) {
  if (h == NULL) return;
  h->validBits = 0;
  h->window = 0;
}

KVR_EXPORT void __FLV_DMX__fioSetFunc(void* const* table) { kvr_fio_set_table(table); }

KVR_EXPORT FlvFioHandle* __FLV_DMX__fioOpen(const char* path, uint32_t flags, uint32_t cacheSize,
                                            uint32_t extraFlag, uint32_t extraSize) {
  uint32_t extra = extraFlag ? extraSize : 0;
  /* A zero cache could never serve a peek. */
  if (cacheSize == 0 || (uint64_t)cacheSize + extra > 0x7FFFFFFFu) return NULL;
  FlvFioHandle* h = (FlvFioHandle*)(void*)kvr_fio_open(path, flags, sizeof(FlvFioHandle), cacheSize + extra);
  if (h == NULL) return NULL;
  h->fillSize = cacheSize;
  h->cacheSize = cacheSize;
  h->extraMode = extraFlag ? 1 : 0;
  h->extra = extra;
  h->validBits = 0;
  h->window = 0;
  h->ownSkip = 0;
  return h;
}

KVR_EXPORT int32_t __FLV_DMX__fioClose(FlvFioHandle* h) { return kvr_fio_close(base_of(h)); }

KVR_EXPORT int32_t __FLV_DMX__fioShowBytesByPtr(const uint8_t** out, uint32_t n, FlvFioHandle* h) {
  return kvr_fio_peek(R, out, n, base_of(h));
}

KVR_EXPORT int32_t __FLV_DMX__fioShowBytesByCopy(uint8_t* dst, uint32_t n, FlvFioHandle* h) {
  return kvr_fio_peek_copy(R, dst, n, base_of(h));
}

KVR_EXPORT int32_t __FLV_DMX__fioSkipBytes(uint32_t n, FlvFioHandle* h) {
  if (h != NULL) {
    if (h->ownSkip)
      h->ownSkip = 0;
    else
      drop_window(h);
  }
  return kvr_fio_skip(R, n, base_of(h));
}

KVR_EXPORT uint32_t __FLV_DMX__fioRead(void* dst, uint32_t size, uint32_t count, FlvFioHandle* h) {
  drop_window(h);
  return kvr_fio_read(R, dst, size, count, base_of(h));
}

KVR_EXPORT uint32_t __FLV_DMX__fioWrite(const void* src, uint32_t size, uint32_t count,
                                        FlvFioHandle* h) {
  drop_window(h);
  return kvr_fio_write(R, src, size, count, base_of(h));
}

KVR_EXPORT int32_t __FLV_DMX__fioSeek(FlvFioHandle* h, int32_t offset, int32_t whence) {
  return __FLV_DMX__fioSeek64(h, offset, whence);
}

KVR_EXPORT int32_t __FLV_DMX__fioSeek64(FlvFioHandle* h, int64_t offset, int32_t whence) {
  drop_window(h);
  return kvr_fio_seek(R, base_of(h), offset, whence, 0);
}

KVR_EXPORT int32_t __FLV_DMX__fioTell(FlvFioHandle* h) { return (int32_t)kvr_fio_tell(R, base_of(h), 0); }
KVR_EXPORT int64_t __FLV_DMX__fioTell64(FlvFioHandle* h) { return kvr_fio_tell(R, base_of(h), 0); }
KVR_EXPORT int32_t __FLV_DMX__fioIsEof(FlvFioHandle* h) { return kvr_fio_is_eof(base_of(h)); }

KVR_EXPORT int32_t __FLV_DMX__fioFlush(FlvFioHandle* h) {
  drop_window(h);
  return kvr_fio_flush(base_of(h));
}

KVR_EXPORT int32_t __FLV_DMX__fioSetCacheReadSize(FlvFioHandle* h, uint32_t n) {
  return kvr_fio_set_fill(base_of(h), n);
}

KVR_EXPORT uint32_t __FLV_DMX__fioGetCacheReadSize(FlvFioHandle* h) { return kvr_fio_get_fill(base_of(h)); }
KVR_EXPORT int64_t __FLV_DMX__fiodbgReadBytes(void) { return 0; }
KVR_EXPORT void __FLV_DMX__fiodbgReset(void) {}
