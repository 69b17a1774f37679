/* The entry of libkvravidmx: open, stream-information open, close, packets,
 * seeking, stream selection, last error, host index and version. */
#include "avi_internal.h"
#include "kvr_fast_paths.h"

/* Process-wide error code. A failing open, a DivX refusal and the start of an open with a missing
   slot set it, and a successful open clears it. AVI_OP_LAST_ERROR returns it when no context is
   given. */
KVR_EXPORT int32_t g_nLastError;
/* Each open copies its record's host functions into these pointers, so they are shared by every
   open context. The library's own allocations, fills and copies call through them. The info-only
   open leaves avi_memmove as an earlier open stored it. */
KvrMallocFn avi_malloc;
KvrFreeFn avi_free;
KvrReallocFn avi_realloc;
KvrMemsetFn avi_memset;
KvrMemcpyFn avi_memcpy;
KvrMemmoveFn avi_memmove;

KVR_DEFINE_FUNCTION_LIST(KVR_AVI_DMX);

/* The info-only open does not require a memmove function, so it passes with_memmove 0 and keeps
   the pointer an earlier full open stored rather than overwriting it with a possibly null one. */
static void take_services(const AviOpenRecord* r, int with_memmove) {
  avi_malloc = r->host.malloc_fn;
  avi_free = r->host.free_fn;
  avi_realloc = r->host.realloc_fn;
  avi_memset = r->host.memset_fn;
  avi_memcpy = r->host.memcpy_fn;
  if (with_memmove) avi_memmove = r->host.memmove_fn;
}

/* All 17 callbacks are copied, null ones included. The file module gets this table through
   __AVI_DMX__fioSetFunc, and the context keeps its own copy in c->fio. */
static void build_fio_table(const AviOpenRecord* r, AviFioTable* t) {
  t->malloc = r->host.malloc_fn;
  t->realloc = r->host.realloc_fn;
  t->free = r->host.free_fn;
  t->reserved = r->host.reserved;
  t->memcpy = r->host.memcpy_fn;
  t->memmove = r->host.memmove_fn;
  t->memset = r->host.memset_fn;
  t->fopen = r->host.fopen_fn;
  t->fclose = r->host.fclose_fn;
  t->fread = r->host.fread_fn;
  t->fwrite = r->host.fwrite_fn;
  t->fseek = r->host.fseek_fn;
  t->ftell = r->host.ftell_fn;
  t->feof = r->host.feof_fn;
  t->fflush = r->host.fflush_fn;
  t->fseek64 = r->host.fseek64_fn;
  t->ftell64 = r->host.ftell64_fn;
}

static void close_handle(AviContext* c, AviFioHandle* h) {
  /* Every slot holding h is cleared before the close, so release_context's later iterations find
     NULL there. A handle shared by all slots in single mode is therefore closed once. */
  if (h == NULL) return;
  /* Slots may share a handle: close it once. */
  for (int i = 0; i < AVI_FH_COUNT; ++i)
    if (c->fh[i] == h) c->fh[i] = NULL;
  for (int i = 0; i < 2; ++i)
    if (c->repair_fh[i] == h) c->repair_fh[i] = NULL;
  __AVI_DMX__fioClose(h);
}

static void release_context(AviContext* c) {
  if (c == NULL) return;
  /* Handles go first. The index and format arrays are then freed in any order, since none of them
     refers to another. */
  for (int i = 0; i < AVI_FH_COUNT; ++i) close_handle(c, c->fh[i]);
  for (int i = 0; i < 2; ++i) close_handle(c, c->repair_fh[i]);
  avi_release_indexes(c);
  avi_free(c->strh);
  for (int i = 0; i < c->video.count; ++i) avi_free(c->video_fmt[i].extra);
  avi_free(c->video_fmt);
  if (c->audio_fmt)
    for (int i = 0; i < c->audio.count; ++i) avi_free(c->audio_fmt[i].extra);
  avi_free(c->audio_fmt);
  avi_free(c->meta_fmt);
  avi_free(c->video_info);
  avi_free(c->audio_info);
  avi_free(c->meta_info);
  /* A caller-supplied packet buffer (host_buffer set) belongs to the host and is left alone. */
  if (!c->host_buffer) avi_free(c->buf);
  avi_free(c);
}

