/* Stream selection, default streams and probing at open. */
#include <string.h>

#include "ts_internal.h"

#define MIB (1024 * 1024)

/* a is before b in the 33-bit circle of time stamps. */
/* Frame rate in thousandths from the time stamps of the first pictures: the
   shortest step between neighbours in display order is one picture, whatever
   the reordering (n pictures in decode order need not cover n - 1 steps).
   0 when every stamp is the same. */
static uint32_t rate_from_pts(int64_t* pts, int32_t n) {
  int64_t step = 0;
  for (int32_t i = 1; i < n; ++i) /* insertion sort: n is TS_RATE_PICTURES */
    for (int32_t j = i; j > 0 && pts[j] < pts[j - 1]; --j) {
      int64_t t = pts[j];
      pts[j] = pts[j - 1];
      pts[j - 1] = t;
    }
  for (int32_t i = 1; i < n; ++i) {
    int64_t d = pts[i] - pts[i - 1];
    if (d > 0 && (step == 0 || d < step)) step = d;
  }
  return step > 0 ? (uint32_t)(90000000 / step) : 0;
}

/* The rate of a header that does not promise it (`loose`, 0 none) against
 * the one the time stamps give: within 5 % it is the stream's rate (the
 * header's is exact where the stamps are rounded); further off it is a time
 * base, and the stamps' rate stands. */
static uint32_t settle_rate(uint32_t loose, uint32_t measured) {
  if (measured == 0) return loose;
  uint64_t diff = loose > measured ? loose - measured : measured - loose;
  return loose != 0 && diff * 20 <= measured ? loose : measured;
}

static int pts_before(int64_t a, int64_t b) {
  int64_t d = (b - a) & TS_PTS_MASK;
  return d != 0 && d < ((int64_t)1 << 32);
}

/* How fit a stream is to be chosen by default: 2 the probe found it, 1 its
 * data came but the probe did not get to know it, 0 never: the probe dropped
 * it, or a PMT lists it and nothing of it came (broadcasters list streams
 * they never send, often before the ones that play). Only video and audio
 * are probed. */
static int default_rank(const StreamInfo* si, int kindIdx) {
  if (kindIdx > K_AUDIO) return 1;
  if (si->probeBits & (PB_DROPPED | PB_ABSENT)) return 0;
  return (si->probeBits & PB_FOUND) ? 2 : 1;
}

int32_t ChooseDefaultStreams(TsDemuxContext* ctx, ProgramEntry* prog) {
  if (prog == NULL) {
    ts_error(ctx, -4003, 6035);
    return 0;
  }
  ProgramStream* found[K_COUNT] = {NULL, NULL, NULL, NULL, NULL};
  int rank[K_COUNT] = {0, 0, 0, 0, 0};
  int nfound = 0;
  for (ProgramStream* st = prog->first; st; st = st->next) {
    if (!st->info) continue;
    uint32_t k = st->info->kind & KB_MASK;
    /* the dependent view comes with its base view through its own reader */
    if (ctx->auxReader && (st->info->kind & KB_DEPENDENT)) continue;
    for (int i = 0; i < K_COUNT; ++i) {
      if (!(k & (uint32_t)ts_kind_of_index(i))) continue;
      int r = default_rank(st->info, i);
      if (r <= rank[i]) continue;
      if (found[i] == NULL) nfound++;
      found[i] = st;
      rank[i] = r;
    }
  }
  if (nfound == 0) return 0;
  ctx->currentProgram = prog;
  return SelectStreams(ctx, prog, found);
}

static void release_selected(TsDemuxContext* ctx, int i) {
  ProgramStream* old = ctx->selected[i];
  if (old == NULL) return;
  ts_release_slot(ctx, old->pid);
  if (old->dependent) ts_release_slot(ctx, old->dependent->pid);
  if (ctx->frameStream == old) ctx->frameStream = NULL;
  ctx->selected[i] = NULL;
}

