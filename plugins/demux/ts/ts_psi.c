/* PSI sections: gathering with CRC-32, PAT, PMT, stream descriptions, the
 * one-segment fallback, the program list and the selection record. */
#include <string.h>

#include "ts_internal.h"

/* Lookup table for the most-significant-bit-first CRC-32 with polynomial 0x04C11DB7. ts_crc32
   builds it on its first call, and every context shares it afterwards. */
static uint32_t g_crcTable[256];
static int g_crcReady;

/* The CRC starts from all ones and is not inverted at the end. A section run through it together
   with its own trailing four CRC bytes therefore yields 0, which is the test GatherSection
   applies. With n of zero or less the result is 0xFFFFFFFF. */
uint32_t ts_crc32(const uint8_t* p, int32_t n) {
  if (!g_crcReady) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      /* Each entry is its index placed in the top eight bits, then divided by the polynomial one
         bit at a time, most significant bit first. */
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      g_crcTable[i] = c;
    }
    g_crcReady = 1;
  }
  uint32_t crc = 0xFFFFFFFFu;
  /* The top byte of the running CRC, xored with the next input byte, selects the table entry. That
     entry is then xored into the CRC shifted left by eight. */
  for (int32_t i = 0; i < n; ++i) crc = (crc << 8) ^ g_crcTable[((crc >> 24) ^ p[i]) & 0xFF];
  return crc;
}

/* Gathers one PSI section for a slot across packets. A unit start begins it afresh and
   continuation packets append to it. Once section_length plus the three header bytes are in, the
   CRC is checked and the slot's handler is called with the position just past the packet. TSR_SKIP
   means the section is not yet complete. */
int32_t GatherSection(TsDemuxContext* ctx, PidSlot* s, const uint8_t* p, int32_t n, int start) {
  /* A negative payload size is handled as an empty payload. */
  if (n < 0) n = 0;
  /* The reader's position, where this packet starts, once asked for. */
  int64_t at = -1;
  /* A unit start drops whatever was partly gathered, so a section whose tail was lost is never
     joined to the next section's bytes. */
  if (start) {
    s->complete = 0;
    s->gathered = 0;
    s->sectionLength = -1; /* known once three header bytes are in */
    s->unitPos = at = ts_reader_pos(ctx);
  } else if (s->complete) {
    ctx->currentPid = s->pid;
    return TS_FAIL(ctx, -1004);
  }
  /* The copy is bounded by the buffer and, once the length is known, by what the section still
     lacks. This keeps stuffing bytes and the start of a following section out. */
  int32_t room = TS_SECTION_BUFFER - s->gathered;
  if (s->sectionLength >= 0) {
    int32_t left = s->sectionLength + 3 - s->gathered;
    if (room > left) room = left;
  }
  int32_t take = n < room ? n : room;
  if (take > 0) {
    memcpy(s->sectionBuf + s->gathered, p, (size_t)take);
    s->gathered += take;
  }
  if (s->sectionLength < 0) {
    /* Fewer than three bytes: section_length cannot be read yet, so the section waits for the next
       packet. */
    if (s->gathered < 3) return TSR_SKIP; /* header split across packets */
    /* section_length is the 12-bit field across bytes 1 and 2. It counts the bytes after those
       three, so a length of 13 makes a 16-byte section. */
    s->sectionLength = ((s->sectionBuf[1] & 0x0F) << 8) | s->sectionBuf[2];
    /* A length over 4093 is refused. complete is set so that continuation packets of this section
       fail instead of appending. */
    if (s->sectionLength > 4093) {
      s->complete = 1;
      return TS_FAIL(ctx, -1001);
    }
    int32_t total = s->sectionLength + 3;
    /* The first copy ran before the length was known and may hold more than the section. For
       example, with section_length 13 and a 184-byte payload, gathered is trimmed back to 16. */
    if (s->gathered > total) s->gathered = total;
    /* Bytes of this packet beyond what the header length let us take. */
    if (take < n && s->gathered < total) {
      int32_t more = n - take;
      if (more > total - s->gathered) more = total - s->gathered;
      /* Copies the rest of the packet up to the section's end when the buffer room cut the first
         copy short. */
      memcpy(s->sectionBuf + s->gathered, p + take, (size_t)more);
      s->gathered += more;
    }
  }
  if (s->gathered < s->sectionLength + 3) return TSR_SKIP;
  /* complete is set before the CRC test, so a section that fails the test is not appended to by
     later packets either. */
  s->complete = 1;
  /* TSD_OPEN_NO_CRC skips the check. Otherwise any nonzero remainder fails the section with -1009. */
  if (!(ctx->openFlags & TSD_OPEN_NO_CRC) && ts_crc32(s->sectionBuf, s->sectionLength + 3) != 0) {
    ctx->currentPid = s->pid;
    return TS_FAIL(ctx, -1009);
  }
  /* The position starts from the reader position taken at the unit start. If the section started
     in an earlier packet, the current reader position is used instead. One packet size is added to
     it. */
  int64_t pos = (at >= 0 ? at : ts_reader_pos(ctx)) + ctx->packetSize;
  ctx->sectionPos = pos;
  /* A slot without a handler consumes the section and reports TSR_SKIP. */
  return s->handler ? s->handler(ctx, s, pos) : TSR_SKIP;
}

/* Linear search in list order. The first entry with the number wins, and NULL means the number is
   not listed. */
ProgramEntry* ts_find_program(TsDemuxContext* ctx, int32_t programNumber) {
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    if (p->programNumber == programNumber) return p;
  return NULL;
}