static const uint32_t kDivx[] = {
    AVI_FOURCC('D', 'X', 'M', 'F'), AVI_FOURCC('d', 'x', 'm', 'f'), AVI_FOURCC('D', 'X', '5', '0'),
    AVI_FOURCC('d', 'x', '5', '0'), AVI_FOURCC('D', 'I', 'V', 'X'), AVI_FOURCC('d', 'i', 'v', 'x'),
    AVI_FOURCC('M', 'P', '4', '3'), AVI_FOURCC('m', 'p', '4', '3'), AVI_FOURCC('D', 'i', 'v', 'X'),
    AVI_FOURCC('D', 'I', 'V', '3'), AVI_FOURCC('d', 'i', 'v', '3'), AVI_FOURCC('D', 'I', 'V', '4'),
    AVI_FOURCC('d', 'i', 'v', '4')};

/* The selected video's fourcc is checked against kDivx unless the open carried AVI_FLAG_DIVX_OK.
   The refusal is returned after the open has stored the context in the slot, so the host must
   still close it. */
static int32_t aviCHECK_divxdecode(AviContext* c) {
  if (c->video.count == 0 || c->divx_ok) return AVI_OK;
  uint32_t code = c->video_info[c->video.selected].fourcc;
  for (size_t i = 0; i < sizeof kDivx / sizeof kDivx[0]; ++i) {
    if (kDivx[i] == code) {
      c->last_error = AVI_ERR_DIVX;
      g_nLastError = AVI_ERR_DIVX;
      return AVI_DIVX_REFUSED;
    }
  }
  return AVI_OK;
}

static void fill_result(AviContext* c, AviOpenResult* out) {
  /* The result points into the context's own arrays, which stay valid until the close. With
     audio_zero_rate set, the audio fields keep the zeros open_common wrote, and the host sees no
     audio. */
  out->file = &c->file_info;
  out->video_count = c->video.count;
  out->videos = c->video_info;
  if (c->video.count) out->video = &c->video_info[c->video.selected];
  if (!c->audio_zero_rate) {
    out->audio_count = c->audio.count;
    out->audios = c->audio_info;
    if (c->audio.count) out->audio = &c->audio_info[c->audio.selected];
  }
  out->meta_count = c->meta.count;
  out->metas = c->meta_info;
  if (c->meta.count) out->meta = &c->meta_info[c->meta.selected];
}

/* Each avi_select also reads that stream's OpenDML super index. This therefore has to run after
   the header walk has filled super_pos and after avi_build_info. */
static int select_defaults(AviContext* c) {
  int v, a, m;
  avi_default_selection(c, &v, &a, &m);
  if (c->video.count && avi_select(c, AVI_KIND_VIDEO, v) != 0) return -1;
  if (c->audio.count && avi_select(c, AVI_KIND_AUDIO, a) != 0) return -1;
  if (c->meta.count && avi_select(c, AVI_KIND_META_SELECT, m) != 0) return -1;
  return 0;
}