int32_t SelectStreams(TsDemuxContext* ctx, ProgramEntry* prog, ProgramStream* s[K_COUNT]) {
  int32_t videoMs = 0, audioMs = 0;
  for (int i = 0; i < K_COUNT; ++i) {
    ProgramStream* st = s[i];
    if (st == NULL) {
      release_selected(ctx, i);
      continue;
    }
    if (ctx->selected[i] && ctx->selected[i] != st) {
      release_selected(ctx, i);
      st->lastTimeMs = -1;
    }
    if (!st->info || !((st->info->kind & KB_MASK) & (uint32_t)ts_kind_of_index(i))) {
      ctx->selected[i] = NULL;
      static const int32_t lines[K_COUNT] = {5735, 5770, 5806, 5838, 5862};
      ts_error(ctx, -10004 - i, lines[i]);
      return 0;
    }
    StreamInfo* si = st->info;
    int ok;
    if (i == K_VIDEO) {
      ok = RegisterStreamSlot(ctx, st->pid, si->codec, (si->kind & KB_DEPENDENT) != 0, 0, 0, 0);
      videoMs = si->durationMs;
      if (ok) {
        TsdKeyFrameChecker checker = NULL;
        if (!TSD_GetKeyFrameChecker(ctx, si->codec, &checker)) {
          ts_release_slot(ctx, st->pid);
          return 0;
        }
        ctx->keyChecker = checker;
        ctx->twoView = 0;
        if (ctx->auxReader && st->dependent && !(ctx->openFlags & TSD_OPEN_PRESETS)) {
          StreamInfo* di = st->dependent->info;
          ok = di && RegisterStreamSlot(ctx, st->dependent->pid, di->codec, 1, 0, 0, 0);
          ctx->twoView = ok;
        }
      }
    } else if (i == K_AUDIO) {
      audioMs = si->durationMs;
      int split = si->audio.subKind >= 3 && si->audio.subKind <= 8;
      ok = RegisterStreamSlot(ctx, st->pid, si->codec, 0, split, 0, 0);
    } else {
      ok = RegisterStreamSlot(ctx, st->pid, si->codec, 0, 0, 0, 0);
    }
    if (!ok) return 0;
    ctx->selected[i] = st;
  }
  for (int i = 0; i < K_COUNT; ++i) {
    if (ctx->selected[i] == NULL) continue;
    ctx->selected[i]->basePts = TS_PTS_NONE;
    ctx->selected[i]->timeOffset = 0;
  }
  ctx->fileDurationMs = videoMs > audioMs ? videoMs : audioMs;
  if (prog->durationMs == 0) prog->durationMs = ctx->fileDurationMs;
  if (ctx->startTime < 0) {
    int64_t start = TS_PTS_NONE;
    for (ProgramStream* st = prog->first; st; st = st->next) {
      if (!st->info || !(st->info->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO))) continue;
      if (st->info->firstTs == TS_PTS_NONE) continue;
      if (start == TS_PTS_NONE || pts_before(st->info->firstTs, start)) start = st->info->firstTs;
    }
    ctx->startTime = start;
  }
  return 1;
}

static const TsdProbeHint* probe_hint(TsDemuxContext* ctx) {
  const TsdProbeHint* h = (const TsdProbeHint*)(ctx->hints[2] ? ctx->hints[2] : ctx->hints[1]);
  if (h && h->size < (int32_t)sizeof(TsdProbeHint)) return NULL;
  return h;
}

static void drop_stream(TsDemuxContext* ctx, StreamInfo* si) {
  si->probeBits |= PB_DROPPED;
  ts_release_slot(ctx, si->pid);
}

static int audio_same(const AudioHeaderInfo* a, const AudioHeaderInfo* b) {
  return a->formatTag == b->formatTag && a->sampleRate == b->sampleRate &&
         a->channelCount == b->channelCount && a->bitsPerSample == b->bitsPerSample &&
         a->subKind == b->subKind;
}

static int stream_pending(const StreamInfo* si) {
  return !(si->probeBits & (PB_FOUND | PB_DROPPED));
}

static StreamInfo* hit_stream(TsDemuxContext* ctx) {
  PidSlot* s = ctx->pids[ctx->framePid & 0x1FFF];
  if (s == NULL || s->info == NULL) return NULL;
  if (!(s->info->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO))) return NULL;
  return s->info;
}

/* The end walk goes on until each stream that has time stamps has its
 * last one: a window with only one stream's time stamps says nothing of the
 * others' ends. */
static int all_programs_marked(TsDemuxContext* ctx) {
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    if ((p->state & 0x1) && !ts_program_ends_known(p)) return 0;
  return 1;
}

static int live_stream(const StreamInfo* si) {
  return si && (si->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO)) && !(si->probeBits & PB_DROPPED);
}

