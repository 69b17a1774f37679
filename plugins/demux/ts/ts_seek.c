/* Seek by time: a byte-rate estimate, then time stamps (and key frames) read
 * forward with corrections. */
#include "ts_internal.h"

#define MIB (1024 * 1024)

typedef struct SeekState {
  int64_t R; /* bytes per ms */
  int64_t H; /* bytes per 500 ms */
} SeekState;

/* A frame's time, its stamp read near the seek's target: a recording may
 * run past 2^32 ticks. */
static int64_t frame_ms(TsDemuxContext* ctx, int64_t pts, int32_t target) {
  return ts_file_ticks(ctx, pts, ctx->startTime, (int64_t)target * 90) / 90;
}

/* A time past the duration, in a stream whose end is known. */
static int beyond_end(TsDemuxContext* ctx, const ProgramStream* st, int64_t t) {
  return ctx->fileDurationMs > 0 && t > ctx->fileDurationMs && st && st->info &&
         (st->info->flags & SI_END_TIME);
}

/* Reads to the next frame (key frames: whole frames through the pump) or
 * time stamp of `kind`. Returns 1 with the time, 0 on failure. */
static int next_stamp(TsDemuxContext* ctx, int kindIdx, int key, int32_t target, int* budgets,
                      int64_t* ms, int64_t* unitPos, int64_t* endPos, int* isKey) {
  for (;;) {
    int32_t r = key ? PumpPackets(ctx, 2, MIB) : ScanNextTimestamp(ctx);
    if (r == TSR_LIMIT) {
      if (++*budgets > 401) return TS_FAIL(ctx, -1000);
      continue;
    }
    if (r == TSR_EOF && key) {
      /* The last PES has no unit start after it to end it: it ends with
       * the data, and may be the key frame wanted. */
      int32_t f = ts_flush_gathered(ctx);
      if (TSR_IS_FRAME(f)) r = f;
    }
    if (r == TSR_EOF) return TS_FAIL(ctx, -2001);
    if (r == TSR_FAIL) {
      if (ctx->lastError == -3 ) return 0;
      continue;
    }
    if (r != (0x100 << kindIdx)) continue;
    ProgramStream* want = ctx->selected[kindIdx];
    if (want == NULL || ctx->framePid != want->pid) continue;
    if (ctx->framePts == TS_PTS_NONE) continue;
    int64_t t = frame_ms(ctx, ctx->framePts, target);
    if (beyond_end(ctx, want, t)) return TS_FAIL(ctx, -1018);
    *ms = t;
    *unitPos = ctx->frameUnitPos;
    *endPos = ts_reader_pos(ctx);
    *isKey = 1;
    if (key && ctx->keyChecker && want->info) {
      *isKey = ctx->keyChecker(&want->info->video, ctx->frameData, ctx->frameLength) != 0;
      ts_note_decode_lead(want->info, ctx->framePts, ctx->frameDts);
    }
    return 1;
  }
}

/* A picture read after a landing, before any key frame, belongs to the group
 * of the last key frame before the landing: it was decoded after that key
 * frame (and shows after its decoding), so the key frame shows less than the
 * stream's decode lead after it. When that lies before the target, so does
 * the key frame, and the first key frame read from here at or after the
 * target is the answer. `groupAt` is the earliest such picture's time (90 kHz
 * from the start; TS_GROUP_NONE: none read). The lead is the largest the
 * stream's pictures have shown so far, with a picture's time to spare,
 * taken when the answer is due: by then the pictures from the landing on
 * have been read. Taken at the first picture it is no bound, since the lead
 * seen at probing is often the first picture's alone, which is short where
 * decoding starts, and the key frame was not read (a leading picture of an
 * open group, which shows just before the key frame just past the landing,
 * would pass for a picture of the group before). Without a lead nothing is
 * known. */
#define TS_GROUP_NONE INT64_MAX
static int group_before(const ProgramStream* st, int64_t groupAt, int32_t target) {
  const StreamInfo* si = st ? st->info : NULL;
  if (si == NULL || !(si->probeBits & PB_LEAD) || groupAt == TS_GROUP_NONE) return 0;
  int64_t lead = si->decodeLead;
  if (si->video.frameRate > 0) lead += 90000000 / si->video.frameRate;
  return groupAt + lead <= (int64_t)target * 90;
}

/* After an overshoot: halve the rate so the next jump falls shorter; at its
 * floor no jump can shrink, so the search reads on instead. */
