/* Open and close of a transport-stream handle, packet-size detection and the
 * host hint records. */
#include <string.h>

#include "kvr_fast_paths.h"
#include "ts_internal.h"

/* The detection reads up to 100 KiB from the head. A full read gives a quota of 102400 / 1920 = 53
   hits that the best stride must reach. */
#define DETECT_BYTES 102400
/* The walk over the host's hint list stops after this many records, even if the list goes on. */
#define MAX_HINTS 64
/* The open's first read: the detection's bytes, and what the tables and
 * the probe need at the head of most files (about a second of a 1 Mb/s
 * stream), rather than a whole cache. */
#define HEAD_FILL (128 * 1024)

/* A size of zero or less means no preset. Other sizes are kept within [512, hi], where hi is 1 MiB
   for video and 64 KiB for other kinds. For example, 100 becomes 512, 2000000 for video becomes
   1048576, and 70000 for audio becomes 65536. */
static int32_t clamp_preset(int32_t v, int video) {
  if (v <= 0) return 0;
  int32_t hi = video ? 1048576 : 65536;
  if (v < 512) return 512;
  return v > hi ? hi : v;
}

/* Returns 188, 192, 204 or 208, or 0 when the size can't be settled. The best stride needs at
   least one hit per 1920 bytes read. Fewer than 19200 bytes read (quota under 10) or a failed
   allocation also give 0, and the caller then fails the open with -1007. */
static int32_t detect_packet_size(TsDemuxContext* ctx) {
  uint8_t* buf = (uint8_t*)ts_malloc(DETECT_BYTES);
  if (buf == NULL) {
    ts_error(ctx, -9, __LINE__);
    return 0;
  }
  __TS_DMX__fioSeek64(ctx->mainReader, 0, KVR_SEEK_SET);
  int32_t n = (int32_t)__TS_DMX__fioRead(buf, 1, DETECT_BYTES, ctx->mainReader);
  int32_t q = n / 1920;
  int32_t best = 0, size = 0;
  if (q >= 10) {
    /* Puts the main reader back at offset 0 after the detection's read, so that table collection
       starts at the head. */
    ts_fio_reposition(ctx->mainReader, 0);
    static const int32_t strides[4] = {188, 192, 204, 208};
    for (int i = 0; i < 4; ++i) {
      int32_t c = CountSyncHits(buf, n, strides[i]);
      /* The comparison is strict, so on a tie the earlier, smaller stride in the table wins: 188
         and 192 both at 60 hits gives 188. */
      if (c > best) {
        best = c;
        size = strides[i];
      }
    }
    /* For example, with n = 102400 the quota is 53: a best of 40 hits gives 0 and the open fails. */
    if (best < q) size = 0;
  }
  ts_free(buf);
  return size;
}

/* Only the codes 1, 2, 4 and 5 are accepted. Code 2 puts a 4-byte prefix before the sync byte, and
   the packet loops read the header at prefixLen. Codes 4 and 5 add a trailer after the 188 bytes.
   Any other code, including the 0 of a failed detection, returns 0. */
static int set_packet_type(TsDemuxContext* ctx, int32_t type) {
  switch (type) {
    case 1: ctx->packetSize = 188; ctx->prefixLen = 0; ctx->trailerLen = 0; break;
    case 2: ctx->packetSize = 192; ctx->prefixLen = 4; ctx->trailerLen = 0; break;
    case 4: ctx->packetSize = 204; ctx->prefixLen = 0; ctx->trailerLen = 16; break;
    case 5: ctx->packetSize = 208; ctx->prefixLen = 0; ctx->trailerLen = 20; break;
    default: return 0;
  }
  ctx->packetType = type;
  return 1;
}

/* A hint with a PID outside the table is ignored and still counts as success. An unknown program
   number creates the program, marks it accepted (state 0x1) and counts it. Setting hostPsi makes
   the open skip table collection and the probe. */
