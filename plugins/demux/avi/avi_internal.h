#ifndef KVR_AVI_INTERNAL_H
#define KVR_AVI_INTERNAL_H
/* The per-file context of the AVI demuxer and the functions its parts share. */
#include <stdint.h>

#include "avi_fio.h"
#include "kvr_avi_dmx.h"

#define AVI_FOURCC(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
   ((uint32_t)(uint8_t)(d) << 24))

enum {
  AVI_MAX_STREAMS = 20,
  AVI_SCAN_POINTS = 499,
  AVI_WALK_LIMIT = 0x400000,        /* bytes passed one at a time before a walk gives up */
  AVI_CHUNK_LIMIT = 0xA00000,       /* chunks this large are taken as damage */
  AVI_INDEX_LOAD_LIMIT = 20971520,  /* in-memory index blocks must stay below this */
  AVI_PREFIX_MAX = 18,
  AVI_MAX_DECLARED_STREAMS = 65536,
  AVI_IDX1_MARK_SHIFT = 8,          /* "idx1" checkpoints every 256 entries (4 KiB of index) ... */
  AVI_IDX1_MARK_BYTES = 65536,      /* ... or farther apart, so that the table stays this small, */
  AVI_IDX1_MARK_SHARE = 32,         /* or within this share of the index's own bytes */
  AVI_ODML_MARK_ENTRIES = 256,      /* OpenDML marks: entries walked at most from one to the next */
  AVI_READ_BLOCK = 4096,            /* reads after a seek end on whole blocks of this size */
  AVI_READER_SLACK = 16             /* a reader's cache past its capacity: what a block refill keeps */
};

/* The fast paths (HOLVIK_GENERAL_PATHS names them), asked once at open:
 * - avi_blocks: the chunk walk's refills end on whole blocks and keep the
 *   few bytes left before them in the cache's slack, so that every read of
 *   an in-order reading asks the host for a whole cache from a block's
 *   start (avi_fio_peek_blocks).
 * - avi_lent: a chunk that the reader's cache holds whole is handed out
 *   where it lies there, not copied into the packet buffer; it stays
 *   there until the next call, as the buffer's copy would.
 * - avi_idx1_pack: the "idx1" entries the open keeps take 8 bytes each
 *   instead of 16 (AviIdx1Pack), packed as the open reads the index. */
enum { AVI_FAST_BLOCKS = 1u, AVI_FAST_LENT = 2u, AVI_FAST_PACK = 4u };

/* "idx1" entries kept in 8 bytes each: the chunk offset, then the length
 * (24 bits) with the numbers of the entry's id and flags in tables of the
 * values the index holds. Every byte of the index can be given back: an
 * index that does not fit (a longer length, more ids or flag values than
 * the tables take) is kept as it is. */
enum { AVI_PACK_IDS = 64, AVI_PACK_FLAGS = 4, AVI_PACK_LENGTH_BITS = 24 };
typedef struct AviIdx1Pack {
  uint32_t ids[AVI_PACK_IDS];
  uint32_t flags[AVI_PACK_FLAGS];
  uint32_t id_count, flag_count;
  uint32_t entries;             /* whole entries held */
  uint32_t tail_len;            /* and the bytes of a last, partial one */
  uint8_t tail[16];
  uint32_t words[];             /* two a whole entry */
} AviIdx1Pack;

/* The readers of a context, in their slot order. */
enum { AVI_FH_VIDX = 0, AVI_FH_AIDX = 1, AVI_FH_MAIN = 2, AVI_FH_AUDIO = 3, AVI_FH_K4 = 4, AVI_FH_K10 = 5,
       AVI_FH_COUNT = 6 };
/* The two chunk-size repair cursors. */
enum { AVI_REPAIR_VIDEO = 0, AVI_REPAIR_AUDIO = 1 };

