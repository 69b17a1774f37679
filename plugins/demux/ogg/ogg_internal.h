#ifndef KVR_OGG_INTERNAL_H
#define KVR_OGG_INTERNAL_H
/* The Ogg demuxer's context and the functions its phases share. */
#include <stdint.h>

#include "kvr_ogg_dmx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OGG_DEFAULT_CACHE 4096u
#define OGG_MAX_CACHE 65536u
#define OGG_QUEUE_CAPACITY 10240u
#define OGG_TOPUP_PAGES 10u
#define OGG_SAVED_AUDIO_BYTES 32768u
#define OGG_FALSE_CAPTURE_LIMIT 6145
#define OGG_SYNC_MISS_LIMIT 16
#define OGG_SKIP_BYTES 131072
#define OGG_END_BLOCK 5000
#define OGG_COUNT_PAGES 61
#define OGG_LAST_KEY_STEPS 1000
/* Backward key-frame stepping gives up after this many steps. */
#define OGG_BACK_STEP_LIMIT 1000
/* The step of the backward searches when the video bit rate is unknown. */
#define OGG_MIN_BACK_STEP 65536
/* An audio seek that finds no packet after the target retries this much earlier. */
#define OGG_AUDIO_BACK_MS 1000
/* An audio probe this close before the target ends the probing. */
#define OGG_AUDIO_TOLERANCE_MS 30
/* A page search reads the pages of the stretch it has narrowed the page it
 * looks for to one after the other, headers only, once the stretch is at most
 * this many cache blocks or this many pages of the file's average size: a
 * header costs a cache block or the page, whichever is smaller, where a probe
 * costs the search for the next page from an arbitrary byte (half a page) and
 * the headers up to a page of its stream. */
#define OGG_WALK_BLOCKS 2
#define OGG_WALK_PAGES 8
/* The largest refill of a stream's reader while it reads on in order: twice
 * the host's usual file buffer, so that whatever part of a refill that
 * buffer already holds, the rest is still a whole buffer's worth, which a
 * host reads into the reader's buffer directly rather than through its own. */
#define OGG_MAX_FILL (128u * 1024u)
/* The buffer of a stream's reader: the refills of up to OGG_MAX_FILL bytes
 * follow each other in it, so that a page lies whole in it and its packets
 * are cut from there, until its end, where the bytes not yet read go to the
 * start of a buffer that no page holds: its own start again when the pages
 * still lent from it lie further on (OggOwnCache's `ring`). Room for one
 * whole refill, the largest page (65,307 bytes) beside it, and the last
 * pages a stream keeps while the reading comes round (the current page
 * and another stream's page or two not yet read): a reading touches all of
 * a buffer it passes through, so a larger room only costs memory a reading
 * touches, and one that leaves no room for those pages costs a second
 * buffer that the reading takes turns with. */
#define OGG_BLOCK_ROOM (256u * 1024u)
/* The part of a reader's buffer whose lent pages are counted together. */
#define OGG_PIN_SLOT 4096u
#define OGG_PIN_SLOTS ((OGG_BLOCK_ROOM + OGG_PIN_SLOT - 1u) / OGG_PIN_SLOT)
/* The buffers a reader keeps beside the one it reads into: those pages
 * still point into, and free ones, each taken when first needed. The pages
 * one stream's reader lends to another's queue hold its buffers until that
 * stream reads them, and a muxer may write an audio page a second after the
 * video it goes with (2.5 MB of video at 20 Mb/s, which the audio's reader
 * passes and lends): room for that (4.6 MB), so that such pages are not
 * copied into blocks of their own (a heap that hands back the memory each
 * one frees, and takes it again for the next, pays a fault for nearly every
 * page). */
#define OGG_SPARE_BLOCKS 18
/* What a stream's queue may hold (page data and records) where another
 * stream's reader appends pages to it (see ogg_next_own_page). */
#define OGG_HELD_BYTES (4u * 1024u * 1024u)
/* What a queued page takes: its data and its record. */
#define OGG_QUEUED_BYTES(page) ((page)->dataSize + (uint32_t)sizeof(OggPageRecord))
/* Pages of its stream a search notes, for a later search to start from. */
#define OGG_SEEN_PAGES 48
/* A key-frame search looks this many pages of its stream ahead in memory
 * for a later key frame before the target; further, it reads on and reads
 * the pass again. */
#define OGG_PEEK_PAGES 64
/* Probes of one page search: each one at least halves the stretch that
 * holds the page every other time, so this covers any 64-bit file. */
#define OGG_MAX_SEARCH_PROBES 96

/* Header counts that the packets themselves end. */
enum {
  OGG_HEADERS_NONE = 0,       /* unrecognised stream */
  OGG_HEADERS_FLAC = -1,      /* FLAC: metadata blocks up to the last-block flag */
  OGG_HEADERS_OGM = -2        /* OGM: each packet's type bit says */
};

