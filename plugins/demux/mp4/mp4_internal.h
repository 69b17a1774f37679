#ifndef KVR_MP4_INTERNAL_H
#define KVR_MP4_INTERNAL_H
/* Context, track record and the functions the MP4 library's files share. */
#include <stdint.h>

#include "kvr_mp4_dmx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MP4_MAX_TRACKS 16
#define MP4_DEFAULT_CACHE 1024
#define MP4_FIRST_MAX_SAMPLE 115200
#define MP4_FRAG_CHUNK 8192   /* fragment samples per chunk */
#define MP4_KEY_CHUNK 1024    /* key-sample indices per chunk */
#define MP4_MAX_DEPTH 24      /* nested boxes followed; deeper ones are skipped */
#define MP4_FOURCC(a, b, c, d) ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | \
                                ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))
#define MP4_NO_OFFSET ((int64_t)0x7FFFFFFFFFFFFFFFLL)
#define MP4_TABLE_END 0x7FFFFFFF

/* Option bits built at open. */
enum {
  OPT_TRIM_AUDIO = 0x1,
  OPT_TRIM_VIDEO = 0x2,
  OPT_4 = 0x4,
  OPT_SIZE_UNKNOWN = 0x8,
  OPT_INFO_ONLY = 0x10,
  OPT_ONE_HANDLE = 0x20,
  OPT_KEY_SEEK = 0x40
};

/* The fast paths a context reads by (its fast_paths bits), each one on
 * unless HOLVIK_GENERAL_PATHS names it (kvr_fast_paths.h):
 * - mp4_stts_run: a sample's decoding time looked up in the runs of the
 *   time-to-sample table (run_dts), beside a time per sample kept from the
 *   open; the tests compare the two.
 * - mp4_chunk_runs: a sample's offset and size found from the chunk offset
 *   and size tables through the runs of chunks of one sample count
 *   (chunk_run_entry), beside an index entry per sample built at the open.
 * - mp4_block_reads: in one-handle reading of a movie that is not
 *   fragmented, the samples are read through a block of the library's own
 *   (mp4_block_read), filled by reads of a whole block from a page's start,
 *   which a host whose buffer serves reads of its size and more straight
 *   from the file reads into the block at once: each sample is then copied
 *   once, from the block, instead of the host's buffer asked for it in a
 *   call of its own (and a short one copied once more through the 1 KiB
 *   reader cache). */
enum { MP4_FAST_STTS_RUN = 0x1, MP4_FAST_CHUNK_RUNS = 0x2, MP4_FAST_BLOCK_READS = 0x4 };

/* The block of mp4_block_reads: MP4_BLOCK_BYTES read from a file offset on
 * an MP4_BLOCK_ALIGN boundary into memory that starts on one (the
 * system's copy then writes each byte at its offset within a page of the
 * file, at full speed). Taken at the first sample read on from another. */
enum { MP4_BLOCK_BYTES = 65536, MP4_BLOCK_ALIGN = 4096 };
typedef struct Mp4Blocks {
  uint8_t* memory;  /* as allocated, MP4_BLOCK_BYTES + MP4_BLOCK_ALIGN */
  uint8_t* data;    /* from the first page boundary in memory */
  int64_t start;    /* file offset of data[0] */
  int32_t length;   /* bytes held */
  int32_t failed;   /* the block could not be taken: reads take the reader */
  int64_t next;     /* where the last sample read ended (-1: none yet) */
} Mp4Blocks;

/* Reader slots of the context. */
enum { RD_MAIN = 0, RD_VIDEO = 1, RD_AUDIO = 2, RD_SUBTITLE = 3, RD_COUNT = 4 };

/* The stream description of a track. */
typedef struct Mp4TrackDesc {
  int32_t kind;
  int32_t avg_bytes_per_sec;
  int32_t frame_rate;          /* x 1000 */
  int32_t frame_rate_scale;
  int32_t width;
  int32_t height;
  uint32_t subtitle_code;
  uint32_t entry_code;         /* audio sample-entry code */
  int32_t key_count;
  uint32_t codec;
  int32_t sample_rate;
  int32_t bits;
  int32_t channels;
  int32_t block_align;
  int32_t frames_per_sample;
  int32_t colour_format;       /* video: 1 compressed, 2 palettised, 4 code 3 */
  int32_t format_flags;        /* audio: 32 / 96, +4 for 8 bits or fewer */
  int32_t format;              /* audio format code */
  int32_t valid_bits;
  int32_t depth;
  int32_t audio_timescale;
  int32_t row_order;
  int32_t samples_per_packet;
  int32_t video_timescale;
  int32_t max_bitrate;
  int32_t avg_bitrate;
  uint8_t* config;
  int32_t config_length;
} Mp4TrackDesc;

