#ifndef KVR_TS_INTERNAL_H
#define KVR_TS_INTERNAL_H
/* Context, PID slots and program model of the transport-stream demuxer. */
#include <stdint.h>
#include <string.h>

#include "es/ts_es.h"
#include "kvr_ts_dmx.h"
#include "ts_fio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TS_PTS_NONE ((int64_t)-1)
#define TS_PTS_MASK ((int64_t)0x1FFFFFFFFLL)
#define TS_PID_COUNT 8192
#define TS_LEAD_UNBOUNDED ((int64_t)1 << 40)
#define TS_SECTION_BUFFER 4096

/* The library's fast paths, each a quicker way to what a general path does,
 * switched off by name through HOLVIK_GENERAL_PATHS (kvr_fast_paths.h):
 *  - ts_run: a run of plain payload packets is taken in by ts_gather_run
 *    rather than one by one by HandlePacket and the PES assembly;
 *  - ts_resync: damage is skipped up to the next sync byte in view
 *    (ts_resync_step) rather than a byte at a time;
 *  - ts_cache: a packet the reader's cache holds is peeked and stepped over
 *    in place (ts_peek, ts_skip) rather than through the file module. */
enum { TS_FAST_RUN = 0x1, TS_FAST_RESYNC = 0x2, TS_FAST_CACHE = 0x4 };

/* Half the 33-bit clock's range: 13 h 15 min of 90 kHz ticks. */
#define TS_PTS_HALF (TS_PTS_MASK / 2)

/* 90 kHz ticks from `base` to `pts` across a wrap of the 33-bit clock.
 * Modulo the clock a stamp is as far after the base as it is 2^33 ticks
 * minus that before it; of the two readings the one nearer to `near` (ticks
 * after the base where the stamp is expected: the stream's last time, a
 * seek's target) is taken. A stamp that lies before the base (a subtitle
 * stamped just ahead of the program's first picture) counts as the base
 * itself. So a recording longer than half the clock's range keeps its
 * times past 2^32 ticks while reading goes on from where it was. */
static inline int64_t ts_ticks_since(int64_t pts, int64_t base, int64_t near) {
  int64_t d = (pts - base) & TS_PTS_MASK;
  if (near < 0) near = 0;
  return d > TS_PTS_HALF + near ? 0 : d;
}

/* Results shared by the packet pump, the packet loop and the handlers. */
enum {
  TSR_FAIL = 0,
  TSR_REFUSED = 1,
  TSR_CHANGED = 2,
  TSR_SKIP = 3,
  TSR_OTHER = 4,
  TSR_OTHER_VIEW = 5,
  TSR_INCOMPLETE = 6,
  TSR_PAT = 7,
  TSR_PMT = 8,
  TSR_ALL_PMT = 9,
  TSR_EOF = 10,
  TSR_LIMIT = 11,
  TSR_SEARCH = 0x7F00,
  TSR_DROPPED = 0x4000,
  TSR_DROPPED_UNBOUNDED = 0x400000
};
#define TSR_IS_FRAME(r) ((r) == 0x100 || (r) == 0x200 || (r) == 0x400 || (r) == 0x800 || (r) == 0x1000)
#define TSR_IS_REREAD(r) (((r) & 0x7F0000) != 0 && ((r) & ~0x1F0000) == 0)

/* Reading states. */
enum { TS_STATE_OPEN = 1, TS_STATE_READING = 3, TS_STATE_PSI = 256, TS_STATE_PROBE = 512,
       TS_STATE_SEEK = 1024 };

/* Kind slots of the five selections. */
enum { K_VIDEO = 0, K_AUDIO = 1, K_GRAPHICS = 2, K_TEXT = 3, K_PRIVATE = 4, K_COUNT = 5 };