static void slow_down(int64_t* R, int* settled) {
  if (*R == 1) *settled = 1;
  *R = *R / 2 < 1 ? 1 : *R / 2;
}

static int32_t SeekByTime(TsDemuxContext* ctx, int32_t target, int32_t* outMs, int64_t startPos,
                          int kindIdx, int backward, int key, SeekState* st) {
  FioHandle* rd = ctx->reader;
  int64_t H = st->H, R = st->R;
  /* Land half a second short of the estimate: a jump into the middle of the
   * wanted picture's PES would skip it, and the first whole picture read
   * after a landing on the estimate lies at or after the target about as
   * often as not, which costs a step back over what was just read. */
  int64_t pos = backward ? startPos : startPos - H;
  if (pos >= ctx->dataEnd) pos = ctx->dataEnd - H;
  if (pos < 0) pos = 0;
  if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
  int budgets = 0;
  int justJumped = 1;
  int contiguous = 0; /* every frame since the candidate was read */
  int64_t lowBound = 0; /* a frame at or after this lies before the target */
  int64_t candPos = -1, candMs = 0, candEnd = -1;
  /* Set once an overshoot finds the rate at its floor (jumps can then no
   * longer shrink, and in a file whose time stamps run ahead of its bytes
   * the same jump would land past the target forever), or once a backward
   * search has met the end. From there on the frames are read one after
   * another. */
  int settled = 0;
  /* Forward to a key frame: the leading pictures of an open GOP follow their
   * key frame in the file but show before it, so pictures before the target
   * read after a landing do not show that the landing was early enough: the
   * key frame they lead may lie just before it, at or after the target. A
   * key frame at or after the target is the answer only when the reading
   * since the landing has met a key frame before the target, or began at
   * one (or at the start of the data). Otherwise the search steps back,
   * twice as far each time, until it meets one. */
  int64_t keyFloor = 0; /* where a key frame before the target begins */
  int anchored = pos <= keyFloor;
  int64_t groupAt = TS_GROUP_NONE; /* see group_before() */
  int64_t seenFrom = -1; /* read from here on up to laterPos: no key frame */
  int64_t laterPos = -1, laterMs = 0, laterEnd = -1; /* key frame after seenFrom; -1: none up to the end */
  int64_t backStep = 0;
  /* Backward: the pass that began here read on past the target without a
   * key frame at or before it; a pass from further back stops here. */
  int64_t backFrom = -1;
  for (int guard = 0; guard < 100000; ++guard) {
    int64_t t, unit, end = -1;
    int isKey;
    int found = next_stamp(ctx, kindIdx, key, target, &budgets, &t, &unit, &end, &isKey);
    int unsure = 0; /* forward: the wanted key frame may lie before the landing */
    if (found && !backward && key && !isKey && ctx->framePts != TS_PTS_NONE) {
      int64_t at = ts_file_ticks(ctx, ctx->framePts, ctx->startTime, (int64_t)target * 90);
      if (at < groupAt) groupAt = at;
    }
    /* A key frame before the target lies before the reader. */
    int before = anchored || (!backward && key && group_before(ctx->selected[kindIdx], groupAt, target));
    if (!found) {
      if (!backward && key && !before && ctx->lastError == -2001) {
        /* No key frame from the landing to the end: one may lie before it. */
        ctx->lastError = 0;
        ctx->errorLine = 0;
        laterPos = -1;
        unsure = 1;
      } else if (backward && ctx->lastError == -2001) {
        /* The end came first: the last frame before it is the answer, or, with
         * none seen yet, the search starts further back. */
        ctx->lastError = 0;
        ctx->errorLine = 0;
        if (candPos >= 0) {
          RepositionReader(ctx, rd, candPos);
          ctx->landEnd = candEnd;
          *outMs = (int32_t)candMs;
          return 1;
        }
        if (pos > 0) {
          /* and reads on from there: a jump forward would only meet the
           * end again */
          settled = 1;
          pos = pos - H < 0 ? 0 : pos - H;
          if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
          justJumped = 1;
          contiguous = 0;
          continue;
        }
        return TS_FAIL(ctx, -2001);
      } else {
        return 0;
      }
    } else if (!backward && key && seenFrom >= 0 && unit >= seenFrom) {
      /* Everything from here to the key frame found last (or to the end) was
       * read by the pass that began here: no key frame lies in between. */
      if (before) {
        if (laterPos < 0) return TS_FAIL(ctx, -2001);
        RepositionReader(ctx, rd, laterPos);
        ctx->landEnd = laterEnd;
        *outMs = (int32_t)laterMs;
        return 1;
      }
      unsure = 1;
    } else if (!backward && key && isKey && t >= target && !before &&
               !(justJumped && pos > lowBound)) {
      laterPos = unit;
      laterMs = t;
      laterEnd = end;
      unsure = 1;
    }
    if (unsure) {
      if (backStep == 0) {
        /* After pictures of the group the landing fell in, its key frame
         * lies a group or less before the landing: a short step first. */
        backStep = laterPos < 0 || groupAt != TS_GROUP_NONE ? H : ((laterMs - target) / 500) * H;
        if (backStep < H) backStep = H;
      } else {
        backStep = backStep > ctx->dataEnd ? backStep : backStep * 2;
      }
      seenFrom = pos;
      pos = pos - backStep < keyFloor ? keyFloor : pos - backStep;
      anchored = pos <= keyFloor;
      groupAt = TS_GROUP_NONE;
      if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
      justJumped = 1;
      continue;
    }
    if (!backward) {
      if (t >= target) {
        if (justJumped && pos > lowBound) {
          int64_t back = ((t - target) / 500) * H;
          if (back < H) back = H;
          int64_t np = pos - back;
          if (np < lowBound) np = lowBound;
          if (np < 0) np = 0;
          if (np < pos) {
            pos = np;
            anchored = pos <= keyFloor;
            groupAt = TS_GROUP_NONE;
            slow_down(&R, &settled);
            if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
            justJumped = 1;
            continue;
          }
        }
        justJumped = 0;
        if (key && !isKey) continue;
        RepositionReader(ctx, rd, unit);
        ctx->landEnd = end;
        *outMs = (int32_t)t;
        return 1;
      }
      if (unit > lowBound) lowBound = unit;
      if (key && isKey) {
        anchored = 1;
        if (unit > keyFloor) keyFloor = unit;
      }
      /* The answer lies no later than the key frame already found: read on
       * to it rather than jump, up to where the pass that found it began
       * (the next picture begins where the reader stands). */
      if (seenFrom >= 0) {
        if (before && ts_reader_pos(ctx) >= seenFrom) {
          if (laterPos < 0) return TS_FAIL(ctx, -2001);
          RepositionReader(ctx, rd, laterPos);
          ctx->landEnd = laterEnd;
          *outMs = (int32_t)laterMs;
          return 1;
        }
        justJumped = 0;
        continue;
      }
    } else {
      int past = t > target || (backFrom >= 0 && unit >= backFrom);
      if (!past) {
        if (!key || isKey) {
          candPos = unit;
          candMs = t;
          candEnd = end;
          contiguous = 1;
        }
        if (unit > lowBound) lowBound = unit;
        /* The next picture begins where the reader stands. */
        past = backFrom >= 0 && ts_reader_pos(ctx) >= backFrom;
      }
      if (past) {
        /* Past the target, or where an earlier pass read on past it: the
         * candidate is the answer when everything from it to here was read;
         * otherwise step back, not before it. */
        if (candPos >= 0 && contiguous) {
          RepositionReader(ctx, rd, candPos);
          ctx->landEnd = candEnd;
          *outMs = (int32_t)candMs;
          return 1;
        }
        int64_t back = ((t - target) / 500) * H;
        if (back < H) back = H;
        int64_t floor = candPos >= 0 ? candPos : 0;
        int64_t np = pos - back < floor ? floor : pos - back;
        if (np >= pos) {
          if (candPos >= 0) {
            RepositionReader(ctx, rd, candPos);
            ctx->landEnd = candEnd;
            *outMs = (int32_t)candMs;
            return 1;
          }
          RepositionReader(ctx, rd, 0);
          *outMs = 0;
          return 1;
        }
        backFrom = pos;
        pos = np;
        slow_down(&R, &settled);
        if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
        justJumped = 1;
        contiguous = 0;
        continue;
      }
    }
    /* Before the target: jump when the distance is worth more than H. */
    int64_t jump = R * (target - t);
    if (!settled && jump > 2 * H) {
      int64_t cur = ts_reader_pos(ctx);
      if (cur + jump < ctx->dataEnd) {
        pos = cur + jump - H;
        anchored = pos <= keyFloor;
        groupAt = TS_GROUP_NONE;
        if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
        justJumped = 1;
        contiguous = 0;
        continue;
      }
      R = R / 2 < 1 ? 1 : R / 2;
    }
    justJumped = 0;
  }
  return TS_FAIL(ctx, -1000);
}