typedef struct AviStreamHeader {
  uint32_t id, size;
  uint32_t type, handler, flags;
  uint16_t priority, language;
  uint32_t initial_frames, scale, rate, start, length, suggested_buffer, quality, sample_size;
  uint16_t rect[4];
} AviStreamHeader;
KVR_STATIC_ASSERT(sizeof(AviStreamHeader) == 64, "strh record is 64 bytes");

typedef struct AviVideoFormat {
  uint32_t bi_size;
  int32_t width, height;
  uint16_t planes, bit_count;
  uint32_t compression, size_image;
  int32_t x_ppm, y_ppm;
  uint32_t clr_used, clr_important;
  uint32_t extra_size;
  uint8_t* extra;
} AviVideoFormat;

typedef struct AviAudioFormat {
  uint16_t format_tag, channels;
  uint32_t sample_rate, avg_bytes;
  uint16_t block_align, bits, cb_size, pad;
  uint8_t* extra;
} AviAudioFormat;

typedef struct AviMetaFormat {
  uint8_t strf[80];
} AviMetaFormat;

typedef struct AviSuperEntry {
  int64_t offset;
  uint32_t size;
  uint32_t duration;
} AviSuperEntry;

/* A point of a scan table: where a chunk starts and the counters there. */
typedef struct AviScanPoint {
  uint32_t pos_lo, pos_hi;
  int32_t time_ms;
  uint32_t video_frame, audio_chunk, chunks, audio_bytes;
} AviScanPoint;

typedef struct AviScanTable {
  uint32_t count;
  AviScanPoint points[AVI_SCAN_POINTS];
} AviScanTable;

/* One kind of stream (video, audio, metadata): its streams in header order. */
typedef struct AviKind {
  int32_t count;
  int32_t number[AVI_MAX_STREAMS]; /* stream number of each ordinal */
  int32_t selected;
} AviKind;

/* The chunk-size repair cursor of one kind over "idx1". */
typedef struct AviRepair {
  int64_t entry_pos;      /* file position of the next idx1 entry to look at */
  uint32_t entries;       /* entries of the kind passed */
  uint64_t bytes;         /* audio bytes of the entries passed */
  int started;
  int pending;            /* re-align before the next use */
  int64_t handle_pos;     /* where the cursor's handle stands, -1 unknown */
} AviRepair;

/* Marks over a kind's OpenDML index blocks in memory, made when they are
 * loaded, so that a seek goes to its entry instead of walking from the
 * first: the number of the first entry of each block and, every
 * AVI_ODML_MARK_ENTRIES entries, the non-empty entries and their bytes
 * before. `first` is null where the blocks cannot serve (one missing,
 * short, or of another stream); `sorted` says that the entries' chunks
 * follow each other in the file, so that a position is found by halving. */
typedef struct AviOdmlMarks {
  uint64_t* first;       /* blocks + 1 entry numbers */
  uint32_t* chunks;
  uint64_t* bytes;
  uint32_t blocks, marks;
  int sorted;
} AviOdmlMarks;