/* Stream flags of a stream slot. */
enum {
  SF_DEPENDENT = 0x1,
  SF_LENGTH_CHECKED = 0x10,
  SF_HANDOVER_AT_LENGTH = 0x20,
  SF_PRIORITY1 = 0x10000000,
  SF_PRIORITY0 = 0x20000000
};

/* StreamInfo kind bits and flags. */
enum { KB_AVC = 0x1000, KB_DEPENDENT = 0x2000, KB_MASK = 0x133 };
/* SI_LONG_SPAN: the stream runs 2^32 ticks or more from its first time
 * stamp to its last (a stamp in the middle of the data shows it). */
enum { SI_PROBE_CODEC = 0x40, SI_END_TIME = 0x100, SI_LONG_SPAN = 0x200 };
/* Probe bits. PB_ABSENT: not one packet came in all the probe read. */
enum { PB_HEADER = 1, PB_FOUND = 2, PB_DROPPED = 4, PB_TIMED = 8, PB_COUNTED = 0x20, PB_ABSENT = 0x40,
       PB_LEAD = 0x80 /* decodeLead holds what its pictures showed */ };

struct TsDemuxContext;
struct PidSlot;
typedef int32_t (*SectionHandler)(struct TsDemuxContext* ctx, struct PidSlot* slot, int64_t pos);

/* Pictures whose time stamps give a probed frame rate. */
#define TS_RATE_PICTURES 10

/* What the probe's pass over the head of the file saw of a stream's time
 * stamps (ts_watch_stamp), as the pass for the first stamps would see
 * them: that pass then reads none of those bytes again. */
typedef struct TsStampWatch {
  int64_t firstTs, firstPos;
  int64_t tmFirst;
  int64_t tmPts[TS_RATE_PICTURES];
  int32_t tmCount;
  int64_t rateAt;  /* the position of the stamp that completed tmPts; -1 none */
  int64_t lastEnd; /* where the stream's last stamp packet ended; 0 none */
} TsStampWatch;

typedef struct StreamInfo {
  uint32_t codec;
  int32_t pid;
  uint32_t kind;
  uint32_t flags;
  int64_t firstTs;
  int64_t lastTs;
  /* The largest end stamp that lies half the clock or more after firstTs:
   * the end of a recording of over 13 h 15 min, or a stamp from before the
   * start; a stamp from the middle of the data tells which. */
  int64_t lateTs;
  int64_t firstPos;
  TsdVideoHeader video;
  AudioHeaderInfo audio;
  int32_t durationMs;
  char language[4];
  int32_t subtitleType;
  int32_t privateType;
  int32_t dvProfile, dvLevel;
  int32_t privateLen;
  uint8_t* privateData;
  /* probing */
  int32_t probeBits;
  int32_t headerAttempts;
  int32_t pesCount;
  int32_t pictureTotal;
  int32_t picturesPerPes;
  int32_t agree;
  int32_t audioFrames;
  /* A rate the header gave that only the time stamps can confirm (see
   * tsd_es_note_loose_rate); 0 none. */
  uint32_t looseRate;
  /* time stamps of the first pictures, for a rate the headers do not give */
  int64_t tmFirst;
  int64_t tmPts[TS_RATE_PICTURES];
  int32_t tmCount;
  /* The largest presentation lead over decoding (PTS - DTS, 90 kHz) of the
   * pictures seen: a picture decoded after a key frame shows at most this
   * long before it. */
  int64_t decodeLead;
  TsStampWatch watch;
} StreamInfo;