static int32_t apply_stream_hint(TsDemuxContext* ctx, const TsdHint* h) {
  if (h->pid < 0 || h->pid >= TS_PID_COUNT) return 1;
  ProgramEntry* prog = ts_find_program(ctx, h->programNumber);
  if (prog == NULL) {
    prog = ts_new_program(ctx, h->programNumber, 0);
    if (prog == NULL) return TS_FAIL(ctx, -2);
    prog->state |= 0x1;
    ctx->programCount++;
    ctx->acceptedCount++;
  }
  ProgramStream* st = AddProgramStream(ctx, prog, h->pid);
  if (st == NULL) return TS_FAIL(ctx, -12);
  /* For example, family 2 with stream type 0x80 gives 0x20080. If that describes to kind 0, the
     family is replaced and the codec becomes 0xFFFF0080. */
  uint32_t codec = ((uint32_t)(h->family & 0xFFFF) << 16) | (uint32_t)(h->streamType & 0xFFFF);
  StreamInfo tmp;
  memset(&tmp, 0, sizeof(tmp));
  ts_describe_stream(&tmp, codec);
  if (tmp.kind == 0) {
    codec = 0xFFFF0000u | (codec & 0xFFFF);
    ts_describe_stream(&tmp, codec);
  }
  st->info->codec = codec;
  ts_describe_stream(st->info, codec);
  if (h->format) {
    if (st->info->kind & TSD_KIND_VIDEO) st->info->video.codecTag = (uint32_t)h->format;
    else if (st->info->kind & TSD_KIND_AUDIO) st->info->audio.formatTag = (uint32_t)h->format;
  }
  /* Kinds accumulate per program, and pick_default_program later matches on these bits. */
  prog->kinds |= st->info->kind & KB_MASK;
  ctx->hostPsi = 1;
  return 1;
}

/* Stream hints (kind 3) are applied at once. Other kinds 0 to 5 are copied, and a later record of
   the same kind replaces the earlier copy, so the last one wins. Records of kind 0 to 5, other
   than 3, with a size outside 12 to 4096 bytes are skipped without error. */
static int32_t apply_hints(TsDemuxContext* ctx, const TsdHint* h) {
  for (int n = 0; h && n < MAX_HINTS; ++n, h = h->next) {
    if (h->kind == 3) {
      if (h->size >= (int32_t)sizeof(TsdHint) && !apply_stream_hint(ctx, h)) return 0;
    } else if (h->kind >= 0 && h->kind <= 5) {
      int32_t size = h->size;
      if (size < (int32_t)(3 * sizeof(int32_t)) || size > 4096) continue;
      void* copy = ts_malloc((size_t)size);
      if (copy == NULL) return TS_FAIL(ctx, -8);
      memcpy(copy, h, (size_t)size);
      ts_free(ctx->hints[h->kind]);
      ctx->hints[h->kind] = copy;
    }
  }
  /* When both records 1 and 2 are present, only record 2 is kept. */
  if (ctx->hints[1] && ctx->hints[2]) {
    ts_free(ctx->hints[1]);
    ctx->hints[1] = NULL;
  }
  return 1;
}

/* Every reader (main, per-kind or second view) opens the same path with the same cache size and
   flags, so they differ only in where they are positioned. */
static FioHandle* open_reader(TsDemuxContext* ctx, const char* path) {
  uint32_t flags = (ctx->openFlags & TSD_OPEN_SMALL_CACHE) ? 0x210 : 0x1210;
  return __TS_DMX__fioOpen(path, flags, (uint32_t)ctx->cacheSize, 512);
}

/* True as soon as any program has a video stream whose kind carries KB_DEPENDENT. */
static int declares_two_views(TsDemuxContext* ctx) {
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next)
      if (st->info && (st->info->kind & TSD_KIND_VIDEO) && (st->info->kind & KB_DEPENDENT)) return 1;
  return 0;
}

/* The role is set only for the length of one CollectPsi pass. The error it may leave is cleared,
   so a pass that finds nothing does not fail the open. */
