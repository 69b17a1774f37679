/* The frame-reading packet loop and the end-of-data hand-over of what the
 * selected streams still hold. */
#include "ts_internal.h"

/* At the end of the data, hands out the PES still gathered by the selected
 * streams, one per call, video first. 10 when none is left. At the end of
 * what a growing file holds so far (`atLength`) only video PES that reached
 * their announced length go: the rest of the others may still come. */
static int32_t flush_gathered(TsDemuxContext* ctx, int atLength) {
  /* Delivered slots are waiting again, so every call may look at all kinds;
   * with separate readers each kind's reader comes here on its own. */
  ctx->flushIndex = 0;
  while (ctx->flushIndex < K_COUNT) {
    int i = ctx->flushIndex;
    ProgramStream* st = ctx->selected[i];
    if (ctx->auxReader && ctx->twoView && TS_ROLE(ctx) == 2) {
      /* the dependent view's reader hands out its own view only */
      st = i == K_VIDEO && st ? st->dependent : NULL;
    }
    PidSlot* s = st ? ctx->pids[st->pid] : NULL;
    if (s && s->type == 2 && s->active && (s->bytes > 0 || s->pendingFrame) &&
        (ctx->wantedPid < 0 || ctx->wantedPid == s->pid) &&
        (!atLength || (s->expected > 0 && s->pastLength == 1))) {
      if (i == K_VIDEO && !atLength) st->viewEnded = 1;
      int32_t r = DeliverPartialFrame(ctx, s, 0);
      if (TSR_IS_REREAD(r)) r >>= 8;
      if (TSR_IS_FRAME(r)) return r;
      if (r == TSR_FAIL) return r;
      continue; /* dropped or refused: look again at this kind */
    }
    ctx->flushIndex++;
  }
  return TSR_EOF;
}

int32_t ts_flush_gathered(TsDemuxContext* ctx) { return flush_gathered(ctx, 0); }

int32_t ts_flush_at_length(TsDemuxContext* ctx) { return flush_gathered(ctx, 1); }

int32_t RunPacketLoop(TsDemuxContext* ctx, uint32_t mask, uint32_t limit) {
  const uint32_t ps = (uint32_t)ctx->packetSize;
  uint64_t consumed = 0;
  uint32_t resync = 0;
  ctx->loopMode = 1;
  int32_t result;
  for (;;) {
    const uint8_t* p = NULL;
    int32_t got = ts_peek(ctx, ctx->reader, &p);
    if (got < (int32_t)ps) {
      if (ctx->openFlags & TSD_OPEN_GROWING) {
        result = ts_flush_at_length(ctx);
        break;
      }
      if (got > 0) __TS_DMX__fioSkipBytes((uint32_t)got, ctx->reader);
      result = ts_flush_gathered(ctx);
      break;
    }
    if (p[ctx->prefixLen] != 0x47 || (p[ctx->prefixLen + 1] & 0x80)) {
      uint32_t step = ts_resync_step(ctx, ctx->reader, p, resync, 0x80000, consumed, limit);
      __TS_DMX__fioSkipBytes(step, ctx->reader);
      consumed += step;
      resync += step;
      ctx->offGrid++;
      if (resync > 0x80000) {
        if (!(ctx->openFlags & TSD_OPEN_GROWING) && ts_reader_pos(ctx) > ctx->dataEnd) {
          result = TSR_EOF;
          break;
        }
        resync = 0;
      }
      if (limit && consumed > limit) {
        result = TSR_LIMIT;
        break;
      }
      continue;
    }
    /* The peek shows the reader's cache from `p` on: it holds its valid
     * bytes from the packet peeked on. */
    const uint32_t run = ts_gather_run(ctx, p, ctx->reader->valid, mask, consumed, limit);
    if (run) {
      ts_skip(ctx, ctx->reader, run);
      consumed += run;
      if (limit && consumed > limit) {
        result = TSR_LIMIT;
        break;
      }
      continue;
    }
    ctx->packetCounter++;
    ctx->consumeOnError = 0;
    int32_t r = HandlePacket(ctx, p, mask);
    if (r == TSR_FAIL) {
      int32_t e = ctx->lastError;
      if (e <= -1000 && e >= -1999) {
        __TS_DMX__fioSkipBytes(1, ctx->reader);
        consumed++;
        ctx->offGrid++;
      } else if (e == -3005) {
        ts_skip(ctx, ctx->reader, ps);
        consumed += ps;
      } else {
        if (ctx->consumeOnError) ts_skip(ctx, ctx->reader, ps);
        result = TSR_FAIL;
        break;
      }
    } else if (TSR_IS_REREAD(r)) {
      result = r >> 8;
      break;
    } else if (r == TSR_OTHER_VIEW) {
      int32_t v = ts_other_view(ctx);
      if (v != TSR_SKIP) {
        result = v;
        break;
      }
      consumed += ps;
    } else {
      /* The PMT's packet position, taken only for a PMT: a tell per packet
       * would cost more than the packet's handling. The section that gave it
       * ended in this packet and noted where the packet ends. */
      int64_t at = (r == TSR_PMT || r == TSR_ALL_PMT) ? ctx->sectionPos - ctx->packetSize : -1;
      ts_skip(ctx, ctx->reader, ps);
      consumed += ps;
      if (r == TSR_PMT || r == TSR_ALL_PMT) ts_note_view_pmt(ctx, at);
      if ((r == TSR_PMT || r == TSR_ALL_PMT) && ctx->readState == TS_STATE_READING &&
          ctx->currentProgram && (ctx->currentProgram->state & 0x2)) {
        result = TSR_CHANGED;
        break;
      }
      if (TSR_IS_FRAME(r) || r == TSR_REFUSED || r == TSR_DROPPED || r == TSR_DROPPED_UNBOUNDED) {
        result = r;
        break;
      }
    }
    if (limit && consumed > limit) {
      result = TSR_LIMIT;
      break;
    }
  }
  ctx->loopMode = 0;
  return result;
}