typedef struct Mp4IndexEntry64 {
  int64_t offset;
  uint32_t size;
  uint32_t spare;
} Mp4IndexEntry64;

typedef struct Mp4IndexEntry32 {
  uint32_t offset;
  uint32_t size;
} Mp4IndexEntry32;

/* A run of samples of one duration, from the time-to-sample table: its
 * first sample and that sample's decoding time. */
typedef struct Mp4TimeRun {
  int64_t first;
  int64_t dts;
  uint32_t delta;
  uint32_t spare;
} Mp4TimeRun;

/* Consecutive chunks of one sample count, as the index's walk met them:
 * the first chunk, its first sample and the samples per chunk. */
typedef struct Mp4ChunkRun {
  uint32_t chunk;
  uint32_t sample;
  uint32_t per_chunk;
} Mp4ChunkRun;

typedef struct Mp4Track {
  Mp4TrackDesc desc;
  /* packet buffer */
  uint8_t* buffer;
  int32_t length;
  int32_t capacity;
  int32_t key;
  int32_t sync_cursor;
  int64_t duration;     /* track timescale */
  int32_t timescale;
  int32_t samples_per_packet;  /* sound description version 1 */
  int32_t bytes_per_packet;
  int32_t bytes_per_frame;
  int32_t rotation;
  int32_t frames_per_sample;
  int32_t amr_frame_size;
  int64_t min_chunk_offset, max_chunk_offset;
  int32_t min_ctts;
  int32_t const_size;
  Mp4Array stss, stsz, stts, stsc, stco;
  /* index */
  Mp4IndexEntry64* index64;
  Mp4IndexEntry32* index32;
  int32_t cur;           /* current sample index */
  int32_t cur_ms;
  int32_t next_ms;
  int32_t entries;       /* index entries */
  int32_t whole;         /* the first samples, up to the first that does not lie whole in the file */
  int32_t kind;
  int64_t* dts;          /* entries + 1 decoding times, or null */
  /* Or, where the durations come in a few runs, the runs (the last one's
   * duration lasts on), and the run the last time was found in. */
  Mp4TimeRun* runs;
  int32_t run_count;
  int32_t run_hint;
  /* Or, in place of the index entries, the runs of chunks the samples lie
   * in (their offsets and sizes stay in the chunk offset and size tables),
   * and the sample last found with its chunk run, chunk's first sample,
   * chunk and offset, from which the next sample's offset is one size (or
   * one chunk) away. */
  Mp4ChunkRun* chunk_runs;
  int32_t chunk_run_count;
  int32_t at_sample, at_run, at_first;
  uint32_t at_chunk;
  int64_t at_offset;
  /* The time in ms of the sample after the one read last, and its index
   * (-1: none yet). */
  int32_t ms_ahead_sample;
  int32_t ms_ahead;
  int32_t const_delta;
  int32_t stsc_count, stss_count, stsz_count, stco_count, stts_count;
  int32_t stss_seen;      /* a sync-sample table was read (it may name none) */
  int32_t co64;
  int32_t stco_wide;      /* the chunk offsets are kept in 8 bytes each (co64), else in 4 */
  uint32_t track_id;
  /* fragments */
  uint32_t trex_desc, trex_duration, trex_size, trex_flags;
  uint32_t tf_desc, tf_duration, tf_size, tf_flags;
  int32_t frag_samples;
  int64_t next_dts;
  Mp4IndexEntry64** frag_entries;
  int64_t** frag_times;
  int32_t frag_chunks;
  int32_t frag_keys;
  int32_t key_chunks;
  int32_t** key_table;
  char language[4];
  int64_t total_bytes;
  /* Data references: bit i set when entry i + 1 names another file, and
   * the entry the first sample description takes its samples from. */
  uint32_t dref_external;
  uint32_t data_ref;
  uint32_t audio_entry;  /* sample-entry code of an audio track */
  int32_t pcm_v0;        /* version-0 sound description with a given sample size */
  int64_t last_offset;   /* file offset of the sample just read */
  uint32_t largest;      /* the largest sample the index or the fragments name */
  int32_t chunked;       /* an index entry per chunk (short sound samples) */
} Mp4Track;

