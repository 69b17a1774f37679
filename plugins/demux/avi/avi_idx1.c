/* Checkpoints of the "idx1" index and the walk over its entries: a seek, or a
 * look-up of the chunks before a position, starts at the last checkpoint
 * before what it looks for and reads one block of entries, not the index
 * from its first entry. */
#include "avi_internal.h"

#define ID_IDX1 AVI_FOURCC('i', 'd', 'x', '1')
#define ID_00XX AVI_FOURCC('0', '0', 'x', 'x')

/* A checkpoint as stored: the counts of every stream number that can be
 * selected, so that a change of streams keeps the table good. */
typedef struct MarkHead {
  int64_t last_header;
  uint64_t xx_bytes;  /* "00xx" entries count as the selected video's */
  uint32_t xx, any;
} MarkHead;

typedef struct MarkStream {
  uint64_t chunk_bytes, audio_bytes;  /* ##dc and ##db; ##wb */
  uint32_t chunks, audio, audio_chunks, unused;
} MarkStream;

static uint32_t mark_size(uint32_t streams) {
  return (uint32_t)sizeof(MarkHead) + streams * (uint32_t)sizeof(MarkStream);
}

static MarkHead* mark_head(uint8_t* r) { return (MarkHead*)(void*)r; }
static const MarkHead* mark_head_c(const uint8_t* r) { return (const MarkHead*)(const void*)r; }
static MarkStream* mark_stream(uint8_t* r, uint32_t n) {
  return (MarkStream*)(void*)(r + sizeof(MarkHead) + n * sizeof(MarkStream));
}
static const MarkStream* mark_stream_c(const uint8_t* r, uint32_t n) {
  return (const MarkStream*)(const void*)(r + sizeof(MarkHead) + n * sizeof(MarkStream));
}

/* Stream numbers that the video and audio kinds can select. */
static uint32_t selectable_streams(const AviContext* c) {
  int top = -1;
  for (int i = 0; i < c->video.count && i < AVI_MAX_STREAMS; ++i)
    if (c->video.number[i] > top) top = c->video.number[i];
  for (int i = 0; i < c->audio.count && i < AVI_MAX_STREAMS; ++i)
    if (c->audio.number[i] > top) top = c->audio.number[i];
  return (uint32_t)(top + 1);
}

void avi_idx1_marks_release(AviContext* c) {
  avi_free(c->idx1_marks);
  c->idx1_marks = NULL;
  c->idx1_mark_count = 0;
  c->idx1_mark_aligned = 0;
}

/* Without memory for the table every walk starts at the first entry, as a
 * walk without checkpoints does: slower, not different. */
void avi_idx1_marks_begin(AviContext* c, AviIdx1Marker* b, uint64_t entries) {
  avi_idx1_marks_release(c);
  b->c = c;
  b->run = NULL;
  b->next = 0;
  b->unaligned = 0;
  uint32_t streams = selectable_streams(c);
  uint32_t size = mark_size(streams);
  uint32_t shift = AVI_IDX1_MARK_SHIFT;
  uint64_t bound = entries * 16u / AVI_IDX1_MARK_SHARE;
  if (bound < AVI_IDX1_MARK_BYTES) bound = AVI_IDX1_MARK_BYTES;
  while (((entries >> shift) + 2) * size > bound) ++shift;
  uint32_t count = (uint32_t)(entries >> shift) + 1;
  /* The counts so far take the record after the last checkpoint. */
  uint8_t* block = (uint8_t*)avi_malloc((size_t)(count + 1) * size);
  if (block == NULL) return;
  avi_memset(block, 0, (size_t)(count + 1) * size);
  c->idx1_marks = block;
  c->idx1_mark_shift = shift;
  c->idx1_mark_streams = streams;
  b->run = block + (size_t)count * size;
  mark_head(b->run)->last_header = -1;
  c->idx1_mark_count = count; /* the capacity until the end sets what was stored */
}