typedef struct AviContext {
  AviFioHandle* fh[AVI_FH_COUNT];
  uint32_t flags;
  uint32_t fast_paths;         /* AVI_FAST_* */

  /* headers */
  uint32_t avih_flags, avih_streams, avih_width, avih_height, avih_suggested;
  uint32_t avih_total_frames;
  AviStreamHeader* strh;
  uint32_t strh_count;
  uint32_t header_streams_read;
  AviKind video, audio, meta;
  AviVideoFormat* video_fmt;
  AviAudioFormat* audio_fmt;
  AviMetaFormat* meta_fmt;
  int64_t super_pos[AVI_MAX_STREAMS]; /* "indx" chunk position per stream number, -1 none */
  uint32_t id_dc, id_db, id_wb, id_mt, id_ix_video, id_ix_audio;

  /* timing of the selected streams */
  int64_t frame_ns;
  uint64_t video_scale, video_rate;
  int64_t audio_block_us;
  uint64_t audio_scale, audio_rate; /* of variable-rate audio */
  uint32_t audio_avg, audio_block_align;
  int audio_zero_rate;

  AviFileInfo file_info;
  AviVideoInfo* video_info;
  AviAudioInfo* audio_info;
  AviMetaInfo* meta_info;

  /* reading counters */
  uint32_t video_frame, audio_chunk, chunks;
  uint64_t audio_bytes;
  uint32_t duration_ms, audio_duration_ms, video_duration_ms;

  /* indexes */
  int32_t index_mode;
  int64_t idx1_pos, idx1_base, idx1_end;
  AviSuperEntry* super[2];     /* 0 video, 1 audio */
  uint32_t super_count[2];
  uint8_t** odml_mem[2];       /* one standard index block per super entry */
  uint32_t* odml_mem_size[2];
  uint32_t odml_mem_count[2];  /* blocks loaded: a later stream change may replace the super index */
  int odml_in_memory, odml_truncated;
  AviOdmlMarks odml_marks[2];  /* of the blocks in memory (avi_index.c) */
  uint64_t odml_visited;       /* OpenDML index entries looked at by seeks and look-ups */
  uint8_t* idx1_mem;
  AviIdx1Pack* idx1_pack;      /* the kept entries packed, where idx1_mem is null */
  uint32_t idx1_mem_size;      /* the kept index's bytes, either way */
  /* "idx1" checkpoints (avi_idx1.c), made while the open reads the index */
  uint8_t* idx1_marks;
  uint32_t idx1_mark_count, idx1_mark_shift, idx1_mark_streams, idx1_mark_aligned;
  uint64_t idx1_entries;       /* entries the "idx1" header gives */
  int64_t movi_start, movi_size;
  int find_mode;
  int cursor_depth;            /* index walks under way (avi_index.c) */
  AviFioHandle* narrowed[2];   /* readers whose next refill asks for one chunk (avi_header.c) */

  uint8_t* buf;
  uint32_t buf_size;
  int host_buffer;
  uint32_t max_suggested;

  /* read-side state */
  AviFioHandle* repair_fh[2];
  int repair_on;
  AviRepair repair[2];
  int repair_corrected;
  int odml_check_on, odml_check_first_done, odml_check_matched;
  /* The audio index lists empty chunks, which take no time and so are not
   * counted in audio_chunk: the in-memory entry of the next audio chunk, as
   * found for the audio chunk number odml_audio_entry_chunk. */
  uint32_t odml_audio_entry, odml_audio_entry_chunk;
  int odml_audio_entry_known;
  uint32_t resync_count;
  int mp3_on, mp3_done;
  uint32_t mp3_searched;
  int64_t mp3_offset_ms;
  int64_t audio_start_pos;   /* header position of the first audio chunk, -1 unknown */
  int64_t file_size;

  /* host index */
  AviHostIndex host_index;
  uint32_t host_done, host_frames;
  uint32_t host_duration_ms;

  int32_t last_error;
  uint32_t prefix_len;
  uint8_t prefix[AVI_PREFIX_MAX];
  AviFioTable fio;
  int divx_ok;

  AviScanTable scan[2];        /* 0 video, 1 audio */
} AviContext;

KVR_STATIC_ASSERT(sizeof(AviContext) <= AVI_CONTEXT_SIZE, "the context fits in its 34160 bytes");

/* Library-wide memory services (the last open's). */
extern KvrMallocFn avi_malloc;
extern KvrFreeFn avi_free;
extern KvrReallocFn avi_realloc;
/* The host's memory functions; the library calls none of libc's. */
extern KvrMemsetFn avi_memset;
extern KvrMemcpyFn avi_memcpy;
extern KvrMemmoveFn avi_memmove;

static inline uint32_t avi_rd16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
static inline uint32_t avi_rd32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline uint64_t avi_rd64(const uint8_t* p) {
  return (uint64_t)avi_rd32(p) | ((uint64_t)avi_rd32(p + 4) << 32);
}