/* The end of a reader's buffer (see OggCache): the pages that point into
 * it, and whether its reader closed while some did (the last one released
 * frees it). */
typedef struct OggBlockTail {
  uint8_t* base;
  uint32_t refs;
  uint32_t orphan;
  /* The pages that point into each OGG_PIN_SLOT bytes of the buffer: a
   * reading may go round to the buffer's start again while pages still
   * point into its end (see OggOwnCache's `ring`). */
  uint32_t slots[OGG_PIN_SLOTS];
} OggBlockTail;

/* The descriptor of a reader the library made: its buffer's descriptor
 * (no buffer until the reader first reads), its other buffers, how far into
 * its buffer pages point, and why its last read stopped short when that
 * was not the end of the data: 0, OGG_ERR_ARGUMENT (no buffer: no memory)
 * or OGG_ERR_SHORT (a seek the host refused). */
typedef struct OggOwnCache {
  OggCache cache;
  uint8_t* blocks[OGG_SPARE_BLOCKS];
  uint32_t pinnedEnd;
  int32_t stoppedBy;
  /* The reader goes round in its buffer (OGG_FAST_RING): where the
   * buffer's end cuts a page, the reading starts again at the buffer's
   * start when no page points into the part it writes, instead of only when
   * no page points into the buffer at all. `lapEnd`: how far the refills
   * may write from where the buffer was last started (no page points into
   * the bytes between the last refill's end and it); `written`: where the
   * last refill ended (a cursor put back to the buffer's start, after a
   * seek, meets pages again). */
  int32_t ring;
  uint32_t lapEnd;
  uint32_t written;
} OggOwnCache;

typedef struct OggStreamEntry {
  uint32_t serial;
  uint32_t codecId;
  int32_t queue;              /* 1..9, 0 without */
  uint32_t queuedBytes;       /* bytes the queued pages take: data and records */
  OggPageRecord cur;
  /* Of the previous page only what the packets of the current one are
   * timed from: the last granule known before the current page (-1 when
   * not known, after a page of codec headers or a repositioning). */
  struct {
    kvr_i64 granule;
  } prev;
  kvr_i64 granuleAcc;
  int32_t dropCounter;        /* 0 or 2 after a repositioning */
  int32_t kind;               /* OGG_KIND_* */
  int32_t ordinal;            /* 1-based within its kind */
  int32_t headersLeft;        /* Vorbis: 3 */
  /* Vorbis: the block size of the last audio packet passed; 0 when the
   * stream's first audio packet comes next (after the headers), -1 when it
   * is not known (after a repositioning). */
  int32_t vorbisPrevBlock;
  uint32_t endedOnPage;       /* packets of the current page delivered so far */
  /* Where the codec header packets end, counted at open, never judged by
   * their bytes: a header packet may be larger than any buffer and span
   * many pages, and a repositioning may start inside it. The headers are
   * the packets that begin on a page before `headersEndPage` (a sequence
   * number), or on it before `headersEndCount` packets have ended there. */
  int32_t headerCount;        /* OGG_HEADERS_* or the number of header packets */
  uint32_t headersEndPage;
  uint32_t headersEndCount;
  /* Repositioned: no page taken yet (`moved`), and the first page taken
   * continues a packet whose beginning was not read (`tail`); such a tail is
   * never delivered. */
  int32_t moved;
  int32_t tail;
  /* The file position of the page on which the codec headers end, when
   * the open saw it (0 when not), and the last granule of the stream known
   * before that page: a reading that steps over the headers anyway (an
   * audio seek's first frame, a key-frame search) starts the stream there
   * instead of reading the headers, a large comment among them, again. */
  int64_t headersEndPos;
  int64_t headersBase;
  OggAudioInfo audio;
  OggVideoInfo video;
} OggStreamEntry;

/* The fast paths, each of which repeats a general way of the library's
 * only quicker; the tests turn them off (HOLVIK_GENERAL_PATHS, see
 * kvr_fast_paths.h) and compare every frame with them on:
 *   ogg_lent   a stream's page is handed out where it lies in its reader's
 *              buffer (general: copied into a block of its own);
 *   ogg_whole  a packet that lies whole on the current page is cut in one go
 *              (general: measured across pages, then copied piece by piece);
 *   ogg_ride   a page of another stream that a reader meets where that
 *              stream's reader stands too goes to that stream's queue, and
 *              the readers that stood at it are put past it (general: each
 *              reader reads and steps over pages alone);
 *   ogg_lead   a reader about to read on where another's buffer holds the
 *              file ahead takes that reader's file and buffers (general:
 *              it reads the bytes again itself);
 *   ogg_ring   a reader whose buffer's end cuts a page starts that buffer
 *              again when no lent page points into the part it writes
 *              (general: only when no lent page points into it at all, else
 *              it goes on in a spare buffer). */