static void clear_selection_if_current(TsDemuxContext* ctx, ProgramEntry* prog) {
  if (ctx->currentProgram != prog) return;
  /* Unselects every kind and the last frame's stream, but only when prog is the program in play. */
  ctx->currentProgram = NULL;
  for (int i = 0; i < K_COUNT; ++i) ctx->selected[i] = NULL;
  ctx->frameStream = NULL;
}

/* Releases a program's streams (slots with a description are deactivated,
 * others freed) and frees its stream list. */
static void release_program_streams(TsDemuxContext* ctx, ProgramEntry* prog) {
  clear_selection_if_current(ctx, prog);
  /* Both the listed streams and the gone list are released. Streams on the gone list still hold
     slots that AddProgramStream could revive. */
  ProgramStream* lists[2] = {prog->first, prog->gone};
  for (int l = 0; l < 2; ++l) {
    ProgramStream* st = lists[l];
    while (st) {
      ProgramStream* next = st->next;
      /* frameStream is cleared here as well as in clear_selection_if_current, because it may point
         at a stream of this program even when the program is not current. */
      if (ctx->frameStream == st) ctx->frameStream = NULL;
      ts_release_slot(ctx, st->pid);
      ts_free(st);
      st = next;
    }
  }
  /* The entry itself stays linked, now empty. kinds and lastKinds restart from zero, so the next
     PMT is compared against nothing. */
  prog->first = prog->last = prog->gone = NULL;
  prog->streamCount = 0;
  prog->kinds = 0;
  prog->lastKinds = 0;
}

/* Frees every program entry and both of its stream lists, but releases no PID slots, unlike
   release_program_streams. It also resets the counts and the selection. */
void ts_free_programs(TsDemuxContext* ctx) {
  ProgramEntry* p = ctx->programs;
  while (p) {
    ProgramEntry* next = p->next;
    ProgramStream* lists[2] = {p->first, p->gone};
    for (int l = 0; l < 2; ++l) {
      ProgramStream* st = lists[l];
      while (st) {
        ProgramStream* n = st->next;
        ts_free(st);
        st = n;
      }
    }
    ts_free(p);
    p = next;
  }
  ctx->programs = NULL;
  ctx->programCount = 0;
  ctx->acceptedCount = 0;
  ctx->currentProgram = NULL;
  for (int i = 0; i < K_COUNT; ++i) ctx->selected[i] = NULL;
  ctx->frameStream = NULL;
}

ProgramEntry* ts_new_program(TsDemuxContext* ctx, int32_t number, int32_t pmtPid) {
  ProgramEntry* p = (ProgramEntry*)ts_calloc(sizeof(ProgramEntry));
  if (p == NULL) return NULL;
  p->programNumber = number;
  p->pmtPid = pmtPid;
  /* 255 lies outside the 5-bit range of version_number. Appending at the tail keeps the list in
     the order the PAT names the programs. */
  p->version = 255;
  ProgramEntry** tail = &ctx->programs;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  return p;
}

/* Handles a PAT section. A repeated version rebuilds nothing. A new version deactivates the type-1
   slots, reuses program entries in order, registers a PMT handler for each program, and frees
   entries the table no longer reaches. */
int32_t ParsePat(TsDemuxContext* ctx, PidSlot* slot, int64_t pos) {
  (void)pos;
  const uint8_t* b = slot->sectionBuf;
  int32_t len = slot->sectionLength;
  if (b[0] != 0) return TS_FAIL(ctx, -1015);
  /* 9 is the smallest length: five bytes after the length field through last_section_number, plus
     the four CRC bytes, with no program entries. */
  if (len < 9) return TS_FAIL(ctx, -1002);
  int32_t version = (b[5] >> 1) & 31;
  slot->sectionNumber = b[6];
  slot->lastSectionNumber = b[7];
  /* The same version seen again. Once every program's PMT has been accepted, the accepted marks
     are cleared and the PMT handlers registered again, so each PMT is taken anew. */
  if (ctx->programs && version == slot->version) {
    if (ctx->acceptedCount == ctx->programCount) {
      for (ProgramEntry* p = ctx->programs; p; p = p->next) {
        /* Bit 0 of state marks a program whose PMT was accepted. ParsePmt raises acceptedCount
           when it sets that bit. */
        p->state &= ~0x1;
        /* A failed registration stops parsing with 0. */
        if (!RegisterSectionHandler(ctx, p->pmtPid, 2, ParsePmt)) return 0;
      }
      ctx->acceptedCount = 0;
    }
    return TSR_PAT;
  }
  slot->version = version;
  ctx->acceptedCount = 0;
  /* ts_next_slot walks the existing slots from PID 1 upward, so PID 0, the PAT's own slot, keeps
     its state. */
  for (int32_t pid = ts_next_slot(ctx, 1); pid >= 0; pid = ts_next_slot(ctx, pid + 1)) {
    PidSlot* s = ctx->pids[pid];
    if (s->type == 1) s->active = 0;
  }
  /* len counts from byte 3, so left includes the four CRC bytes. For example, len 13 gives left 8:
     one program entry, then 4 left for the CRC. */
  int32_t left = len - 5; /* bytes from byte 8 to the section's end */
  const uint8_t* q = b + 8;
  int32_t count = 0;
  ProgramEntry* cur = ctx->programs;
  ProgramEntry* prev = NULL;
  /* Entries are read while more than the CRC remains. */
  while (left > 4) {
    int32_t number = (q[0] << 8) | q[1];
    int32_t pmt = ((q[2] & 0x1F) << 8) | q[3];
    q += 4;
    left -= 4;
    /* program_number 0 points to the network PID. It is skipped and takes no program entry. */
    if (number == 0) continue;
    /* Entries are matched by position: the i-th nonzero entry reuses the i-th ProgramEntry, if one
       exists. */
    ProgramEntry* p = cur;
    if (p) {
      /* A different number or PMT PID at this position releases the old streams. The entry is
         reset to state 0, so it must be accepted again. */
      if (p->programNumber != number || p->pmtPid != pmt) {
        release_program_streams(ctx, p);
        p->programNumber = number;
        p->pmtPid = pmt;
        p->version = 255;
        p->state = 0;
      }
    } else {
      p = ts_new_program(ctx, number, pmt);
      if (p == NULL) return TS_FAIL(ctx, -2);
    }
    /* Clearing bit 0 lets this program's next PMT count toward acceptedCount again. */
    p->state &= ~0x1;
    if (!RegisterSectionHandler(ctx, pmt, 2, ParsePmt)) return 0;
    prev = p;
    cur = p->next;
    count++;
  }
  /* Programs beyond the new count go. */
  ProgramEntry* rest = prev ? prev->next : ctx->programs;
  if (prev) prev->next = NULL; else ctx->programs = NULL;
  while (rest) {
    ProgramEntry* n = rest->next;
    release_program_streams(ctx, rest);
    ts_free(rest);
    rest = n;
  }
  ctx->programCount = count;
  /* A remainder other than the CRC fails with -1002. The program list has already been brought to
     the entries read so far. */
  if (left != 4) return TS_FAIL(ctx, -1002);
  ctx->currentPid = 0;
  ctx->currentSectionPos = slot->unitPos;
  return TSR_PAT;
}