static void collect_under_role(TsDemuxContext* ctx, int32_t role) {
  ctx->readerRole = role;
  CollectPsi(ctx, 0);
  ctx->readerRole = 0;
  ctx->lastError = 0;
  ctx->errorLine = 0;
}

/* A program that declares a dependent view gets a second reader for it. Each
 * reader collects the tables under its own role: the dependent view's under
 * role 2, the base view's under role 1. Returns 0 only when the second reader
 * cannot be opened. */
static int32_t open_two_views(TsDemuxContext* ctx, const char* path) {
  if (!declares_two_views(ctx)) return 1;
  collect_under_role(ctx, 2);
  /* The dependent view's pass must have seen its table (bit 0x2) before anything else is tried.
     Without it the file is read with one reader. */
  if (!(ctx->pmtSeen & 0x2)) return 1;
  /* Up to 15 more base-view passes, stopping once both bits are set (3 = 0x1 | 0x2). */
  for (int i = 0; i < 15 && ctx->pmtSeen != 3; ++i) collect_under_role(ctx, 1);
  if (ctx->pmtSeen != 3) return 1;
  if ((ctx->openFlags & TSD_OPEN_BLOCK_MAP) && !(ctx->openFlags & TSD_OPEN_GROWING)) {
    BuildBlockMap(ctx);
    ctx->lastError = 0;
    ctx->errorLine = 0;
  } else {
    /* -1 marks a view position as unknown. The passes below then look for whichever position is
       still missing. */
    ctx->viewPos[0] = ctx->viewPos[1] = -1;
  }
  for (int i = 0; i < 15 && (ctx->viewPos[0] < 0 || ctx->viewPos[1] < 0); ++i)
    collect_under_role(ctx, ctx->viewPos[0] < 0 ? 1 : 2);
  /* A view whose position was never found starts from the head of the file. */
  for (int v = 0; v < 2; ++v)
    if (ctx->viewPos[v] < 0) ctx->viewPos[v] = 0;
  ctx->auxReader = open_reader(ctx, path);
  if (ctx->auxReader == NULL) return 0;
  ctx->openFlags &= ~(uint32_t)TSD_OPEN_DROP_DISCONTINUOUS;
  return 1;
}

static int same_format(const StreamInfo* a, const StreamInfo* b) {
  return a->video.width == b->video.width && a->video.height == b->video.height &&
         a->video.interlaced == b->video.interlaced && a->video.reserved == b->video.reserved;
}

/* Pairs each base view with a dependent view of the same picture format.
 * Returns the number of pairs. */
static int pair_views(TsDemuxContext* ctx) {
  int pairs = 0;
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* a = p->first; a; a = a->next) {
      /* Only an unpaired stream with KB_AVC can be a base view. The inner loop takes the first
         unpaired dependent stream of the same format. The link is set both ways, so each stream
         ends up in at most one pair. */
      if (a->dependent || !a->info || !(a->info->kind & KB_AVC)) continue;
      for (ProgramStream* b = p->first; b; b = b->next) {
        if (b == a || b->dependent || !b->info || !(b->info->kind & KB_DEPENDENT)) continue;
        if (!same_format(a->info, b->info)) continue;
        a->dependent = b;
        b->dependent = a;
        pairs++;
        break;
      }
    }
  return pairs;
}

/* Only accepted programs (state 0x1) count. The first pass wants the low four kind bits to equal
   exactly 3, then 1, then 2. The wanted value is the outer loop, so a program matching 3 anywhere
   in the list beats an earlier one matching 1. The second pass looks only at bits 0x3: kinds 0x7
   fails every exact test but matches 3 there. No match fails with -1010. */
