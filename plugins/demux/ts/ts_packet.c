/* PID table, per-packet handling and the packet pump. */
#include <string.h>

#include "ts_internal.h"

/* Filled by OpenDemuxer from the host's record. Until then ts_malloc returns NULL and ts_free does
   nothing. */
TsMem g_tsMem;

void* ts_malloc(size_t n) { return g_tsMem.malloc ? g_tsMem.malloc(n) : NULL; }

void* ts_calloc(size_t n) {
  void* p = ts_malloc(n);
  if (p) memset(p, 0, n);
  return p;
}

/* Without a realloc hook the result is NULL and the block passed in is left as it was. */
void* ts_realloc(void* p, size_t n) {
  if (g_tsMem.realloc) return g_tsMem.realloc(p, n);
  return NULL;
}

void ts_free(void* p) {
  if (p && g_tsMem.free) g_tsMem.free(p);
}

/* Only the single kind values map to an index. A combination of kind bits, or an unknown kind,
   gives -1. */
int ts_kind_index(int32_t kind) {
  switch (kind) {
    case TSD_KIND_VIDEO: return K_VIDEO;
    case TSD_KIND_AUDIO: return K_AUDIO;
    case TSD_KIND_GRAPHICS: return K_GRAPHICS;
    case TSD_KIND_TEXT: return K_TEXT;
    case TSD_KIND_PRIVATE: return K_PRIVATE;
    default: return -1;
  }
}

int32_t ts_kind_of_index(int index) {
  static const int32_t kinds[K_COUNT] = {TSD_KIND_VIDEO, TSD_KIND_AUDIO, TSD_KIND_GRAPHICS,
                                         TSD_KIND_TEXT, TSD_KIND_PRIVATE};
  return index >= 0 && index < K_COUNT ? kinds[index] : 0;
}

/* Each kind gets its own bit from 0x100 up: index 2 gives 0x400. An unknown kind gives 0. */
int32_t ts_frame_code(int32_t kind) {
  int i = ts_kind_index(kind);
  return i < 0 ? 0 : (0x100 << i);
}

/* The position of whichever reader is current, not necessarily the main one. */
int64_t ts_reader_pos(TsDemuxContext* ctx) { return __TS_DMX__fioTell64(ctx->reader); }

/* The caller must check the PID range. A last CC of -1 means no packet yet, so the first packet is
   never taken as a discontinuity. The in-use bit sits at word pid >> 6, bit pid & 63: PID 256 sets
   bit 0 of word 4. */
PidSlot* ts_new_slot(TsDemuxContext* ctx, int32_t pid) {
  PidSlot* s = (PidSlot*)ts_calloc(sizeof(PidSlot));
  if (s == NULL) return NULL;
  s->pid = pid;
  s->lastCc = -1;
  s->prevCc = -1;
  s->bytes = -1;
  s->pts = TS_PTS_NONE;
  ctx->pids[pid] = s;
  ctx->pidsInUse[pid >> 6] |= 1ull << (pid & 63);
  return s;
}

/* Returns the lowest PID in use at or above from, or -1. Bits below from are masked only in its
   first word: from = 70 clears bits 0 to 5 of word 1, so PIDs 64 to 69 are skipped. Callers free
   slots while iterating, which works because each step starts again from pid + 1. */
int32_t ts_next_slot(const TsDemuxContext* ctx, int32_t from) {
  if (from < 0) from = 0;
  for (int32_t w = from >> 6; w < TS_PID_COUNT / 64; ++w) {
    uint64_t bits = ctx->pidsInUse[w];
    if (w == from >> 6) bits &= ~0ull << (from & 63);
    if (bits) return (w << 6) + __builtin_ctzll(bits);
  }
  return -1;
}

/* A section slot already set up for the same table id is reused. If it is active, it is left as it
   is and the new handler is not installed. If it is inactive but complete, it is reactivated with
   the new handler. Any other slot is turned into a section slot: a stream buffer is freed, the
   section buffer is allocated once, and the gathering state restarts. */