static int32_t FindFrameTime(TsDemuxContext* ctx, int32_t target, int32_t* outMs, int64_t pos,
                             int kindIdx, int key, SeekState* st) {
  if (pos >= ctx->dataEnd) pos = ctx->dataEnd - st->H;
  if (pos < 0) pos = 0;
  if (RepositionReader(ctx, ctx->reader, pos) != 0) return TS_FAIL(ctx, -2000);
  int budgets = 0;
  for (;;) {
    int64_t t, unit, end;
    int isKey;
    if (!next_stamp(ctx, kindIdx, key, target, &budgets, &t, &unit, &end, &isKey)) return 0;
    if (key && kindIdx == K_VIDEO) {
      if (!isKey) continue;
      RepositionReader(ctx, ctx->reader, unit);
      ctx->landEnd = end;
    }
    *outMs = (int32_t)t;
    return 1;
  }
}

/* Places the dependent view's reader at the picture whose time the base view
 * reached. */
static int32_t SeekByPosition(TsDemuxContext* ctx, int32_t target, int32_t* outMs, int64_t pos,
                              SeekState* st) {
  FioHandle* rd = ctx->auxReader;
  ProgramStream* dep = ctx->selected[K_VIDEO] ? ctx->selected[K_VIDEO]->dependent : NULL;
  if (rd == NULL || dep == NULL) return TS_FAIL(ctx, -2002);
  int64_t H = st->H, R = st->R;
  /* a step back must always move */
  int64_t back = H / 3 > ctx->packetSize ? H / 3 : ctx->packetSize;
  ctx->reader = rd;
  ctx->readerRole = 2;
  if (pos >= ctx->dataEnd) pos = ctx->dataEnd - H;
  if (pos < 1) pos = 0;
  if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
  ctx->readerRole |= 0x10000;
  JumpByBlockMap(ctx, 1);
  int budgets = 0;
  int stepped = 0;
  for (;;) {
    int32_t r = ScanNextTimestamp(ctx);
    if (r == TSR_LIMIT) {
      if (++budgets > 401) return TS_FAIL(ctx, -1000);
      continue;
    }
    if (r == TSR_EOF) return TS_FAIL(ctx, -2001);
    if (r != 0x100 || ctx->framePid != dep->pid || ctx->framePts == TS_PTS_NONE) continue;
    int64_t t = frame_ms(ctx, ctx->framePts, target);
    if (beyond_end(ctx, dep, t)) return TS_FAIL(ctx, -1018);
    if (t == target) {
      if (RepositionReader(ctx, rd, ctx->frameUnitPos) != 0) return TS_FAIL(ctx, -2000);
      *outMs = target;
      return 1;
    }
    if (t > target) {
      if (pos == 0) return TS_FAIL(ctx, -1018);
      pos = pos > back ? pos - back : 0;
      ctx->readerRole |= 0x20000;
      if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
      stepped = 1;
      continue;
    }
    if (stepped) continue;
    int64_t ahead = (R / 3) * (target - t);
    if (ahead <= H / 3) continue;
    int64_t next = __TS_DMX__fioTell64(rd) + ahead;
    if (next >= ctx->dataEnd) continue;
    pos = next;
    if (RepositionReader(ctx, rd, pos) != 0) return TS_FAIL(ctx, -2000);
  }
}