void avi_idx1_marks_count(AviIdx1Marker* b, const uint8_t* e) {
  AviContext* c = b->c;
  if (b->run == NULL) return;
  uint32_t size = mark_size(c->idx1_mark_streams);
  if ((b->next & ((1u << c->idx1_mark_shift) - 1u)) == 0) {
    uint64_t m = b->next >> c->idx1_mark_shift;
    if (m < c->idx1_mark_count) {
      avi_memcpy(c->idx1_marks + (size_t)m * size, b->run, size);
      if (!b->unaligned) c->idx1_mark_aligned = (uint32_t)m + 1;
    }
  }
  ++b->next;
  uint32_t id = avi_rd32(e), len = avi_rd32(e + 12);
  MarkHead* h = mark_head(b->run);
  int64_t header = c->idx1_base + avi_rd32(e + 8) - 4;
  if (header > h->last_header) h->last_header = header;
  if (avi_is_indexed_chunk(id)) ++h->any;
  else if (id != ID_00XX) b->unaligned = 1;
  if (id == ID_00XX) {
    ++h->xx;
    h->xx_bytes += len;
    return;
  }
  if (!avi_is_digit_id(id)) return;
  int n = avi_stream_number(id);
  if (n < 0 || (uint32_t)n >= c->idx1_mark_streams) return;
  MarkStream* s = mark_stream(b->run, (uint32_t)n);
  uint32_t t = id >> 16;
  if (t == ('d' | 'c' << 8) || t == ('d' | 'b' << 8)) {
    ++s->chunks;
    s->chunk_bytes += len;
  } else if (t == ('w' | 'b' << 8)) {
    ++s->audio;
    s->audio_bytes += len;
    if (len) ++s->audio_chunks;
  }
}

void avi_idx1_marks_end(AviIdx1Marker* b) {
  AviContext* c = b->c;
  if (b->run == NULL) return;
  uint64_t stored = b->next ? ((b->next - 1) >> c->idx1_mark_shift) + 1 : 0;
  if (stored < c->idx1_mark_count) c->idx1_mark_count = (uint32_t)stored;
  b->run = NULL;
}

void avi_idx1_mark_at(const AviContext* c, uint32_t m, AviIdx1Mark* out) {
  avi_memset(out, 0, sizeof *out);
  out->last_header = -1;
  if (c->idx1_marks == NULL || m >= c->idx1_mark_count) return;
  const uint8_t* r = c->idx1_marks + (size_t)m * mark_size(c->idx1_mark_streams);
  const MarkHead* h = mark_head_c(r);
  out->entry = (uint64_t)m << c->idx1_mark_shift;
  out->last_header = h->last_header;
  out->any = h->any;
  if (c->video.count) {
    int n = c->video.number[c->video.selected];
    out->video = h->xx;
    out->video_bytes = h->xx_bytes;
    if (n >= 0 && (uint32_t)n < c->idx1_mark_streams) {
      out->video += mark_stream_c(r, (uint32_t)n)->chunks;
      out->video_bytes += mark_stream_c(r, (uint32_t)n)->chunk_bytes;
    }
  }
  if (c->audio.count) {
    int n = c->audio.number[c->audio.selected];
    if (n >= 0 && (uint32_t)n < c->idx1_mark_streams) {
      const MarkStream* s = mark_stream_c(r, (uint32_t)n);
      out->audio = s->audio;
      out->audio_chunks = s->audio_chunks;
      out->audio_bytes = s->audio_bytes;
    }
  }
}

uint32_t avi_idx1_mark_find(const AviContext* c, AviIdx1MarkTest usable, const void* arg, AviIdx1Mark* out) {
  uint32_t lo = 0, hi = c->idx1_marks ? c->idx1_mark_count : 0;
  AviIdx1Mark m;
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    avi_idx1_mark_at(c, mid, &m);
    if (usable(c, &m, arg)) lo = mid;
    else hi = mid;
  }
  avi_idx1_mark_at(c, lo, out);
  return lo;
}