/* Returns the program's stream for a PID, first making sure the PID has a slot and a StreamInfo. A
   PID already listed returns its existing stream. A PID on the gone list is revived, and any other
   PID gets a new stream. Slot and stream share one StreamInfo. */
ProgramStream* AddProgramStream(TsDemuxContext* ctx, ProgramEntry* prog, int32_t pid) {
  if (pid < 0 || pid >= TS_PID_COUNT) return NULL;
  PidSlot* s = ctx->pids[pid];
  if (s == NULL) {
    s = ts_new_slot(ctx, pid);
    if (s == NULL) return NULL;
  }
  /* The StreamInfo is made once per slot: no time stamps yet, no first position and no
     dolby-vision profile. */
  if (s->info == NULL) {
    s->info = (StreamInfo*)ts_calloc(sizeof(StreamInfo));
    if (s->info == NULL) return NULL;
    s->info->pid = pid;
    s->info->firstTs = TS_PTS_NONE;
    s->info->lastTs = TS_PTS_NONE;
    s->info->lateTs = TS_PTS_NONE;
    s->info->firstPos = -1;
    s->info->dvProfile = -1;
  }
  /* A PMT naming a PID twice gets the same stream back and does not append it a second time. */
  for (ProgramStream* st = prog->first; st; st = st->next)
    if (st->pid == pid) return st;
  /* a stream an earlier version dropped comes back as it was: a selection
     may still hold it */
  ProgramStream* st = NULL;
  for (ProgramStream** link = &prog->gone; *link; link = &(*link)->next) {
    if ((*link)->pid != pid) continue;
    /* The revived stream keeps its fields and is unlinked before being appended to the listed
       streams. */
    st = *link;
    *link = st->next;
    st->next = NULL;
    break;
  }
  if (st == NULL) {
    st = (ProgramStream*)ts_calloc(sizeof(ProgramStream));
    if (st == NULL) return NULL;
    st->pid = pid;
    st->program = prog;
    st->lastTimeMs = -1;
    /* A new stream starts with no last time and no base PTS. */
    st->basePts = TS_PTS_NONE;
  }
  st->info = s->info;
  if (prog->last) prog->last->next = st; else prog->first = st;
  prog->last = st;
  if (prog->streamCount < 255) prog->streamCount++;
  return st;
}

/* One row of lookup_desc: stream kind bits, codec tag and sub-type. */
typedef struct {
  uint32_t kind;
  uint32_t tag; /* four-character code (video) or format tag (audio) */
  uint32_t sub; /* audio sub-format or subtitle/private type */
} Desc;

/* Packs four characters with the first one in the lowest byte. */
#define FOURCC(a, b, c, d) ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))

/* Maps an identifier of family << 16 | stream_type to a row. The 0xFFFF family holds the generic
   rows. sub is reset on every call, while kind and tag are written only when a row matches (return
   1). */