enum { OGG_FAST_LENT = 1, OGG_FAST_WHOLE = 2, OGG_FAST_RIDE = 4, OGG_FAST_LEAD = 8, OGG_FAST_RING = 16 };

typedef struct OggDmxContext {
  int32_t streamCount;
  int32_t audioCount;
  int32_t videoCount;
  int32_t audioIndex;
  int32_t videoIndex;
  OggInputReader readers[OGG_MAX_STREAMS];
  OggStreamEntry streams[OGG_MAX_STREAMS];
  int64_t fileSize;
  uint32_t bitrate;
  uint32_t durationMs;
  OggVideoInfo video;         /* the selected video stream's record */
  OggAudioInfo audio;         /* the selected audio stream's record */
  uint8_t* scratch;
  int32_t seekPending;
  /* The key-frame read after an audio-led seek with Theora video: back to
   * the intra frame at or before the audio's landing. */
  int32_t followTarget;
  uint32_t followFlags;
  /* Where the selected video's reader was last put for a key-frame search
   * (a byte position and its drop counter): reading from there again gives
   * the same packets, so a search can go back to a key frame it passed. */
  int64_t keyPassPosition;
  int32_t keyPassDrop;
  int32_t keyPassSet;
  /* The pass: the granule known before its first page (-1 unknown); it
   * starts at the stream's beginning (`keyPassAtStart`); nothing of it was
   * read yet by a key-frame search (`keyPassFresh`: the pages queued for it
   * since are its own); no key frame at or after the target lies before its
   * first packet (`keyPassExact`). */
  int64_t keyPassBase;
  int32_t keyPassAtStart;
  int32_t keyPassFresh;
  int32_t keyPassExact;
  /* What the search that placed the pass learnt from the page granules
   * (Theora): the key frame `keyFinal` (a frame number) is followed by no
   * other key frame up to frame `keyThrough`. */
  int32_t keyFinalSet;
  uint64_t keyFinal;
  uint64_t keyThrough;
  int32_t lastTimeMs;
  int32_t seekable;
  OggPacketRecord saved;
  uint8_t* savedBuffer;
  int32_t seekPolicy;
  int32_t callerStreams;
  OggAudioEntry* audioEntries;
  OggVideoEntry* videoEntries;
  /* discovery */
  uint32_t serials[OGG_MAX_STREAMS];
  int64_t lastGranules[OGG_MAX_STREAMS];
  /* Per stream, from the stream count's page headers: packets ended so far,
   * and the page on which the third ends with how many end there by then
   * (Vorbis' and Theora's header end), when the pages counted reach it. */
  uint32_t countedEnds[OGG_MAX_STREAMS];
  int32_t thirdEndSeen[OGG_MAX_STREAMS];
  uint32_t thirdEndPage[OGG_MAX_STREAMS];
  uint32_t thirdEndCount[OGG_MAX_STREAMS];
  int64_t thirdEndPos[OGG_MAX_STREAMS];
  int64_t thirdEndBase[OGG_MAX_STREAMS];
  uint32_t cacheSize;
  /* The average size of the pages the stream count parsed, all streams
   * together: what a page search's steps are weighed by. */
  uint32_t pageBytes;
  int32_t selectedVideoSerial;
  int32_t selectedAudioSerial;
  /* OGG_FAST_* bits, asked once at open. */
  uint32_t fastPaths;
} OggDmxContext;

/* A time or rate computed in floating point, truncated and held inside the
 * 32-bit word it is handed out in (damaged granules give any value). */
static inline int32_t ogg_ms(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  return v < 2147483647.0 ? (int32_t)v : INT32_MAX;
}
static inline uint32_t ogg_u32(double v) {
  if (!(v > 0)) return 0;
  return v < 4294967295.0 ? (uint32_t)v : UINT32_MAX;
}

/* Host functions (library globals). */
void* ogg_malloc(size_t size);
void ogg_free(void* block);

/* Reader helpers. */
/* Opens the file into `reader` with a cache of `cacheSize` bytes whose
 * refills grow up to `room` bytes (no more than the cache size when smaller). */
int32_t ogg_reader_open(OggInputReader* reader, const char* fileName, uint32_t cacheSize, uint32_t room);
void ogg_reader_close(OggInputReader* reader);
int32_t ogg_reader_seek_abs(OggInputReader* reader, int64_t position);
int64_t ogg_reader_tell(const OggInputReader* reader);
int64_t ogg_file_size(void* file);

/* The next page that passes the reader's filter, as ogg_page_parsing, with
 * the reader left at the start of its data (not loaded, not skipped). */
