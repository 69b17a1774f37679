/* Times of the frames cut from the video ring in two-reader mode. A PES
 * packet's PTS belongs to the first access unit that begins in its payload,
 * so a picture takes the PTS of the packet it begins when no picture began
 * there before it. MPEG-1/2 pictures without one lie their temporal
 * reference in frames after the start of their group of pictures, which a
 * picture of the group with a PTS of its own tells (one read after them
 * when none came before). */
#include "mpg_internal.h"

/* Pictures a search for a timed picture of the group looks at at most. */
#define PS_LOOK_AHEAD_PICTURES 64
/* Room the ring keeps for one more PES payload. */
#define PS_RING_HEADROOM 65536u

enum { LOOK_FOUND, LOOK_NONE };

static PsPesTime* pes_at(MpgContext* c, uint32_t k) { return &c->pes_times[(c->pes_head + k) % PS_PES_TIMES]; }

static void pes_pop(MpgContext* c) {
  c->pes_head = (c->pes_head + 1) % PS_PES_TIMES;
  --c->pes_count;
}

void ps_pictures_reset(MpgContext* c) {
  c->pes_head = c->pes_count = 0;
  c->picture.own = MPG_NO_TIME;
  c->picture.sequence = c->picture.joined = c->picture.group = 0;
  c->picture.order = -1;
  c->sequence_open = c->group_open = 0;
  c->group.base = MPG_NO_TIME;
  c->group.count = 0;
  c->group.whole = 0;
  c->joined_time = MPG_NO_TIME;
  c->last_picture_time = MPG_NO_TIME;
}

void ps_pes_time_add(MpgContext* c, uint32_t start, uint32_t end, int64_t pts) {
  if (c->pes_count == PS_PES_TIMES) pes_pop(c);
  PsPesTime* t = pes_at(c, c->pes_count++);
  t->start = start;
  t->end = end;
  t->pts = pts;
}

void ps_pes_times_shift(MpgContext* c, uint32_t by) {
  while (c->pes_count && pes_at(c, 0)->end <= by) pes_pop(c);
  for (uint32_t k = 0; k < c->pes_count; ++k) {
    PsPesTime* t = pes_at(c, k);
    t->start = t->start > by ? t->start - by : 0;
    t->end -= by;
  }
}

/* The PTS of the packet in which an access unit beginning at ring offset
 * `at` begins, taken by it; MPG_NO_TIME when that packet has none or an
 * earlier access unit took it. */
static int64_t take_pes_time(MpgContext* c, uint32_t at) {
  while (c->pes_count && pes_at(c, 0)->end <= at) pes_pop(c);
  if (!c->pes_count || pes_at(c, 0)->start > at) return MPG_NO_TIME;
  int64_t pts = pes_at(c, 0)->pts;
  pes_pop(c);
  return pts;
}

static int32_t temporal_reference(const uint8_t* q) { return (int32_t)((uint32_t)q[1] << 2 | q[2] >> 6); }

/* Whether a picture start code begins an access unit, or continues the one
 * before it: the picture of a sequence start, a further slice of a picture
 * (H.264: not its first macroblock). */
static int begins_unit(const MpgContext* c, const uint8_t* q) {
  if (c->sequence_open) return 0;
  if (c->video_codec == MPG_VIDEO_AVC1 && !(q[1] & 0x80)) return 0;
  return 1;
}

void ps_picture_group(MpgContext* c) { c->group_open = 1; }

static int by_order(const MpgContext* c);
static void note_order(MpgContext* c, int32_t order, int64_t time);
static void passed_picture(MpgContext* c, int64_t own);

void ps_picture_code(MpgContext* c, PsCodeKind kind, const uint8_t* q, uint32_t at, int frame) {
  int32_t order = -1;
  int unit = 1;
  if (kind == CODE_PICTURE) {
    if (c->video_codec == MPG_VIDEO_MPEG && q[0] == 0x00) order = temporal_reference(q);
    unit = begins_unit(c, q);
  }
  int64_t own = unit ? take_pes_time(c, at) : MPG_NO_TIME;
  if (frame) {
    c->picture.own = own;
    c->picture.sequence = kind == CODE_SEQUENCE;
    c->picture.joined = kind == CODE_PICTURE && !unit;
    c->picture.group = kind == CODE_PICTURE && c->group_open;
    c->picture.order = order;
  } else if (kind == CODE_PICTURE && by_order(c)) {
    /* a picture passed over while a key frame is looked for still tells
       its group's length (and base), which times the group after it */
    note_order(c, order, own);
  } else if (kind == CODE_PICTURE && unit) {
    /* Timed frame after frame: a picture passed over while a key frame is
       looked for still takes its frame, so that the key frame after it
       gets the time a whole reading gives it (a seek's search tells the
       key frames by their times). */
    passed_picture(c, own);
  }
  if (kind == CODE_SEQUENCE) {
    c->sequence_open = 1;
  } else {
    c->sequence_open = 0;
    c->group_open = 0;
  }
}

/* 90 kHz ticks of `frames` frames of the chosen video stream. */
static int64_t frames_ticks(const MpgContext* c, int64_t frames) {
  return frames * 90000000 / (int64_t)c->video_rate;
}

/* Temporal references order the pictures of a group when the stream is
 * MPEG-1/2 and its frame rate is known. */
static int by_order(const MpgContext* c) { return c->video_codec == MPG_VIDEO_MPEG && c->video_rate; }