/* The stream's rate is still to be measured from its pictures' time stamps
 * (when it is a video stream). */
static int rate_wanted(const TsDemuxContext* ctx, const StreamInfo* si, int counting) {
  return counting && ctx->picturesPerPesMarker == 1 && si->video.frameRate == 0 &&
         !(si->probeBits & PB_TIMED);
}

/* One more stamp after a stream's first, toward its measured rate: a stamp
 * more than 500 s after the first starts the measurement again from it.
 * Returns 1 when the stamp completed the measurement. */
static int rate_stamp(int64_t* first, int64_t* pts, int32_t* count, int64_t stamp) {
  int64_t d = (stamp - *first) & TS_PTS_MASK;
  if (d > 45000000 && d < ((int64_t)1 << 32)) {
    *first = pts[0] = stamp;
    *count = 1;
    return 0;
  }
  pts[(*count)++] = stamp;
  return *count == TS_RATE_PICTURES;
}

void ts_watch_stamp(TsDemuxContext* ctx, PidSlot* s, const uint8_t* h) {
  int64_t pts;
  if (s->info == NULL || !ts_packet_stamp(h, &pts)) return;
  int64_t pos = ts_reader_pos(ctx);
  if (pos <= ctx->watchPos) return;
  ctx->watchPos = pos;
  TsStampWatch* w = &s->info->watch;
  w->lastEnd = pos + ctx->packetSize;
  if (w->firstTs == TS_PTS_NONE) {
    w->firstTs = w->tmFirst = w->tmPts[0] = pts;
    w->firstPos = pos;
    w->tmCount = 1;
  } else if (s->kind == TSD_KIND_VIDEO && w->rateAt < 0 &&
             rate_stamp(&w->tmFirst, w->tmPts, &w->tmCount, pts)) {
    w->rateAt = pos;
  }
}

/* The pass for the first time stamps and the measured frame rates, from
 * the reader's position: `readBytes` read before it (from the start of the
 * data), the first scan bounded by `firstLimit` (0: by `step`), the next
 * ones by `step`; it ends at the end of the data, past `budget` or once
 * every stream has what it waits for. */
static void first_stamps_pass(TsDemuxContext* ctx, int64_t readBytes, uint32_t firstLimit,
                              int64_t step, int64_t budget, int counting) {
  uint32_t limit = firstLimit ? firstLimit : (uint32_t)step;
  for (;;) {
    int64_t before = ts_reader_pos(ctx);
    int32_t r = ScanNextTimestampLimited(ctx, limit);
    int64_t after = ts_reader_pos(ctx);
    limit = (uint32_t)step;
    readBytes += after > before ? after - before : 0;
    if (r == TSR_EOF) break;
    StreamInfo* si = (r == 0x100 || r == 0x200) ? hit_stream(ctx) : NULL;
    if (si) {
      int64_t pts = ctx->scanPts;
      if (si->firstTs == TS_PTS_NONE) {
        si->firstTs = pts;
        si->firstPos = ctx->scanPos;
        si->tmFirst = si->tmPts[0] = pts;
        si->tmCount = 1;
      } else if (r == 0x100 && rate_wanted(ctx, si, counting) &&
                 rate_stamp(&si->tmFirst, si->tmPts, &si->tmCount, pts)) {
        si->video.frameRate = settle_rate(si->looseRate, rate_from_pts(si->tmPts, si->tmCount));
        si->probeBits |= PB_TIMED;
      }
    }
    if (readBytes > budget) break;
    int waiting = 0;
    for (ProgramEntry* p = ctx->programs; p; p = p->next)
      for (ProgramStream* st = p->first; st; st = st->next) {
        StreamInfo* s2 = st->info;
        if (!live_stream(s2) || (s2->probeBits & PB_ABSENT)) continue;
        if (s2->firstTs == TS_PTS_NONE || ((s2->kind & TSD_KIND_VIDEO) && rate_wanted(ctx, s2, counting)))
          waiting = 1;
      }
    if (!waiting) break;
  }
}

/* Takes over what the head pass noted (see TsStampWatch) as the first
 * stamps' pass from the start of the data would find it, the head pass
 * having ended at `*end` (at the end of the data with `atEof`). Returns 1
 * when nothing is left to read; -1 when that pass must go on from `*end`
 * (moved past a packet the head pass stopped at), its first scan bounded
 * by `*firstLimit`, as the pass from the start would have stood in the
 * middle of a scan there; 0, taking nothing, when it must run from the
 * start instead: where its budget may have stopped it among what was
 * noted. */