typedef struct PidSlot {
  int32_t type; /* 0 placeholder, 1 section, 2 stream */
  int32_t pid;
  int32_t lastCc;
  int32_t discontinuity;
  int32_t active;
  int32_t seen;
  int64_t unitPos;
  uint32_t selector;
  /* section slot */
  int32_t sectionLength;
  int32_t version;
  int32_t sectionNumber;
  int32_t lastSectionNumber;
  SectionHandler handler;
  int32_t complete;
  int32_t gathered;
  uint8_t* sectionBuf;
  /* stream slot */
  int32_t kind;
  int32_t expected;
  int32_t bytes; /* -1 = waiting for a PES start */
  int32_t capacity;
  uint8_t* buffer;
  int32_t presetSize;
  uint8_t* frameBuf;
  uint32_t flags;
  int32_t priority;
  int64_t pts;
  int64_t dts; /* of the current PES; all ones = none (the PTS stands for it) */
  int32_t prevCc;       /* counter before the packet being handled */
  int32_t pendingFrame; /* a completed frame waits for a large enough caller buffer */
  /* Video: 1 once the gathered bytes reached the announced length, 2 once
   * continuous data came after it (the 16-bit length wrapped); lengthGap is
   * the discontinuity flag as it stood when the length was reached. */
  int32_t pastLength;
  int32_t lengthGap;
  int32_t partialCount;
  StreamInfo* info;
} PidSlot;

typedef struct ProgramEntry ProgramEntry;

typedef struct ProgramStream {
  int32_t pid;
  StreamInfo* info;
  ProgramEntry* program;
  struct ProgramStream* dependent;
  struct ProgramStream* next;
  int32_t frameCounter;
  int32_t lastTimeMs;
  int64_t basePts;
  int32_t timeOffset;
  int32_t viewEnded;
  int32_t listed; /* named by the PMT being parsed */
} ProgramStream;

struct ProgramEntry {
  int32_t programNumber;
  int32_t pmtPid;
  int32_t state; /* 0x1 accepted, 0x2 changed, 0x8 end time */
  int32_t version;
  ProgramStream* first;
  ProgramStream* last;
  /* Streams a later PMT version no longer names: out of the program's list,
   * but kept while the program is, since a selection may still hold one (its
   * frames up to the change still come) and a later version may name it
   * again. */
  ProgramStream* gone;
  int32_t streamCount;
  int32_t wantedVideo, wantedAudio, seenVideo, seenAudio, countingComplete;
  uint32_t kinds;
  uint32_t lastKinds;
  int32_t durationMs;
  int32_t hostValue; /* op 4 word 12 */
  int32_t counters[6];
  ProgramEntry* next;
};

