#ifndef MPG_INTERNAL_H
#define MPG_INTERNAL_H
/* The per-file context of the program-stream demuxer and the functions its
 * source files share. */

#include "kvr_mpg_dmx.h"
#include "kvr_timestamp.h"

/* 90 kHz slots hold this until a time is known: divided by 90 and cut to 32
 * bits it reads as -1 ms. */
#define MPG_NO_TIME ((int64_t)0xFFFFFFFFLL * 90)
#define MPG_MS(t) ((int32_t)(uint32_t)((uint64_t)(t) / 90u))

#define MPG_VIDEO_RING_SIZE 1024000u
/* The part of the video ring that its bytes go back to the start of when
 * they can (ring_append). */
#define PS_RING_FIRST_PART 262144u
/* A sub-picture unit may be 65535 bytes long; the ring holds one whole. */
#define MPG_SPU_RING_SIZE 65536u
/* The audio ring holds the longest audio frame of any codec the audio frame
 * finder knows (a DTS frame of 16384 bytes). */
#define MPG_AUDIO_RING_SIZE 16384u
#define MPG_SCAN_BUFFER_SIZE 65536u
#define MPG_SCAN_LIMIT 2097152u
#define MPG_SCAN_LIMIT_INFO 262144u
#define MPG_PACK_SEARCH 2097156u
#define MPG_MAX_SPU_COMMANDS 100
/* Internal: a seek's scan reached the bytes where an earlier region of its
 * search was read from. */
#define PS_REACHED (-22)
/* Internal: a seek's scan read a packet decoded after the seek's target. */
#define PS_PASSED (-23)
/* Internal: a seek's scan began where the packets are decoded too late to
 * tell that no key frame before it lies at or after the target. */
#define PS_SHORT (-24)

/* The reader of the video ring has reached the end of the file. */
enum { PS_VIDEO_RUNNING = 0, PS_VIDEO_DRAINING = 1, PS_VIDEO_ENDED = 2 };

/* Where a packet goes: the direct reader, or one of the two readers. */
typedef enum { PS_READ_DIRECT, PS_READ_VIDEO, PS_READ_AUDIO } PsReadRole;

typedef struct PsRing {
  uint8_t* data;
  uint32_t size;
  uint32_t rd;   /* first byte not handed out */
  uint32_t wr;   /* bytes are kept linear: [rd, wr) */
} PsRing;

typedef struct PsSpuState {
  int forced;
  int extended;
  uint32_t start_delay;
  uint32_t stop_delay;
  uint8_t colour[4];
  uint8_t contrast[4];
  uint32_t x1, x2, y1, y2;
  uint32_t top_offset, bottom_offset;
  uint32_t width, height;
  uint8_t work[1024];
} PsSpuState;

typedef struct PsHeld {
  int pending;
  uint8_t* data;
  uint32_t capacity;
  MpgFrame frame;  /* fields 2 to 6 */
} PsHeld;

/* The PTS of a PES packet whose payload went into the video ring: it
 * belongs to the first access unit that begins in that payload. */
typedef struct PsPesTime {
  uint32_t start, end;  /* the payload's ring offsets */
  int64_t pts;
} PsPesTime;
/* PES times the ring keeps at most; the oldest goes first. */
#define PS_PES_TIMES 128

/* Start codes the video finders tell frames by. */
typedef enum { CODE_NONE, CODE_SEQUENCE, CODE_PICTURE } PsCodeKind;

/* What times the frame the video finder is cutting. */
typedef struct PsPicture {
  int64_t own;    /* the PTS of the PES packet it begins; MPG_NO_TIME for none */
  int sequence;   /* a sequence start: its picture follows as the next frame */
  int joined;     /* the picture of the sequence start before it: one access unit */
  int group;      /* MPEG-1/2: the first picture of a group of pictures */
  int32_t order;  /* MPEG-1/2: temporal reference; -1 elsewhere */
} PsPicture;

/* Display times of an MPEG-1/2 group of pictures: a picture lies its
 * temporal reference in frames after the group's base. */
typedef struct PsGroupClock {
  int64_t base;   /* 90 kHz time of temporal reference 0; MPG_NO_TIME unknown */
  int32_t count;  /* largest temporal reference seen + 1 */
  int whole;      /* read from its group header on */
} PsGroupClock;

/* A place of the file whose time is known: a packet of the stream a seek
 * decodes begins at `pos`, decoded at `ticks` (90 kHz, unwrapped). */