/* A seek keeps what the frame read after it needs: the landing frame and the
 * packet after it (which ends a frame of unbounded length) are read into the
 * cache, so that the read is served from there rather than by a refill of a
 * whole cache for one frame. */
static void keep_landing(TsDemuxContext* ctx, FioHandle* rd) {
  int64_t at = __TS_DMX__fioTell64(rd);
  uint32_t ps = (uint32_t)ctx->packetSize;
  int64_t span = ctx->landEnd > at ? ctx->landEnd - at + 2 * (int64_t)ps : 0;
  int64_t least = 4 * (int64_t)ctx->readUnit; /* a frame whose end is not known */
  if (span < least) span = least;
  if (span > rd->cacheSize) span = rd->cacheSize;
  if (at < 0 || rd->valid >= span) return;
  const uint8_t* p = NULL;
  __TS_DMX__fioSetCacheReadSize(rd, (uint32_t)span);
  __TS_DMX__fioShowBytesByPtr(&p, ps, rd);
}

int32_t SeekStreams(TsDemuxContext* ctx, const TsdSeekInput* in, TsdSeekOutput* out,
                    uint32_t flags) {
  if (ctx->infoOnly) return TS_FAIL(ctx, -4032);
  if (ctx->sourceMode == 1) return TS_FAIL(ctx, -4005);
  if (ctx->sourceMode != 2) return TS_FAIL(ctx, -2002);
  if (in == NULL) return TS_FAIL(ctx, -2002);
  int32_t target = in->targetMs;
  if (target < 0) target = 0;
  if (ctx->openFlags & TSD_OPEN_GROWING) {
    if (flags & 0x10000000)
      for (int i = 0; i < K_COUNT; ++i) __TS_DMX__fioFlush(ctx->kindReader[i]);
    if (target != 0) return TS_FAIL(ctx, -4025);
  }
  if (ctx->durationUnknown || ctx->fileDurationMs <= 0 || ctx->bytesPerMs <= 0) target = 0;
  if ((flags & 0xFF) == 0) flags |= 0x31;

  int64_t saved[K_COUNT];
  for (int i = 0; i < K_COUNT; ++i) saved[i] = __TS_DMX__fioTell64(ctx->kindReader[i]);
  int views = ctx->auxReader && ctx->twoView;
  int64_t savedAux = views ? __TS_DMX__fioTell64(ctx->auxReader) : -1;
  int32_t savedRole = ctx->readerRole;
  int64_t savedViewPos[2] = {ctx->viewPos[0], ctx->viewPos[1]};
  /* resume positions from before the seek would send the readers back over
   * where they were */
  if (views) {
    ctx->viewPos[0] = ctx->viewPos[1] = -1;
    ctx->readerRole = 1;
  }
  int32_t savedState = ctx->readState;
  ctx->readState = TS_STATE_SEEK;
  int single = !(ctx->openFlags & TSD_OPEN_SEPARATE_READERS);
  /* Seeking jumps about: refill the cache by the read unit only, not by a
   * whole cache's worth at every landing. */
  if (single) ts_ramp_start(ctx, ctx->mainReader);
  ctx->landEnd = -1;
  int32_t ok = 1;
  int32_t reached = 0;
  if (target == 0) {
    for (int i = 0; i < K_COUNT; ++i) {
      if (i > 0 && ctx->kindReader[i] == ctx->mainReader) continue;
      RepositionReader(ctx, ctx->kindReader[i], 0);
    }
    if (views) RepositionReader(ctx, ctx->auxReader, 0);
    for (int i = 0; i < K_COUNT; ++i)
      if (ctx->selected[i]) ctx->selected[i]->lastTimeMs = -1;
  } else {
    int kindIdx = ctx->selected[K_VIDEO] ? K_VIDEO : (ctx->selected[K_AUDIO] ? K_AUDIO : -1);
    if (kindIdx < 0) {
      ok = TS_FAIL(ctx, -2002);
    } else {
      ProgramStream* ref = ctx->selected[kindIdx];
      int32_t last = ref->lastTimeMs < 0 ? 0 : ref->lastTimeMs;
      int32_t dist = target - last;
      uint32_t mode = flags & 0x30;
      int backward = mode == 0x10 || (dist < 0 && mode != 0x20);
      /* Forward, the target must lie within the stream the seek goes by.
       * Another stream that has ended (audio that stops before the
       * pictures) or never began (listed, never sent) bounds nothing, and
       * neither does a stream whose end is not known. */
      if (!backward && ref->info && (ref->info->flags & SI_END_TIME) &&
          target >= ref->info->durationMs)
        ok = TS_FAIL(ctx, -2001);
      if (ok) {
        SeekState st;
        st.R = ctx->bytesPerMs > 0 ? ctx->bytesPerMs : 1;
        st.H = ctx->bytesPer500ms > 0 ? ctx->bytesPer500ms : 500;
        if (ctx->auxReader) {
          /* the readers share the bytes: each view gets two thirds */
          st.R = st.R * 2 / 3 > 0 ? st.R * 2 / 3 : 1;
          st.H = st.H * 2 / 3 > 0 ? st.H * 2 / 3 : 1;
        }
        int key = (flags & 0x1) && kindIdx == K_VIDEO && ref->info && ref->info->codec != 0x20020;
        int64_t offset = (ctx->dataEnd / ctx->fileDurationMs) * (int64_t)dist;
        if ((flags & 0x100) && key) offset -= 200 * st.R;
        if (offset < 0 && dist > 0) offset = 0;
        ctx->reader = ctx->kindReader[kindIdx];
        int64_t start = __TS_DMX__fioTell64(ctx->reader) + offset;
        if (!single) ctx->wantedPid = ref->pid;
        ok = (flags & 0x100) ? FindFrameTime(ctx, target, &reached, start, kindIdx, key, &st)
                             : SeekByTime(ctx, target, &reached, start, kindIdx, backward, key, &st);
        if (ok && single && !views) keep_landing(ctx, ctx->mainReader);
        if (ok && single && views && kindIdx == K_VIDEO) {
          int32_t depMs = 0;
          ok = SeekByPosition(ctx, reached, &depMs, __TS_DMX__fioTell64(ctx->mainReader), &st);
        }
        if (ok && !single) {
          FioHandle* lead = ctx->reader;
          int64_t landed = __TS_DMX__fioTell64(lead);
          /* The audio reader looks for the time the video reached, from
           * where the video landed; the other kinds start where it landed. */
          int audioSought = 0;
          if (kindIdx == K_VIDEO && ctx->selected[K_AUDIO] && ctx->kindReader[K_AUDIO] != lead) {
            int32_t audioMs = 0;
            ctx->reader = ctx->kindReader[K_AUDIO];
            ctx->wantedPid = ctx->selected[K_AUDIO]->pid;
            ok = SeekByTime(ctx, reached, &audioMs, landed, K_AUDIO, 0, 0, &st);
            if (!ok && ctx->lastError == -2001) {
              /* The audio has ended before the time the video reached:
               * its reader stands at its end. */
              ok = RepositionReader(ctx, ctx->reader, ctx->dataEnd) == 0 ? 1 : TS_FAIL(ctx, -2000);
              if (ok) {
                ctx->lastError = 0;
                ctx->errorLine = 0;
              }
            }
            audioSought = 1;
          }
          for (int i = 0; ok && i < K_COUNT; ++i) {
            if (i == kindIdx || (i == K_AUDIO && audioSought) || ctx->kindReader[i] == lead)
              continue;
            RepositionReader(ctx, ctx->kindReader[i], landed);
          }
        }
        ctx->wantedPid = -1;
        ctx->reader = ctx->mainReader;
        if (ok) {
          if (ctx->selected[K_VIDEO]) ctx->selected[K_VIDEO]->lastTimeMs = reached;
          if (ctx->selected[K_AUDIO]) ctx->selected[K_AUDIO]->lastTimeMs = reached;
          if (ctx->selected[K_GRAPHICS]) ctx->selected[K_GRAPHICS]->lastTimeMs = reached;
        }
      }
    }
  }
  if (!ok) {
    int32_t e = ctx->lastError, l = ctx->errorLine;
    for (int i = 0; i < K_COUNT; ++i) {
      if (i > 0 && ctx->kindReader[i] == ctx->mainReader) continue;
      if (saved[i] >= 0) __TS_DMX__fioSeek64(ctx->kindReader[i], saved[i], KVR_SEEK_SET);
    }
    if (savedAux >= 0) __TS_DMX__fioSeek64(ctx->auxReader, savedAux, KVR_SEEK_SET);
    ctx->readerRole = savedRole;
    ctx->viewPos[0] = savedViewPos[0];
    ctx->viewPos[1] = savedViewPos[1];
    ctx->lastError = e;
    ctx->errorLine = l;
  }
  if (ctx->openFlags & TSD_OPEN_PRESETS) ResetSelectedBuffers(ctx);
  for (int32_t pid = ts_next_slot(ctx, 0); pid >= 0; pid = ts_next_slot(ctx, pid + 1))
    ts_reset_stream_slot(ctx->pids[pid]);
  ctx->flushIndex = 0;
  if (ok && views) {
    /* the base view's picture comes first, each reader resumes where it
     * landed */
    ctx->readerRole = 1;
    ctx->viewPos[0] = __TS_DMX__fioTell64(ctx->mainReader);
    ctx->viewPos[1] = __TS_DMX__fioTell64(ctx->auxReader);
    ctx->selected[K_VIDEO]->viewEnded = 0;
    if (ctx->selected[K_VIDEO]->dependent) ctx->selected[K_VIDEO]->dependent->viewEnded = 0;
  }
  ctx->reader = ctx->mainReader;
  ts_ramp_stop(ctx, 0);
  __TS_DMX__fioSetCacheReadSize(ctx->mainReader, 0);
  ctx->readState = savedState;
  if (ok && out) out->reachedMs = reached;
  return ok;
}