static int lookup_desc(uint32_t id, Desc* d) {
  d->sub = 0;
  switch (id) {
    case 0x10001: case 0x10002: case 0x20001: case 0x20002: case 0x30001: case 0x30002:
    case 0x30080: case 0x40002: case 0xFFFF0001: case 0xFFFF0002: case 0xFFFF0080:
      d->kind = TSD_KIND_VIDEO; d->tag = FOURCC('m', 'p', 'e', 'g'); return 1;
    case 0x10003: case 0x10004: case 0x20003: case 0x20004: case 0x30003: case 0x30004:
    case 0xFFFF0003: case 0xFFFF0004:
      d->kind = TSD_KIND_AUDIO; d->tag = 0x55; return 1;
    case 0x1000F: case 0x2000F: case 0x5000F: case 0xFFFF000F:
      d->kind = TSD_KIND_AUDIO; d->tag = 0xAAC0; d->sub = 1; return 1;
    case 0x10010: case 0x20010: case 0xFFFF0010:
      d->kind = TSD_KIND_VIDEO; d->tag = FOURCC('M', 'P', '4', 'V'); return 1;
    case 0x10011: case 0x20011: case 0xFFFF0011:
      d->kind = TSD_KIND_AUDIO; d->tag = 0xAAC0; d->sub = 2; return 1;
    case 0x2001B: case 0x5001B: case 0xFFFF001B:
      d->kind = TSD_KIND_VIDEO | KB_AVC; d->tag = FOURCC('H', '2', '6', '4'); return 1;
    case 0x20020:
      d->kind = TSD_KIND_VIDEO | KB_DEPENDENT; d->tag = FOURCC('M', 'V', 'C', ' '); return 1;
    case 0xFFFF0024:
      d->kind = TSD_KIND_VIDEO; d->tag = FOURCC('H', 'E', 'V', 'C'); return 1;
    case 0xFFFF0042:
      d->kind = TSD_KIND_VIDEO; d->tag = FOURCC('A', 'V', 'S', ' '); return 1;
    case 0x200EA: case 0xFFFF00EA:
      d->kind = TSD_KIND_VIDEO; d->tag = FOURCC('V', 'C', '1', ' '); return 1;
    case 0x20080: d->kind = TSD_KIND_AUDIO; d->tag = 1; d->sub = 9; return 1;
    case 0x20081: case 0x30081: case 0x40081: case 0x50081: case 0xFFFF0081:
      d->kind = TSD_KIND_AUDIO; d->tag = 0x2000; return 1;
    case 0x20082: case 0xFFFF0082: case 0xFFFF008A:
      d->kind = TSD_KIND_AUDIO; d->tag = 0x2001; return 1;
    case 0x20083: d->kind = TSD_KIND_AUDIO; d->tag = 0x2000; d->sub = 3; return 1;
    case 0x50083: case 0xFFFF0083: d->kind = TSD_KIND_AUDIO; d->tag = 1; d->sub = 10; return 1;
    case 0x10087: case 0x20084: case 0x40087: case 0xFFFF0084:
      d->kind = TSD_KIND_AUDIO; d->tag = 0x2000; d->sub = 4; return 1;
    case 0x20085: case 0xFFFF0085: d->kind = TSD_KIND_AUDIO; d->tag = 0x2001; d->sub = 6; return 1;
    case 0x20086: case 0xFFFF0086: d->kind = TSD_KIND_AUDIO; d->tag = 0x2001; d->sub = 7; return 1;
    case 0x200A1: case 0xFFFF00A1: d->kind = TSD_KIND_AUDIO; d->tag = 0x2000; d->sub = 5; return 1;
    case 0x200A2: case 0xFFFF00A2: d->kind = TSD_KIND_AUDIO; d->tag = 0x2001; d->sub = 8; return 1;
    case 0x20090: case 0xFFFF0090: d->kind = TSD_KIND_GRAPHICS; d->tag = 0; d->sub = 1; return 1;
    case 0x20091: case 0xFFFF0091: d->kind = TSD_KIND_GRAPHICS; d->tag = 0; d->sub = 2; return 1;
    case 0x20092: case 0x30082: case 0xFFFF0092: case 0xFFFF0100:
      d->kind = TSD_KIND_TEXT; d->tag = 0; d->sub = 0; return 1;
    case 0x10000E1: d->kind = TSD_KIND_PRIVATE; d->tag = 0; d->sub = 0xE1; return 1;
    default: return 0;
  }
}

/* Fills kind and format from a codec identifier; family identifiers without
 * a row fall back to the generic row of the same stream_type. */
void ts_describe_stream(StreamInfo* si, uint32_t codec) {
  Desc d;
  /* The exact identifier is tried first, then the generic row for the same low 16 bits. For
     example, 0x4001B has no row and falls back to 0xFFFF001B. With no row at all, si is left
     untouched. */
  if (!lookup_desc(codec, &d) && !lookup_desc(0xFFFF0000u | (codec & 0xFFFF), &d)) return;
  si->kind = d.kind;
  /* Kinds are tested by bit, so video rows that also carry KB_AVC or KB_DEPENDENT take the video
     branch. */
  if (d.kind & TSD_KIND_VIDEO) {
    si->video.codecTag = d.tag;
  } else if (d.kind & TSD_KIND_AUDIO) {
    si->audio.formatTag = d.tag;
    si->audio.subKind = d.sub;
  } else if (d.kind & (TSD_KIND_GRAPHICS | TSD_KIND_TEXT)) {
    si->subtitleType = (int32_t)d.sub;
  } else if (d.kind & TSD_KIND_PRIVATE) {
    si->privateType = (int32_t)d.sub;
  }
}

/* The same two-step test as ts_describe_stream, without filling anything. */
static int has_desc(uint32_t codec) {
  Desc d;
  return lookup_desc(codec, &d) || lookup_desc(0xFFFF0000u | (codec & 0xFFFF), &d);
}

/* The program's streams follow the table just accepted: those it no longer
 * names leave the program's list (and so the program list and the streams a
 * selection can choose) for the program's gone list. 1 when a selected
 * stream left: the program changed for its player even where the kinds
 * present stay (another audio track). */
static int drop_unlisted(TsDemuxContext* ctx, ProgramEntry* prog) {
  int selectedLeft = 0;
  /* link walks the next pointers, so a stream is unlinked without tracking its predecessor. last
     is rebuilt as the last stream kept. */
  ProgramStream** link = &prog->first;
  prog->last = NULL;
  while (*link) {
    ProgramStream* st = *link;
    if (st->listed) {
      prog->last = st;
      link = &st->next;
      continue;
    }
    *link = st->next;
    /* Dropped streams are pushed onto the front of the gone list. */
    st->next = prog->gone;
    prog->gone = st;
    if (prog->streamCount > 0) prog->streamCount--;
    for (int i = 0; i < K_COUNT && ctx->currentProgram == prog; ++i) selectedLeft |= ctx->selected[i] == st;
  }
  return selectedLeft;
}