int32_t RegisterSectionHandler(TsDemuxContext* ctx, int32_t pid, int32_t tableId,
                               SectionHandler h) {
  if (pid < 0 || pid >= TS_PID_COUNT) return TS_FAIL(ctx, -6);
  PidSlot* s = ctx->pids[pid];
  if (s == NULL) {
    s = ts_new_slot(ctx, pid);
    if (s == NULL) return TS_FAIL(ctx, -6);
  }
  if (s->type == 1 && s->sectionBuf && (int32_t)s->selector == tableId) {
    if (s->active) return 1;
    if (s->complete) {
      s->active = 1;
      s->lastCc = -1;
      s->handler = h;
      return 1;
    }
  }
  if (s->type == 2) {
    ts_forget_frame(ctx, s->buffer);
    ts_free(s->buffer);
    s->buffer = NULL;
    s->capacity = 0;
    s->bytes = -1;
  }
  if (s->sectionBuf == NULL) {
    s->sectionBuf = (uint8_t*)ts_malloc(TS_SECTION_BUFFER);
    if (s->sectionBuf == NULL) return TS_FAIL(ctx, -6);
  }
  s->type = 1;
  s->pid = pid;
  s->selector = (uint32_t)tableId;
  s->handler = h;
  s->lastCc = -1;
  s->active = 1;
  s->complete = 1;
  s->sectionLength = 0;
  s->gathered = 0;
  s->sectionNumber = 0;
  s->lastSectionNumber = 0;
  /* 255 is outside the 0 to 31 that a table's 5-bit version number can take. */
  s->version = 255;
  s->unitPos = 0;
  return 1;
}

/* Describes the codec into a scratch record and keeps only the KB_MASK kind bits. */
int32_t ts_slot_kind_for_codec(uint32_t codec) {
  StreamInfo tmp;
  memset(&tmp, 0, sizeof(tmp));
  ts_describe_stream(&tmp, codec);
  uint32_t k = tmp.kind & KB_MASK;
  /* Type-2 graphics subtitles get their kind in the slot too, so that their
   * frames are delivered instead of refused. */
  return (int32_t)k;
}

/* A slot already active for the same codec, with a buffer (or only the kind wanted), is left
   untouched. Otherwise every stream field is reset and any buffers are freed. The three listed
   codecs are length-checked. Those, and graphics, text and private streams, are handed over once
   they reach their length. */
int32_t RegisterStreamSlot(TsDemuxContext* ctx, int32_t pid, uint32_t codec, int dependent,
                           int splitByPriority, int smallBuffer, int kindOnly) {
  if (pid < 0 || pid >= TS_PID_COUNT) return TS_FAIL(ctx, -7);
  PidSlot* s = ctx->pids[pid];
  if (s && s->type == 2 && s->active && s->selector == codec && (s->buffer || kindOnly)) return 1;
  if (s == NULL) {
    s = ts_new_slot(ctx, pid);
    if (s == NULL) return TS_FAIL(ctx, -7);
  }
  ts_free(s->sectionBuf);
  s->sectionBuf = NULL;
  ts_forget_frame(ctx, s->buffer);
  ts_free(s->buffer);
  s->buffer = NULL;
  s->capacity = 0;
  s->type = 2;
  s->pid = pid;
  s->selector = codec;
  s->unitPos = 0;
  s->pts = TS_PTS_NONE;
  s->lastCc = -1;
  s->prevCc = -1;
  s->bytes = -1;
  s->active = 1;
  s->expected = 0;
  s->frameBuf = NULL;
  s->presetSize = 0;
  s->pendingFrame = 0;
  s->pastLength = 0;
  s->partialCount = 0;
  s->discontinuity = 0;
  s->kind = ts_slot_kind_for_codec(codec);
  uint32_t f = 0;
  if (dependent) f |= SF_DEPENDENT;
  if (codec == 0x20080 || codec == 0x50083 || codec == 0xFFFF0083) f |= SF_LENGTH_CHECKED;
  if (s->kind == TSD_KIND_GRAPHICS || s->kind == TSD_KIND_TEXT || s->kind == TSD_KIND_PRIVATE ||
      (f & SF_LENGTH_CHECKED))
    f |= SF_HANDOVER_AT_LENGTH;
  /* The open flags at the SF_PRIORITY bit positions are copied as they are, so the slot takes the
     split that the open asked for. */
  if (splitByPriority) f |= ctx->openFlags & (SF_PRIORITY1 | SF_PRIORITY0);
  s->flags = f;
  if (!kindOnly) {
    int idx = ts_kind_index(s->kind);
    int32_t size = 64 * 1024;
    if (smallBuffer) {
      size = 8 * 1024;
    } else if ((ctx->openFlags & TSD_OPEN_PRESETS) && idx >= 0 && ctx->presets[idx] > 0) {
      /* A preset is rounded up to a whole KiB: 1000 gives 1024, 65537 gives 66560. */
      size = (ctx->presets[idx] + 1023) & ~1023;
    }
    s->buffer = (uint8_t*)ts_malloc((size_t)size);
    if (s->buffer == NULL) return TS_FAIL(ctx, -3);
    s->capacity = size;
    if (idx >= 0) {
      /* Caller buffers take precedence over the slot's own buffer. Without either open flag,
         frameBuf stays NULL. */
      if (ctx->openFlags & TSD_OPEN_CALLER_BUFFERS) {
        s->frameBuf = ctx->callerBuf[idx];
      } else if (ctx->openFlags & TSD_OPEN_PRESETS) {
        s->frameBuf = s->buffer;
      }
      if (ctx->openFlags & TSD_OPEN_PRESETS) s->presetSize = ctx->presets[idx];
    }
  }
  return 1;
}