/* Chunk ids. */
int avi_is_digit_id(uint32_t id);              /* two digits then two letters */
int avi_stream_number(uint32_t id);            /* ##xy or ix##; -1 when not a stream chunk */
int avi_is_stream_chunk(uint32_t id);          /* ##db ##dc ##wb ##pc ##ix ##tx ##xx ix## */
int avi_is_indexed_chunk(uint32_t id);         /* ##db ##dc ##wb ##pc ##ix ##tx: what an index entry counts */
uint32_t avi_chunk_id(int number, char a, char b);

/* After a seek a reader stands at the header of the chunk it hands out
 * next, whose size the index gave: its next refill asks for that chunk
 * (`bytes`, header and padding included) in whole blocks, at most its
 * cache, instead of a whole cache for one frame. The reading puts the
 * refill size back once the chunk is in (widen: h, or every narrowed
 * reader when null). */
void avi_narrow_refill(AviContext* c, AviFioHandle* h, uint64_t bytes);
void avi_widen_refill(AviContext* c, AviFioHandle* h);

/* File helpers. */
int avi_peek(AviFioHandle* h, uint8_t* dst, uint32_t n);
int avi_skip(AviFioHandle* h, int64_t n);      /* 0 ok, -1 failed (then moved to the end) */
int64_t avi_tell(AviFioHandle* h);
int avi_seek_to(AviFioHandle* h, int64_t pos);
void avi_to_end(AviFioHandle* h);

/* A stretch of index bytes taken front to back through a reader's cache.
 * Each refill asks the host for no more than what is left of the stretch,
 * so that a walk reads its index once and no further: a seek per entry
 * would drop the cache and read a whole cache-full for every entry. The
 * refills start small and double up to the cache size, so that a walk that
 * stops early has not read much past where it stopped. */
typedef struct AviRun {
  AviFioHandle* h;
  int64_t left;    /* bytes of the stretch not yet taken */
  uint32_t block;  /* what the next refill asks for */
} AviRun;
int avi_run_start(AviRun* r, AviFioHandle* h, int64_t pos, int64_t bytes); /* 0, or -1 when the seek fails */
void avi_run_extend(AviRun* r, int64_t bytes);  /* the stretch goes on where it ends */
const uint8_t* avi_run_take(AviRun* r, uint32_t n);  /* the next n bytes, or null */
uint32_t avi_run_read(AviRun* r, uint8_t* dst, uint32_t n); /* the bytes copied, fewer at the end of the file */

/* A standard index of the OpenDML index, its entries taken in order (any
 * other order costs a seek). Its in-memory block serves when it holds the
 * entries the header gives; otherwise the index cursor reads them. */
typedef struct AviStdIndex {
  uint32_t entries, chunk_id, entry_size;
  uint32_t mem_entries;  /* of them, those `mem` holds */
  uint32_t size_field;  /* the chunk's size word */
  int64_t base;
  int64_t first_entry;  /* file position of the first entry */
  const uint8_t* mem;   /* the entries in memory, or null */
  AviRun run;
  uint32_t next;        /* the entry the run stands at */
} AviStdIndex;

/* "idx1" checkpoints: every few thousand entries, what the index holds
 * before the entry, for every stream, so that a walk for the streams
 * selected now can start there instead of at the first entry. */
typedef struct AviIdx1Mark {
  uint64_t entry;                    /* the entry the checkpoint stands at */
  int64_t last_header;               /* the largest chunk-header position before it; -1 none */
  uint32_t video, audio;             /* entries of the selected video ("00xx" included) and audio */
  uint32_t audio_chunks;             /* the audio entries that are not empty */
  uint32_t any;                      /* entries of stream chunks of any stream */
  uint64_t video_bytes, audio_bytes;
} AviIdx1Mark;
typedef struct AviIdx1Marker {
  AviContext* c;
  uint8_t* run;                      /* the counts so far */
  uint64_t next;                     /* the entry to count next */
  int unaligned;                     /* an entry that is no stream chunk was met */
} AviIdx1Marker;
void avi_idx1_marks_begin(AviContext* c, AviIdx1Marker* b, uint64_t entries);
void avi_idx1_marks_count(AviIdx1Marker* b, const uint8_t* entry);
void avi_idx1_marks_end(AviIdx1Marker* b);
void avi_idx1_marks_release(AviContext* c);
void avi_idx1_mark_at(const AviContext* c, uint32_t m, AviIdx1Mark* out);
/* The last checkpoint that `usable` accepts (it must accept a later one only
 * where it accepts every earlier one); the index's start when none does. */