static int32_t pick_default_program(TsDemuxContext* ctx) {
  ProgramEntry* found = NULL;
  static const uint32_t want[3] = {3, 1, 2};
  for (int w = 0; w < 3 && !found; ++w)
    for (ProgramEntry* p = ctx->programs; p; p = p->next)
      if ((p->state & 0x1) && (p->kinds & 0xF) == want[w]) {
        found = p;
        break;
      }
  /* Programs with subtitles or data beside video or audio still qualify. */
  for (int w = 0; w < 3 && !found; ++w)
    for (ProgramEntry* p = ctx->programs; p; p = p->next)
      if ((p->state & 0x1) && (p->kinds & 0x3) == want[w]) {
        found = p;
        break;
      }
  if (found == NULL) return TS_FAIL(ctx, -1010);
  found->hostValue = 0;
  ChooseDefaultStreams(ctx, found);
  return 1;
}

/* The tables are not read again once open has them, except each program's
 * PMT: frame reading keeps it up to date, so that a new version that adds a
 * kind (audio first, the pictures one table later) reaches the program and
 * the read reports the change. */
static void release_sections_but_pmts(TsDemuxContext* ctx) {
  for (int32_t pid = ts_next_slot(ctx, 0); pid >= 0; pid = ts_next_slot(ctx, pid + 1)) {
    PidSlot* s = ctx->pids[pid];
    if (s->type != 1) continue;
    int pmt = 0; /* PID 0 is the PAT's, the PMT PID of a program the host declared */
    /* The search runs only for tables collected from the file. With host-declared tables, or for
       PID 0, pmt stays 0 and the slot is released. */
    for (ProgramEntry* p = ctx->programs; p && !pmt && pid != 0 && !ctx->hostPsi; p = p->next)
      pmt = p->pmtPid == pid;
    if (!pmt) ts_release_slot(ctx, pid);
  }
}

/* Returns 1 on success and 0 on failure. On failure out->handle is NULL and the error is copied to
   the globals. A source mode other than 1 or 2 returns 1 with only the context set up: no reader,
   no tables. */
