/* The library entry KVR_OGG_DMX: open, close, next packet, seek and the
 * choice of another audio stream. */
#include <string.h>

#include "kvr_fast_paths.h"
#include "ogg_internal.h"

KVR_DEFINE_FUNCTION_LIST(KVR_OGG_DMX);

void ogg_fill_audio_entry(const OggDmxContext* ctx, const OggAudioInfo* a, OggAudioEntry* e);

/* Copies the host's function table into the library globals; the cached and non-cached allocators
   both get the same malloc and free. This must run before the first ogg_malloc. */
static void install_host(const KvrHostServices* h) {
  ogg_dmx_pMalloc = h->malloc_fn;
  ogg_dmx_pNonCacheMalloc = h->malloc_fn;
  ogg_dmx_pFree = h->free_fn;
  ogg_dmx_pNonCacheFree = h->free_fn;
  ogg_dmx_pMemcpy = h->memcpy_fn;
  ogg_dmx_pMemmove = h->memmove_fn;
  ogg_dmx_pMemset = h->memset_fn;
  ogg_dmx_pRealloc = h->realloc_fn;
  ogg_dmx_pFopen = h->fopen_fn;
  ogg_dmx_pFread = h->fread_fn;
  ogg_dmx_pFseek = h->fseek_fn;
  ogg_dmx_pFtell = h->ftell_fn;
  ogg_dmx_pFclose = h->fclose_fn;
  ogg_dmx_pFeof = h->feof_fn;
  ogg_dmx_pFflush = h->fflush_fn;
  ogg_dmx_pFwrite = h->fwrite_fn;
  ogg_dmx_pUnlink = h->unlink_fn;
  ogg_dmx_pFseek64 = h->fseek64_fn;
  ogg_dmx_pFtell64 = h->ftell64_fn;
}

/* Releases everything an open allocated, whatever step it reached. */
static void ogg_release(OggDmxContext* ctx) {
  /* Walks every slot up to OGG_MAX_STREAMS rather than streamCount, so an open that stopped before
     streams were counted still frees what each slot holds. A queue handle of 0 means no queue was
     created. */
  for (int32_t i = 0; i < OGG_MAX_STREAMS; ++i) {
    OggStreamEntry* st = &ctx->streams[i];
    ogg_free(st->audio.priv);
    ogg_free(st->video.priv);
    st->audio.priv = st->video.priv = NULL;
    if (st->queue) {
      /* Queued pages go before their queue is destroyed. */
      ogg_pageQ_flush(st->queue);
      KVR_OGG_QUE(OGG_QUE_DESTROY, st->queue, NULL, NULL);
      st->queue = 0;
    }
    ogg_stream_pages_release(st);
    ogg_reader_close(&ctx->readers[i]);
  }
  ogg_free(ctx->audioEntries);
  ogg_free(ctx->videoEntries);
  ogg_free(ctx->savedBuffer);
  ogg_free(ctx->scratch);
  /* The context itself goes last, because the loop above reads its readers and streams. */
  ogg_free(ctx);
}

/* Reader k serves stream k and passes only pages with that stream's serial. It is called again
   after any change of selection. */
static void set_filters(OggDmxContext* ctx) {
  for (int32_t k = 0; k < ctx->streamCount; ++k) ctx->readers[k].serialFilter = (int32_t)ctx->streams[k].serial;
}

/* The context is published through `created` as soon as it is zeroed, so the caller can release it
   after a failure at any later step. */