/* Steps 1-3 of both opens; the context, or null with g_nLastError set. */
static AviContext* open_common(AviOpenRecord* r, int info_only, AviOpenResult* out) {
  /* Every memory operation goes through the host's functions: an open
   * without them fails before anything is taken over. */
  if (r == NULL || r->host.malloc_fn == NULL || r->host.free_fn == NULL || r->host.fopen_fn == NULL ||
      r->host.memcpy_fn == NULL || r->host.memset_fn == NULL || (!info_only && r->host.memmove_fn == NULL)) {
    g_nLastError = AVI_ERR_OPEN;
    return NULL;
  }
  /* Must come first: the avi_memset and avi_malloc calls below go through these pointers. */
  take_services(r, !info_only);
  /* A cache size of 0 becomes 4096 and one of 100 becomes 512; 8192 stays as given. */
  if (r->cache_size == 0) r->cache_size = 4096;
  else if (r->cache_size < 512) r->cache_size = 512;
  uint32_t flags = r->flags;
  /* Single-handle mode drops separate readers, the host index and the upper 16 flag bits. */
  if (flags & AVI_FLAG_SINGLE) flags &= ~(uint32_t)(AVI_FLAG_SEPARATE | AVI_FLAG_HOST_INDEX | 0xFFFF0000u);
  r->flags = flags;
  AviFioTable table;
  build_fio_table(r, &table);
  /* The module must hold the table before any handle below is opened. */
  __AVI_DMX__fioSetFunc((void* const*)&table);
  /* The exported copy, for the host's own calls of the file functions; the
   * library goes by each context's flags, never by this last open's. */
  if (!info_only) avi_do_not_seek_to_eof = (flags & AVI_FLAG_NO_EOF_SEEK) ? 1 : 0;

  /* Every copy and fill goes through the host's functions, here too: an
   * initialiser, a structure assignment or a filling loop may become a call
   * to the C library's memset or memcpy. */
  uint32_t fast = (kvr_fast_path_on("avi_blocks") ? AVI_FAST_BLOCKS : 0u) |
                  (kvr_fast_path_on("avi_lent") ? AVI_FAST_LENT : 0u) |
                  (kvr_fast_path_on("avi_idx1_pack") ? AVI_FAST_PACK : 0u);
  /* The chunk walk's readers; the index cursors peek as the file module does. */
  uint32_t slack = (fast & AVI_FAST_BLOCKS) ? AVI_READER_SLACK : 0u;
  AviFioHandle* fh[AVI_FH_COUNT];
  /* Slots never opened stay NULL, which the cleanup loop at 168 relies on. */
  avi_memset(fh, 0, sizeof fh);
  fh[AVI_FH_MAIN] = avi_fio_open_reader(r->file_name, r->cache_size, slack);
  int ok = fh[AVI_FH_MAIN] != NULL;
  if (ok && !info_only) {
    int sep = (flags & AVI_FLAG_SEPARATE) != 0;
    if (sep) ok = (fh[AVI_FH_AUDIO] = avi_fio_open_reader(r->file_name, r->cache_size, slack)) != NULL;
    else fh[AVI_FH_AUDIO] = fh[AVI_FH_MAIN];
    if (ok && (flags & AVI_FLAG_KIND4)) {
      fh[AVI_FH_K4] = sep ? avi_fio_open_reader(r->file_name, r->cache_size, slack) : fh[AVI_FH_MAIN];
      ok = fh[AVI_FH_K4] != NULL;
    }
    if (ok && (flags & AVI_FLAG_KIND10)) {
      fh[AVI_FH_K10] = sep ? avi_fio_open_reader(r->file_name, r->cache_size, slack) : fh[AVI_FH_MAIN];
      ok = fh[AVI_FH_K10] != NULL;
    }
  }
  AviContext* c = ok ? (AviContext*)avi_malloc(AVI_CONTEXT_SIZE) : NULL;
  if (c == NULL) {
    /* Before closing, duplicates of a handle later in the array are nulled, so a handle shared by
       several slots is closed only once. */
    for (int i = 0; i < AVI_FH_COUNT; ++i) {
      if (fh[i] == NULL) continue;
      for (int j = i + 1; j < AVI_FH_COUNT; ++j)
        if (fh[j] == fh[i]) fh[j] = NULL;
      __AVI_DMX__fioClose(fh[i]);
    }
    /* A null context with every handle opened means the allocation failed. Otherwise a reader
       failed to open. */
    g_nLastError = ok ? AVI_ERR_NO_MEMORY : AVI_ERR_OPEN;
    return NULL;
  }
  avi_memset(c, 0, AVI_CONTEXT_SIZE);
  /* The result record is cleared only once the open is sure to go on; earlier failures leave it
     untouched. */
  if (out) avi_memset(out, 0, sizeof *out);
  avi_memcpy(&c->fio, &table, sizeof table);
  avi_memcpy(c->fh, fh, sizeof fh);
  c->flags = flags;
  c->fast_paths = fast;
  c->divx_ok = (flags & AVI_FLAG_DIVX_OK) != 0;
  c->file_info.file_name = r->file_name;
  c->audio_start_pos = -1;
  /* Filling with 0xFF bytes makes each int64 position -1, the mark for "no super index". */
  avi_memset(c->super_pos, 0xFF, sizeof c->super_pos); /* every position -1 */
  return c;
}