/* Handles a PMT section. It reads the registration family, then adds or updates one stream per
   elementary-stream entry, with the codec chosen from stream_type and descriptors. Unnamed streams
   move to the gone list. It returns TSR_ALL_PMT once every program has been accepted. */
int32_t ParsePmt(TsDemuxContext* ctx, PidSlot* slot, int64_t pos) {
  (void)pos;
  const uint8_t* b = slot->sectionBuf;
  int32_t len = slot->sectionLength;
  if (b[0] != 2) return TS_FAIL(ctx, -1015);
  /* 13 is the smallest length: nine fixed bytes after the length field through
     program_info_length, plus the four CRC bytes. */
  if (len < 13) return TS_FAIL(ctx, -1003);
  int32_t number = (b[3] << 8) | b[4];
  int32_t version = (b[5] >> 1) & 31;
  /* Family 6 is set by ts_onesegment_fallback. In that mode a PMT may create a program the PAT
     never named, up to 8 programs. */
  int oneSeg = ctx->psiFamily == 6;
  ProgramEntry* prog = ts_find_program(ctx, number);
  if (prog == NULL) {
    if (!oneSeg) return TS_FAIL(ctx, -10001);
    if (ctx->programCount >= 8) return TS_FAIL(ctx, -10000);
    prog = ts_new_program(ctx, number, slot->pid);
    if (prog == NULL) return TS_FAIL(ctx, -2);
    ctx->programCount++;
  }
  prog->programNumber = number;
  prog->pmtPid = slot->pid;
  /* Bit 1 is cleared here and set again below only when the current program's streams changed. */
  prog->state &= ~0x2;

  /* len counts from byte 3, so left runs from byte 12 and still includes the CRC. */
  int32_t left = len - 9; /* bytes after program_info_length to the section's end */
  int32_t infoLen = ((b[10] & 0x0F) << 8) | b[11];
  if (infoLen > left || infoLen >= 1024) return TS_FAIL(ctx, -1005);
  /* One-segment parsing composes codecs with family 1 and never stores a registration in the
     context. */
  int32_t family = oneSeg ? 1 : ctx->psiFamily;
  const uint8_t* d = b + 12;
  /* Descriptors are tag, length, then data. One whose data would run past program_info_length ends
     the loop. */
  for (int32_t i = 0; i + 2 <= infoLen;) {
    int32_t tag = d[i], dl = d[i + 1];
    if (i + 2 + dl > infoLen) break;
    /* A registration descriptor picks the family used to compose the codec identifiers of every
       entry. */
    if (tag == 0x05 && dl >= 4) {
      const uint8_t* f = d + i + 2;
      if (!memcmp(f, "HDMV", 4)) family = 2;
      else if (!memcmp(f, "SCTE", 4)) family = 3;
      else if (!memcmp(f, "GA94", 4)) family = 4;
      else if (!memcmp(f, "DVDF", 4)) family = 7;
    }
    i += 2 + dl;
  }
  if (!oneSeg) ctx->psiFamily = family;
  const uint8_t* q = b + 12 + infoLen;
  left -= infoLen;
  uint32_t kinds = 0;
  int changed = 0;
  /* The selected video and audio are noted only for the current program, to spot a codec change in
     them. */
  ProgramStream* selVideo = ctx->currentProgram == prog ? ctx->selected[K_VIDEO] : NULL;
  ProgramStream* selAudio = ctx->currentProgram == prog ? ctx->selected[K_AUDIO] : NULL;
  /* listed is cleared for all streams. Entries named below set it again, and drop_unlisted moves
     the rest away. */
  for (ProgramStream* st = prog->first; st; st = st->next) st->listed = 0;
  /* Each entry needs five header bytes, and the last four bytes are the CRC. */
  while (left >= 5 + 4) {
    int32_t stype = q[0];
    int32_t pid = ((q[1] & 0x1F) << 8) | q[2];
    int32_t esLen = ((q[3] & 0x0F) << 8) | q[4];
    /* An es_info_length beyond what remains before the CRC, or of 1024 or more, fails with -1006. */
    if (esLen > left - 5 - 4 || esLen >= 1024) return TS_FAIL(ctx, -1006);
    /* For example, family 2 with stream_type 0x1B gives 0x2001B. */
    uint32_t codec = ((uint32_t)family << 16) | (uint32_t)stype;
    ProgramStream* st = AddProgramStream(ctx, prog, pid);
    if (st == NULL) return TS_FAIL(ctx, -12);
    st->listed = 1;
    StreamInfo* si = st->info;
    uint32_t oldCodec = si->codec;
    /* The profile is reset for every entry. Only a 0xB0 descriptor in this table sets it again. */
    si->dvProfile = -1;
    int privateStream = stype == 0x06 && (family == 1 || family == 2);
    int dts1 = 0, ac3 = 0, hevcReg = 0;
    int64_t hdmvRate = -1;
    const uint8_t* e = q + 5;
    for (int32_t i = 0; i + 2 <= esLen;) {
      int32_t tag = e[i], dl = e[i + 1];
      if (i + 2 + dl > esLen) break;
      const uint8_t* f = e + i + 2;
      switch (tag) {
        case 0x0A:
          if (dl >= 4) {
            /* Language entries are four bytes each, and the code of the last entry is kept. For
               example, dl 8 gives last 4, the second entry. */
            int32_t last = ((dl / 4) - 1) * 4;
            memcpy(si->language, f + last, 3);
            si->language[3] = 0;
          }
          break;
        case 0x05:
          if (dl < 4) break;
          if (!memcmp(f, "HEVC", 4)) {
            if (privateStream) codec = 0xFFFF0024;
            hevcReg = 1;
          } else if (!memcmp(f, "DTS1", 4)) {
            dts1 = 1;
          } else if (!memcmp(f, "AC-3", 4)) {
            ac3 = 1;
          } else if (!memcmp(f, "KVTP", 4)) {
            /* KVTP with a fifth byte of 0xE1 on a private stream selects the private row. Any
               bytes after the fifth replace the stream's earlier private data. */
            if (privateStream && dl >= 5 && f[4] == 0xE1) codec = 0x10000E1;
            if (dl > 5) {
              uint8_t* copy = (uint8_t*)ts_malloc((size_t)(dl - 5));
              if (copy == NULL) return TS_FAIL(ctx, -13);
              memcpy(copy, f + 5, (size_t)(dl - 5));
              ts_free(si->privateData);
              si->privateData = copy;
              si->privateLen = dl - 5;
            }
          } else if (!memcmp(f, "HDMV", 4)) {
            /* family is declared outside the entry loop, so this switch to 2 also holds for the
               entries that follow in this table. */
            family = 2;
            if (dl == 8) {
              int32_t sct = f[5];
              /* An 8-byte HDMV descriptor carries its own stream coding type in byte 5, which
                 replaces stream_type. A shorter one keeps stream_type under family 2. */
              codec = 0x20000u | (uint32_t)sct;
              if (sct == 0x02 || sct == 0x1B || sct == 0x20) {
                static const uint32_t rates[16] = {0, 23976, 24000, 25000, 29970, 0, 50000, 59940};
                /* The low four bits of byte 6 index the rate table. Indices without a nonzero
                   entry give 0. */
                hdmvRate = (int64_t)rates[f[6] & 0x0F];
              }
            } else {
              codec = 0x20000u | (codec & 0xFFFF);
            }
          }
          break;
        case 0x6A:
          /* These descriptor tags retarget only a family-1 stream_type 6 entry. The first one that
             matches decides, because codec then no longer equals 0x10006. */
          if (codec == 0x10006) codec = 0x20081;
          break;
        case 0x7A:
          /* The top bits of the first two data bytes choose between the two rows. */
          if (codec == 0x10006) codec = (dl >= 2 && (f[0] & 0x80) && !(f[1] & 0x80)) ? 0x20081 : 0x20084;
          break;
        case 0x7B:
          if (codec == 0x10006) codec = 0x20082;
          break;
        case 0x7C:
          if (codec == 0x10006) codec = 0x1000F;
          break;
        case 0xB0:
          if (codec == 0x10006) codec = 0xFFFF0024;
          if (dl >= 4) {
            /* Profile is the upper seven bits of byte 2. Level joins the low bit of byte 2 with
               the top five bits of byte 3. For example, bytes 0x11 and 0x28 give profile 8 and
               level 37. */
            si->dvProfile = f[2] >> 1;
            si->dvLevel = ((f[2] & 1) << 5) | (f[3] >> 3);
            hevcReg = 1;
          }
          break;
        default:
          break;
      }
      i += 2 + dl;
    }
    /* stream_type 0x20 in any family becomes the dependent-video row. */
    if ((codec & 0xFFFF) == 0x20) codec = 0x20020;
    /* A stream_type 6 entry that no descriptor resolved falls to the DTS1 or AC-3 registration, in
       that order. */
    if (codec == 0x10006 || codec == 0x20006) {
      if (dts1) codec = 0xFFFF008A;
      else if (ac3) codec = 0x20081;
    }
    /* Once SI_PROBE_CODEC is set, the codec learnt by probing outweighs this and every later
       table. An entry still unresolved is marked for probing. */
    if (si->flags & SI_PROBE_CODEC) {
      codec = si->codec;
    } else if (codec == 0x10006 || codec == 0x20006) {
      si->flags |= SI_PROBE_CODEC;
    }
    {
      Desc probe;
      /* The identifier is normalised to the generic row when only that row exists, so si->codec
         and the comparisons below use the row's own identifier. */
      if (!lookup_desc(codec, &probe) && lookup_desc(0xFFFF0000u | (codec & 0xFFFF), &probe))
        codec = 0xFFFF0000u | (codec & 0xFFFF);
    }
    if (has_desc(codec)) {
      si->codec = codec;
      /* A table read again while frames are read describes a stream anew
       * only when its codec changed: the rest is what probing learnt of it
       * (an MPEG audio layer, a sub-format, a frame rate). */
      if (oldCodec != codec || si->kind == 0) {
        ts_describe_stream(si, codec);
        /* The rate from an HDMV descriptor is applied only when the stream is described anew. */
        if (hdmvRate >= 0) si->video.frameRate = (uint32_t)hdmvRate;
      }
      kinds |= si->kind & KB_MASK;
      /* A codec change of the selected video or audio marks the program changed. The first
         description, with oldCodec 0, does not. */
      if ((st == selVideo || st == selAudio) && oldCodec != 0 && oldCodec != codec) changed = 1;
      /* The last stream in table order that matches either test sets videoFamily. */
      if (codec == 0x2001B || codec == 0x5001B || codec == 0xFFFF001B) ctx->videoFamily = 1;
      if (codec == 0x20020 || (codec == 0xFFFF0024 && hevcReg)) ctx->videoFamily = 2;
      /* With open flag 0x1000000, while tables are being collected, a stream slot is registered as
         soon as the stream is described. */
      if ((ctx->openFlags & 0x1000000) && ctx->readState == TS_STATE_PSI)
        RegisterStreamSlot(ctx, pid, codec, (si->kind & KB_DEPENDENT) != 0, 0, 0, 1);
    } else {
      /* An identifier without any row is still stored, but the kind is left as it was and nothing
         is added to kinds. */
      si->codec = codec;
    }
    q += 5 + esLen;
    left -= 5 + esLen;
  }
  /* A remainder other than the CRC fails with -1003, after the streams read so far were added. */
  if (left != 4) return TS_FAIL(ctx, -1003);
  if (drop_unlisted(ctx, prog)) changed = 1;
  /* Bit 1 is raised only for the current program after its first acceptance. The trigger is a
     change in the two low kind bits or a changed selected stream. */
  if (ctx->currentProgram == prog && (prog->state & 0x1)) {
    if (((kinds ^ prog->lastKinds) & 0x3) || changed) prog->state |= 0x2;
  }
  prog->kinds = kinds;
  prog->lastKinds = kinds;
  prog->version = version;
  ctx->currentPid = slot->pid;
  ctx->currentSectionPos = slot->unitPos;
  /* A PMT for an already accepted program only reports TSR_PMT. The first acceptance counts, and
     the last program to be accepted yields TSR_ALL_PMT. */
  if (prog->state & 0x1) return TSR_PMT;
  prog->state |= 0x1;
  ctx->acceptedCount++;
  return ctx->acceptedCount == ctx->programCount ? TSR_ALL_PMT : TSR_PMT;
}