typedef int (*AviIdx1MarkTest)(const AviContext* c, const AviIdx1Mark* m, const void* arg);
uint32_t avi_idx1_mark_find(const AviContext* c, AviIdx1MarkTest usable, const void* arg, AviIdx1Mark* out);

/* The entries of "idx1" in order from entry `from`: in memory, or on disk
 * through the index cursor (a reader that is the cursor is put back). */
typedef struct AviIdx1Walk {
  AviFioHandle* h;
  AviRun run;
  const uint8_t* mem;
  const AviIdx1Pack* pack;
  uint64_t count, next;
  int64_t keep;
  uint8_t entry[16];     /* the last entry given back from the packed ones */
} AviIdx1Walk;
int avi_idx1_open(AviContext* c, AviIdx1Walk* w, int memory, uint64_t from); /* 0, or -1 */
const uint8_t* avi_idx1_next_from_file(AviIdx1Walk* w);
const uint8_t* avi_idx1_next_packed(AviIdx1Walk* w);
/* The next entry's 16 bytes, or null at the end. */
static inline const uint8_t* avi_idx1_next(AviIdx1Walk* w) {
  if (w->next >= w->count) return NULL;
  if (w->mem) return w->mem + 16u * w->next++;
  if (w->pack) return avi_idx1_next_packed(w);
  return avi_idx1_next_from_file(w);
}
/* Whether the open kept the entries (as read, or packed). */
static inline int avi_idx1_kept(const AviContext* c) { return c->idx1_mem != NULL || c->idx1_pack != NULL; }
/* The 16 bytes at byte `at` of the kept index (at + 16 within its bytes):
 * where they lie, or put together in `out`. */
const uint8_t* avi_idx1_at(const AviContext* c, uint64_t at, uint8_t out[16]);
/* The packing of the index as the open reads it, piece by piece. */
typedef struct AviIdx1Packer {
  AviContext* c;
  uint32_t size;         /* the bytes to keep */
  uint32_t done;         /* taken so far */
  uint32_t carry_len;
  uint8_t carry[16];     /* the start of an entry that the last piece cut */
} AviIdx1Packer;
int avi_idx1_pack_begin(AviContext* c, AviIdx1Packer* k, uint32_t size); /* 0, or -1 without memory */
void avi_idx1_pack_piece(void* packer, const uint8_t* p, uint32_t n);
void avi_idx1_pack_end(AviIdx1Packer* k);
void avi_idx1_pack_release(AviContext* c);
/* The n bytes of a stretch taken piece by piece, in the pieces
 * avi_run_read copies (so that the host sees the same reads); the bytes
 * taken. */
uint32_t avi_run_read_to(AviRun* r, uint32_t n, void (*sink)(void* arg, const uint8_t* p, uint32_t len), void* arg);
void avi_idx1_close(AviIdx1Walk* w);

/* Headers and selection. */
int avi_read_headers(AviContext* c);
int avi_read_stream_list(AviContext* c, uint32_t n);
int avi_build_info(AviContext* c);
int avi_select(AviContext* c, int kind, int ordinal);
void avi_default_selection(AviContext* c, int* video, int* audio, int* meta);
static inline int avi_is_video_id(const AviContext* c, uint32_t id) {
  return c->video.count && (id == c->id_dc || id == c->id_db || id == AVI_FOURCC('0', '0', 'x', 'x'));
}
void avi_release_audio_streams(AviContext* c);
KVR_EXPORT int32_t estimate_file_size(AviContext* c);