/* Frees both buffers, the stream description with its private data and the slot itself, then
   clears the PID's in-use bit. */
void ts_free_slot(TsDemuxContext* ctx, int32_t pid) {
  PidSlot* s = ctx->pids[pid];
  if (s == NULL) return;
  ts_free(s->sectionBuf);
  ts_forget_frame(ctx, s->buffer);
  ts_free(s->buffer);
  if (s->info) {
    ts_free(s->info->privateData);
    ts_free(s->info);
  }
  ts_free(s);
  ctx->pids[pid] = NULL;
  ctx->pidsInUse[pid >> 6] &= ~(1ull << (pid & 63));
}

/* A slot that carries a StreamInfo is only deactivated; any other is freed. */
void ts_release_slot(TsDemuxContext* ctx, int32_t pid) {
  if (pid < 0 || pid >= TS_PID_COUNT) return;
  PidSlot* s = ctx->pids[pid];
  if (s == NULL) return;
  if (s->info) {
    s->active = 0;
    s->bytes = -1;
    s->expected = 0;
    s->pendingFrame = 0;
    return;
  }
  ts_free_slot(ctx, pid);
}

/* With keepPat, PID 0 is skipped. Releasing during the walk works because the next PID is searched
   from pid + 1. */
void ts_release_slots_of_type(TsDemuxContext* ctx, int32_t type, int keepPat) {
  for (int32_t pid = ts_next_slot(ctx, 0); pid >= 0; pid = ts_next_slot(ctx, pid + 1)) {
    PidSlot* s = ctx->pids[pid];
    if (s->type != type) continue;
    if (keepPat && pid == 0) continue;
    ts_release_slot(ctx, pid);
  }
}

/* Counts candidate sync bytes by their offset modulo the stride and returns the count of the
   busiest offset. For stride 188, sync bytes at 0, 188 and 376 give offset 0 a count of 3, while a
   stray 0x47 at 50 counts 1, so the result is 3. A candidate needs the error bit clear and a
   nonzero adaptation field control. The scan stops 4 bytes before the end so that q[3] stays
   inside. The counts array limits the stride to 208. */
int32_t CountSyncHits(const uint8_t* bytes, int32_t length, int32_t stride) {
  if (bytes == NULL || length < 4 || stride <= 0 || stride > 208) return 0;
  int32_t counts[208];
  memset(counts, 0, sizeof(counts));
  int32_t best = 0;
  /* Only a 0x47 can start a candidate: the search goes from one to the next. */
  const uint8_t* last = bytes + length - 4;
  for (const uint8_t* q = bytes; q <= last; ++q) {
    /* memchr jumps to the next 0x47. The loop's ++q then steps past it. */
    q = (const uint8_t*)memchr(q, 0x47, (size_t)(last - q) + 1);
    if (q == NULL) break;
    if (!(q[1] & 0x80) && (q[3] & 0x30)) {
      int32_t phase = (int32_t)((q - bytes) % stride);
      if (++counts[phase] > best) best = counts[phase];
    }
  }
  return best;
}

/* A packet without a section start only extends a section, and only when the CC is continuous.
   With a start, the bytes before the pointer field's target finish the open section, and the rest
   starts a new one. For example, n = 184 with pointer 10: bytes 1 to 10 are the tail, and 173
   bytes from 11 begin the new section. A pointer past the payload makes the whole rest a
   continuation. The larger result of the two calls is returned. */