static int first_stamps_from_watch(TsDemuxContext* ctx, int64_t* end, int atEof, int64_t step,
                                   int64_t budget, int counting, uint32_t* firstLimit) {
  int64_t lastReturn = 0; /* where the pass from the start returned from its last scan */
  int left = 0;
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next) {
      const StreamInfo* si = st->info;
      if (!live_stream(si)) continue;
      const TsStampWatch* w = &si->watch;
      if (w->lastEnd > lastReturn) lastReturn = w->lastEnd;
      if (w->firstTs == TS_PTS_NONE) {
        if (!(si->probeBits & PB_ABSENT)) left = 1;
      } else if (w->firstPos > budget) {
        return 0;
      } else if ((si->kind & TSD_KIND_VIDEO) && rate_wanted(ctx, si, counting)) {
        if (w->rateAt < 0) left = 1;
        else if (w->rateAt > budget) return 0;
      }
    }
  if (left && !atEof) {
    /* A packet the head pass stopped at, to read it again, was noted: that
     * pass would have gone on after it. */
    if (lastReturn > *end) *end = lastReturn;
    if (*end > budget) return 0;
    /* The scan that stood at `end` began where the last one returned (or,
     * with no stamp since, where the step last ran out) and stops past
     * `step`. */
    int64_t chunk = ((step / ctx->packetSize) + 1) * ctx->packetSize;
    int64_t since = (*end - lastReturn) % chunk;
    if (since >= step) return 0;
    *firstLimit = (uint32_t)(step - since);
  }
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next) {
      StreamInfo* si = st->info;
      if (!live_stream(si) || si->watch.firstTs == TS_PTS_NONE) continue;
      const TsStampWatch* w = &si->watch;
      si->firstTs = w->firstTs;
      si->firstPos = w->firstPos;
      if (!(si->kind & TSD_KIND_VIDEO) || !rate_wanted(ctx, si, counting)) {
        si->tmFirst = si->tmPts[0] = si->firstTs;
        si->tmCount = 1;
        continue;
      }
      si->tmFirst = w->tmFirst;
      si->tmCount = w->tmCount;
      memcpy(si->tmPts, w->tmPts, sizeof(si->tmPts));
      if (w->rateAt >= 0) {
        si->video.frameRate = settle_rate(si->looseRate, rate_from_pts(si->tmPts, si->tmCount));
        si->probeBits |= PB_TIMED;
      }
    }
  return left && !atEof ? -1 : 1;
}

/* The end walk's first window: the last 512 KiB of the file. */
#define TS_END_WINDOW (512 * 1024)

/* The last time stamps: windows read backward from the end of the file, at
 * first 512 KiB, then `wstep` more each time until
 * every stream that has time stamps has its last one, `reach` bytes were
 * read or the start of the file is reached. 0 when a window cannot be
 * reached. */
static int32_t end_walk(TsDemuxContext* ctx, int64_t reach, int64_t wstep) {
  FioHandle* rd = ctx->mainReader;
  uint32_t fill = __TS_DMX__fioGetCacheReadSize(rd);
  int64_t winEnd = ctx->fileSize;
  int64_t winStart = ctx->fileSize - TS_END_WINDOW;
  int32_t ok = 1;
  for (;;) {
    if (winStart < 0) winStart = 0;
    int64_t span = ctx->fileSize - winStart;
    /* A window's bytes and the packet across its end in one read, which
     * asks nothing past the end of the file. */
    uint64_t want = (uint64_t)(winEnd - winStart) + (uint64_t)ctx->packetSize;
    if (want > (uint64_t)span) want = (uint64_t)span;
    __TS_DMX__fioSetCacheReadSize(rd, want < rd->cacheSize ? (uint32_t)want : rd->cacheSize);
    if (RepositionReader(ctx, rd, winStart) != 0) {
      ok = 0;
      break;
    }
    /* Each packet that starts in the window, and no byte after it: no
     * refill takes more than the window's rest and the packet across its
     * end (the window after it was read already). */
    for (;;) {
      int64_t at = ts_reader_pos(ctx);
      if (at >= winEnd) break;
      int64_t rest = (winEnd + ctx->packetSize < ctx->fileSize ? winEnd + ctx->packetSize : ctx->fileSize) - at;
      if (rest > 0 && rest < rd->cacheSize) __TS_DMX__fioSetCacheReadSize(rd, (uint32_t)rest);
      int32_t r = ScanNextTimestampLimited(ctx, (uint32_t)(winEnd - at - 1 > 0 ? winEnd - at - 1 : 1));
      if (r == TSR_EOF || r == TSR_LIMIT) break;
      StreamInfo* si = (r == 0x100 || r == 0x200) ? hit_stream(ctx) : NULL;
      if (si == NULL) continue;
      ts_note_end_stamp(ctx, si, ctx->scanPts);
      if (ctx->scanPos > ctx->endStampPos) ctx->endStampPos = ctx->scanPos;
    }
    ctx->walkedFrom = winStart;
    if (winStart == 0) break;
    if (all_programs_marked(ctx) || span >= reach) break;
    winEnd = winStart;
    winStart -= wstep;
  }
  __TS_DMX__fioSetCacheReadSize(rd, fill);
  return ok;
}