/* Reads packets from start on the main reader, in the table-collection state, until every
   program's PMT is in or a budget runs out, then restores readState. It succeeds when at least one
   program was accepted, and then clears the error it may have met. */
int32_t CollectPsi(TsDemuxContext* ctx, int64_t start) {
  if (ctx->sourceMode != 2) return TS_FAIL(ctx, -1008);
  ctx->sectionPos = 0;
  ctx->packetCounter = 0;
  int32_t saved = ctx->readState;
  ctx->readState = TS_STATE_PSI;
  RepositionReader(ctx, ctx->mainReader, start);
  ctx->reader = ctx->mainReader;
  int oneSeg = ctx->psiFamily == 6;
  int tables = 0, budgets = 0, others = 0, ok = 0;
  for (;;) {
    /* 20 table results are allowed per known program, 20 before any is known and 24 in one-segment
       mode, with a ceiling of 100. For example, 3 programs allow 60 and 6 programs are capped at
       100. */
    int32_t allowance = oneSeg ? 24 : (ctx->programCount ? ctx->programCount * 20 : 20);
    if (allowance > 100) allowance = 100;
    int32_t r = PumpPackets(ctx, 17, 0x100000);
    if (r == TSR_ALL_PMT) {
      ok = 1;
      break;
    }
    if (r == TSR_PAT || r == TSR_PMT) {
      if (++tables > allowance) break;
    } else if (r == TSR_LIMIT) {
      /* TSR_LIMIT may come back at most ten times. Any other unexpected result may come back at
         most 400 times. */
      if (++budgets > 10) break;
    } else if (r == TSR_SEARCH && (ctx->openFlags & 0x1000000) && ctx->acceptedCount > 0) {
      ok = 1;
      break;
    } else if (r == TSR_EOF) {
      break;
    } else if (++others > 400) {
      break;
    }
  }
  ctx->readState = saved;
  /* A partial collection still counts as success as long as one program was accepted. */
  if (ok || ctx->acceptedCount > 0) {
    ctx->lastError = 0;
    ctx->errorLine = 0;
    return 1;
  }
  return TS_FAIL(ctx, -1008);
}

