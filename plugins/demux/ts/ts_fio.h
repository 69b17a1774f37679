#ifndef KVR_TS_FIO_H
#define KVR_TS_FIO_H
/* Buffered file I/O of the transport-stream demuxer. */
#include <stdint.h>

#include "kvr_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The 17-slot callback table handed to __TS_DMX__fioSetFunc. */
typedef KvrFioTable TsFioTable;

enum { FIO_IDLE = (int32_t)0x80000000u, FIO_READING = 1, FIO_WRITING = 2 };

typedef struct FioHandle {
  void* file;
  uint8_t* cache;
  uint32_t offset;     /* start of the unconsumed bytes in the cache */
  uint32_t valid;      /* unconsumed (reading) or pending (writing) bytes */
  int32_t state;
  uint32_t fillSize;   /* bytes asked from the file per refill; 0 = only what is asked */
  uint32_t cacheSize;
  uint32_t extraMode;
  uint32_t extra;
} FioHandle;
KVR_ASSERT_OFFSET32(FioHandle, offset, 8);
KVR_ASSERT_OFFSET32(FioHandle, extra, 32);

KVR_EXPORT void __TS_DMX__fioSetFunc(void* const* table);
KVR_EXPORT FioHandle* __TS_DMX__fioOpen(const char* path, uint32_t flags, uint32_t cacheSize,
                                        uint32_t extraSize);
KVR_EXPORT int32_t __TS_DMX__fioClose(FioHandle* h);
KVR_EXPORT int32_t __TS_DMX__fioShowBytesByPtr(const uint8_t** out, uint32_t n, FioHandle* h);
KVR_EXPORT int32_t __TS_DMX__fioShowBytesByCopy(uint8_t* dst, uint32_t n, FioHandle* h);
KVR_EXPORT int32_t __TS_DMX__fioSkipBytes(uint32_t n, FioHandle* h);
KVR_EXPORT uint32_t __TS_DMX__fioRead(void* dst, uint32_t size, uint32_t count, FioHandle* h);
KVR_EXPORT uint32_t __TS_DMX__fioWrite(const void* src, uint32_t size, uint32_t count,
                                       FioHandle* h);
KVR_EXPORT int32_t __TS_DMX__fioSeek(FioHandle* h, int32_t offset, int32_t whence);
KVR_EXPORT int32_t __TS_DMX__fioSeek64(FioHandle* h, int64_t offset, int32_t whence);
KVR_EXPORT int32_t __TS_DMX__fioTell(FioHandle* h);
KVR_EXPORT int64_t __TS_DMX__fioTell64(FioHandle* h);
KVR_EXPORT int32_t __TS_DMX__fioIsEof(FioHandle* h);
KVR_EXPORT int32_t __TS_DMX__fioFlush(FioHandle* h);
KVR_EXPORT int32_t __TS_DMX__fioSetCacheReadSize(FioHandle* h, uint32_t n);
KVR_EXPORT uint32_t __TS_DMX__fioGetCacheReadSize(FioHandle* h);
KVR_EXPORT int64_t __TS_DMX__fiodbgReadBytes(void);
KVR_EXPORT void __TS_DMX__fiodbgReset(void);

/* The demuxer's own absolute move: served from the bytes the cache still
 * holds (read ones included) when the position lies among them, else as
 * __TS_DMX__fioSeek64 from the start. Not exported. */
int32_t ts_fio_reposition(FioHandle* h, int64_t pos);
/* The size of the file, the reader and its cache left as they are; -1 when
 * the file cannot be measured. Not exported. */
int64_t ts_fio_file_size(FioHandle* h);

#ifdef __cplusplus
}
#endif

#endif