typedef struct PsTimePoint {
  int64_t ticks;
  uint64_t pos;
} PsTimePoint;
#define PS_TIME_POINTS 128

/* Time stamps of a video stream's first packets, gathered by the scan at
 * open where the stream's header gives a rate it does not promise. */
#define PS_RATE_STAMPS 16
typedef struct PsRateCheck {
  uint32_t loose;               /* the header's rate, frames per second x 1000; 0 none to check */
  uint32_t count;
  int64_t pts[PS_RATE_STAMPS];  /* 90 kHz */
} PsRateCheck;
/* Video stream ids run from 0xE0 to 0xEF: one check per id. */
#define PS_VIDEO_IDS 16

/* Two-reader mode reads one file through two handles, the readers a few
 * hundred KiB apart at most: the blocks either reader reads (of the cache's
 * size, as its own reads) are kept a while and lent to the other, so that
 * the file is read once (ps_shared_blocks). A lent block is the bytes from
 * the reader's position to the kept block's end; the handle stands after
 * them as a read would have left it. */
#define PS_SHARED_BLOCKS 8
typedef struct PsSharedBlock {
  uint8_t* data;          /* allocated when first needed */
  uint64_t pos;           /* file position of data[0] */
  uint32_t length;        /* 0: holds nothing */
  uint32_t used;          /* the pool's clock when last lent: the oldest goes first */
} PsSharedBlock;
typedef struct PsBlockPool {
  /* The two readers' copy of the host functions while the pool is on,
     marked in a word the host leaves unused: a reader that points to it
     finds its pool from there. */
  MpgHostFunctions host;
  uint32_t size;          /* bytes of each block: 0 while the pool is off */
  uint32_t clock;
  PsSharedBlock block[PS_SHARED_BLOCKS];
} PsBlockPool;

/* The fast paths a context reads by, fixed at open, each on unless
 * HOLVIK_GENERAL_PATHS names it (kvr_fast_paths.h); the tests read every
 * file both ways and compare the frames:
 * - ps_shared_blocks: the two readers share the blocks they read (PsBlockPool),
 *   beside each reading the whole file through its own handle;
 * - ps_lend_frames: a video frame cut in two-reader mode is handed out where
 *   it lies in the video ring, beside its copy into the frame record's buffer;
 * - ps_lend_payloads: a payload delivered whole (direct mode, audio in
 *   two-reader mode) that lies in the reader's block is handed out there,
 *   beside its copy into the frame record's buffer. */
enum { PS_FAST_SHARED_BLOCKS = 0x1, PS_FAST_LEND_FRAMES = 0x2, PS_FAST_LEND_PAYLOADS = 0x4 };