static int read_all_headers(AviContext* c) {
  if (avi_read_headers(c) != 0) return -1;
  for (uint32_t n = 0; n < c->avih_streams; ++n)
    if (avi_read_stream_list(c, n) != 0) return -1;
  return 0;
}

static int32_t open_failed(AviContext* c, void** slot, int32_t code) {
  g_nLastError = code;
  release_context(c);
  if (slot) *slot = NULL;
  return AVI_FAIL;
}

static int32_t avi_open(void** slot, AviOpenRecord* r, AviOpenResult* out) {
  *slot = NULL;
  AviContext* c = open_common(r, 0, out);
  if (c == NULL) return AVI_FAIL;
  AviFioHandle* main = c->fh[AVI_FH_MAIN];
  int no_eof_seek = (c->flags & AVI_FLAG_NO_EOF_SEEK) != 0;
  if (!no_eof_seek) {
    /* The size comes from a seek to the real end. With AVI_FLAG_NO_EOF_SEEK it is set to the
       largest int64 instead, so the header size check passes, and the movi size replaces it at
       255. */
    avi_to_end(main);
    c->file_size = avi_tell(main);
    c->file_info.file_size = (uint64_t)c->file_size;
    avi_seek_to(main, 0);
  } else {
    c->file_size = 0x7FFFFFFFFFFFFFFFll;
  }
  if (read_all_headers(c) != 0) return open_failed(c, slot, c->last_error);
  if (out) {
    out->word10 = 0;
    out->word11 = 0;
  }
  /* Outside single mode, three more plain handles serve the video index and the two repair
     cursors. They are opened without slack. */
  if (!(c->flags & AVI_FLAG_SINGLE)) {
    uint32_t cache = r->cache_size;
    AviFioHandle* extra[3] = {0};
    for (int i = 0; i < 3; ++i) {
      extra[i] = __AVI_DMX__fioOpen(r->file_name, AVI_FIO_READ_BINARY, cache);
      if (extra[i] == NULL) {
        /* These handles are not yet in the context, so release_context would not close them. */
        for (int j = 0; j < i; ++j) __AVI_DMX__fioClose(extra[j]);
        return open_failed(c, slot, AVI_ERR_OPEN);
      }
    }
    c->fh[AVI_FH_VIDX] = extra[0];
    c->repair_fh[0] = extra[1];
    c->repair_fh[1] = extra[2];
    /* An audio index handle of its own is opened only with avih flag 0x20 and separate readers;
       otherwise it shares the video index handle. */
    if ((c->avih_flags & 0x20) && (c->flags & AVI_FLAG_SEPARATE)) {
      c->fh[AVI_FH_AIDX] = __AVI_DMX__fioOpen(r->file_name, AVI_FIO_READ_BINARY, cache);
      if (c->fh[AVI_FH_AIDX] == NULL) return open_failed(c, slot, AVI_ERR_OPEN);
    } else {
      c->fh[AVI_FH_AIDX] = c->fh[AVI_FH_VIDX];
    }
  } else {
    /* In single mode every slot holds the main handle, which is why avi_packet saves and restores
       its position. */
    for (int i = 0; i < AVI_FH_COUNT; ++i) c->fh[i] = main;
    c->repair_fh[0] = c->repair_fh[1] = main;
  }
  for (int i = 0; i < AVI_MAX_STREAMS; ++i)
    if (c->super_pos[i] >= 0) c->avih_flags |= 0x10;
  if (avi_build_info(c) != 0) return open_failed(c, slot, AVI_FAIL);
  /* A missing indx, or a super index met for another stream, raised while selecting is not fatal.
     The soft code from the header walk is put back. */
  int32_t soft = c->last_error;
  if (select_defaults(c) != 0) return open_failed(c, slot, c->last_error);
  if (c->last_error == AVI_ERR_NO_INDX || c->last_error == AVI_ERR_SUPER_OTHER_STREAM) c->last_error = soft;
  if (aviFindStreamData(c) != 0) return open_failed(c, slot, AVI_ERR_NO_MOVI);
  int64_t main_pos = avi_tell(main);
  if (no_eof_seek) {
    c->file_size = c->movi_size;
    c->file_info.file_size = (uint64_t)c->movi_size;
  }
  avi_prepare_index(c);
  uint32_t want = c->max_suggested;
  /* With a caller buffer nothing is allocated; the buffer arrives with each packet request. */
  if (c->flags & AVI_FLAG_CALLER_BUFFER) {
    c->buf_size = want;
    c->host_buffer = 1;
  } else {
    /* The allocated buffer is at least 512 KiB. A suggested size of 65536 becomes 524288, while
       1048576 stays. */
    if (want < 524288) want = 524288;
    c->buf = (uint8_t*)avi_malloc(want);
    if (c->buf == NULL) return open_failed(c, slot, AVI_ERR_NO_MEMORY);
    c->buf_size = want;
  }
  c->file_info.buffer_size = c->buf_size;
  c->file_info.duration_ms = c->duration_ms;
  c->file_info.index_present = c->index_mode != AVI_INDEX_NONE;
  c->file_info.movi_start = c->movi_start;
  if (c->flags & AVI_FLAG_NO_REPAIR) c->repair_on = 0;
  if (c->odml_mem[0] && !(c->flags & AVI_FLAG_NO_REPAIR)) c->odml_check_on = 1;
  /* This tests the first audio stream's tag, not the selected one's, and needs the block timing
     set by avi_select. */
  if (c->audio.count && c->audio_fmt[0].format_tag == 0x55 && c->audio_block_us) c->mp3_on = 1;
  /* avi_prepare_index moved the single shared handle, so the position after the movi search is
     restored. */
  if (c->flags & AVI_FLAG_SINGLE) avi_seek_to(main, main_pos);
  if ((c->flags & AVI_FLAG_HOST_INDEX) && (c->index_mode == AVI_INDEX_NONE || c->odml_truncated))
    c->index_mode = AVI_INDEX_HOST;
  if (out) fill_result(c, out);
  *slot = c;
  /* Success clears both error codes before the DivX check, which may still refuse. */
  g_nLastError = 0;
  c->last_error = 0;
  return aviCHECK_divxdecode(c);
}