typedef struct TsDemuxContext {
  FioHandle* reader;
  FioHandle* mainReader;
  FioHandle* kindReader[K_COUNT];
  int32_t sourceMode;
  int32_t packetType;
  int32_t psiFamily;
  int32_t packetSize, prefixLen, trailerLen;
  PidSlot* pids[TS_PID_COUNT];
  /* A bit per PID that has a slot: the walks over the slots (ts_next_slot)
   * visit those instead of the whole table. */
  uint64_t pidsInUse[TS_PID_COUNT / 64];
  ProgramEntry* programs;
  int32_t programCount;
  int32_t acceptedCount;
  ProgramEntry* currentProgram;
  ProgramStream* selected[K_COUNT];
  /* current frame */
  ProgramStream* frameStream;
  const uint8_t* frameData;
  int32_t frameLength;
  int32_t framePriority;
  int64_t framePts;
  int64_t frameDts;
  int32_t framePid;
  int64_t frameUnitPos;
  int32_t discontinuitySeen;
  int32_t requiredSize;
  /* positions and timing */
  int64_t dataEnd;
  int64_t fileSize;
  int64_t startTime;
  int32_t timeOffset;
  int32_t fileDurationMs;
  int32_t bytesPerMs, bytesPer500ms, durationUnknown;
  int64_t walkedFrom; /* the end walk read from here to the file end; -1 none */
  /* The furthest packet at which the end walk met a time stamp; -1 none. */
  int64_t endStampPos;
  /* While set, the probe's pass over the head notes the time stamps it
   * passes (ts_watch_stamp); watchPos: the packet noted last, so that a
   * packet handled again after a failure is noted once. */
  int32_t stampWatch;
  int64_t watchPos;
  /* Steps the packet loops took off the packet grid (a resync, a single
   * byte after damage): a pass that steps so sees other packets than a
   * scan of the same bytes. */
  uint32_t offGrid;
  int32_t timingKnown;
  /* open */
  uint32_t openFlags;
  /* The fast paths this file is read with (TS_FAST_*), asked once at open:
   * each one off reads the same frames the general way. */
  uint32_t fastPaths;
  int32_t infoOnly;
  int32_t readState;
  int32_t readUnit;
  int32_t cacheSize;
  /* The reader a search reads with (a seek, the end bisection, the first
   * stamps' pass), whose refills grow while it reads on (ts_peek), and the
   * size of its next refill; null outside a search. */
  FioHandle* rampReader;
  uint32_t rampNext;
  /* Where the frame a seek landed on ends (the next one's unit position);
   * -1 when not known. */
  int64_t landEnd;
  int32_t presets[K_COUNT];
  uint8_t* callerBuf[K_COUNT];
  uint8_t* curBuf; /* op 10's caller buffer for this read */
  int32_t curBufSize;
  void* hints[6];
  int32_t hostPsi;
  int32_t jumpThreshold;
  int32_t maxCollection;
  int32_t wantedPid; /* separate readers: the only PID passed; -1 none */
  /* PSI */
  int64_t sectionPos;
  int32_t currentPid;
  int64_t currentSectionPos;
  int32_t videoFamily;
  int32_t psiState;
  uint32_t packetCounter;
  int64_t scanPos;
  int64_t scanPts;
  /* probing and selection */
  TsdKeyFrameChecker keyChecker;
  int32_t picturesPerPesMarker;
  int32_t probeMode;
  /* program list */
  TsdProgramListEntry* list;
  int32_t listCount;
  /* header parsers */
  const uint8_t* esPayload;
  int32_t esPayloadLen;
  int32_t pendingFlags[TSD_PENDING_COUNT];
  int32_t looseRate; /* the last video header's rate was a loose time base */
  /* set when a failed delivery already consumed its packet's payload */
  int32_t consumeOnError;
  int32_t flushIndex;
  int32_t loopMode; /* the frame-reading packet loop is running */ /* end of file: next kind whose gathered PES is handed out */
  /* two-view reading: the dependent video is read through its own reader */
  FioHandle* auxReader;
  int32_t readerRole; /* 1 base, 2 dependent, 0x11/0x12 next view; +0x10000/0x20000 seeking */
  int32_t pmtSeen;    /* OR of the reader roles under which a PMT completed */
  int32_t twoView;    /* selection registered the dependent view */
  int64_t viewPos[2]; /* resume positions of the base and dependent readers; -1 none */
  uint8_t* blockMap;  /* per block: 1 base view, 0 dependent view */
  int32_t blockSize;
  int32_t blockCount;
  /* error pair: always the last two words */
  int32_t lastError;
  int32_t errorLine;
} TsDemuxContext;

/* Peeks the next packet of `rd`. On the reader of a search each refill asks
 * twice what the one before did, up to the cache, and a jump (a repositioning)
 * starts again at the read unit: a landing that reads a few packets reads
 * little, and a pass that reads on through a group of pictures reads it in a
 * few calls rather than one per read unit. */
static inline int32_t ts_peek(TsDemuxContext* ctx, FioHandle* rd, const uint8_t** p) {
  uint32_t ps = (uint32_t)ctx->packetSize;
  /* A packet the cache holds, as the file module would show it: no call. */
  if ((ctx->fastPaths & TS_FAST_CACHE) && rd->valid >= ps && rd->state == FIO_READING) {
    *p = rd->cache + rd->offset;
    return (int32_t)ps;
  }
  if (rd == ctx->rampReader && rd->valid < ps) {
    __TS_DMX__fioSetCacheReadSize(rd, ctx->rampNext);
    uint32_t next = ctx->rampNext * 2;
    ctx->rampNext = next > rd->cacheSize || next < ctx->rampNext ? rd->cacheSize : next;
  }
  return __TS_DMX__fioShowBytesByPtr(p, ps, rd);
}