typedef struct MpgContext {
  /* mode */
  uint32_t fast_paths;    /* PS_FAST_* */
  uint32_t stream_mode;
  int direct;
  int pack_syntax;        /* 0 MPEG-1, 1 MPEG-2 */
  uint64_t data_start;
  uint32_t cache_size;
  uint32_t mux_rate;
  /* readers */
  MpgByteReader probe, video_reader, audio_reader;
  MpgHostFunctions host;
  PsBlockPool pool;       /* two-reader mode with ps_shared_blocks */
  /* file */
  uint64_t file_size;
  int32_t duration_ms;
  int32_t video_base_ms, audio_base_ms;
  /* rings */
  int ring;               /* video payloads go to the ring */
  PsRing vring, sring;
  PsRing aring;           /* audio payloads for the audio frame finder */
  uint8_t* scan_buf;      /* one PES payload, while the format check runs */
  int64_t scan_pts;       /* the PTS of the packet the format check read last; MPG_NO_TIME none */
  PsRateCheck rate_check[PS_VIDEO_IDS];
  /* 90 kHz time slots */
  int64_t last_video_pts, last_audio_pts, last_spu_pts;
  int64_t video_scr, audio_scr, last_scr, first_scr_delivered;
  int64_t file_first_scr_ms, file_last_scr_ms;
  /* The first PTS and clock reference read in the file: every later one is
     read on their unwrapped scale, so times run on across a wrap. */
  int64_t pts_origin, scr_origin;
  /* chosen streams */
  uint32_t audio_codec, video_codec, audio_frame_length, audio_header;
  uint32_t audio_id, video_id;
  uint32_t spu_id;        /* sub-picture stream being collected */
  uint32_t sel_video[MPG_MAX_SELECTED], sel_audio[MPG_MAX_SELECTED], sel_codec[MPG_MAX_SELECTED];
  uint32_t n_sel_video, n_sel_audio, n_video, n_audio;
  uint32_t multi;         /* bit 0 video, bit 1 audio */
  /* frame production */
  int audio_ended, video_ended;
  int frame_started;
  uint32_t frame_start;   /* index in the video ring */
  uint32_t scan;          /* next index the finders look at */
  /* picture times of the video ring (two-reader mode) */
  PsPesTime pes_times[PS_PES_TIMES];
  uint32_t pes_head, pes_count;
  PsPicture picture;      /* the frame being cut */
  int sequence_open;      /* the finder passed a sequence start whose picture has not come */
  int group_open;         /* ... a group header whose first picture has not come */
  PsGroupClock group;
  int64_t joined_time;    /* the sequence start's time, for the picture that follows it */
  int64_t last_picture_time;
  uint32_t video_rate;    /* frames per second x 1000 of the chosen video stream */
  /* The open met no time in the chosen video stream: its frames come with
     MPG_TIME_NONE rather than being passed over for the time they lack. */
  int video_untimed;
  int64_t last_video_dts; /* of the last video PES packet with a time */
  int need_key;
  /* direct mode looks for a key frame: video payloads that are none and
     audio payloads are passed over without a copy */
  int key_search;
  int nav_seen, nav_output;
  uint8_t* frame_buf;     /* the frame record's buffer: pointer and capacity stay together */
  uint32_t frame_capacity;
  PsHeld held;
  int32_t last_video_time, prev_audio_time;
  int seek_dir;
  int placed;             /* a seek's last placement lay inside the file */
  int32_t frame_duration;
  int repeat;
  int unit_continued;     /* two-reader mode: the last video frame cut continues an access unit */
  uint32_t scan_limit;
  uint32_t time_flags;
  uint64_t last_video_offset;
  uint64_t read_limit;    /* a seek's scan stops at a packet from here on (0: none) */
  /* Where the reading from the last placement first knew a time of the
     stream a seek decodes, behind a pack header (0: not yet): from there on
     it tells key frames as a reading from further back would. */
  uint64_t synced_at;
  int pack_seen;
  /* Seeking. The stream a seek decodes (the video, else the audio) is its
     lead: the decoding time of the first of its packets with a time read
     after a placement and a pack header. */
  int64_t first_lead_dts;
  uint64_t packet_pos;    /* where the packet being parsed begins */
  /* A seek's scan ends at a lead packet decoded after this time (ms as
     delivered; INT64_MAX: none); in two-reader mode the frames begun before
     that packet's payload (ring offset `pass_at`) still come. */
  int64_t pass_ms;
  int passed;
  uint32_t pass_at;
  /* A seek's scan ends at once where its first lead packet is decoded at
     or after this time (ms as delivered; INT64_MAX: none). */
  int64_t short_ms;
  int64_t reorder;        /* 90 kHz: the most a picture was seen shown after its decoding */
  /* 90 kHz: the most a packet's PTS was seen after its DTS (0: no packet
     carried a DTS of its own) */
  int64_t dts_reorder;
  /* Two-reader mode, a seek's region away from the data start, video timed
     frame after frame: the times of the pictures are not yet those of a
     whole reading (see ps_lead_video). */
  int timing_wait;
  int64_t last_lead_pts;
  PsTimePoint points[PS_TIME_POINTS];  /* known times of the file, in order */
  uint32_t n_points;
  PsTimePoint head_point, tail_point;  /* the first and the last video time the open read */
  uint32_t recovery;
  MpgStreamInfo* info;
  PsSpuState spu;
} MpgContext;

/* The top bit of each of the eight bytes at `p` that equals `byte` is set
 * (and possibly of bytes after such a byte); 0 when none equals it. */
