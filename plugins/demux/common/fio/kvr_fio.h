#ifndef KVR_FIO_H
#define KVR_FIO_H
/* The buffered file module the demuxers share: a read cache whose peeks do
 * not consume, cheap skips and moves inside the cache, and a write buffer,
 * over the host's 17-slot file callback table. Each library compiles it in
 * (its names stay hidden) and exports its own names over it; where a
 * library's rules differ from the base module's, its KvrFioRules say how.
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

/* How a read goes on that the cache cannot serve, after the bytes it held:
 * with `direct` all that remains is read straight into the destination;
 * otherwise pieces of `piece` bytes (0: none) go straight there while more
 * than a piece remains, and one refill of the cache of `refill` bytes
 * serves the rest. */
typedef struct KvrFioReadPlan {
  uint32_t direct;
  uint32_t piece;
  uint32_t refill;
} KvrFioReadPlan;

typedef struct KvrFioRules {
  /* The plan of a read of `total` bytes of which `remaining` were not in
   * the cache. */
  void (*plan)(const KvrFio* h, uint32_t total, uint32_t remaining, KvrFioReadPlan* out);
  /* The most a peek can see at once. */
  uint32_t (*room)(const KvrFio* h);
  uint8_t refuseLargePeek;     /* a peek beyond the room gives 0, not what fits */
  uint8_t skipEntersReading;   /* a skip sets the reading state */
  uint8_t writeInPieces;       /* a large write goes out in cache-sized pieces, the rest cached */
  uint8_t tellIgnoresPending;  /* tell subtracts the cached bytes in every state */
  uint8_t truncateOffsets;     /* without fseek64 an offset keeps its low 32 bits (else refused) */
  /* While it points at 1, an end-relative seek is made from the start. */
  const int32_t* endFromStart;
} KvrFioRules;

/* The base module's rules, over KvrFioExtra handles. */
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
/* `narrow`: the file is moved with the table's 32-bit fseek. */
int32_t kvr_fio_seek(const KvrFioRules* r, KvrFio* h, int64_t offset, int32_t whence, int narrow);
/* `narrow`: the file's position comes from the table's 32-bit ftell. */
int64_t kvr_fio_tell(const KvrFioRules* r, KvrFio* h, int narrow);
int32_t kvr_fio_is_eof(KvrFio* h);
/* Whether a read met the end of the file (the file's own flag). */
int kvr_fio_file_ended(KvrFio* h);
int32_t kvr_fio_set_fill(KvrFio* h, uint32_t n);
uint32_t kvr_fio_get_fill(KvrFio* h);
/* An absolute move served from the bytes the cache still holds (read ones
 * included) when the position lies among them, else a seek from the start. */
int32_t kvr_fio_reposition(const KvrFioRules* r, KvrFio* h, int64_t pos);
/* The size of the file, the handle and its cache left as they are; -1 when
 * the file cannot be measured. */
int64_t kvr_fio_file_size(KvrFio* h);

#ifdef __cplusplus
}
#endif

#endif