/* The packets that most packets are: more of a PES being gathered (no unit
 * start, payload only, not scrambled, no transport error) on a selected
 * stream's PID, read by the one reader of a single-view file, that the
 * gathered buffer takes whole and that complete nothing; a run may begin
 * with such a packet that has an adaptation field before its payload (a
 * clock reference, or the stuffing before a PES's end). From `p` (`avail`
 * bytes that the reader holds) on, such packets one after the other are
 * taken in here as HandlePacket and the PES assembly would take them, until
 * another packet comes or `consumed` (what the caller's loop consumed so
 * far) passes `limit` (0: none): the bytes of those taken, which the caller
 * steps over. */
static inline uint32_t ts_gather_run(TsDemuxContext* ctx, const uint8_t* p, uint32_t avail, uint32_t mask,
                                     uint64_t consumed, uint32_t limit) {
  if (!(ctx->fastPaths & TS_FAST_RUN) || !(mask & 0x2) || (ctx->auxReader && ctx->twoView)) return 0;
  const uint32_t ps = (uint32_t)ctx->packetSize;
  const uint32_t prefix = (uint32_t)ctx->prefixLen;
  const int32_t wanted = ctx->wantedPid;
  const int loop = ctx->loopMode;
  /* A packet is taken while no more than `room` bytes were taken before it. */
  const uint64_t room = limit ? limit - consumed : UINT64_MAX;
  uint32_t done = 0, count = 0;
  while (avail - done >= ps && done <= room) {
    const uint8_t* h = p + done + prefix;
    /* The header as one word: sync byte, no error, no unit start, a payload
     * (after an adaptation field that ends inside the packet) and not
     * scrambled; its PID bytes name the run's stream. */
    const uint32_t word = (uint32_t)h[0] | (uint32_t)h[1] << 8 | (uint32_t)h[2] << 16 | (uint32_t)h[3] << 24;
    if ((word & 0xD000C0FFu) != 0x10000047u) break;
    const uint32_t field = (word & 0x20000000u) ? 1u + h[4] : 0u;
    if (field > 184) break;
    const int32_t pid = ((h[1] & 0x1F) << 8) | h[2];
    PidSlot* s = ctx->pids[pid];
    if (s == NULL || s->type != 2 || !s->active || s->bytes < 0 || s->pendingFrame) break;
    if ((wanted >= 0 && pid != wanted) || (s->flags & (SF_PRIORITY1 | SF_PRIORITY0))) break;
    /* The run of this PID's packets: the slot's state lives in locals while
     * it lasts and is written back once. */
    const uint32_t key = word & 0x00FF1F00u;
    const int video = s->kind == TSD_KIND_VIDEO;
    const int32_t expected = s->expected, capacity = s->capacity;
    /* The last byte count a packet may bring the PES to: its buffer; other
     * kinds end at their announced length (completed, or cut there). */
    int32_t most = capacity;
    if (!video && expected > 0) {
      const int32_t end = !loop || (s->flags & SF_HANDOVER_AT_LENGTH) ? expected - 1 : expected;
      if (end < most) most = end;
    }
    if (expected > 0 && s->pastLength == 1) break;
    uint8_t* const buffer = s->buffer;
    int32_t bytes = s->bytes, last = s->lastCc, prev = s->prevCc, gap = s->discontinuity, pastLength = s->pastLength;
    const uint32_t before = count;
    int32_t n = 184 - (int32_t)field;
    for (;;) {
      if (bytes + n > most) break;
      const int32_t c = h[3] & 15;
      prev = last;
      if (last >= 0 && c != ((last + 1) & 15)) gap = 1;
      last = c;
      if (n == 184)
        memcpy(buffer + bytes, h + 4, 184);
      else
        memcpy(buffer + bytes, h + 188 - n, (size_t)n);
      bytes += n;
      done += ps;
      count++;
      /* (A packet that brings no byte reaches no length.) */
      if (video && expected > 0 && pastLength == 0 && bytes >= expected && n) {
        pastLength = 1;
        s->lengthGap = gap;
        break;
      }
      n = 184;
      if (avail - done < ps || done > room) break;
      h = p + done + prefix;
      /* The next packet goes on with the run where its header is the same
       * but for the priority bit and the counter. */
      if ((((uint32_t)h[0] | (uint32_t)h[1] << 8 | (uint32_t)h[2] << 16 | (uint32_t)h[3] << 24) & 0xF0FFDFFFu) !=
          (0x10000047u | key))
        break;
    }
    if (count == before) break;
    s->seen = 1;
    s->bytes = bytes;
    s->lastCc = last;
    s->prevCc = prev;
    s->discontinuity = gap;
    s->pastLength = pastLength;
    if (pastLength == 1) break;
  }
  if (count) {
    ctx->packetCounter += count;
    ctx->consumeOnError = 0;
  }
  return done;
}

