#ifndef KVR_FIO_H
#define KVR_FIO_H
/* The buffered file module the demuxers share: a read cache whose peeks do
 * not consume, cheap skips and moves inside the cache, and a write buffer,
 * over the host's 17-slot file callback table. Each library compiles it in
 * (its names stay hidden) and exports its own names over it; where a
 * library's rules differ from the base module's, its KvrFioRules say how.
 * A write that the file refuses (a short or negative count) keeps what did
 * not go out pending and is reported short.
 *
 * Built with KVR_FIO_HOST_MEMORY, the module copies through the table's
 * memcpy and memmove, for a library that calls no memory function of the C
 * library's. */
#include <stddef.h>
#include <stdint.h>

#include "kvr_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KVR_FIO_IDLE = (int32_t)0x80000000u, KVR_FIO_READING = 1, KVR_FIO_WRITING = 2 };

/* The head of every library's handle: its fields in this order. */
typedef struct KvrFio {
  void* file;
  uint8_t* cache;
  uint32_t offset;     /* start of the unconsumed bytes in the cache */
  uint32_t valid;      /* unconsumed (reading) or pending (writing) bytes */
  int32_t state;
  uint32_t fillSize;   /* bytes asked from the file per refill */
  uint32_t cacheSize;
} KvrFio;
KVR_ASSERT_SIZE32(KvrFio, 28);

/* The base module's handle: the head, then the extra room of a cache opened
 * larger than its size (peeks may use it, and reads go to the file in
 * pieces of the fill size). */
typedef struct KvrFioExtra {
  void* file;
  uint8_t* cache;
  uint32_t offset;
  uint32_t valid;
  int32_t state;
  uint32_t fillSize;
  uint32_t cacheSize;
  uint32_t extraMode;
  uint32_t extra;
} KvrFioExtra;
KVR_ASSERT_OFFSET32(KvrFioExtra, extra, 32);
KVR_STATIC_ASSERT(offsetof(KvrFioExtra, cacheSize) == offsetof(KvrFio, cacheSize),
                  "the extra handle starts with the head");

/* What a library's handles do where the libraries differ. Each library
 * states all of its rules in one such record, beside the names it exports
 * over the module; the base module's are kvr_fio_base_rules. */
enum {
  /* handle: a KvrFio, whose peeks see the cache alone, or a KvrFioExtra,
   * whose peeks see its extra room too and whose reads in extra mode go to
   * the file in pieces of the fill size */
  KVR_FIO_HANDLE_PLAIN = 0,
  KVR_FIO_HANDLE_EXTRA = 1,
  /* widePeek: a peek beyond what the handle can show gets what fits, or
   * nothing (0, the file untouched) */
  KVR_FIO_WIDE_PEEK_CLIPPED = 0,
  KVR_FIO_WIDE_PEEK_REFUSED = 1,
  /* read, for the bytes the cache did not hold: STRAIGHT reads them into
   * the destination when there are at least a fill's worth (or the fill
   * size is 0), else through one refill of the fill size; CACHED serves up
   * to a cache's worth through one refill of the whole cache, and more in
   * pieces of the fill size straight to the destination with the last
   * through one refill of the fill size */
  KVR_FIO_READ_STRAIGHT = 0,
  KVR_FIO_READ_CACHED = 1,
  /* skip: leaves the state as it is, or enters the reading state (so that
   * a write after it flushes the file first, as after a read) */
  KVR_FIO_SKIP_KEEPS_STATE = 0,
  KVR_FIO_SKIP_READS = 1,
  /* largeWrite, for a write that fills the cache: STRAIGHT gives all of it
   * to the file at once; PIECES gives the file whole caches and keeps the
   * rest pending */
  KVR_FIO_WRITE_STRAIGHT = 0,
  KVR_FIO_WRITE_PIECES = 1,
  /* absoluteSeek: FILE drops the cache and moves the file; CACHED moves
   * inside the bytes the cache holds (those consumed included) when the
   * position lies among them and no read has met the end of the file (a
   * growing file is then read on from the file's own seek) */
  KVR_FIO_SEEK_FILE = 0,
  KVR_FIO_SEEK_CACHED = 1
};

typedef struct KvrFioRules {
  uint8_t handle;
  uint8_t widePeek;
  uint8_t read;
  uint8_t skip;
  uint8_t largeWrite;
  uint8_t absoluteSeek;
  /* While it points at 1, an end-relative seek is made from the start
   * (null: never). */
  const int32_t* endFromStart;
} KvrFioRules;

/* The base module's rules, over KvrFioExtra handles: every choice above
 * its first. */
extern const KvrFioRules kvr_fio_base_rules;

void kvr_fio_set_table(void* const* table);
/* Opens the file and a handle of `handleSize` bytes (at least a KvrFio)
 * with a cache of `cacheBytes`: offset, valid 0, idle; the fill and cache
 * sizes are the caller's to set. Null for a refused mode (flag bits 0x71:
 * 0x10 r, 0x20/0x21 w, 0x30 r+, 0x31 w+, 0x40 a, 0x50 a+; 0x100 t, 0x200 b,
 * not both), a table without the functions, or a failure. */
KvrFio* kvr_fio_open(const char* path, uint32_t flags, size_t handleSize, uint32_t cacheBytes);
int32_t kvr_fio_close(KvrFio* h);
int32_t kvr_fio_flush(KvrFio* h);
int32_t kvr_fio_peek(const KvrFioRules* r, const uint8_t** out, uint32_t n, KvrFio* h);
int32_t kvr_fio_peek_copy(const KvrFioRules* r, uint8_t* dst, uint32_t n, KvrFio* h);
/* The bytes skipped: n, or the cached ones when the file would not move;
 * -1 while writing. */
int32_t kvr_fio_skip(const KvrFioRules* r, uint32_t n, KvrFio* h);
uint32_t kvr_fio_read(const KvrFioRules* r, void* dst, uint32_t size, uint32_t count, KvrFio* h);
uint32_t kvr_fio_write(const KvrFioRules* r, const void* src, uint32_t size, uint32_t count, KvrFio* h);
/* `narrow`: the file is moved with the table's 32-bit fseek. Without an
 * fseek64 in the table an offset beyond 32 bits is refused (-1): cut to its
 * low bits it would land elsewhere and report success. */
int32_t kvr_fio_seek(const KvrFioRules* r, KvrFio* h, int64_t offset, int32_t whence, int narrow);
/* `narrow`: the file's position comes from the table's 32-bit ftell. */
int64_t kvr_fio_tell(const KvrFioRules* r, KvrFio* h, int narrow);
int32_t kvr_fio_is_eof(KvrFio* h);
int32_t kvr_fio_set_fill(KvrFio* h, uint32_t n);
uint32_t kvr_fio_get_fill(KvrFio* h);
/* An absolute move served from the bytes the cache still holds (read ones
 * included) when the position lies among them, else a seek from the start:
 * a library's own moves, whatever its rule for absolute seeks. */
int32_t kvr_fio_reposition(const KvrFioRules* r, KvrFio* h, int64_t pos);
/* To the file's real end, whatever the rules say of end-relative seeks: a
 * library's own look at the end. */
int32_t kvr_fio_to_end(const KvrFioRules* r, KvrFio* h);
/* The size of the file, the handle and its cache left as they are; -1 when
 * the file cannot be measured. */
int64_t kvr_fio_file_size(KvrFio* h);

#ifdef __cplusplus
}
#endif

#endif