static int32_t handle_section(TsDemuxContext* ctx, PidSlot* s, const uint8_t* p, int32_t n,
                              int pusi, int continuous) {
  if (!pusi) {
    if (!continuous) return TSR_SKIP;
    return GatherSection(ctx, s, p, n, 0);
  }
  if (n < 1) return TSR_SKIP;
  int32_t ptr = p[0];
  if (1 + ptr >= n) {
    if (!continuous) return TSR_SKIP;
    return GatherSection(ctx, s, p + 1, n - 1, 0);
  }
  int32_t r1 = 0;
  if (ptr != 0 && continuous && !s->complete) r1 = GatherSection(ctx, s, p + 1, ptr, 0);
  int32_t r2 = GatherSection(ctx, s, p + 1 + ptr, n - 1 - ptr, 1);
  return r1 > r2 ? r1 : r2;
}

/* Parses the header at prefixLen, so 192-byte packets are read past their prefix. Inactive or
   unknown PIDs are skipped. A length byte of 183 leaves an empty payload, while 184 fails with
   -1014: the loops then step one byte to regain sync. Scrambled payloads fail with -3005, and the
   loops skip the whole packet. */
int32_t HandlePacket(TsDemuxContext* ctx, const uint8_t* pkt, uint32_t mask) {
  const uint8_t* h = pkt + ctx->prefixLen;
  int pusi = (h[1] >> 6) & 1;
  int priority = (h[1] >> 5) & 1;
  int32_t pid = ((h[1] & 0x1F) << 8) | h[2];
  int scrambling = (h[3] >> 6) & 3;
  int afc = (h[3] >> 4) & 3;
  int cc = h[3] & 15;

  PidSlot* s = ctx->pids[pid];
  if (s == NULL || !s->active) return TSR_SKIP;
  s->seen = 1;
  if (pusi && ctx->stampWatch && s->type == 2) ts_watch_stamp(ctx, s, h);

  const uint8_t* end = h + 188;
  const uint8_t* payload = h + 4;
  if (afc & 2) payload += 1 + h[4];
  if (payload > end) {
    ctx->currentPid = pid;
    ts_error(ctx, -1014, 1067);
    return TSR_FAIL;
  }
  /* Adaptation-only packets return here, before the CC is compared or stored. */
  if (!(afc & 1)) return TSR_SKIP;
  if (scrambling != 0) {
    ctx->currentPid = pid;
    ts_error(ctx, -3005, 1079);
    return TSR_FAIL;
  }
  int continuous = 1;
  /* The previous CC is kept so that a packet left for the other reader can restore it. */
  s->prevCc = s->lastCc;
  if (s->lastCc >= 0 && cc != ((s->lastCc + 1) & 15)) {
    s->discontinuity = 1;
    continuous = 0;
  }
  s->lastCc = cc;
  int32_t n = (int32_t)(end - payload);

  if (s->type == 1) {
    /* Sections are handled only under mask bit 0x1, and only once the reader has reached
       sectionPos. */
    if ((mask & 0x1) && ts_reader_pos(ctx) >= ctx->sectionPos)
      return handle_section(ctx, s, payload, n, pusi, continuous);
    return TSR_SKIP;
  }
  if (s->type == 2) {
    /* Only two-view reading splits the packets between readers. */
    int32_t view = ctx->auxReader && ctx->twoView ? ts_view_rule(ctx, s) : 0;
    if (view == TSR_OTHER_VIEW || view == TSR_OTHER) {
      /* the packet belongs to the other reader, which still has to read it */
      s->lastCc = s->prevCc;
      /* A packet for the other view always returns. TSR_OTHER returns only under mask 0x2, and
         otherwise falls through to the search check. */
      if (view == TSR_OTHER_VIEW || (mask & 0x2)) return view;
    }
    if (mask & 0x2) {
      if (view == 0 && ctx->wantedPid >= 0 && pid != ctx->wantedPid) return TSR_OTHER;
      /* A slot flagged for one priority returns TSR_INCOMPLETE for packets of the other priority.
         With both flags set, every packet goes through. */
      if (s->flags & (SF_PRIORITY1 | SF_PRIORITY0)) {
        uint32_t need = priority ? SF_PRIORITY1 : SF_PRIORITY0;
        if (!(s->flags & need)) return TSR_INCOMPLETE;
      }
      return ts_pes_packet(ctx, s, payload, n, pusi, priority, continuous);
    }
    if (mask & 0x10) {
      if (s->kind == TSD_KIND_GRAPHICS || s->kind == TSD_KIND_TEXT) return TSR_OTHER;
      return TSR_SEARCH;
    }
  }
  return TSR_SKIP;
}