static inline uint64_t ps_byte_mask(const uint8_t* p, uint8_t byte) {
  uint64_t v;
  __builtin_memcpy(&v, p, sizeof v);
  v ^= 0x0101010101010101ull * byte;
  return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

void ps_eof(const char* function, int line);
#define PS_EOF() ps_eof(__func__, __LINE__)

/* byte reader */
void ps_reader_clear(MpgByteReader* r);
int32_t ps_next_block(MpgByteReader* r);
/* Places the reader at `position` for its next read: the block in the cache
 * serves when it holds the position, its first byte included (where
 * bs_fseek reads the block again); otherwise only the handle moves and the
 * next read fetches the block there. 0 or MPG_ERR_SEEK. */
int32_t ps_reader_place(MpgByteReader* r, uint64_t position);
/* Places the reader where `leader` stands, with the bytes of the leader's
 * block that the leader has not read yet: no read for them. 0, or
 * MPG_ERR_END / MPG_ERR_SEEK as bs_fseek. */
int32_t ps_reader_follow(MpgByteReader* r, const MpgByteReader* leader);
/* The reader stands at `position` with the `n` bytes from there in its
 * block (the bytes it had not read yet), the handle placed after them.
 * 0 or MPG_ERR_SEEK. */
int32_t ps_reader_restore(MpgByteReader* r, uint64_t position, const uint8_t* block, uint32_t n);
/* Turns on the sharing of blocks between the two readers (ps_shared_blocks). */
void ps_pool_start(MpgContext* c);
/* Releases the shared blocks. */
void ps_pool_release(MpgContext* c);
/* The reader's next block from the shared blocks, read into one of them
 * when none holds the reader's position: as a refill of the reader's own
 * cache would, the reader standing at the block's first byte; 0,
 * MPG_ERR_END, MPG_ERR_SEEK. Exposed for the tests, which compare it with
 * the plain refill. */
int32_t ps_pool_refill(MpgContext* c, MpgByteReader* r);

/* packets (mpg_pes.c) */
int32_t MPG_DEC_MPG2PS_FindCode(MpgByteReader* r);
int32_t MPG_DEC_GetPTS(uint32_t first, MpgByteReader* r, int64_t* pts);
int32_t MPG_DEC_MPG2PS(MpgContext* c, const MpgFrameRequest* req, MpgFrame* frame);
/* One private stream 2 (navigation) packet after its start code into the
 * frame record; only read while navigation output is on. */
KVR_EXPORT int32_t MPG_DEC_MPG2PS_DumpNavi(MpgByteReader* r, uint32_t id, MpgContext* c,
                                          const MpgFrameRequest* req, MpgFrame* frame);
int32_t ps_read_pack(MpgContext* c, MpgByteReader* r, int64_t* scr);
int64_t ps_unwrap_pts(MpgContext* c, int64_t pts);
int64_t ps_unwrap_scr(MpgContext* c, int64_t scr);
int32_t ps_pes_header(int syntax, MpgByteReader* r, uint32_t length, uint32_t* header_len, int64_t* pts,
                      int64_t* dts);
int32_t ps_frame_grow(MpgContext* c, MpgFrame* frame, uint32_t n);
/* Hands out the `n` bytes at the reader's cursor in place as the frame's
 * when its block holds them all, the reader moving past them; 0 (nothing
 * done) where it does not. They stay until the reader's next block, which
 * only a later call into the library reads. */
int ps_lend_payload(MpgByteReader* r, MpgFrame* frame, uint32_t n);
/* Whether the frame's bytes lie in memory the library lent (the video ring,
 * a reader's block): they go with the file at the close. */
int ps_frame_lent(const MpgContext* c, const MpgFrame* frame);
/* `newer_than`: a known stream (`codec` not 0) is searched for its header
 * only in a packet later than this (ms); elsewhere the time is read alone. */
int32_t MPG_DEC_MPG2PS_GetInfoVideoHeader(MpgContext* c, MpgByteReader* r, uint8_t* work, int32_t* time_ms,
                                          uint32_t codec, int32_t newer_than);
int32_t MPG_DEC_MPG2PS_GetInfoAudioHeader(MpgContext* c, MpgByteReader* r, uint8_t* work, int32_t* time_ms,
                                          int known);
int32_t MPG_DEC_MPG2PS_GetInfoVOBHeader(MpgContext* c, MpgByteReader* r, uint8_t* work, int32_t* time_ms,
                                        uint32_t* sub_id);

/* picture times of the video ring (mpg_picture.c) */
void ps_pictures_reset(MpgContext* c);
/* Whether the video's pictures without a PTS of their own are timed a frame
 * after the one before them (no temporal references order them). */
int ps_pictures_chained(const MpgContext* c);
void ps_pes_time_add(MpgContext* c, uint32_t start, uint32_t end, int64_t pts);
/* The ring's bytes moved `by` towards its start. */
void ps_pes_times_shift(MpgContext* c, uint32_t by);
/* The finder passed a start code of `kind` at ring offset `at`, its code byte
 * at `q` (with the bytes a picture's type needs after it); `frame`: a frame
 * begins there, whose timing goes to c->picture. */
void ps_picture_code(MpgContext* c, PsCodeKind kind, const uint8_t* q, uint32_t at, int frame);
/* A group of pictures header. */
void ps_picture_group(MpgContext* c);
/* The time of the frame in c->picture, whose bytes end at ring offset `end`
 * (90 kHz, MPG_NO_TIME when nothing times it); MPG_ERR_INCOMPLETE when the
 * pictures after it that time it are not in the ring yet and `more` says
 * that more may come. */
int32_t ps_picture_time(MpgContext* c, uint32_t end, int more, int64_t* time);

/* elementary streams (mpg_es.c) */
KVR_EXPORT int32_t KVR_MPG_FindSyncFrameVideo(MpgContext* c, MpgFrame* frame);
KVR_EXPORT int32_t KVR_MPG_FindOneFrameVideo(MpgContext* c, MpgFrame* frame);
/* Cuts the next whole frame of the chosen audio stream out of the audio ring
 * into the frame record; bytes before its header are passed over. */
KVR_EXPORT int32_t KVR_MPG_FindOneFrameAudio(MpgContext* c, MpgFrame* frame);
KVR_EXPORT int32_t KVR_MPG_FindOneFrameCaption(MpgContext* c, uint32_t* start, uint32_t* end);
KVR_EXPORT int32_t KVR_MPG_isKeyFrame(const MpgContext* c, const MpgFrame* frame);
/* As MPG_DEC_MPG_DecodeSequenceHeader; `*loose` is set where the header's
 * rate is timing that does not promise a fixed rate (H.264 without
 * fixed_frame_rate_flag), to be checked against the time stamps. */
int32_t ps_decode_video_header(MpgVideoEntry* e, const uint8_t* b, int* loose);
/* A video payload of the codec that playback can start at: it holds a
 * sequence start or an intra picture. */
int ps_holds_key(uint32_t codec, const uint8_t* p, uint32_t n);
const uint8_t* ps_next_start(const uint8_t* p, const uint8_t* end);
/* As ps_next_start, passing over MPEG-1/2 slice start codes (0x01 to 0xAF). */
const uint8_t* ps_next_mpeg_code(const uint8_t* p, const uint8_t* end);

/* open, choice and selection (mpg_open.c) */
int32_t MPG_Core_CheckFormat(MpgContext* c, MpgOpenRecord* rec, MpgStreamInfo* info);
int32_t MPG_Core_ChooseChannel(MpgContext* c, MpgOpenRecord* rec, MpgStreamInfo* info);
int32_t MPG_Core_SelStream(MpgContext* c, const MpgSelectRequest* req, MpgSelectResult* res);
void ps_reset_video(MpgContext* c);
void ps_reset_audio(MpgContext* c);

/* frames (mpg_read.c) */
/* Hands out ring bytes [from, from + n) in place as the frame's: they stay
 * until the next call into the library, which alone moves the ring's bytes.
 * The frame record's buffer is sized as for a copy. */
int32_t ps_ring_lend(MpgContext* c, const PsRing* ring, uint32_t from, uint32_t n, MpgFrame* frame);
int32_t MPG_Core_Decode(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame, int key);
void ps_reset_parsing(MpgContext* c);
/* The earlier of the first video and the first audio time: frames are timed
 * from it. */
int32_t ps_time_base(const MpgContext* c);
int32_t ps_clamp_time(int64_t t);

/* seeking (mpg_seek.c) */
int32_t MPG_Core_Seek(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame);
KVR_EXPORT int32_t MPG_SEEK_MPG2PS_BW(MpgContext* c, const MpgFrameRequest* req);
int32_t ps_seek(MpgContext* c, MpgFrameRequest* req, MpgFrame* frame);
/* A packet of the lead stream with a time: notes what a seek learns of it.
 * MPG_OK, or PS_PASSED or PS_SHORT when a seek's scan ends there. */
int32_t ps_lead_packet(MpgContext* c, int64_t pts, int64_t dts, int video);
/* A video packet with a time read by the video reader: what it tells of the
 * stream's reordering, and whether a seek's region may time its pictures
 * from it on. */
void ps_lead_video(MpgContext* c, int64_t pts, int64_t dts);
/* Adds a known time of the file (90 kHz, unwrapped) where a lead packet begins. */
void ps_time_point(MpgContext* c, int64_t ticks, uint64_t pos);

/* sub-pictures (mpg_spu.c) */
int32_t MPG_Core_SubTitle(MpgContext* c, const MpgSubpictureRequest* req, MpgSubpicture* pic);

#endif