static int32_t ogg_open(const OggOpenRecord* rec, OggStreamInfo* info, OggDmxContext** created) {
  if (!rec || !info || !rec->host.malloc_fn || !rec->host.free_fn || !rec->fileName) return OGG_ERR_ARGUMENT;
  memset(info, 0, sizeof(*info));
  install_host(&rec->host);
  OggDmxContext* ctx = (OggDmxContext*)ogg_malloc(sizeof(OggDmxContext));
  if (!ctx) return OGG_ERR_ARGUMENT;
  memset(ctx, 0, sizeof(*ctx));
  *created = ctx;
  /* Each fast path is asked for once here and kept as a bit in fastPaths. */
  ctx->fastPaths = (kvr_fast_path_on("ogg_lent") ? OGG_FAST_LENT : 0u) |
                   (kvr_fast_path_on("ogg_whole") ? OGG_FAST_WHOLE : 0u) |
                   (kvr_fast_path_on("ogg_ride") ? OGG_FAST_RIDE : 0u) |
                   (kvr_fast_path_on("ogg_lead") ? OGG_FAST_LEAD : 0u) |
                   (kvr_fast_path_on("ogg_ring") ? OGG_FAST_RING : 0u);
  for (int i = 0; i < OGG_MAX_STREAMS; ++i) ctx->serials[i] = 0xFFFFFFFFu;
  ctx->selectedVideoSerial = -1;
  ctx->selectedAudioSerial = -1;
  ctx->videoIndex = ctx->audioIndex = -1;
  /* A cache size of 0 gives OGG_DEFAULT_CACHE (4096), and larger requests are capped. For example,
     a request of 100000 becomes 65536. */
  uint32_t cache = rec->cacheSize == 0 ? OGG_DEFAULT_CACHE : rec->cacheSize;
  if (cache > OGG_MAX_CACHE) cache = OGG_MAX_CACHE;
  ctx->cacheSize = cache;
  for (int i = 0; i < OGG_MAX_STREAMS; ++i) ctx->readers[i].cacheSize = cache;

  ctx->scratch = (uint8_t*)ogg_malloc(OGG_SCRATCH_BYTES);
  /* A negative result is an error; anything else is the file size. Open and argument errors pass
     through unchanged, and every other non-positive result becomes OGG_ERR_SHORT. */
  int64_t size = check_stream_num(ctx, rec->fileName);
  if (size == OGG_ERR_OPEN_FILE || size == OGG_ERR_ARGUMENT) return (int32_t)size;
  /* An empty file or one without a page. */
  if (size <= 0) return OGG_ERR_SHORT;
  ctx->fileSize = size;
  /* The cache never exceeds the file. For example, a 1000-byte file with a 4096-byte cache gives
     every reader a 1000-byte cache. */
  if (size < (int64_t)ctx->cacheSize) {
    ctx->cacheSize = (uint32_t)size;
    for (int i = 0; i < OGG_MAX_STREAMS; ++i) ctx->readers[i].cacheSize = ctx->cacheSize;
  }
  ctx->seekPolicy = rec->seekPolicy;
  ctx->callerStreams = (rec->openFlags & OGG_OPEN_CALLER_STREAMS) != 0;
  int32_t r = get_allstream_info(ctx, rec->fileName);
  if (r != 0) return r;
  /* Streams all of kinds this library does not read (Opus, Speex): an open
   * would list nothing and deliver nothing. */
  if (ctx->videoCount + ctx->audioCount == 0) return OGG_ERR_NO_STREAM;

  /* Opens one reader per discovered stream, each with the possibly reduced cache size. */
  r = input_stream_open(ctx, rec->fileName, ctx->streamCount, ctx->cacheSize);
  if (r != 0) return r;
  if (!ctx->scratch) return OGG_ERR_ARGUMENT;
  uint32_t capacity = OGG_QUEUE_CAPACITY;
  OggQueueServices services;
  memset(&services, 0, sizeof(services));
  services.malloc_fn = rec->host.malloc_fn;
  services.free_fn = rec->host.free_fn;
  services.memcpy_fn = rec->host.memcpy_fn;
  services.memset_fn = rec->host.memset_fn;
  /* Creates one queue per stream. The handle is stored as soon as it exists, so a failure on a
     later stream still lets ogg_release destroy the earlier queues. */
  for (int32_t k = 0; k < ctx->streamCount; ++k) {
    int32_t handle = 0;
    r = KVR_OGG_QUE(OGG_QUE_CREATE, (intptr_t)&handle, &services, &capacity);
    if (r != 0) return r;
    ctx->streams[k].queue = handle;
  }

  /* The first stream of each kind with ordinal 1 becomes the default selection, and its info
     record is copied into the context. */
  for (int32_t k = 0; k < ctx->streamCount; ++k) {
    const OggStreamEntry* st = &ctx->streams[k];
    if (ctx->videoIndex < 0 && st->kind == OGG_KIND_VIDEO && st->ordinal == 1) {
      ctx->videoIndex = k;
      ctx->video = st->video;
      ctx->selectedVideoSerial = (int32_t)st->serial;
    }
    if (ctx->audioIndex < 0 && st->kind == OGG_KIND_AUDIO && st->ordinal == 1) {
      ctx->audioIndex = k;
      ctx->audio = st->audio;
      ctx->selectedAudioSerial = (int32_t)st->serial;
    }
  }
  set_filters(ctx);
  int32_t result = 0;
  /* A Theora extradata failure does not stop the open. Its code becomes the return value, and the
     dispatcher keeps the context when that code is OGG_ERR_HEADERS. */
  if (ctx->videoIndex >= 0 && ctx->video.codecId == OGG_CODEC_THEORA) result = get_theora_extradata(ctx);
  get_common_info(ctx);
  r = set_dmx_info(ctx, info);
  if (r != 0) return r;
  info->fileName = rec->fileName;
  ogg_free(ctx->scratch);
  ctx->scratch = NULL;
  return result;
}