int32_t ts_onesegment_fallback(TsDemuxContext* ctx) {
  /* Starting from PID 0, every type-1 slot is released and all programs are freed. ParsePmt then
     waits on the eight PIDs 0x1FC8 to 0x1FCF, and collection restarts from offset 0. */
  ctx->psiFamily = 6;
  for (int32_t pid = ts_next_slot(ctx, 0); pid >= 0; pid = ts_next_slot(ctx, pid + 1)) {
    PidSlot* s = ctx->pids[pid];
    if (s->type == 1) ts_release_slot(ctx, pid);
  }
  ts_free_programs(ctx);
  for (int32_t pid = 0x1FC8; pid <= 0x1FCF; ++pid)
    if (!RegisterSectionHandler(ctx, pid, 2, ParsePmt)) return 0;
  return CollectPsi(ctx, 0);
}

/* listCount bounds the walk, so only entries already counted are visited. Only private streams own
   a copy of their data. */
void ts_free_program_list(TsDemuxContext* ctx) {
  if (ctx->list) {
    for (int32_t i = 0; i < ctx->listCount; ++i) {
      TsdProgramListEntry* e = &ctx->list[i];
      if (e->streams) {
        for (int32_t k = 0; k < e->streamCount; ++k)
          if (e->streams[k].kind == TSD_KIND_PRIVATE) ts_free(e->streams[k].u.priv.data);
        ts_free(e->streams);
      }
    }
    ts_free(ctx->list);
  }
  ctx->list = NULL;
  ctx->listCount = 0;
}

/* Zeroes the entry, then copies the fields of the kind's union member. codec keeps only the low 16
   bits, without the family. */