int32_t ogg_page_head(OggPageRecord* page, OggInputReader* reader);
/* The next page that passes the reader's filter, without its data, when it
 * begins before the file position `limit`: 0, OGG_ERR_END when it does not
 * (the search for it stops there), OGG_ERR_SHORT at the end of the data. */
int32_t ogg_page_before(OggPageRecord* page, OggInputReader* reader, int64_t limit);

/* Hands the data of the page whose header was just read (ogg_page_head)
 * out where it lies in the reader's buffer, when the reader made that buffer
 * and keeps another to go on in; else in a block of its own: 0,
 * OGG_ERR_SHORT, or OGG_ERR_ARGUMENT without memory. */
int32_t ogg_load_in_place(OggPageRecord* page, OggInputReader* reader);

/* Queues and pages. */
void ogg_page_release(OggPageRecord* page);
void ogg_stream_pages_release(OggStreamEntry* st);
int32_t ogg_queue_peek_at(int32_t queue, uint32_t index, OggPageRecord** page);
/* The next page of stream k, with its data when `loadData` is set, into
 * `out` (ogg_next_own_page), or appended to its queue (ogg_enqueue_one): 0,
 * OGG_ERR_END when its reader has no further page, or an error. */
int32_t ogg_next_own_page(OggDmxContext* ctx, int32_t k, int32_t loadData, OggPageRecord* out);
int32_t ogg_enqueue_one(OggDmxContext* ctx, int32_t k, int32_t loadData);
int32_t ogg_queue_count(int32_t queue);

/* Packets. */
OggStreamEntry* ogg_find_stream(OggDmxContext* ctx, uint32_t serial);
/* Modes of ogg_checkout: header packets, or every packet, are stepped over
 * (not copied, whatever their size); DROP_ALL returns after each one. A
 * checkout reads only the pages of its stream that the packet lies on. */
enum { OGG_CHECKOUT_SKIP_HEADERS = 1, OGG_CHECKOUT_DROP_ALL = 2 };
/* The next packet of stream `st` (ogg_packet_checkout by entry). */
int32_t ogg_checkout(OggDmxContext* ctx, OggStreamEntry* st, OggPacketRecord* packet, uint32_t mode);
/* The stream's reader is being put elsewhere: its pages (current, previous
 * and queued) go and the drop counter becomes `drop`. */
void ogg_stream_moved(OggStreamEntry* st, int32_t drop);
int32_t ogg_read_packet(OggDmxContext* ctx, const OggPacketRequest* req, OggPacketResult* res);
int32_t ogg_frame_ms(uint64_t frame, uint32_t num, uint32_t den);
/* The packet granule `frames` Theora frames after `granule`. */
int64_t ogg_theora_after(const OggVideoInfo* v, int64_t granule, uint64_t frames);
/* The Theora granule `back` frames before the last packet that ends on a
 * page of granule `g`. */
int64_t ogg_theora_before(const OggVideoInfo* v, int64_t g, uint64_t back);
/* Whether only codec headers end on page `p` of a Theora or Vorbis stream:
 * its granule gives no time to the data after it. */
int ogg_header_page(const OggStreamEntry* st, const OggPageRecord* p);
/* A FLAC packet of no bytes: no frame, stepped over as an empty OGM video
 * packet is. */
int ogg_empty_frame(const OggStreamEntry* st, const OggPacketRecord* packet);
/* OGM video whose granule counts one frame per packet. */
int ogg_frame_per_packet(uint32_t codecId);
/* Whether a packet that begins on page `startPage` after `startIndex`
 * packets ended there, with first byte `firstByte` (-1 when empty), is one
 * of the stream's codec headers. */
int ogg_packet_is_header(const OggStreamEntry* st, int firstByte, uint32_t startPage, uint32_t startIndex);
uint64_t ogg_theora_frame(const OggVideoInfo* v, int64_t granule);
int32_t ogg_theora_time(const OggVideoInfo* v, int64_t granule, int32_t* timeMs);
uint32_t ogg_ogm_header_bytes(uint8_t first);
int32_t ogg_ogm_video_time(const OggVideoInfo* v, int64_t granule);

/* Discovery. */
int64_t check_stream_num(OggDmxContext* ctx, const char* fileName);
int32_t get_allstream_info(OggDmxContext* ctx, const char* fileName);
int32_t get_theora_extradata(OggDmxContext* ctx);
void get_common_info(OggDmxContext* ctx);
int32_t set_dmx_info(OggDmxContext* ctx, OggStreamInfo* info);

/* Seeking. */
int32_t ogg_seek(OggDmxContext* ctx, const OggSeekRequest* req, OggSeekResult* res);
int32_t _find_video_key(OggDmxContext* ctx, OggPacketRecord* packet, uint32_t flags, int32_t target,
                        uint32_t capacity);
void flush_stream(OggDmxContext* ctx, uint32_t serial);

#ifdef __cplusplus
}
#endif

#endif