int32_t OpenDemuxer(const TsdOpenRecord* rec, TsdOpenOutput* out, int32_t infoOnly) {
  if (rec == NULL || out == NULL) {
    ts_error(NULL, -15, __LINE__);
    return 0;
  }
  if (rec->host.malloc_fn == NULL || rec->host.free_fn == NULL) {
    ts_error(NULL, -8, __LINE__);
    return 0;
  }
  /* The allocation hooks are global. They must be in place before the context's own allocation,
     and every open replaces them for all handles. */
  g_tsMem.malloc = rec->host.malloc_fn;
  g_tsMem.free = rec->host.free_fn;
  g_tsMem.reserved = rec->host.reserved;
  g_tsMem.memcpy = rec->host.memcpy_fn;
  g_tsMem.memset = rec->host.memset_fn;
  g_tsMem.realloc = rec->host.realloc_fn;

  TsDemuxContext* ctx = (TsDemuxContext*)ts_calloc(sizeof(TsDemuxContext));
  /* The handle is stored before the check, so a failed allocation leaves NULL in out. */
  out->handle = ctx;
  if (ctx == NULL) {
    ts_error(NULL, -8, __LINE__);
    return 0;
  }
  ctx->sourceMode = rec->sourceMode;
  ctx->openFlags = rec->openFlags;
  ctx->fastPaths = (kvr_fast_path_on("ts_run") ? TS_FAST_RUN : 0) |
                   (kvr_fast_path_on("ts_resync") ? TS_FAST_RESYNC : 0) |
                   (kvr_fast_path_on("ts_cache") ? TS_FAST_CACHE : 0);
  /* An info-only open always reads through the main reader alone. */
  if (infoOnly) ctx->openFlags &= ~(uint32_t)TSD_OPEN_SEPARATE_READERS;
  ctx->readUnit = rec->readUnit;
  ctx->infoOnly = infoOnly;
  ctx->psiFamily = 1;
  ctx->wantedPid = -1;
  ctx->startTime = -1;
  ctx->walkedFrom = -1;
  ctx->endStampPos = -1;
  ctx->framePts = TS_PTS_NONE;
  /* A cache size of 0 means 262144 bytes, and anything below 512 becomes 512: 100 gives 512. */
  ctx->cacheSize = rec->cacheSize == 0 ? 262144 : (rec->cacheSize < 512 ? 512 : rec->cacheSize);
  int32_t code = 0;
  int32_t line = 0;

  if (!infoOnly && (ctx->openFlags & TSD_OPEN_PRESETS)) {
    for (int i = 0; i < K_COUNT; ++i) {
      ctx->presets[i] = clamp_preset(rec->presetSize[i], i == K_VIDEO);
      if (ctx->openFlags & TSD_OPEN_CALLER_BUFFERS) ctx->callerBuf[i] = rec->callerBuffer[i];
    }
  }
  if (ctx->sourceMode == 1) {
    code = -4030;
    line = __LINE__;
    goto fail;
  }
  if (ctx->sourceMode != 2) return 1;
  /* Flag 0x2000000 is accepted only together with TSD_OPEN_GROWING, otherwise the open fails with
     -4034. */
  if ((ctx->openFlags & 0x2000000) && !(ctx->openFlags & TSD_OPEN_GROWING)) {
    code = -4034;
    line = __LINE__;
    goto fail;
  }
  {
    void* table[17] = {(void*)rec->host.malloc_fn, (void*)rec->host.realloc_fn,
                       (void*)rec->host.free_fn, rec->host.reserved,
                       (void*)rec->host.memcpy_fn, (void*)rec->host.memmove_fn,
                       (void*)rec->host.memset_fn, (void*)rec->host.fopen_fn,
                       (void*)rec->host.fclose_fn, (void*)rec->host.fread_fn,
                       (void*)rec->host.fwrite_fn, (void*)rec->host.fseek_fn,
                       (void*)rec->host.ftell_fn, (void*)rec->host.feof_fn,
                       (void*)rec->host.fflush_fn, (void*)rec->host.fseek64_fn,
                       (void*)rec->host.ftell64_fn};
    __TS_DMX__fioSetFunc(table);
  }
  /* Hints go first because a stream hint sets hostPsi, which decides below whether tables are
     collected at all. */
  if (!apply_hints(ctx, (const TsdHint*)rec->hints)) goto fail_recorded;

  ctx->mainReader = open_reader(ctx, rec->path);
  if (ctx->mainReader == NULL) {
    code = -15;
    line = __LINE__;
    goto fail;
  }
  /* Every kind reads through the main reader unless separate readers are asked for. Even then,
     index 0 keeps the main reader. */
  for (int i = 0; i < K_COUNT; ++i) ctx->kindReader[i] = ctx->mainReader;
  if (ctx->openFlags & TSD_OPEN_SEPARATE_READERS) {
    for (int i = 1; i < K_COUNT; ++i) {
      ctx->kindReader[i] = open_reader(ctx, rec->path);
      if (ctx->kindReader[i] == NULL) {
        code = -16;
        line = __LINE__;
        goto fail;
      }
    }
  }
  ctx->reader = ctx->mainReader;
  uint32_t fill = __TS_DMX__fioGetCacheReadSize(ctx->mainReader);
  /* The cache read size is lowered to HEAD_FILL only when it is larger. headFill records that the
     lowering took effect, so the size can be put back after the tables are read. */
  int headFill = fill > HEAD_FILL && __TS_DMX__fioSetCacheReadSize(ctx->mainReader, HEAD_FILL);

  {
    /* The low byte selects the packet type, and 0 asks for detection. Bit 0x100 of the same field
       skips CollectPsi and goes straight to the fallback. */
    int32_t type = rec->packetType & 0xFF;
    if (type == 0) {
      int32_t size = detect_packet_size(ctx);
      type = size == 188 ? 1 : size == 192 ? 2 : size == 204 ? 4 : size == 208 ? 5 : 0;
    }
    if (!set_packet_type(ctx, type)) {
      code = -1007;
      line = __LINE__;
      goto fail;
    }
  }
  /* The default unit is 16 packets: 3008 bytes for 188-byte packets, 3072 for 192-byte ones. */
  if (ctx->readUnit == 0) ctx->readUnit = 16 * ctx->packetSize;
  out->packetType = ctx->packetType;

  if (!RegisterSectionHandler(ctx, 0, 0, ParsePat)) goto fail_recorded;
  ctx->viewPos[0] = ctx->viewPos[1] = -1;

  /* Tables declared by the host make the file read as growing, with an unknown duration. */
  if (ctx->hostPsi) {
    ctx->openFlags |= TSD_OPEN_GROWING;
    ctx->durationUnknown = 1;
  } else {
    int32_t ok = 0;
    if (!(rec->packetType & 0x100)) ok = CollectPsi(ctx, 0);
    if (!ok) {
      if (!ts_onesegment_fallback(ctx)) {
        code = -1008;
        line = __LINE__;
        goto fail;
      }
    }
  }
  /* The cache read size goes back to what it was before the head fill, after the tables have been
     read. */
  if (headFill) __TS_DMX__fioSetCacheReadSize(ctx->mainReader, fill);
  if (!ctx->hostPsi && !open_two_views(ctx, rec->path)) {
    code = -15;
    line = __LINE__;
    goto fail;
  }
  if ((ctx->openFlags & TSD_OPEN_PACKET_LOOP) && rec->maxCollection > 0)
    ctx->maxCollection = rec->maxCollection;

  /* Stream slots left by table collection are released before the probe, and again after the view
     pairing below. */
  ts_release_slots_of_type(ctx, 2, 0);
  if (!ctx->hostPsi) {
    /* TSD_OPEN_PROBE_MODE2 gives mode 2. Otherwise an info-only open gives 1 and a full open gives
       3. */
    int32_t mode = (ctx->openFlags & TSD_OPEN_PROBE_MODE2) ? 2 : (infoOnly ? 1 : 3);
    if (!ProbeStreams(ctx, mode)) goto fail_recorded;
  }
  /* The second reader is kept only if at least one base and dependent view were paired. A packet
     type of 0x10000 tells the caller that two views are read. */
  if (ctx->auxReader) {
    if (pair_views(ctx) > 0) {
      out->packetType = 0x10000;
    } else {
      __TS_DMX__fioClose(ctx->auxReader);
      ctx->auxReader = NULL;
    }
  }
  ts_release_slots_of_type(ctx, 2, 0);
  /* With flag 0x2000000, every section slot but the PAT's is released. Otherwise, with a single
     reader, every section slot but the PMTs is released, so the PMTs keep being parsed. */
  if (ctx->openFlags & 0x2000000) ts_release_slots_of_type(ctx, 1, 1);
  else if (!ctx->auxReader) release_sections_but_pmts(ctx);

  if (!pick_default_program(ctx)) goto fail_recorded;
  if (!BuildProgramList(ctx)) {
    code = -1010;
    line = __LINE__;
    goto fail;
  }
  out->programCount = ctx->listCount;
  out->programList = ctx->list;
  /* Timing is reported only for tables read from the file, a known duration and a positive byte
     rate. */
  out->timingKnown = (!ctx->hostPsi && !ctx->durationUnknown && ctx->bytesPerMs > 0) ? 1 : 0;
  FillSelectionInfo(ctx, &out->selection);

  {
    int64_t pos = 0;
    ProgramStream* v = ctx->selected[K_VIDEO];
    if ((ctx->openFlags & TSD_OPEN_START_AT_VIDEO) && v && v->info && v->info->firstPos > 0)
      pos = v->info->firstPos;
    /* In two-view reading, the base view's table position replaces any start position chosen
       above. */
    if (ctx->auxReader) pos = ctx->viewPos[0];
    for (int i = 0; i < K_COUNT; ++i) {
      /* Kind readers that share the main reader are skipped, so the main reader is repositioned
         only once. */
      if (i > 0 && ctx->kindReader[i] == ctx->mainReader) continue;
      RepositionReader(ctx, ctx->kindReader[i], pos);
    }
    if (ctx->auxReader && ctx->twoView) RepositionReader(ctx, ctx->auxReader, ctx->viewPos[1]);
    ctx->reader = ctx->mainReader;
    /* The probe leaves the cache at the end of the file: the first refill
     * takes what the head's first read took, and the refills grow to the
     * whole cache from there (ts_peek). Two views' readers jump between
     * their runs, each jump a fresh start: they refill as they did. */
    if (!ctx->auxReader) {
      ts_ramp_start(ctx, ctx->mainReader);
      /* The ramp starts at the smaller of HEAD_FILL and the cache: a 262144-byte cache gives
         131072, a 65536-byte cache gives 65536. */
      ctx->rampNext = HEAD_FILL < ctx->mainReader->cacheSize ? HEAD_FILL : ctx->mainReader->cacheSize;
      __TS_DMX__fioSetCacheReadSize(ctx->mainReader, ctx->rampNext);
    }
  }
  ctx->framePts = TS_PTS_NONE;
  ctx->framePid = 0;
  ctx->readState = TS_STATE_OPEN;
  ctx->lastError = 0;
  ctx->errorLine = 0;
  if (ctx->openFlags & TSD_OPEN_GROWING) {
    ctx->jumpThreshold = 5000;
    const TsdJumpHint* j = (const TsdJumpHint*)ctx->hints[5];
    if (j && j->size >= (int32_t)sizeof(TsdJumpHint)) {
      /* The 90 kHz value is divided by 90 to give milliseconds: 450000 gives 5000. A millisecond
         value is used only when the 90 kHz one is 0. */
      if (j->threshold90k != 0) ctx->jumpThreshold = (int32_t)(j->threshold90k / 90);
      else if (j->thresholdMs != 0) ctx->jumpThreshold = j->thresholdMs;
    }
  }
  return 1;

/* fail records the code and line set by the step. fail_recorded is for steps that already recorded
   their own error. Both copy the error out before the context is freed. */
fail:
  ts_error(ctx, code, line);
fail_recorded:
  g_tsd_lLastError = ctx->lastError;
  g_tsd_lErrorLine = ctx->errorLine;
  CloseDemuxer(ctx);
  out->handle = NULL;
  return 0;
}