static int32_t avi_open_info(void** slot, AviOpenRecord* r, AviOpenResult* out) {
  *slot = NULL;
  AviContext* c = open_common(r, 1, out);
  if (c == NULL) return AVI_FAIL;
  /* No end seek is made, so the header size check cannot fail on the file size. */
  c->file_size = 0x7FFFFFFFFFFFFFFFll;
  AviFioHandle* main = c->fh[AVI_FH_MAIN];
  /* Header reading and super index reading all run on the one main handle. */
  for (int i = 0; i < AVI_FH_COUNT; ++i) c->fh[i] = main;
  if (read_all_headers(c) != 0) return open_failed(c, slot, c->last_error);
  for (int i = 0; i < AVI_MAX_STREAMS; ++i)
    if (c->super_pos[i] >= 0) c->avih_flags |= 0x10;
  if (avi_build_info(c) != 0) return open_failed(c, slot, AVI_FAIL);
  if (select_defaults(c) != 0) return open_failed(c, slot, c->last_error);
  /* Bytes per second over 125 give kbit/s: an avg_bytes of 16000 gives 128. */
  if (c->audio.count) c->audio_info[c->audio.selected].kbps = c->audio_fmt[c->audio.selected].avg_bytes / 125u;
  c->file_info.duration_ms = c->duration_ms;
  c->file_info.movi_start = 0;
  c->file_info.index_present = c->super_count[0] || c->super_count[1];
  if ((c->flags & AVI_FLAG_HOST_INDEX) && c->index_mode == AVI_INDEX_NONE) c->index_mode = AVI_INDEX_HOST;
  /* Only the main handle stays open, so the close releases exactly that one. */
  for (int i = 0; i < AVI_FH_COUNT; ++i)
    if (i != AVI_FH_MAIN) c->fh[i] = NULL;
  if (out) fill_result(c, out);
  *slot = c;
  g_nLastError = 0;
  c->last_error = 0;
  return AVI_OK;
}