/* The bytes a packet loop may still step over before it checks a bound:
 * it checks once more than `bound` (0: none) of the `count` bytes it counts
 * are stepped over, and past that at every byte. */
static inline uint64_t ts_bound_room(uint64_t count, uint64_t bound) {
  if (bound == 0) return UINT64_MAX;
  return count > bound ? 1 : bound + 1 - count;
}

/* How far a packet loop skips from `p`, the packet's worth of bytes that
 * `rd` shows at a position that starts no packet (ts_resync.c). */
uint32_t ts_resync_step(const TsDemuxContext* ctx, const FioHandle* rd, const uint8_t* p, uint64_t count,
                        uint64_t bound, uint64_t consumed, uint64_t limit);

/* Steps `rd` over `n` bytes, as __TS_DMX__fioSkipBytes; without a call
 * when the cache holds them. */
static inline void ts_skip(const TsDemuxContext* ctx, FioHandle* rd, uint32_t n) {
  if ((ctx->fastPaths & TS_FAST_CACHE) && rd->valid >= n && rd->state != FIO_WRITING) {
    rd->offset += n;
    rd->valid -= n;
    if (rd->valid == 0) rd->offset = 0;
    return;
  }
  __TS_DMX__fioSkipBytes(n, rd);
}

/* A search reads with `rd` from here on (see ts_peek); its end gives the
 * reader the fill size `fill` (0: the cache size). */
static inline void ts_ramp_start(TsDemuxContext* ctx, FioHandle* rd) {
  ctx->rampReader = rd;
  ctx->rampNext = (uint32_t)ctx->readUnit;
  __TS_DMX__fioSetCacheReadSize(rd, (uint32_t)ctx->readUnit);
}
static inline void ts_ramp_stop(TsDemuxContext* ctx, uint32_t fill) {
  if (ctx->rampReader) __TS_DMX__fioSetCacheReadSize(ctx->rampReader, fill);
  ctx->rampReader = NULL;
}

/* Ticks from `base` to `pts` in this file (see ts_ticks_since): a stamp
 * within the file's duration, with ten seconds to spare for what the end
 * scan did not see, lies after the base, however long the file runs. */
static inline int64_t ts_file_ticks(const TsDemuxContext* ctx, int64_t pts, int64_t base,
                                    int64_t near) {
  int64_t span = (int64_t)ctx->fileDurationMs * 90 + 900000;
  return ts_ticks_since(pts, base, near > span - TS_PTS_HALF ? near : span - TS_PTS_HALF);
}

/* Library-wide memory callbacks (the last open decides them). */
typedef struct TsMem {
  KvrMallocFn malloc;
  KvrFreeFn free;
  void* reserved;
  KvrMemcpyFn memcpy;
  KvrMemsetFn memset;
  KvrReallocFn realloc;
} TsMem;
extern TsMem g_tsMem;

