#ifndef KVR_AVI_FIO_H
#define KVR_AVI_FIO_H
/* Buffered file access of the AVI demuxer over the host's file callbacks. */
#include <stdint.h>

#include "kvr_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The 17-slot callback table handed to __AVI_DMX__fioSetFunc. */
typedef KvrFioTable AviFioTable;

enum { AVI_FIO_IDLE = (int32_t)0x80000000u, AVI_FIO_READING = 1, AVI_FIO_WRITING = 2 };

typedef struct AviFioHandle {
  void* file;
  uint8_t* cache;
  uint32_t offset;    /* start of the unconsumed bytes in the cache */
  uint32_t fill;      /* unconsumed (reading) or pending (writing) bytes */
  int32_t state;
  uint32_t refill;    /* bytes one refill asks the host for */
  uint32_t capacity;
} AviFioHandle;
KVR_ASSERT_SIZE32(AviFioHandle, 28);

/* Open mode flags: read, binary. */
enum { AVI_FIO_READ_BINARY = 0x210 };

KVR_EXPORT void __AVI_DMX__fioSetFunc(void* const* table);
KVR_EXPORT AviFioHandle* __AVI_DMX__fioOpen(const char* path, uint32_t mode, uint32_t cacheSize);
KVR_EXPORT int32_t __AVI_DMX__fioClose(AviFioHandle* h);
KVR_EXPORT int32_t __AVI_DMX__fioShowBytesByPtr(const uint8_t** out, uint32_t n, AviFioHandle* h);
KVR_EXPORT int32_t __AVI_DMX__fioShowBytesByCopy(uint8_t* dst, uint32_t n, AviFioHandle* h);
KVR_EXPORT void __AVI_DMX__fioSkipBytes(uint32_t n, AviFioHandle* h);
KVR_EXPORT uint32_t __AVI_DMX__fioRead(void* dst, uint32_t size, uint32_t count, AviFioHandle* h);
KVR_EXPORT uint32_t __AVI_DMX__IoWrite(const void* src, uint32_t size, uint32_t count,
                                       AviFioHandle* h);
KVR_EXPORT int32_t __AVI_DMX__fioSeek(AviFioHandle* h, int32_t offset, int32_t whence);
KVR_EXPORT int32_t __AVI_DMX__fioSeek64(AviFioHandle* h, int64_t offset, int32_t whence);
KVR_EXPORT int32_t __AVI_DMX__fioTell(AviFioHandle* h);
KVR_EXPORT int64_t __AVI_DMX__fioTell64(AviFioHandle* h);
KVR_EXPORT int32_t __AVI_DMX__fioIsEof(AviFioHandle* h);
KVR_EXPORT int32_t __AVI_DMX__fioFlush(AviFioHandle* h);
KVR_EXPORT int32_t __AVI_DMX__fioSetCacheReadSize(AviFioHandle* h, uint32_t n);

/* Copy of open flag bit 4 of the last full open: end-relative seeks of the
 * exported calls become absolute. The library itself goes by each file's
 * own flags. */
extern KVR_EXPORT int32_t avi_do_not_seek_to_eof;

/* A reader of the library's own (library use): as __AVI_DMX__fioOpen, with
 * a cache `slack` bytes longer than its capacity, where a block refill
 * keeps the few bytes a peek found short of what it asks. */
AviFioHandle* avi_fio_open_reader(const char* path, uint32_t cacheSize, uint32_t slack);
/* A peek whose refill asks the file for the bytes up to the end of a block
 * of `block` bytes, at most a cache's worth, after the unconsumed bytes it
 * moves to the cache's start (library use, on a reader opened with at
 * least `slack` bytes of slack): a host whose own buffer serves reads of a
 * whole cache straight from the file then reads into the cache once
 * instead of copying from its buffer. The bytes copied to `dst`, as the
 * peek by copy gives them, or -1 where the plain peek must serve (the
 * bytes are cached, the refill size is lowered, more than `slack` bytes
 * are left, the host cannot tell the position). */
int32_t avi_fio_peek_blocks(AviFioHandle* h, uint8_t* dst, uint32_t n, uint32_t slack, uint32_t block,
                            const AviFioTable* t);

/* Moves the handle to the real end of the file (library use). */
void avi_fio_seek_end(AviFioHandle* h);
/* An absolute move made inside the bytes the cache holds (those consumed
 * included) when the position lies among them, else by the file (library
 * use); 0, or the host's seek result. */
int32_t avi_fio_reposition(AviFioHandle* h, int64_t pos);

#ifdef __cplusplus
}
#endif

#endif