/* The defaults a "trex" gives the fragments of one track ID. */
typedef struct Mp4TrackDefaults {
  uint32_t track_id;
  uint32_t desc, duration, size, flags;
} Mp4TrackDefaults;

typedef struct Mp4Context {
  const char* file_name;
  uint32_t options;
  uint32_t fast_paths;   /* MP4_FAST_* bits, fixed at open */
  Mp4Reader readers[RD_COUNT];
  Mp4Reader* reader;     /* in use */
  int32_t (*reposition)(Mp4Reader* r, int64_t position);
  int32_t own_handle[RD_COUNT];  /* reader holds a handle of its own */
  /* parse state */
  Mp4Track* parsing;
  int32_t moov_seen, mdat_seen;
  int32_t timescale;
  int32_t duration_ms;
  int32_t is_3gp;
  int32_t amr_mode;
  int32_t avcc_seen;
  int32_t swapped_tables;
  int32_t fragmented;
  int64_t moof_start, moof_size;
  int64_t last_moof_parsed;
  uint32_t tfhd_id;
  Mp4Track* frag_track;
  /* The track fragment being read: whether a header opened it, its base,
   * where the data of its last run ended and the sample size its runs take
   * by default; and where the data of the one before it in its "moof" ended. */
  int32_t traf_open;
  int64_t traf_base, run_end;
  uint32_t traf_size;
  int64_t moof_data_end;
  int64_t file_size;
  int32_t depth;
  int32_t multi_desc;
  int32_t in_meta;       /* inside a "meta" box, whose data references are its items' */
  int32_t external_tracks;  /* tracks left out for their samples lie in other files */
  int32_t first_video_done, first_audio_done;
  int64_t frag_duration;
  /* Defaults by track ID: a "trex" may come before the track it names (an
   * "mvex" ahead of the "trak" boxes), which takes them when it appears. */
  Mp4TrackDefaults trex[MP4_MAX_TRACKS];
  int32_t trex_count;
  Mp4Info info;
  Mp4Track* tracks[MP4_MAX_TRACKS];
  int32_t track_count;
  int32_t sel_index[3];  /* video, audio, subtitle */
  Mp4Track* sel[3];
  uint8_t* host_buffer;
  int32_t host_size;
  int32_t max_sample;
  Mp4AvcParamSets* avc;
  int32_t eof_policy;
  int32_t seekable;
  int32_t ctts_seen;
  char genre_number[12];
  int32_t needed;        /* size of the sample a too-small buffer refused */
  int32_t shared_readers;
  Mp4Reader* last_reader;
  Mp4Blocks blocks;      /* mp4_block_reads */
  /* The texts the information record points at, each file its own. */
  char base_name[56];
  char text1[256];
  char date[26];
  char video_name[32];
  char video_text[24];
  char audio_name[32];
  char audio_text[24];
} Mp4Context;

enum { SEL_VIDEO = 0, SEL_AUDIO = 1, SEL_SUBTITLE = 2 };

/* mp4_io.c helpers */
void* mp4_alloc(size_t size);
void* mp4_zalloc(size_t size);
void mp4_release(void* p);
void* mp4_resize(void* p, size_t size);
void mp4_copy(void* d, const void* s, size_t n);
void mp4_fill(void* d, int v, size_t n);
static inline int64_t mp4_pos(const Mp4Reader* r) { return r->file_pos + r->index; }
/* Whether a sample's bytes reach outside the file (a file cut short). */
static inline int mp4_beyond_file(const Mp4Context* c, int64_t offset, uint32_t size) {
  return offset < 0 || offset > c->file_size || (int64_t)size > c->file_size - offset;
}
int32_t mp4_rd8(Mp4Reader* r, uint32_t* v);
int32_t mp4_rd16(Mp4Reader* r, uint32_t* v);
/* Inline: the sample tables are read a word at a time, tens of thousands
 * of words at an open. */
static inline int32_t mp4_rd32(Mp4Reader* r, uint32_t* v) {
  if (r->valid - r->index >= 4) {
    const uint8_t* b = r->cache + r->index;
    *v = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    r->index += 4;
    return 0;
  }
  return mp4_dmx_bs_read_be32(r, v);
}
int32_t mp4_rd64(Mp4Reader* r, uint64_t* v);
int32_t mp4_skip(Mp4Reader* r, int64_t n);
/* Reads `size` bytes at `offset` into dst through the block (mp4_block_reads),
 * with r's handle; r's cache is left empty at the handle's position. 0, or
 * MP4_ERR_SEEK / MP4_ERR_EOF / MP4_ERR_MEMORY as the reader's reads give them. */