static int32_t avi_packet(AviContext* c, const AviPacketRequest* req, AviPacket* pkt) {
  AviPacket scratch;
  if (pkt == NULL) pkt = &scratch;
  avi_memset(pkt, 0, sizeof *pkt);
  /* With this flag, a seek that found nothing makes every later packet request report the end
     until the error is cleared. */
  if ((c->flags & AVI_FLAG_STOP_AFTER_SEEK_MISS) && c->last_error == AVI_ERR_SEEK_NOT_FOUND) return AVI_END;
  if ((c->flags & AVI_FLAG_CALLER_BUFFER) && req) {
    /* The buffer is renewed with every request. A null buffer gets size 0. */
    c->buf = req->buffer;
    c->buf_size = req->buffer ? req->buffer_size : 0;
    c->host_buffer = 1;
  }
  AviFioHandle* main = c->fh[AVI_FH_MAIN];
  int64_t keep = 0;
  /* In single mode one handle serves every kind. On a failed read, the position and these counters
     are restored so the next request starts at the same place. */
  uint32_t kv = c->video_frame, ka = c->audio_chunk, kc = c->chunks;
  uint64_t kb = c->audio_bytes;
  if (c->flags & AVI_FLAG_SINGLE) keep = avi_tell(main);
  int r = avi_next_packet(c, req, pkt);
  if (r < 0) {
    if (c->flags & AVI_FLAG_SINGLE) {
      c->odml_audio_entry_known = 0;
      avi_seek_to(main, keep);
      c->video_frame = kv;
      c->audio_chunk = ka;
      c->chunks = kc;
      c->audio_bytes = kb;
    }
    return r;
  }
  /* For an MP4S first video stream, the prefix is put in front of each video packet. This happens
     only if the packet plus prefix fits in the buffer. */
  if (pkt->kind == AVI_KIND_VIDEO && c->prefix_len && c->video_fmt &&
      (c->video_fmt[0].compression == AVI_FOURCC('M', 'P', '4', 'S') ||
       c->video_fmt[0].compression == AVI_FOURCC('m', 'p', '4', 's')) &&
      (uint64_t)pkt->size + c->prefix_len < c->buf_size) {
    /* A chunk lent from a reader's cache is copied behind the prefix. */
    if (pkt->data == c->buf) avi_memmove(c->buf + c->prefix_len, c->buf, pkt->size);
    else avi_memcpy(c->buf + c->prefix_len, pkt->data, pkt->size);
    pkt->data = c->buf;
    avi_memcpy(c->buf, c->prefix, c->prefix_len);
    /* For example, a 1000-byte packet becomes 1000 + prefix_len bytes starting at the buffer's
       start. */
    pkt->size += c->prefix_len;
  }
  c->last_error = 0;
  return AVI_OK;
}

static int32_t avi_select_op(AviContext* c, const AviSelectRequest* in, AviSelectResult* out) {
  AviSelectResult scratch;
  if (out == NULL) out = &scratch;
  out->video = NULL;
  out->audio = NULL;
  /* Handles whose refill size was narrowed get their full refill back before any stream changes. */
  avi_widen_refill(c, NULL);
  uint32_t change = in ? in->change : 0;
  if (c->video.count) {
    if (change & 1) {
      /* Video ids are 10 plus the ordinal (see avi_build_info), so id 12 selects ordinal 2 and ids
         below 10 are rejected. Audio ids start at 30 the same way. */
      if (in->video_id < 10) {
        c->last_error = AVI_ERR_VIDEO_RANGE;
        return AVI_FAIL;
      }
      if (avi_select(c, AVI_KIND_VIDEO, in->video_id - 10) != 0) return AVI_FAIL;
      /* The new stream's index cursor is placed at the reader's current offset. */
      aviGetPosInfobyOffset(c, AVI_KIND_VIDEO, avi_tell(c->fh[AVI_FH_MAIN]), NULL, NULL);
    }
    out->video = &c->video_info[c->video.selected];
  }
  if (c->audio.count) {
    if (change & 2) {
      if (in->audio_id < 30) {
        c->last_error = AVI_ERR_AUDIO_RANGE;
        return AVI_FAIL;
      }
      c->odml_audio_entry_known = 0;
      if (avi_select(c, AVI_KIND_AUDIO, in->audio_id - 30) != 0) return AVI_FAIL;
      aviGetPosInfobyOffset(c, AVI_KIND_AUDIO, avi_tell(avi_audio_reader(c)), NULL, NULL);
    }
    out->audio = &c->audio_info[c->audio.selected];
  }
  c->last_error = 0;
  return AVI_OK;
}