/* A picture that begins an access unit, timed as ps_picture_time times it
 * in a stream without temporal references: its own PTS, else a frame after
 * the picture before it. */
static int64_t next_picture_time(const MpgContext* c, int64_t own) {
  if (c->last_picture_time == MPG_NO_TIME || !c->video_rate) return own;
  /* Nor before it: in a stream with B-pictures a PTS may lie before the
     time the pictures after a reference picture have reached. A whole
     reading delivers it a frame on (MPG_Core_Decode) and a seek, which
     passes the pictures over, must time the key frame after it alike. */
  if (own == MPG_NO_TIME || own < c->last_picture_time) return c->last_picture_time + frames_ticks(c, 1);
  return own;
}

int ps_pictures_chained(const MpgContext* c) { return !by_order(c) && c->video_rate; }

static void passed_picture(MpgContext* c, int64_t own) {
  int64_t t = next_picture_time(c, own);
  c->joined_time = t;
  if (t != MPG_NO_TIME) c->last_picture_time = t;
}

/* A new group of pictures begins: where the group before it, read whole,
 * would have it begin. */
static int64_t open_group(MpgContext* c) {
  int64_t guess = MPG_NO_TIME;
  if (c->group.base != MPG_NO_TIME && c->group.whole) guess = c->group.base + frames_ticks(c, c->group.count);
  c->group.base = MPG_NO_TIME;
  c->group.count = 0;
  c->group.whole = 1;
  return guess;
}

static void note_order(MpgContext* c, int32_t order, int64_t time) {
  if (order < 0) return;
  if (c->group.base == MPG_NO_TIME && time != MPG_NO_TIME) c->group.base = time - frames_ticks(c, order);
  if (order + 1 > c->group.count) c->group.count = order + 1;
}

/* The ring's pictures from offset `from` on, up to the next group or
 * sequence start: the base of their group from the first of them that
 * begins an access unit with a PTS of its own. `*first` gets the temporal
 * reference of the first picture when it is asked for (-1). */
static int32_t look_ahead(MpgContext* c, uint32_t from, int more, int32_t* first, int64_t* base) {
  const uint8_t* d = c->vring.data;
  const uint8_t* end = d + c->vring.wr;
  const uint8_t* p = d + from;
  uint32_t k = 0;
  int pictures = 0;
  const uint8_t* q;
  while ((q = ps_next_mpeg_code(p, end)) != NULL) {
    p = q;
    if (*q == 0xB3 || *q == 0xB8) return LOOK_NONE;
    if (*q != 0x00) continue;
    if (end - q < 3) break;
    if (++pictures > PS_LOOK_AHEAD_PICTURES) return LOOK_NONE;
    int32_t order = temporal_reference(q);
    if (*first < 0) {
      /* the picture of the sequence start: part of its access unit */
      *first = order;
      continue;
    }
    uint32_t at = (uint32_t)(q - 3 - d);
    while (k < c->pes_count && pes_at(c, k)->end <= at) ++k;
    if (k < c->pes_count && pes_at(c, k)->start <= at) {
      *base = pes_at(c, k)->pts - frames_ticks(c, order);
      return LOOK_FOUND;
    }
  }
  return more ? MPG_ERR_INCOMPLETE : LOOK_NONE;
}

int32_t ps_picture_time(MpgContext* c, uint32_t end, int more, int64_t* time) {
  const PsPicture* p = &c->picture;
  more = more && c->vring.size - (c->vring.wr - c->vring.rd) > PS_RING_HEADROOM;
  int64_t t = p->own;
  if (p->joined) {
    t = c->joined_time;
    if (by_order(c) && p->order >= 0) {
      if (p->group) open_group(c);
      note_order(c, p->order, t);
    }
  } else if (!by_order(c)) {
    t = next_picture_time(c, t);
  } else if (p->sequence) {
    if (t == MPG_NO_TIME) {
      /* the time of its picture, the first of a group when a group header
         came with it */
      int32_t order = -1;
      int64_t base = MPG_NO_TIME;
      int32_t e = look_ahead(c, end, more, &order, &base);
      if (e == MPG_ERR_INCOMPLETE) return e;
      if (e == LOOK_NONE && order >= 0) {
        if (c->group_open && c->group.base != MPG_NO_TIME && c->group.whole)
          base = c->group.base + frames_ticks(c, c->group.count);
        else if (!c->group_open)
          base = c->group.base;
      }
      if (base != MPG_NO_TIME && order >= 0) t = base + frames_ticks(c, order);
    }
  } else if (p->order >= 0) {
    if (t == MPG_NO_TIME && !p->group && c->group.base != MPG_NO_TIME) t = c->group.base + frames_ticks(c, p->order);
    if (t == MPG_NO_TIME) {
      int32_t order = p->order;
      int64_t base = MPG_NO_TIME;
      int32_t e = look_ahead(c, end, more, &order, &base);
      if (e == MPG_ERR_INCOMPLETE) return e;
      if (e == LOOK_NONE && p->group && c->group.base != MPG_NO_TIME && c->group.whole)
        base = c->group.base + frames_ticks(c, c->group.count);
      if (base != MPG_NO_TIME) t = base + frames_ticks(c, p->order);
    }
    if (p->group) open_group(c);
    note_order(c, p->order, t);
  }
  if (!p->joined) c->joined_time = t;
  if (t != MPG_NO_TIME) c->last_picture_time = t;
  *time = t;
  return MPG_OK;
}