/* Indexes. */
KVR_EXPORT int32_t aviFindStreamData(AviContext* c);
KVR_EXPORT AviHostIndexNode* aviFindIndex(AviHostIndex* index, uint32_t n);
KVR_EXPORT int32_t aviUpdateDurationBySysIndex(AviContext* c, AviHostIndex* in, uint32_t* out);
KVR_EXPORT int32_t aviGetOffsetbyIndex(AviContext* c, int32_t kind, uint32_t n, int64_t* pos,
                                       uint32_t* size);
KVR_EXPORT int32_t aviGetPosInfobyOffset(AviContext* c, int32_t kind, int64_t pos, uint32_t* count,
                                         uint64_t* bytes);
int avi_read_super_index(AviContext* c, int which, int number);
int avi_prepare_index(AviContext* c);
int avi_locate_idx1(AviContext* c);
/* The entries of a standard index, from its 32-byte header and the size
 * its super-index entry gives it: the count the header gives, as far as
 * either size reaches (a muxer that wrote one of them short still wrote the
 * entries). Every reader of the index, the seeks, the look-ups and the
 * packet reading's size check, numbers the entries by this one count. */
uint32_t avi_std_count(const uint8_t* head, uint32_t super_size);
int avi_std_open(AviContext* c, AviFioHandle* h, int which, uint32_t i, AviStdIndex* s);
const uint8_t* avi_std_entry(AviStdIndex* s, uint32_t j); /* offset and raw size words of entry j, or null */
int avi_odml_entry(AviContext* c, int which, uint32_t n, int64_t* pos, uint32_t* raw_size);
int avi_odml_mem_entry(AviContext* c, int which, uint32_t n, int64_t* pos, uint32_t* raw);
int avi_odml_mem_entry_at(AviContext* c, int which, int64_t pos, uint32_t* n);
/* With marks (`c->odml_marks[w].first`): entry g of the kind's blocks in
 * memory (offset and raw size words, null past the last) and the base
 * offset of its block; with sorted marks, the number of the first entry
 * whose chunk header lies at or after `pos`, and that number with the
 * non-empty entries and their bytes before it. */
const uint8_t* avi_odml_marked_entry(const AviContext* c, int w, uint64_t g, int64_t* base);
uint64_t avi_odml_marked_at(AviContext* c, int w, int64_t pos);
uint64_t avi_odml_marked_before(AviContext* c, int w, int64_t pos, uint32_t* chunks, uint64_t* bytes);
void avi_release_indexes(AviContext* c);

/* Packets and seeking. */
int avi_next_packet(AviContext* c, const AviPacketRequest* req, AviPacket* pkt);
int avi_seek(AviContext* c, const AviSeekRequest* req, AviSeekResult* res);
KVR_EXPORT void aviMakeScanTableVideo(AviContext* c, int32_t time_ms, int64_t pos);
KVR_EXPORT void aviMakeScanTableAudio(AviContext* c, int32_t time_ms, int64_t pos);
KVR_EXPORT int32_t aviFrameSeekbyVideoScan(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbyAudioScan(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbyVideoOldMode(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbyAudioOldMode(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbyVideoOdmlMode(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbyAudioOdmlMode(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbySysIndexVideo(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbySysIndexAudio(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbyMemory_OLD(AviContext* c, int32_t target, int32_t* reached, int32_t back);
KVR_EXPORT int32_t aviFrameSeekbyMemory_ODML(AviContext* c, int32_t target, int32_t* reached, int32_t back);

/* Time of the selected video's frame n (without the start offset). */
static inline int64_t avi_video_ms(const AviContext* c, uint64_t frame) {
  /* From scale and rate: a duration rounded to nanoseconds drifts by a
   * millisecond within seconds at 15 frames per second. */
  return c->video_rate ? (int64_t)(frame * c->video_scale * 1000u / c->video_rate) : 0;
}
int64_t avi_video_start_ms(const AviContext* c);
int64_t avi_audio_ms(const AviContext* c, uint64_t chunk, uint64_t bytes);
/* Reader of a kind (video or audio). */
AviFioHandle* avi_audio_reader(AviContext* c);

#endif
