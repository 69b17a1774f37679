/* The transport-stream library's buffered file I/O: the shared module under
 * this library's exported names, with the base module's rules. */
#include "ts_fio.h"

#include "kvr_fio.h"

/* The shared module reads this handle as its own KvrFioExtra, so the sizes and the extraMode and
   extra offsets must agree for head() and the open below to line up. */
KVR_STATIC_ASSERT(sizeof(FioHandle) == sizeof(KvrFioExtra) &&
                      offsetof(FioHandle, extraMode) == offsetof(KvrFioExtra, extraMode) &&
                      offsetof(FioHandle, extra) == offsetof(KvrFioExtra, extra),
                  "the handle is the shared module's");

/* A plain cast of the handle to the shared module's type, which is sound only because of the
   layout check above. */
static KvrFio* head(FioHandle* h) { return (KvrFio*)(void*)h; }
/* Every read, skip, seek and tell passes these base rules to the shared module. */
static const KvrFioRules* const R = &kvr_fio_base_rules;

KVR_EXPORT void __TS_DMX__fioSetFunc(void* const* table) { kvr_fio_set_table(table); }

/* Flag 0x1000: a cache of `cacheSize` bytes filled by the cache size (else
 * 1 KiB filled by what is asked); 0x2000: `extraSize` bytes of extra room. */
KVR_EXPORT FioHandle* __TS_DMX__fioOpen(const char* path, uint32_t flags, uint32_t cacheSize,
                                        uint32_t extraSize) {
  /* Without flag 0x1000 the cache is 1 KiB and fill 0 makes each refill ask only for the bytes
     requested. */
  uint32_t size = 1024, fill = 0, extra = 0, extraMode = 0;
  if (flags & 0x1000) {
    if (cacheSize == 0) return NULL; /* a zero cache could never serve a peek */
    size = cacheSize;
    fill = cacheSize;
  }
  if (flags & 0x2000) {
    extra = extraSize;
    extraMode = 1;
  }
  /* The sum is taken in 64 bits so a large extraSize cannot wrap: 0x7FFFFC00 plus 0x800 gives
     0x80000400, which is refused instead of wrapping. */
  if ((uint64_t)size + extra > 0x7FFFFFFFu) return NULL;
  /* One allocation holds the cache followed by the extra room. */
  FioHandle* h = (FioHandle*)(void*)kvr_fio_open(path, flags, sizeof(FioHandle), size + extra);
  if (h == NULL) return NULL;
  /* These fields are written after the module opens the file, so they override whatever it set. */
  h->fillSize = fill;
  h->cacheSize = size;
  h->extraMode = extraMode;
  h->extra = extra;
  return h;
}

KVR_EXPORT int32_t __TS_DMX__fioFlush(FioHandle* h) { return kvr_fio_flush(head(h)); }
KVR_EXPORT int32_t __TS_DMX__fioClose(FioHandle* h) { return kvr_fio_close(head(h)); }

KVR_EXPORT int32_t __TS_DMX__fioShowBytesByPtr(const uint8_t** out, uint32_t n, FioHandle* h) {
  return kvr_fio_peek(R, out, n, head(h));
}

KVR_EXPORT int32_t __TS_DMX__fioShowBytesByCopy(uint8_t* dst, uint32_t n, FioHandle* h) {
  return kvr_fio_peek_copy(R, dst, n, head(h));
}

KVR_EXPORT int32_t __TS_DMX__fioSkipBytes(uint32_t n, FioHandle* h) { return kvr_fio_skip(R, n, head(h)); }

KVR_EXPORT uint32_t __TS_DMX__fioRead(void* dst, uint32_t size, uint32_t count, FioHandle* h) {
  return kvr_fio_read(R, dst, size, count, head(h));
}

KVR_EXPORT uint32_t __TS_DMX__fioWrite(const void* src, uint32_t size, uint32_t count,
                                       FioHandle* h) {
  return kvr_fio_write(R, src, size, count, head(h));
}

KVR_EXPORT int32_t __TS_DMX__fioSeek64(FioHandle* h, int64_t offset, int32_t whence) {
  return kvr_fio_seek(R, head(h), offset, whence, 0);
}

KVR_EXPORT int32_t __TS_DMX__fioSeek(FioHandle* h, int32_t offset, int32_t whence) {
  /* The 32-bit offset widens to int64 and then takes the same path as fioSeek64. */
  return kvr_fio_seek(R, head(h), offset, whence, 0);
}

int32_t ts_fio_reposition(FioHandle* h, int64_t pos) { return kvr_fio_reposition(R, head(h), pos); }

int64_t ts_fio_file_size(FioHandle* h) { return kvr_fio_file_size(head(h)); }

KVR_EXPORT int64_t __TS_DMX__fioTell64(FioHandle* h) { return kvr_fio_tell(R, head(h), 0); }
/* The 64-bit position is cast down to 32 bits. */
KVR_EXPORT int32_t __TS_DMX__fioTell(FioHandle* h) { return (int32_t)kvr_fio_tell(R, head(h), 0); }
KVR_EXPORT int32_t __TS_DMX__fioIsEof(FioHandle* h) { return kvr_fio_is_eof(head(h)); }
/* The fill size set here is the one that ts_peek raises step by step during a search. */
KVR_EXPORT int32_t __TS_DMX__fioSetCacheReadSize(FioHandle* h, uint32_t n) { return kvr_fio_set_fill(head(h), n); }
KVR_EXPORT uint32_t __TS_DMX__fioGetCacheReadSize(FioHandle* h) { return kvr_fio_get_fill(head(h)); }
/* There is no debug counting here: this always returns 0, and the reset below does nothing. */
KVR_EXPORT int64_t __TS_DMX__fiodbgReadBytes(void) { return 0; }
KVR_EXPORT void __TS_DMX__fiodbgReset(void) {}