void* ts_malloc(size_t n);
void* ts_calloc(size_t n);
void* ts_realloc(void* p, size_t n);
void ts_free(void* p);

/* Error pair: the handle's, or the exported pair without a handle. */
void ts_error(TsDemuxContext* ctx, int32_t code, int32_t line);
/* The last frame handed out points into a slot buffer that is about to be
 * freed: the header parsers must not read it any more. */
void ts_forget_frame(TsDemuxContext* ctx, const uint8_t* buffer);
#define TS_FAIL(ctx, code) (ts_error((ctx), (code), __LINE__), 0)

/* kind helpers */
int ts_kind_index(int32_t kind);
int32_t ts_kind_of_index(int index);
int32_t ts_frame_code(int32_t kind);

/* packets and slots */
int32_t RegisterSectionHandler(TsDemuxContext* ctx, int32_t pid, int32_t tableId, SectionHandler h);
int32_t RegisterStreamSlot(TsDemuxContext* ctx, int32_t pid, uint32_t codec, int dependent,
                           int splitByPriority, int smallBuffer, int kindOnly);
void ts_release_slot(TsDemuxContext* ctx, int32_t pid);
void ts_release_slots_of_type(TsDemuxContext* ctx, int32_t type, int keepPat);
void ts_free_slot(TsDemuxContext* ctx, int32_t pid);
PidSlot* ts_new_slot(TsDemuxContext* ctx, int32_t pid);
/* The first PID at or after `from` that has a slot, or -1. */
int32_t ts_next_slot(const TsDemuxContext* ctx, int32_t from);
int32_t HandlePacket(TsDemuxContext* ctx, const uint8_t* pkt, uint32_t mask);
int32_t PumpPackets(TsDemuxContext* ctx, uint32_t mask, uint32_t limit);
int32_t CountSyncHits(const uint8_t* bytes, int32_t length, int32_t stride);
int32_t ts_slot_kind_for_codec(uint32_t codec);
int64_t ts_reader_pos(TsDemuxContext* ctx);

/* PSI */
int32_t GatherSection(TsDemuxContext* ctx, PidSlot* slot, const uint8_t* p, int32_t n, int start);
int32_t ParsePat(TsDemuxContext* ctx, PidSlot* slot, int64_t pos);
int32_t ParsePmt(TsDemuxContext* ctx, PidSlot* slot, int64_t pos);
ProgramStream* AddProgramStream(TsDemuxContext* ctx, ProgramEntry* prog, int32_t pid);
int32_t CollectPsi(TsDemuxContext* ctx, int64_t start);
int32_t ts_onesegment_fallback(TsDemuxContext* ctx);
int32_t BuildProgramList(TsDemuxContext* ctx);
int32_t FillSelectionInfo(TsDemuxContext* ctx, TsdSelectionInfo* out);
void ts_describe_stream(StreamInfo* si, uint32_t codec);
ProgramEntry* ts_new_program(TsDemuxContext* ctx, int32_t number, int32_t pmtPid);
ProgramEntry* ts_find_program(TsDemuxContext* ctx, int32_t programNumber);
void ts_free_programs(TsDemuxContext* ctx);
void ts_free_program_list(TsDemuxContext* ctx);
uint32_t ts_crc32(const uint8_t* p, int32_t n);

/* PES */
int32_t ts_pes_packet(TsDemuxContext* ctx, PidSlot* slot, const uint8_t* payload, int32_t n,
                      int start, int priority, int continuous);
int32_t DeliverFrame(TsDemuxContext* ctx, PidSlot* slot);
int32_t DeliverPartialFrame(TsDemuxContext* ctx, PidSlot* slot, int partial);
int32_t ParseStreamAudioHeader(TsDemuxContext* ctx, uint32_t codec, AudioHeaderInfo* info);
int32_t ScanNextTimestamp(TsDemuxContext* ctx);
int32_t ScanNextTimestampLimited(TsDemuxContext* ctx, uint32_t limit);
/* 1 when the packet whose 188 bytes start at `h` (its sync byte) starts a
 * PES with a PTS, which it stores in `pts`: the packets a time stamp scan
 * stops at. */