int32_t mp4_block_read(Mp4Reader* r, Mp4Blocks* b, int64_t offset, uint8_t* dst, uint32_t size);
void mp4_block_release(Mp4Blocks* b);

/* mp4_box.c */
int32_t mp4_dec_open(Mp4Context* c);
int32_t mp4_walk(Mp4Context* c, int64_t end);
int32_t mp4_read_box_header(Mp4Reader* r, int64_t* start, int64_t* size, uint32_t* type);

/* mp4_stbl.c */
int32_t mp4_box_stts(Mp4Context* c, int64_t end, uint32_t type);
int32_t mp4_box_stss(Mp4Context* c, int64_t end, uint32_t type);
int32_t mp4_box_stsc(Mp4Context* c, int64_t end, uint32_t type);
int32_t mp4_box_stsz(Mp4Context* c, int64_t end, uint32_t type);
int32_t mp4_box_stco(Mp4Context* c, int64_t end, uint32_t type);
int32_t mp4_box_ctts(Mp4Context* c, int64_t end, uint32_t type);
int32_t mp4_complete_track(Mp4Context* c, Mp4Track* t);
int32_t mp4_check_chunk_frames(Mp4Context* c);
int mp4_first_of_kind(const Mp4Context* c, const Mp4Track* t);
int64_t get_timestamp_for_sampleidx(Mp4Track* t, int32_t index);
int32_t mp4_time_ms(const Mp4Track* t, int64_t dts);
void mp4_track_entry(Mp4Track* t, int32_t index, int64_t* offset, uint32_t* size);
void mp4_track_entry_plain(Mp4Track* t, int32_t index, int64_t* offset, uint32_t* size);
static inline int mp4_has_index(const Mp4Track* t) { return t->index64 || t->index32 || t->chunk_runs; }

/* mp4_frag.c */
int32_t mp4_box_mehd(Mp4Context* c, int64_t end, uint32_t type);
int32_t mp4_box_trex(Mp4Context* c, int64_t end, uint32_t type);
void mp4_frag_take_defaults(const Mp4Context* c, Mp4Track* t);
int32_t mp4_box_moof(Mp4Context* c, int64_t end, uint32_t type);
int32_t mp4_frag_adopt_index(Mp4Context* c, Mp4Track* t);
int64_t get_timestamp_for_sampleidx_fmp4(Mp4Track* t, int32_t index);
void mp4_frag_release(Mp4Track* t);
Mp4IndexEntry64* mp4_frag_entry(const Mp4Track* t, int32_t index);
int32_t mp4_frag_key(const Mp4Track* t, int32_t k);

/* mp4_meta.c */
int32_t mp4_box_item(Mp4Context* c, int64_t end, uint32_t type);
void meta_data_close(Mp4Context* c);

/* mp4_desc.c */
const char* mp4_video_name(uint32_t code);
void mp4_packet_format_clear(Mp4Track* t);
int32_t mp4_packet_format_extra(Mp4Track* t, int32_t n);
void mp4_packet_format_default(Mp4Track* t);
Mp4Track* mp4_format_add_stream(Mp4Context* c, int32_t size);
void mp4_format_remove_stream(Mp4Context* c);
void mp4_format_prepair_stream(Mp4Context* c, Mp4Track* t);
void mp4_track_release_tables(Mp4Track* t);

/* mp4_read.c */
int32_t mp4dmx_get_stream(Mp4Context* c, Mp4Track** out, int32_t kind);
/* A sample's bytes at `offset` into dst through the reader in use, or
 * through the block where mp4_block_reads serves (a fast function: the
 * tests hold it to its general way). */
int32_t mp4_read_bytes_at(Mp4Context* c, int64_t offset, uint8_t* dst, uint32_t size);
int32_t fmp4_get_stream(Mp4Context* c, Mp4Track** out, int32_t kind);
int32_t mp4dmx_seek(Mp4Context* c, Mp4Track** out, int32_t target_ms, int32_t mode);
int32_t seek_base_track(Mp4Context* c, Mp4Track* t, int32_t target_ms, int32_t mode, int32_t key);
void sync_sampleidx_pts_ctx(Mp4Context* c, Mp4Track* old_track, Mp4Track* new_track);
int32_t mp4_track_samples(const Mp4Context* c, const Mp4Track* t);
int64_t mp4_sample_dts(const Mp4Context* c, Mp4Track* t, int32_t index);

#ifdef __cplusplus
}
#endif

#endif