/* NULL is accepted and returns 1. Kind readers usually share the main reader, so each handle is
   closed once: the closed list skips one that was already closed. Slots are freed next, then
   programs, the list, the hint copies, the block map and the context itself. */
int32_t CloseDemuxer(TsDemuxContext* ctx) {
  if (ctx == NULL) return 1;
  FioHandle* closed[K_COUNT + 2];
  int nclosed = 0;
  FioHandle* all[K_COUNT + 2];
  all[0] = ctx->mainReader;
  for (int i = 0; i < K_COUNT; ++i) all[i + 1] = ctx->kindReader[i];
  all[K_COUNT + 1] = ctx->auxReader;
  for (int i = 0; i < K_COUNT + 2; ++i) {
    FioHandle* r = all[i];
    if (r == NULL) continue;
    int seen = 0;
    for (int k = 0; k < nclosed; ++k) seen |= closed[k] == r;
    if (seen) continue;
    closed[nclosed++] = r;
    __TS_DMX__fioClose(r);
  }
  for (int32_t pid = ts_next_slot(ctx, 0); pid >= 0; pid = ts_next_slot(ctx, pid + 1))
    ts_free_slot(ctx, pid);
  ts_free_programs(ctx);
  ts_free_program_list(ctx);
  for (int i = 0; i < 6; ++i) ts_free(ctx->hints[i]);
  ts_free(ctx->blockMap);
  ts_free(ctx);
  return 1;
}