/* Unlike RunPacketLoop, the end of the data returns TSR_EOF without handing out any gathered PES.
   A growing file keeps its partial bytes in the cache instead of skipping them. */
int32_t PumpPackets(TsDemuxContext* ctx, uint32_t mask, uint32_t limit) {
  const uint32_t ps = (uint32_t)ctx->packetSize;
  uint64_t consumed = 0;
  uint32_t resync = 0;
  for (;;) {
    const uint8_t* p = NULL;
    int32_t got = ts_peek(ctx, ctx->reader, &p);
    if (got < (int32_t)ps) {
      if (!(ctx->openFlags & TSD_OPEN_GROWING) && got > 0)
        __TS_DMX__fioSkipBytes((uint32_t)got, ctx->reader);
      return TSR_EOF;
    }
    if (p[ctx->prefixLen] != 0x47 || (p[ctx->prefixLen + 1] & 0x80)) {
      /* Past the resync bound every byte checks the position. */
      uint32_t step = ts_resync_step(ctx, ctx->reader, p, resync, 0x80001, consumed, limit);
      __TS_DMX__fioSkipBytes(step, ctx->reader);
      consumed += step;
      resync += step;
      if (resync > 0x80001) {
        if (ctx->openFlags & TSD_OPEN_GROWING) {
          resync = 0;
        } else if (ts_reader_pos(ctx) > ctx->dataEnd) {
          return TSR_EOF;
        }
      }
      if (limit && consumed > limit) return TSR_LIMIT;
      continue;
    }
    /* The peek shows the reader's cache from `p` on: it holds its valid
     * bytes from the packet peeked on. */
    const uint32_t run = ts_gather_run(ctx, p, ctx->reader->valid, mask, consumed, limit);
    if (run) {
      ts_skip(ctx, ctx->reader, run);
      consumed += run;
      if (limit && consumed > limit) return TSR_LIMIT;
      continue;
    }
    /* consumeOnError is cleared first so that only the handling of this packet can set it. */
    ctx->packetCounter++;
    ctx->consumeOnError = 0;
    int32_t r = HandlePacket(ctx, p, mask);
    if (r == TSR_FAIL) {
      int32_t e = ctx->lastError;
      /* Errors from -1000 to -1999 step one byte to regain sync. -3005 skips the scrambled packet.
         Any other error ends the pump. */
      if (e <= -1000 && e >= -1999) {
        __TS_DMX__fioSkipBytes(1, ctx->reader);
        consumed++;
      } else if (e == -3005) {
        ts_skip(ctx, ctx->reader, ps);
        consumed += ps;
      } else {
        if (ctx->consumeOnError) ts_skip(ctx, ctx->reader, ps);
        return TSR_FAIL;
      }
    } else if (TSR_IS_REREAD(r)) {
      return r >> 8;
    } else if (r == TSR_OTHER_VIEW) {
      int32_t v = ts_other_view(ctx);
      if (v != TSR_SKIP) return v;
      consumed += ps;
    } else {
      /* The PMT's packet position, taken only for a PMT: a tell per packet
       * would cost more than the packet's handling. The section that gave it
       * ended in this packet and noted where the packet ends. */
      int64_t at = (r == TSR_PMT || r == TSR_ALL_PMT) ? ctx->sectionPos - ctx->packetSize : -1;
      ts_skip(ctx, ctx->reader, ps);
      consumed += ps;
      switch (r) {
        case TSR_SKIP:
        case TSR_OTHER:
        case TSR_INCOMPLETE:
          break;
        case TSR_PMT:
        case TSR_ALL_PMT:
          /* A PMT adds the video family to psiState and notes where the view's table lies. During
             reading, a program whose state has bit 0x2 reports TSR_CHANGED instead. */
          ctx->psiState |= ctx->videoFamily;
          ts_note_view_pmt(ctx, at);
          if (ctx->readState == TS_STATE_READING && ctx->currentProgram &&
              (ctx->currentProgram->state & 0x2))
            return TSR_CHANGED;
          return r;
        default:
          return r;
      }
    }
    /* A limit of 0 means no limit. With a limit of 1000 and 188-byte packets, the pump stops after
       the sixth skipped packet (1128 > 1000). */
    if (limit && consumed > limit) return TSR_LIMIT;
  }
}