/* ---- the entries kept packed ---- */

static void put32(uint8_t* d, uint32_t v) {
  d[0] = (uint8_t)v;
  d[1] = (uint8_t)(v >> 8);
  d[2] = (uint8_t)(v >> 16);
  d[3] = (uint8_t)(v >> 24);
}

/* Entry i's 16 bytes as the index holds them; past the whole entries, the
 * bytes of the partial one and zeros. */
static void unpack(const AviIdx1Pack* p, uint64_t i, uint8_t* d) {
  if (i < p->entries) {
    uint32_t w1 = p->words[2 * i + 1];
    put32(d, p->ids[(w1 >> AVI_PACK_LENGTH_BITS) & (AVI_PACK_IDS - 1)]);
    put32(d + 4, p->flags[w1 >> 30]);
    put32(d + 8, p->words[2 * i]);
    put32(d + 12, w1 & ((1u << AVI_PACK_LENGTH_BITS) - 1u));
    return;
  }
  avi_memset(d, 0, 16);
  if (i == p->entries) avi_memcpy(d, p->tail, p->tail_len);
}

const uint8_t* avi_idx1_at(const AviContext* c, uint64_t at, uint8_t out[16]) {
  if (c->idx1_mem) return c->idx1_mem + at;
  uint32_t off = (uint32_t)(at % 16u);
  /* An entry's own bytes (every look of the reading's size repair) are
   * unpacked where the caller wants them. */
  if (off == 0) {
    unpack(c->idx1_pack, at / 16u, out);
    return out;
  }
  /* A walk that passes damage a byte at a time looks at 16 bytes across
   * two entries. */
  uint8_t two[32];
  unpack(c->idx1_pack, at / 16u, two);
  unpack(c->idx1_pack, at / 16u + 1, two + 16);
  avi_memcpy(out, two + off, 16);
  return out;
}

const uint8_t* avi_idx1_next_packed(AviIdx1Walk* w) {
  unpack(w->pack, w->next++, w->entry);
  return w->entry;
}

/* The number of `v` in the table, added when new; -1 when it is full. */
static int code_of(uint32_t* table, uint32_t* count, uint32_t max, uint32_t v) {
  for (uint32_t i = 0; i < *count; ++i)
    if (table[i] == v) return (int)i;
  if (*count == max) return -1;
  table[*count] = v;
  return (int)(*count)++;
}

static int pack_entry(AviIdx1Pack* p, const uint8_t* e) {
  uint32_t len = avi_rd32(e + 12);
  if (len >> AVI_PACK_LENGTH_BITS) return -1;
  int id = code_of(p->ids, &p->id_count, AVI_PACK_IDS, avi_rd32(e));
  int fl = code_of(p->flags, &p->flag_count, AVI_PACK_FLAGS, avi_rd32(e + 4));
  if (id < 0 || fl < 0) return -1;
  p->words[2 * p->entries] = avi_rd32(e + 8);
  p->words[2 * p->entries + 1] = len | (uint32_t)id << AVI_PACK_LENGTH_BITS | (uint32_t)fl << 30;
  ++p->entries;
  return 0;
}

void avi_idx1_pack_release(AviContext* c) {
  avi_free(c->idx1_pack);
  c->idx1_pack = NULL;
}

int avi_idx1_pack_begin(AviContext* c, AviIdx1Packer* k, uint32_t size) {
  avi_memset(k, 0, sizeof *k);
  k->c = c;
  k->size = size;
  c->idx1_pack = (AviIdx1Pack*)avi_malloc(sizeof(AviIdx1Pack) + (size_t)(size / 16u) * 8u);
  if (c->idx1_pack == NULL) return -1;
  avi_memset(c->idx1_pack, 0, sizeof(AviIdx1Pack));
  return 0;
}

/* An entry that does not fit: the index is kept as read, the entries
 * packed so far given back (nothing is kept without the memory). */