static void fill_list_stream(TsdProgramListStream* o, const StreamInfo* si, int hasDependent) {
  memset(o, 0, sizeof(*o));
  o->kind = si->kind & KB_MASK;
  o->codec = si->codec & 0xFFFF;
  o->pid = si->pid;
  if (o->kind & TSD_KIND_VIDEO) {
    o->u.video.pid = si->pid;
    o->u.video.width = si->video.width;
    o->u.video.height = si->video.height;
    o->u.video.frameRate = si->video.frameRate;
    o->u.video.fourcc = si->video.codecTag;
    o->u.video.hasDependent = hasDependent;
  } else if (o->kind & TSD_KIND_AUDIO) {
    o->u.audio.pid = si->pid;
    o->u.audio.formatTag = si->audio.formatTag;
    o->u.audio.subKind = si->audio.subKind;
    o->u.audio.sampleRate = si->audio.sampleRate;
    o->u.audio.bitsPerSample = si->audio.bitsPerSample;
    o->u.audio.bitRate = si->audio.bitRate;
    o->u.audio.channels = si->audio.channelCount;
    memcpy(o->u.audio.language, si->language, 4);
  } else if (o->kind & (TSD_KIND_GRAPHICS | TSD_KIND_TEXT)) {
    o->u.subtitle.pid = si->pid;
    o->u.subtitle.type = si->subtitleType;
    memcpy(o->u.subtitle.language, si->language, 4);
  } else if (o->kind & TSD_KIND_PRIVATE) {
    o->u.priv.pid = si->pid;
    o->u.priv.type = si->privateType;
  }
}

/* Rebuilds the host's list from the accepted programs (state bit 0). It lists streams that have
   some kind bit and are not dependent. A program without such streams is skipped, so listCount can
   end below n. Any allocation failure frees the whole list and returns 0. */
int32_t BuildProgramList(TsDemuxContext* ctx) {
  ts_free_program_list(ctx);
  int32_t n = 0;
  for (ProgramEntry* p = ctx->programs; p; p = p->next)
    if (p->state & 0x1) n++;
  if (n == 0) return 1;
  ctx->list = (TsdProgramListEntry*)ts_calloc(sizeof(TsdProgramListEntry) * (size_t)n);
  if (ctx->list == NULL) goto fail;
  for (ProgramEntry* p = ctx->programs; p; p = p->next) {
    if (!(p->state & 0x1)) continue;
    int32_t m = 0;
    for (ProgramStream* st = p->first; st; st = st->next)
      if (st->info && (st->info->kind & KB_MASK) && !(st->info->kind & KB_DEPENDENT)) m++;
    if (m == 0) continue;
    TsdProgramListEntry* e = &ctx->list[ctx->listCount];
    e->streams = (TsdProgramListStream*)ts_calloc(sizeof(TsdProgramListStream) * (size_t)m);
    if (e->streams == NULL) goto fail;
    e->programNumber = p->programNumber;
    e->pmtPid = p->pmtPid;
    e->durationMs = p->durationMs;
    /* listCount is raised before the streams are filled, so the failure path visits this entry's
       streams array. */
    ctx->listCount++;
    for (ProgramStream* st = p->first; st; st = st->next) {
      StreamInfo* si = st->info;
      if (!si || !(si->kind & KB_MASK) || (si->kind & KB_DEPENDENT)) continue;
      TsdProgramListStream* o = &e->streams[e->streamCount];
      fill_list_stream(o, si, st->dependent != NULL);
      /* streamCount is raised before the private data is copied, so the failure path also visits
         this stream. */
      e->streamCount++;
      if ((o->kind & TSD_KIND_PRIVATE) && si->privateLen > 0 && si->privateData) {
        o->u.priv.data = (uint8_t*)ts_malloc((size_t)si->privateLen);
        if (o->u.priv.data == NULL) goto fail;
        memcpy(o->u.priv.data, si->privateData, (size_t)si->privateLen);
        o->u.priv.length = si->privateLen;
      }
    }
  }
  return 1;
fail:
  ts_free_program_list(ctx);
  ts_error(NULL, -10, __LINE__);
  return 0;
}

/* Zeroes the record and fills it from the current program's selection. It stays all zero without a
   program, and a kind is filled only when its stream has a StreamInfo. Private gives only its PID,
   and the result is always 1. */
int32_t FillSelectionInfo(TsDemuxContext* ctx, TsdSelectionInfo* o) {
  memset(o, 0, sizeof(*o));
  ProgramEntry* p = ctx->currentProgram;
  if (p == NULL) return 1;
  o->programNumber = p->programNumber;
  o->pmtPid = p->pmtPid;
  ProgramStream* v = ctx->selected[K_VIDEO];
  if (v && v->info) {
    o->videoPid = v->pid;
    o->width = v->info->video.width;
    o->height = v->info->video.height;
    o->frameRate = v->info->video.frameRate;
    o->fourcc = v->info->video.codecTag;
    o->hasDependent = v->dependent != NULL;
    o->dvProfile = v->info->dvProfile;
    o->dvLevel = v->info->dvLevel;
  }
  ProgramStream* a = ctx->selected[K_AUDIO];
  if (a && a->info) {
    o->audioPid = a->pid;
    o->formatTag = a->info->audio.formatTag;
    o->subKind = a->info->audio.subKind;
    o->sampleRate = a->info->audio.sampleRate;
    o->bitsPerSample = a->info->audio.bitsPerSample;
    o->bitRate = a->info->audio.bitRate;
    o->channels = a->info->audio.channelCount;
    memcpy(o->audioLanguage, a->info->language, 4);
  }
  ProgramStream* g = ctx->selected[K_GRAPHICS];
  if (g && g->info) {
    o->graphicsPid = g->pid;
    o->graphicsType = g->info->subtitleType;
    memcpy(o->graphicsLanguage, g->info->language, 4);
  }
  ProgramStream* t = ctx->selected[K_TEXT];
  if (t && t->info) {
    o->textPid = t->pid;
    o->textType = t->info->subtitleType;
    memcpy(o->textLanguage, t->info->language, 4);
  }
  if (ctx->selected[K_PRIVATE]) o->privatePid = ctx->selected[K_PRIVATE]->pid;
  o->durationMs = p->durationMs;
  return 1;
}