static int32_t avi_seek_op(AviContext* c, const AviSeekRequest* in, AviSeekResult* out) {
  /* A null request seeks to time 0. */
  AviSeekRequest req = in ? *in : (AviSeekRequest){0, 0};
  AviSeekResult scratch;
  if (out == NULL) out = &scratch;
  c->odml_audio_entry_known = 0;
  int r = avi_seek(c, &req, out);
  if ((c->flags & AVI_FLAG_SEEK_RETRY) && c->last_error == AVI_ERR_SEEK_NOT_FOUND) {
    c->last_error = 0;
    /* The retry steps back a second at a time from the last key frame. A last key at 3500 ms tries
       3500, 2500, 1500 and 500. It stops at the first success or when audio lies beyond the
       target, and otherwise reports the end. */
    for (int64_t t = c->file_info.last_key_ms; t >= 0; t -= 1000) {
      AviSeekRequest retry = {(int32_t)t, 0};
      r = avi_seek(c, &retry, out);
      if (r == AVI_OK || c->last_error == AVI_ERR_SEEK_AUDIO_BEYOND) return r;
    }
    c->last_error = AVI_ERR_END;
    return AVI_END;
  }
  if (r == AVI_OK) c->last_error = 0;
  return r;
}

/* A text zero-filled to 32 bytes. */
static void put_text(void* buffer, const char* text) {
  /* A plain loop is used because the version request can come before any open has supplied
     avi_memset. A text of 32 or more characters fills all 32 bytes with no terminating zero. */
  if (buffer == NULL) return;
  char* b = (char*)buffer;
  size_t i = 0;
  for (; text[i] && i < 32; ++i) b[i] = text[i];
  for (; i < 32; ++i) b[i] = 0;
}

KVR_EXPORT int32_t KVR_AVI_DMX(int32_t op, void* handleSlot, void* in, void* out) {
  /* The slot holds the context pointer: opens write it and the close clears it. The other
     operations need a context already in it. */
  void** slot = (void**)handleSlot;
  AviContext* c = slot ? (AviContext*)*slot : NULL;
  switch (op) {
    case AVI_OP_OPEN:
    case AVI_OP_OPEN_INFO:
      /* Without a slot an open context could be neither handed over nor
       * closed: fail before opening anything. */
      if (slot == NULL) {
        g_nLastError = AVI_ERR_OPEN;
        return AVI_FAIL;
      }
      if (op == AVI_OP_OPEN) return avi_open(slot, (AviOpenRecord*)in, (AviOpenResult*)out);
      return avi_open_info(slot, (AviOpenRecord*)in, (AviOpenResult*)out);
    case AVI_OP_CLOSE:
      if (c) release_context(c);
      if (slot) *slot = NULL;
      return AVI_OK;
    case AVI_OP_PACKET:
      if (c == NULL) return AVI_FAIL;
      return avi_packet(c, (const AviPacketRequest*)in, (AviPacket*)out);
    case AVI_OP_SEEK:
      if (c == NULL) return AVI_FAIL;
      return avi_seek_op(c, (const AviSeekRequest*)in, (AviSeekResult*)out);
    case AVI_OP_SELECT:
      if (c == NULL) return AVI_FAIL;
      return avi_select_op(c, (const AviSelectRequest*)in, (AviSelectResult*)out);
    case AVI_OP_LAST_ERROR:
      /* A context's own code comes first; without one, the process-wide code is returned. */
      return c ? c->last_error : g_nLastError;
    case AVI_OP_HOST_INDEX:
      if (c == NULL) return AVI_FAIL;
      return aviUpdateDurationBySysIndex(c, (AviHostIndex*)in, (uint32_t*)out);
    case AVI_OP_VERSION:
      /* Asked before any open, when there are no host functions yet. */
      put_text(in, "V3.0.0.2");
      put_text(out, "2016/11/14 15:00");
      return AVI_OK;
    default:
      return AVI_FAIL;
  }
}