static void unpack_all(AviIdx1Packer* k) {
  AviContext* c = k->c;
  AviIdx1Pack* p = c->idx1_pack;
  uint8_t* raw = (uint8_t*)avi_malloc(k->size);
  if (raw)
    for (uint32_t i = 0; i < p->entries; ++i) unpack(p, i, raw + 16u * i);
  avi_idx1_pack_release(c);
  c->idx1_mem = raw;
}

void avi_idx1_pack_piece(void* packer, const uint8_t* b, uint32_t n) {
  AviIdx1Packer* k = (AviIdx1Packer*)packer;
  AviContext* c = k->c;
  while (n && c->idx1_pack) {
    const uint8_t* e;
    if (k->carry_len || n < 16) {
      uint32_t take = 16 - k->carry_len < n ? 16 - k->carry_len : n;
      avi_memcpy(k->carry + k->carry_len, b, take);
      k->carry_len += take;
      b += take;
      n -= take;
      if (k->carry_len < 16) return;
      e = k->carry;
      k->carry_len = 0;
    } else {
      e = b;
      b += 16;
      n -= 16;
    }
    if (pack_entry(c->idx1_pack, e) == 0) {
      k->done += 16;
      continue;
    }
    unpack_all(k);
    if (c->idx1_mem == NULL) return;
    avi_memcpy(c->idx1_mem + k->done, e, 16);
    k->done += 16;
  }
  if (n && c->idx1_mem) {
    avi_memcpy(c->idx1_mem + k->done, b, n);
    k->done += n;
  }
}

void avi_idx1_pack_end(AviIdx1Packer* k) {
  AviContext* c = k->c;
  if (c->idx1_pack) {
    avi_memcpy(c->idx1_pack->tail, k->carry, k->carry_len);
    c->idx1_pack->tail_len = k->carry_len;
    k->done += k->carry_len;
  }
  c->idx1_mem_size = avi_idx1_kept(c) ? k->done : 0;
}

/* ---- the walk ---- */

int avi_idx1_open(AviContext* c, AviIdx1Walk* w, int memory, uint64_t from) {
  avi_memset(w, 0, sizeof *w);
  w->keep = -1;
  /* The entries the open kept serve every walk. */
  if (memory || avi_idx1_kept(c)) {
    if (!avi_idx1_kept(c)) return -1;
    w->mem = c->idx1_mem;
    w->pack = c->idx1_pack;
    w->count = c->idx1_mem_size / 16u;
    w->next = from < w->count ? from : w->count;
    return 0;
  }
  w->h = c->fh[AVI_FH_VIDX];
  if (w->h == c->fh[AVI_FH_MAIN] || w->h == c->fh[AVI_FH_AUDIO]) w->keep = avi_tell(w->h);
  const uint8_t* b;
  if (from > 0 && from <= c->idx1_entries) {
    /* The header was read at open, when the checkpoints were made. */
    w->count = c->idx1_entries;
    w->next = from;
    if (avi_run_start(&w->run, w->h, c->idx1_pos + 8 + (int64_t)from * 16, (int64_t)(w->count - from) * 16) == 0)
      return 0;
  } else if (avi_run_start(&w->run, w->h, c->idx1_pos, 8) == 0 && (b = avi_run_take(&w->run, 8)) != NULL &&
             avi_rd32(b) == ID_IDX1) {
    w->count = avi_rd32(b + 4) / 16u;
    avi_run_extend(&w->run, (int64_t)w->count * 16);
    return 0;
  }
  avi_idx1_close(w);
  return -1;
}

const uint8_t* avi_idx1_next_from_file(AviIdx1Walk* w) {
  const uint8_t* e = avi_run_take(&w->run, 16);
  if (e) ++w->next;
  return e;
}

void avi_idx1_close(AviIdx1Walk* w) {
  if (w->keep >= 0) avi_seek_to(w->h, w->keep);
  w->keep = -1;
}