int32_t ProbeStreams(TsDemuxContext* ctx, int32_t mode) {
  if (ctx->sourceMode != 2) {
    ts_error(ctx, -18745, 8745);
    return 0;
  }
  if (ctx->programs == NULL) {
    ts_error(ctx, -1012, 8811);
    return 0;
  }
  ctx->probeMode = mode;
  const TsdProbeHint* hint = probe_hint(ctx);
  int registered = 0;
  for (ProgramEntry* p = ctx->programs; p; p = p->next) {
    memset(p->counters, 0, sizeof(p->counters));
    for (ProgramStream* st = p->first; st; st = st->next) {
      StreamInfo* si = st->info;
      if (!si) continue;
      uint32_t k = si->kind & KB_MASK;
      p->counters[0]++;
      if (k & TSD_KIND_VIDEO) p->counters[1]++;
      if (k & TSD_KIND_AUDIO) p->counters[2]++;
      if (k & TSD_KIND_GRAPHICS) p->counters[3]++;
      if (k & TSD_KIND_TEXT) p->counters[4]++;
      if (k & TSD_KIND_PRIVATE) p->counters[5]++;
      if (!(k & (TSD_KIND_VIDEO | TSD_KIND_AUDIO))) continue;
      PidSlot* s = ctx->pids[st->pid];
      if (s && s->type == 2 && s->active && s->buffer) {
        registered++;
        continue;
      }
      if (!RegisterStreamSlot(ctx, st->pid, si->codec, (si->kind & KB_DEPENDENT) != 0, 0, 1, 0))
        return 0;
      registered++;
    }
  }
  if (registered == 0) {
    ts_error(ctx, -1012, 8811);
    return 0;
  }

  int64_t budget = 30 * MIB, step = MIB;
  if (hint && hint->budgetBytes >= 1 && hint->budgetBytes < 30 * MIB) {
    budget = hint->budgetBytes;
    step = budget < MIB ? budget : MIB;
  }
  int counting = hint ? hint->noCounting == 0 : mode == 3;
  int firstParse = hint && hint->firstParse == 1;
  int32_t wantV = hint ? hint->wantedVideo : -1, wantA = hint ? hint->wantedAudio : -1;

  int32_t savedState = ctx->readState;
  ctx->readState = TS_STATE_PROBE;
  ctx->reader = ctx->mainReader;
  int64_t origin = __TS_DMX__fioTell64(ctx->mainReader);
  RepositionReader(ctx, ctx->mainReader, 0);
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next) {
      if (ctx->pids[st->pid]) ctx->pids[st->pid]->seen = 0;
      if (st->info) {
        memset(&st->info->watch, 0, sizeof(st->info->watch));
        st->info->watch.firstTs = TS_PTS_NONE;
        st->info->watch.rateAt = -1;
      }
    }
  /* With one reader the first stamps' pass would scan the very packets this
   * pass reads: what it would find in them is noted on the way. */
  ctx->stampWatch = ctx->auxReader == NULL;
  ctx->watchPos = -1;
  uint32_t offGrid = ctx->offGrid;
  int64_t readBytes = 0;
  int spanRead = 0; /* the loop read all it may: to the end or the budget */
  int atEof = 0;
  for (;;) {
    int64_t before = ts_reader_pos(ctx);
    int32_t r = RunPacketLoop(ctx, 2, (uint32_t)step);
    int64_t after = ts_reader_pos(ctx);
    readBytes += after > before ? after - before : 0;
    StreamInfo* si = NULL;
    if (r == 0x100 || r == 0x200) si = hit_stream(ctx);
    if (si && !(si->probeBits & PB_DROPPED)) {
      ctx->esPayload = ctx->frameData;
      ctx->esPayloadLen = ctx->frameLength;
      int newlyFound = 0;
      if (r == 0x100) {
        ts_note_decode_lead(si, ctx->framePts, ctx->frameDts);
        if (counting && !(si->probeBits & PB_COUNTED)) {
          int32_t c = TSD_GetVideoFrameCount(ctx, si->codec, &si->video);
          si->pictureTotal += c;
          si->pesCount++;
          if (si->pesCount > 9 || c < 0 || c > 2) si->probeBits |= PB_COUNTED;
        }
        if (!(si->probeBits & PB_HEADER)) {
          uint32_t rate = si->video.frameRate;
          si->headerAttempts++;
          ctx->looseRate = 0;
          if (TSD_ParseVideoHeader(ctx, si->codec, &si->video)) {
            if (ctx->looseRate && si->video.frameRate != 0) {
              /* an encoder's time base: the time stamps settle it below */
              si->looseRate = si->video.frameRate;
              si->video.frameRate = 0;
            }
            if (si->video.frameRate == 0) si->video.frameRate = rate;
            si->probeBits |= PB_HEADER | PB_FOUND;
            newlyFound = 1;
          } else if (ctx->lastError == -3001 || si->headerAttempts >= 401) {
            drop_stream(ctx, si);
          }
          ctx->lastError = 0;
          ctx->errorLine = 0;
        }
      } else {
        AudioHeaderInfo prev = si->audio;
        if (ParseStreamAudioHeader(ctx, si->codec, &si->audio)) {
          if (!(si->probeBits & PB_HEADER)) {
            if (si->agree > 0 && audio_same(&prev, &si->audio)) si->agree++;
            else si->agree = 1;
            if (si->agree >= 3 || firstParse) si->probeBits |= PB_HEADER;
          }
        }
        ctx->lastError = 0;
        ctx->errorLine = 0;
        si->audioFrames++;
        if ((si->probeBits & PB_HEADER) && !(si->probeBits & PB_FOUND) &&
            (si->agree >= 3 || firstParse || si->audioFrames >= 21)) {
          si->probeBits |= PB_FOUND;
          newlyFound = 1;
        }
      }
      ctx->esPayload = NULL;
      ctx->esPayloadLen = 0;
      if (newlyFound && hint && (wantV >= 0 || wantA >= 0) &&
          CountProgramStreams(ctx->programs, si->pid, wantV, wantA) == 2)
        break;
    } else if (r == TSR_FAIL) {
      PidSlot* s = ctx->pids[ctx->currentPid & 0x1FFF];
      if (s && s->info) {
        if (ctx->lastError == -3005 ||
            (ctx->lastError == -1011 && ++s->info->headerAttempts >= 401))
          drop_stream(ctx, s->info);
      }
      ctx->lastError = 0;
      ctx->errorLine = 0;
    } else if (r == TSR_EOF) {
      spanRead = 1;
      atEof = 1;
      break;
    }
    int pending = 0;
    for (ProgramEntry* p = ctx->programs; p; p = p->next)
      for (ProgramStream* st = p->first; st; st = st->next)
        if (st->info && (st->info->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO)) &&
            stream_pending(st->info) && ctx->pids[st->pid] && ctx->pids[st->pid]->active)
          pending = 1;
    if (!pending) break;
    if (readBytes > budget) {
      spanRead = 1;
      break;
    }
  }
  /* A stream still pending after all the probe may read, none of whose
   * packets came, is not in the data: nothing waits for it any more. */
  for (ProgramEntry* p = ctx->programs; spanRead && p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next) {
      StreamInfo* si = st->info;
      PidSlot* s = ctx->pids[st->pid];
      if (si && (si->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO)) && stream_pending(si) && s &&
          !s->seen)
        si->probeBits |= PB_ABSENT;
    }
  int64_t headEnd = ts_reader_pos(ctx);
  /* Noted only while the pass stayed on the grid of packets from the start. */
  int watched = ctx->stampWatch && ctx->offGrid == offGrid && headEnd % ctx->packetSize == 0;
  ctx->stampWatch = 0;
  int alive = 0;
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next)
      if (st->info && (st->info->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO)) &&
          !(st->info->probeBits & PB_DROPPED))
        alive = 1;
  if (!alive) {
    ctx->readState = savedState;
    ts_error(ctx, -1012, 7105);
    return 0;
  }

  /* Pictures per PES. */
  ctx->picturesPerPesMarker = 1;
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next) {
      StreamInfo* si = st->info;
      if (!si || !(si->kind & TSD_KIND_VIDEO) || !(si->probeBits & PB_HEADER)) continue;
      if (si->pesCount > 0 && si->pictureTotal - 1 > si->pesCount) {
        si->picturesPerPes = 2;
        ctx->picturesPerPesMarker = 2;
      } else {
        si->picturesPerPes = 1;
      }
      si->pesCount = 0;
      si->pictureTotal = 0;
    }

  /* First time stamps, and frame rates where the header gave none: what the
   * head pass noted, and a pass of their own where that does not tell it.
   * Mostly a few packets, read where the cache of the first pass no longer
   * holds them by the read unit, not a cache's worth. */
  uint32_t fill = __TS_DMX__fioGetCacheReadSize(ctx->mainReader);
  uint32_t firstLimit = 0;
  int taken = watched ? first_stamps_from_watch(ctx, &headEnd, atEof, step, budget, counting, &firstLimit) : 0;
  if (taken <= 0) {
    if (taken == 0) headEnd = 0;
    ts_ramp_start(ctx, ctx->mainReader);
    RepositionReader(ctx, ctx->mainReader, headEnd);
    first_stamps_pass(ctx, headEnd, firstLimit, step, budget, counting);
  }

  ts_ramp_stop(ctx, fill);
  /* A loose rate the time stamps could not check (too few pictures, or
   * pictures not counted per PES) stands as the header gave it. */
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next)
      if (st->info && st->info->video.frameRate == 0) st->info->video.frameRate = st->info->looseRate;

  /* End of the data and the last time stamps. */
  ctx->fileSize = ts_fio_file_size(ctx->mainReader);
  if (ctx->fileSize < 0) ctx->fileSize = 0;
  ctx->dataEnd = ctx->fileSize;
  int32_t nStreams = 0;
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    for (ProgramStream* st = p->first; st; st = st->next)
      if (st->info && (st->info->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO))) nStreams++;
  if (hint && hint->durationMs > 0 && hint->fileSize > 0) {
    for (ProgramEntry* p = ctx->programs; p; p = p->next)
      for (ProgramStream* st = p->first; st; st = st->next) {
        StreamInfo* si = st->info;
        if (!si || !(si->kind & (TSD_KIND_VIDEO | TSD_KIND_AUDIO)) || si->firstTs == TS_PTS_NONE)
          continue;
        si->lastTs = si->firstTs + (int64_t)90 * hint->durationMs;
        /* the host's duration may well pass half the clock */
        si->flags |= SI_END_TIME | SI_LONG_SPAN;
      }
    ctx->dataEnd = hint->fileSize;
  } else if (!(ctx->openFlags & TSD_OPEN_GROWING)) {
    int64_t reach = mode == 1 ? MIB : mode == 2 ? 5 * MIB : 30 * MIB;
    int64_t wstep = mode == 3 ? MIB : 512 * 1024;
    if (hint && hint->endReach > 0) reach = hint->endReach;
    if (hint && hint->endStep > 0) wstep = hint->endStep;
    if (!end_walk(ctx, reach, wstep)) {
      ctx->readState = savedState;
      ts_error(ctx, -17, 7679);
      return 0;
    }
    if (mode == 3) {
      int32_t firstPid = 0;
      if (!FindEndOfData(ctx, nStreams, &firstPid, ctx->fileSize)) {
        ctx->readState = savedState;
        return 0;
      }
    }
    ts_confirm_long_spans(ctx);
  }
  ComputeDurations(ctx, nStreams);
  ctx->readState = savedState;
  RepositionReader(ctx, ctx->mainReader, origin < 0 ? 0 : origin);
  return 1;
}