/* req->ordinal counts from 0 and st->ordinal from 1, so ordinal 0 selects the first audio stream.
   When no stream matches, the selection stays as it was and 0 is still returned. */
static int32_t select_audio(OggDmxContext* ctx, const OggSelectRequest* req, OggSelectResult* res) {
  if (!req || !res) return OGG_ERR_ARGUMENT;
  if ((req->flags & OGG_SELECT_CHANGE_AUDIO) && ctx->audioCount > 0) {
    for (int32_t k = 0; k < ctx->streamCount; ++k) {
      const OggStreamEntry* st = &ctx->streams[k];
      if (st->kind != OGG_KIND_AUDIO || (uint32_t)st->ordinal != req->ordinal + 1) continue;
      ctx->audio = st->audio;
      ctx->audioIndex = k;
      ctx->selectedAudioSerial = (int32_t)st->serial;
      if (res->entry) ogg_fill_audio_entry(ctx, &st->audio, res->entry);
      break;
    }
  }
  /* Filters are reapplied whether or not the selection changed. */
  set_filters(ctx);
  return 0;
}

/* handleSlot holds the caller's context pointer. Open writes it, close clears it, and the other
   operations read it. */
KVR_EXPORT int32_t KVR_OGG_DMX(int32_t op, void* handleSlot, void* in, void* out) {
  OggDmxContext** slot = (OggDmxContext**)handleSlot;
  switch (op) {
    case OGG_OP_OPEN:
    case OGG_OP_OPEN_ALT: {
      if (!slot) return OGG_ERR_ARGUMENT;
      OggDmxContext* ctx = NULL;
      int32_t r = ogg_open((const OggOpenRecord*)in, (OggStreamInfo*)out, &ctx);
      /* Theora header errors keep the file open; every other failure
       * releases what the open allocated, queue slots included. */
      if (r != 0 && r != OGG_ERR_HEADERS && ctx) {
        ogg_release(ctx);
        ctx = NULL;
      }
      /* Covers an OGG_ERR_HEADERS return that leaves ogg_open before its own release of the
         scratch buffer. */
      if (ctx && ctx->scratch) {
        ogg_free(ctx->scratch);
        ctx->scratch = NULL;
      }
      *slot = ctx;
      return r;
    }
    case OGG_OP_CLOSE:
      /* Closing an empty slot does nothing and returns 0. */
      if (slot && *slot) {
        ogg_release(*slot);
        *slot = NULL;
      }
      return 0;
    case OGG_OP_READ:
    case OGG_OP_SEEK:
    case OGG_OP_SELECT_AUDIO: {
      /* Reading, seeking and selecting all need an open context. */
      if (!slot || !*slot) return OGG_ERR_ARGUMENT;
      OggDmxContext* ctx = *slot;
      if (op == OGG_OP_READ) return ogg_read_packet(ctx, (const OggPacketRequest*)in, (OggPacketResult*)out);
      if (op == OGG_OP_SEEK) return ogg_seek(ctx, (const OggSeekRequest*)in, (OggSeekResult*)out);
      return select_audio(ctx, (const OggSelectRequest*)in, (OggSelectResult*)out);
    }
    default:
      /* Unknown operations do nothing and return 0. */
      return 0;
  }
}