int ts_packet_stamp(const uint8_t* h, int64_t* pts);
int32_t RepositionReader(TsDemuxContext* ctx, FioHandle* reader, int64_t pos);
int32_t RepositionForSeek(TsDemuxContext* ctx, FioHandle* reader, int64_t off, int32_t whence);
void ClearFrameCounters(TsDemuxContext* ctx);
void ResetSelectedBuffers(TsDemuxContext* ctx);
void ts_reset_stream_slot(PidSlot* slot);
int32_t ts_grow_buffer(TsDemuxContext* ctx, PidSlot* slot, int64_t needed, int firstUnit);
int ts_parse_pes_header(const uint8_t* p, int32_t n, int64_t* pts, int32_t* headerLen,
                        int32_t* pesLen);
/* Raises a video stream's decodeLead by a picture's time stamps. */
void ts_note_decode_lead(StreamInfo* si, int64_t pts, int64_t dts);

/* packet loop */
int32_t RunPacketLoop(TsDemuxContext* ctx, uint32_t mask, uint32_t limit);
int32_t ts_flush_gathered(TsDemuxContext* ctx);
int32_t ts_flush_at_length(TsDemuxContext* ctx);
int32_t ReadFrameSecondLayout(TsDemuxContext* ctx);

/* durations */
int32_t FindEndOfData(TsDemuxContext* ctx, int32_t wanted, int32_t* firstPid, int64_t fileSize);
int32_t CountProgramStreams(ProgramEntry* first, int32_t pid, int32_t wantedVideo,
                            int32_t wantedAudio);
int32_t ComputeDurations(TsDemuxContext* ctx, int32_t n);
void ts_confirm_long_spans(TsDemuxContext* ctx);
/* A time stamp met near the end: raises the stream's last time stamp and
 * marks it (and the programs that list it) as having one. Returns 1 when the
 * stream had none before. */
int ts_note_end_stamp(TsDemuxContext* ctx, StreamInfo* si, int64_t pts);
/* 1 when every video and audio stream of the program that has time stamps
 * has its last one. */
int ts_program_ends_known(const ProgramEntry* p);

/* two-view reading */
#define TS_ROLE(ctx) ((ctx)->readerRole & 0xFF)
int32_t ts_view_rule(TsDemuxContext* ctx, PidSlot* slot);
int32_t ts_other_view(TsDemuxContext* ctx);
int32_t JumpByBlockMap(TsDemuxContext* ctx, int backward);
void BuildBlockMap(TsDemuxContext* ctx);
void ts_note_view_pmt(TsDemuxContext* ctx, int64_t pos);

/* seek */
int32_t SeekStreams(TsDemuxContext* ctx, const TsdSeekInput* in, TsdSeekOutput* out,
                    uint32_t flags);

/* selection and probing */
/* A packet of the stream slot `s` that starts a unit, met by the probe's
 * first pass (see TsStampWatch). */
void ts_watch_stamp(TsDemuxContext* ctx, PidSlot* s, const uint8_t* h);
int32_t ChooseDefaultStreams(TsDemuxContext* ctx, ProgramEntry* prog);
int32_t SelectStreams(TsDemuxContext* ctx, ProgramEntry* prog, ProgramStream* s[K_COUNT]);
int32_t ProbeStreams(TsDemuxContext* ctx, int32_t mode);

/* open and close */
int32_t OpenDemuxer(const TsdOpenRecord* rec, TsdOpenOutput* out, int32_t infoOnly);
int32_t CloseDemuxer(TsDemuxContext* ctx);

#ifdef __cplusplus
}
#endif

#endif
