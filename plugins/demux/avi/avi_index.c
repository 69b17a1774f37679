/* The movi list, the "idx1" and OpenDML indexes, the host's index, and the
 * two index look-ups (n-th chunk of a kind, chunks before a position). */
#include "avi_internal.h"

#define ID_LIST AVI_FOURCC('L', 'I', 'S', 'T')
#define ID_IDX1 AVI_FOURCC('i', 'd', 'x', '1')
#define ID_JUNK AVI_FOURCC('J', 'U', 'N', 'K')
#define ID_INDX AVI_FOURCC('i', 'n', 'd', 'x')

static const uint32_t kSkippedWhole[] = {
    AVI_FOURCC('J', 'U', 'N', 'K'), AVI_FOURCC('s', 't', 'r', 'd'), AVI_FOURCC('s', 't', 'r', 'f'),
    AVI_FOURCC('s', 't', 'r', 'n'), AVI_FOURCC('d', 'm', 'l', 'h'), AVI_FOURCC('v', 'p', 'r', 'p'),
    AVI_FOURCC('i', 'n', 'd', 'x'), AVI_FOURCC('k', 'v', 'r', 'h')};

/* An index walk must not move a reader: with single-handle mode the cursor
 * is the main reader, so its position is kept around the walk. Walks made
 * inside another (the choice of the index at open) leave the putting back
 * to the outer one: a return between them would drop the cache that the
 * next walk reads from (the "idx1" that the search for it has peeked at). */
typedef struct Cursor {
  AviContext* c;
  AviFioHandle* h;
  int64_t keep;
} Cursor;

static Cursor cursor_begin(AviContext* c) {
  Cursor k = {c, c->fh[AVI_FH_VIDX], -1};
  if (c->cursor_depth++ == 0 && (k.h == c->fh[AVI_FH_MAIN] || k.h == c->fh[AVI_FH_AUDIO])) k.keep = avi_tell(k.h);
  return k;
}

static void cursor_end(Cursor* k) {
  --k->c->cursor_depth;
  if (k->keep >= 0) avi_seek_to(k->h, k->keep);
}

int64_t avi_video_start_ms(const AviContext* c) {
  if (c->strh == NULL || c->strh[0].start == 0) return 0;
  return avi_video_ms(c, c->strh[0].start);
}

int64_t avi_audio_ms(const AviContext* c, uint64_t chunk, uint64_t bytes) {
  /* From scale and rate directly, so that the rounding of the block
   * duration does not add up over a long file. */
  if (c->audio_block_us) return (int64_t)(chunk * c->audio_scale * 1000u / c->audio_rate) + c->mp3_offset_ms;
  if (c->audio_avg == 0) return 0;
  return (int64_t)(bytes * 1000u / c->audio_avg);
}

AviFioHandle* avi_audio_reader(AviContext* c) {
  return (c->flags & AVI_FLAG_SEPARATE) ? c->fh[AVI_FH_AUDIO] : c->fh[AVI_FH_MAIN];
}

/* ---- movi ---- */

static void reset_counters(AviContext* c) {
  c->video_frame = 0;
  c->audio_chunk = 0;
  c->audio_bytes = 0;
  c->chunks = 0;
}

KVR_EXPORT int32_t aviFindStreamData(AviContext* c) {
  if (c == NULL) return -1;
  if (c->movi_start > 0) {
    if (c->find_mode != 2) {
      avi_seek_to(c->fh[AVI_FH_MAIN], c->movi_start);
      c->video_frame = 0;
      c->chunks = 0;
      if (c->find_mode == 1) return 0;
    }
    if (c->flags & AVI_FLAG_SEPARATE) avi_seek_to(c->fh[AVI_FH_AUDIO], c->movi_start);
    c->audio_chunk = 0;
    c->audio_bytes = 0;
    c->chunks = 0;
    return 0;
  }
  AviFioHandle* h = c->fh[AVI_FH_MAIN];
  if (avi_seek_to(h, 0) != 0) goto fail;
  uint32_t passed = 0;
  uint8_t b[12];
  for (;;) {
    if (avi_peek(h, b, 12) < 12) goto fail;
    uint32_t id = avi_rd32(b), size = avi_rd32(b + 4);
    if (id == ID_LIST && avi_rd32(b + 8) == AVI_FOURCC('m', 'o', 'v', 'i')) {
      c->movi_start = avi_tell(h) + 12;
      c->movi_size = size >= 4 ? (int64_t)size - 4 : 0;
      break;
    }
    int whole = 0;
    for (size_t i = 0; i < sizeof kSkippedWhole / sizeof kSkippedWhole[0]; ++i)
      if (kSkippedWhole[i] == id) whole = 1;
    if (whole) {
      if (avi_skip(h, (int64_t)size + 8) != 0) goto fail;
      continue;
    }
    if (++passed > AVI_WALK_LIMIT) goto fail;
    __AVI_DMX__fioSkipBytes(1, h);
  }
  avi_seek_to(h, c->movi_start);
  if ((c->flags & AVI_FLAG_SEPARATE) && c->fh[AVI_FH_AUDIO] != h) avi_seek_to(c->fh[AVI_FH_AUDIO], c->movi_start);
  for (int k = AVI_FH_K4; k <= AVI_FH_K10; ++k)
    if (c->fh[k] && c->fh[k] != h) avi_seek_to(c->fh[k], c->movi_start);
  reset_counters(c);
  c->file_info.movi_start = c->movi_start;
  return 0;
fail:
  c->last_error = AVI_ERR_NO_MOVI;
  return -1;
}

/* ---- idx1 ---- */

int avi_locate_idx1(AviContext* c) {
  Cursor k = cursor_begin(c);
  AviFioHandle* h = k.h;
  int found = -1;
  uint32_t passed = 0;
  uint8_t b[24];
  if (avi_seek_to(h, c->movi_start + c->movi_size) != 0) goto done;
  for (;;) {
    if (avi_peek(h, b, 8) < 8) break;
    uint32_t id = avi_rd32(b), size = avi_rd32(b + 4);
    if (id == ID_IDX1) {
      c->idx1_pos = avi_tell(h);
      c->idx1_end = c->idx1_pos + 8 + (int64_t)size;
      if (avi_peek(h, b, 24) < 24) break;
      /* Offsets at or beyond the movi data are file positions of the chunk
       * headers; smaller ones count from the "movi" form type. */
      uint32_t first = avi_rd32(b + 16);
      c->idx1_base = (int64_t)first >= c->movi_start ? 4 : c->movi_start;
      c->avih_flags |= 0x10;
      found = 0;
      break;
    }
    if (id == ID_LIST || id == ID_JUNK) {
      if (avi_skip(h, (int64_t)size + 8) != 0) break;
      continue;
    }
    if (++passed > AVI_WALK_LIMIT) break;
    __AVI_DMX__fioSkipBytes(1, h);
  }
done:
  cursor_end(&k);
  if (found != 0) c->last_error = AVI_ERR_NO_IDX1;
  return found;
}

static int is_audio_id(const AviContext* c, uint32_t id) { return c->audio.count && id == c->id_wb; }

/* Entries of an "idx1" header that can lie in the file: what the checkpoint
 * table is sized for. */
static uint64_t entries_in_file(const AviContext* c, uint64_t n) {
  int64_t room = c->file_size - c->idx1_pos - 8;
  return room > 0 && (uint64_t)room / 16u < n ? (uint64_t)room / 16u : n;
}

/* Keeps the entries of the "idx1" that a run stands at, as far as the file
 * holds them: the open reads the index whole anyway, and the seeks, the
 * look-ups and the chunk-size repair then find their entries in memory
 * instead of reading the index again. Within the bound of an index kept in
 * memory; without it (or the memory) they read it from the file. */
static void keep_idx1(AviContext* c, AviRun* run, uint32_t size) {
  if (size < 16 || size >= AVI_INDEX_LOAD_LIMIT) return;
  int64_t room = c->file_size - c->idx1_pos - 8;
  if (room < 16) return;
  if ((int64_t)size > room) size = (uint32_t)room;
  if (c->fast_paths & AVI_FAST_PACK) {
    /* Packed straight from the reader's cache: no copy of the index as read. */
    AviIdx1Packer k;
    if (avi_idx1_pack_begin(c, &k, size) != 0) return;
    avi_run_read_to(run, size, avi_idx1_pack_piece, &k);
    avi_idx1_pack_end(&k);
    return;
  }
  c->idx1_mem = (uint8_t*)avi_malloc(size);
  if (c->idx1_mem == NULL) return;
  c->idx1_mem_size = avi_run_read(run, c->idx1_mem, size);
}

/* Analyses "idx1": first chunks, key frames and durations; the same pass
 * makes its checkpoints and keeps the entries. */
static int analyse_idx1(AviContext* c) {
  Cursor k = cursor_begin(c);
  AviRun run;
  const uint8_t* b;
  int r = -1;
  if (avi_run_start(&run, k.h, c->idx1_pos, 8) != 0 || (b = avi_run_take(&run, 8)) == NULL || avi_rd32(b) != ID_IDX1)
    goto done;
  uint32_t size = avi_rd32(b + 4);
  uint64_t n = size / 16u;
  avi_run_extend(&run, (int64_t)n * 16);
  c->idx1_entries = n;
  keep_idx1(c, &run, size);
  int kept = avi_idx1_kept(c);
  if (kept) n = c->idx1_mem_size / 16u;
  uint8_t entry[16];
  AviIdx1Marker marks;
  avi_idx1_marks_begin(c, &marks, entries_in_file(c, n));
  uint32_t frames = 0;
  uint64_t audio_total = 0;
  int audio_seen = 0, video_seen = 0, key_seen = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if ((b = kept ? avi_idx1_at(c, i * 16u, entry) : avi_run_take(&run, 16)) == NULL) break;
    avi_idx1_marks_count(&marks, b);
    uint32_t id = avi_rd32(b), fl = avi_rd32(b + 4), off = avi_rd32(b + 8), len = avi_rd32(b + 12);
    int64_t header = c->idx1_base + off - 4;
    if (avi_is_video_id(c, id)) {
      if (!video_seen) {
        video_seen = 1;
        c->file_info.first_video_pos = header;
      } else if (fl & 0x10) {
        c->file_info.last_key_pos = header;
        c->file_info.last_key_ms = (uint32_t)avi_video_ms(c, frames);
        if (!key_seen) {
          key_seen = 1;
          c->file_info.first_key_pos = header;
          c->file_info.first_key_ms = c->file_info.last_key_ms;
        }
      }
      ++frames;
    } else if (is_audio_id(c, id)) {
      if (!audio_seen) {
        audio_seen = 1;
        c->file_info.first_audio_pos = header;
        c->audio_start_pos = header;
        if ((c->flags & AVI_FLAG_SEPARATE) && avi_seek_to(c->fh[AVI_FH_AUDIO], header) != 0)
          avi_seek_to(c->fh[AVI_FH_AUDIO], 0);
      }
      if (len < 2000000u) audio_total += len;
    }
  }
  avi_idx1_marks_end(&marks);
  uint32_t rate = c->video_info ? c->video_info[0].frame_rate_milli : 0;
  uint32_t vdur = rate ? (uint32_t)((uint64_t)frames * 1000000u / rate) : 0;
  if (c->audio_avg) {
    /* In milliseconds, not whole seconds: the audio duration ends the
     * reading of a separate audio reader, and whole seconds would drop
     * the audio of a last, partial second (half a second of a 5.5 s PCM
     * file, the last chunk of a 6 s MP3 one). */
    uint32_t adur = (uint32_t)(audio_total * 1000u / c->audio_avg);
    if (c->audio_duration_ms && audio_total && adur != c->audio_duration_ms + 1000u) {
      if (c->audio_block_us) {
        int64_t dn = (int64_t)adur - vdur, dh = (int64_t)c->audio_duration_ms - vdur;
        if ((dn < 0 ? -dn : dn) < (dh < 0 ? -dh : dh)) c->audio_duration_ms = adur;
      } else {
        c->audio_duration_ms = adur;
      }
    }
  }
  if (vdur) {
    c->video_duration_ms = vdur;
    c->duration_ms = vdur > c->audio_duration_ms ? vdur : c->audio_duration_ms;
  }
  if (c->audio.count && !audio_seen) avi_release_audio_streams(c);
  r = 0;
done:
  cursor_end(&k);
  return r;
}

static int load_idx1(AviContext* c) {
  Cursor k = cursor_begin(c);
  AviRun run;
  const uint8_t* b;
  int r = -1;
  if (avi_run_start(&run, k.h, c->idx1_pos, 8) != 0 || (b = avi_run_take(&run, 8)) == NULL || avi_rd32(b) != ID_IDX1) {
    c->last_error = AVI_ERR_NO_IDX1;
    goto done;
  }
  uint32_t size = avi_rd32(b + 4) & ~15u;
  if (size == 0 || size >= AVI_INDEX_LOAD_LIMIT) goto done;
  c->idx1_mem = (uint8_t*)avi_malloc(size);
  if (c->idx1_mem == NULL) goto done;
  avi_run_extend(&run, size);
  c->idx1_mem_size = avi_run_read(&run, c->idx1_mem, size) & ~15u;
  c->idx1_entries = c->idx1_mem_size / 16u;
  AviIdx1Marker marks;
  avi_idx1_marks_begin(c, &marks, c->idx1_entries);
  for (uint32_t i = 0; i + 16 <= c->idx1_mem_size; i += 16) avi_idx1_marks_count(&marks, c->idx1_mem + i);
  avi_idx1_marks_end(&marks);
  int vseen = 0, aseen = 0;
  for (uint32_t i = 0; i + 16 <= c->idx1_mem_size && !(vseen && aseen); i += 16) {
    uint32_t id = avi_rd32(c->idx1_mem + i);
    int64_t data = c->idx1_base + avi_rd32(c->idx1_mem + i + 8) + 4;
    if (!vseen && avi_is_video_id(c, id)) {
      vseen = 1;
      c->file_info.first_video_pos = data - 8;
    } else if (!aseen && is_audio_id(c, id)) {
      aseen = 1;
      c->file_info.first_audio_pos = data - 8;
      c->audio_start_pos = data - 8;
    }
  }
  r = 0;
done:
  cursor_end(&k);
  return r;
}

/* ---- OpenDML ---- */

static void free_odml_kind(AviContext* c, int w);
static int load_odml_kind(AviContext* c, int w);

int avi_read_super_index(AviContext* c, int which, int number) {
  AviFioHandle* h = c->fh[AVI_FH_MAIN];
  int64_t keep = avi_tell(h);
  int r = -1;
  AviRun run;
  const uint8_t* b;
  if (avi_run_start(&run, h, c->super_pos[number], 32) != 0) {
    c->super_pos[number] = -1;
    avi_to_end(h);
    if ((which == 0 && c->index_mode == AVI_INDEX_ODML) || (which == 1 && c->index_mode == AVI_INDEX_ODML_AUDIO))
      c->index_mode = AVI_INDEX_NONE;
    return -1;
  }
  if ((b = avi_run_take(&run, 32)) == NULL || avi_rd32(b) != ID_INDX) {
    c->last_error = AVI_ERR_NO_INDX;
    goto done;
  }
  uint32_t chunk = avi_rd32(b + 16);
  int ok = which == 0 ? (chunk == c->id_dc || chunk == c->id_db) : chunk == c->id_wb;
  if (!ok) {
    c->last_error = AVI_ERR_SUPER_OTHER_STREAM;
    goto done;
  }
  uint32_t entries = avi_rd32(b + 12);
  uint32_t chunk_size = avi_rd32(b + 4);
  /* The entries cannot outnumber what the chunk holds. */
  if (chunk_size >= 24 && entries > (chunk_size - 24) / 16) entries = (chunk_size - 24) / 16;
  /* ... nor than the file holds. */
  if ((uint64_t)entries * 16u > (uint64_t)c->file_size) entries = (uint32_t)(c->file_size / 16);
  if (entries > 0x100000) entries = 0x100000;
  /* A stream change: the blocks kept in memory are the other stream's. */
  int kept = c->odml_mem[which] != NULL;
  free_odml_kind(c, which);
  avi_free(c->super[which]);
  c->super[which] = NULL;
  c->super_count[which] = 0;
  if (entries == 0) goto done;
  c->super[which] = (AviSuperEntry*)avi_malloc((size_t)entries * sizeof(AviSuperEntry));
  if (c->super[which] == NULL) {
    c->last_error = AVI_ERR_NO_MEMORY;
    goto done;
  }
  uint32_t n = 0;
  avi_run_extend(&run, (int64_t)entries * 16);
  for (; n < entries; ++n) {
    const uint8_t* e = avi_run_take(&run, 16);
    if (e == NULL) break;
    c->super[which][n].offset = (int64_t)avi_rd64(e);
    c->super[which][n].size = avi_rd32(e + 8);
    c->super[which][n].duration = avi_rd32(e + 12);
  }
  c->super_count[which] = n;
  r = n ? 0 : -1;
  if (r == 0 && kept) load_odml_kind(c, which);
done:
  avi_seek_to(h, keep);
  return r;
}

static int std_matches(const AviContext* c, int which, uint32_t id) {
  if (which == 0) return id == c->id_dc || id == c->id_db;
  return id == c->id_wb;
}

uint32_t avi_std_count(const uint8_t* head, uint32_t super_size) {
  uint32_t esize = head[10] == 1 ? 12 : 8, field = avi_rd32(head + 4), count = avi_rd32(head + 12);
  uint32_t by_chunk = field >= 24 ? (field - 24) / esize : 0;
  uint32_t by_super = super_size >= 32 ? (super_size - 32) / esize : 0;
  uint32_t room = by_chunk > by_super ? by_chunk : by_super;
  return count < room ? count : room;
}

/* Opens standard index i of a kind (0 video, 1 audio); 0 with its fields,
 * or -1. */
int avi_std_open(AviContext* c, AviFioHandle* h, int which, uint32_t i, AviStdIndex* s) {
  int64_t at = c->super[which][i].offset;
  const uint8_t* block = c->odml_mem[which] && i < c->odml_mem_count[which] ? c->odml_mem[which][i] : NULL;
  uint32_t block_size = block ? c->odml_mem_size[which][i] : 0;
  const uint8_t* b = block;
  s->mem = NULL;
  s->mem_entries = 0;
  s->next = 0;
  /* Blocks of another stream stay loaded after a stream change. */
  if (block == NULL || block_size < 32 || !std_matches(c, which, avi_rd32(block + 16))) {
    block = NULL;
    if (avi_run_start(&s->run, h, at, 32) != 0 || (b = avi_run_take(&s->run, 32)) == NULL) return -1;
  }
  s->entry_size = b[10] == 1 ? 12 : 8;
  s->entries = avi_std_count(b, c->super[which][i].size);
  s->chunk_id = avi_rd32(b + 16);
  s->base = (int64_t)avi_rd64(b + 20);
  s->first_entry = at + 32;
  s->size_field = avi_rd32(b + 4);
  if (block) {
    /* The block was read at open from the same place; it serves when it
     * holds every entry (its chunk may say it is longer). */
    if ((uint64_t)s->entries * s->entry_size <= block_size - 32u) {
      s->mem = block + 32;
      s->mem_entries = s->entries;
      return 0;
    }
    if (avi_run_start(&s->run, h, s->first_entry, 0) != 0) return -1;
  }
  /* The entries follow the header: the run goes on without a seek. */
  avi_run_extend(&s->run, (int64_t)s->entries * s->entry_size);
  return 0;
}

const uint8_t* avi_std_entry(AviStdIndex* s, uint32_t j) {
  if (j >= s->entries) return NULL;
  if (s->mem) return j < s->mem_entries ? s->mem + (size_t)j * s->entry_size : NULL;
  if (j != s->next &&
      avi_run_start(&s->run, s->run.h, s->first_entry + (int64_t)j * s->entry_size,
                    (int64_t)(s->entries - j) * s->entry_size) != 0)
    return NULL;
  const uint8_t* e = avi_run_take(&s->run, s->entry_size);
  if (e) s->next = j + 1;
  return e;
}

int avi_odml_entry(AviContext* c, int which, uint32_t n, int64_t* pos, uint32_t* raw_size) {
  Cursor k = cursor_begin(c);
  int r = -1;
  uint64_t first = 0;
  for (uint32_t i = 0; i < c->super_count[which]; ++i) {
    AviStdIndex s;
    if (avi_std_open(c, k.h, which, i, &s) != 0) break;
    if (n < first + s.entries) {
      const uint8_t* e = avi_std_entry(&s, (uint32_t)(n - first));
      if (e == NULL) break;
      *pos = s.base + avi_rd32(e);
      *raw_size = avi_rd32(e + 4);
      r = 0;
      break;
    }
    first += s.entries;
  }
  cursor_end(&k);
  return r;
}

static int64_t estimate_frames_ms(const AviContext* c, uint64_t frames) {
  uint32_t rate = c->video_info ? c->video_info[0].frame_rate_milli : 0;
  return rate ? (int64_t)(frames * 1000000u / rate) : 0;
}

/* Analyses the OpenDML index (from its blocks when they are loaded); 1 when
 * the whole index was counted. */
static int analyse_odml(AviContext* c) {
  Cursor k = cursor_begin(c);
  AviFioHandle* h = k.h;
  int whole = 0;
  AviStdIndex s;
  const uint8_t* e;
  if (c->super_count[1] && c->super[1][0].offset < c->file_size && avi_std_open(c, h, 1, 0, &s) == 0 && s.entries &&
      (e = avi_std_entry(&s, 0)) != NULL) {
    c->file_info.first_audio_pos = s.base + avi_rd32(e) - 8;
    c->audio_start_pos = c->file_info.first_audio_pos;
    if (c->flags & AVI_FLAG_SEPARATE) avi_seek_to(c->fh[AVI_FH_AUDIO], c->file_info.first_audio_pos);
  }
  if (c->super_count[0] == 0) goto done;
  if (c->super[0][0].offset < c->file_size && avi_std_open(c, h, 0, 0, &s) == 0 && s.entries &&
      (e = avi_std_entry(&s, 0)) != NULL) {
    c->file_info.first_video_pos = s.base + avi_rd32(e) - 8;
    if (!(avi_rd32(e + 4) & 0x80000000u)) {
      c->file_info.first_key_pos = c->file_info.first_video_pos;
      c->file_info.first_key_ms = 0;
    } else {
      for (uint32_t i = 1; i < s.entries; ++i) {
        if ((e = avi_std_entry(&s, i)) == NULL) break;
        if (!(avi_rd32(e + 4) & 0x80000000u)) {
          c->file_info.first_key_pos = s.base + avi_rd32(e) - 8;
          c->file_info.first_key_ms = (uint32_t)avi_video_ms(c, i);
          break;
        }
      }
    }
  }
  uint32_t last = c->super_count[0] - 1;
  int truncated = c->super[0][last].offset >= c->file_size;
  if (truncated) {
    c->odml_truncated = 1;
    while (last > 0 && c->super[0][last].offset >= c->file_size) --last;
    if (last == 0) {
      c->index_mode = AVI_INDEX_NONE;
      goto done;
    }
  }
  uint64_t frames = 0;
  for (uint32_t i = 0; i < last; ++i) frames += c->super[0][i].duration;
  if (avi_std_open(c, h, 0, last, &s) == 0) {
    for (uint32_t i = 0; i < s.entries; ++i) {
      if ((e = avi_std_entry(&s, i)) == NULL) break;
      int64_t data = s.base + avi_rd32(e);
      if (truncated && data >= c->file_size) break;
      if (!(avi_rd32(e + 4) & 0x80000000u)) {
        c->file_info.last_key_pos = data - 8;
        c->file_info.last_key_ms = (uint32_t)avi_video_ms(c, frames);
      }
      ++frames;
    }
  }
  int64_t ms = estimate_frames_ms(c, frames);
  if (truncated) {
    int64_t p = c->file_info.last_key_pos;
    if (p > 0 && frames > 0 && p / (int64_t)frames > 0) {
      int64_t more = (c->file_size - p) / (p / (int64_t)frames);
      if (more > 0) ms += estimate_frames_ms(c, (uint64_t)more);
    }
  } else {
    whole = 1;
  }
  if (ms > 0) {
    c->video_duration_ms = (uint32_t)ms;
    c->duration_ms = c->video_duration_ms > c->audio_duration_ms ? c->video_duration_ms : c->audio_duration_ms;
  }
done:
  cursor_end(&k);
  return whole;
}

static void free_marks(AviContext* c, int w) {
  avi_free(c->odml_marks[w].first);
  avi_memset(&c->odml_marks[w], 0, sizeof c->odml_marks[w]);
}

/* Entries of a loaded block as every reader of it counts them, or -1 when
 * the block cannot serve: the standard index cursor takes a block only when
 * it is the stream's and holds every entry. */
static int64_t block_entries(const AviContext* c, int w, uint32_t i) {
  const uint8_t* b = c->odml_mem[w][i];
  uint32_t size = c->odml_mem_size[w][i];
  if (b == NULL || size < 32 || !std_matches(c, w, avi_rd32(b + 16))) return -1;
  uint64_t entries = avi_std_count(b, size), esize = b[10] == 1 ? 12 : 8;
  return entries * esize <= size - 32u ? (int64_t)entries : -1;
}

/* Makes the marks of a kind's loaded blocks; without memory for them the
 * seeks walk the entries from the first, slower and not different. */
static void make_marks(AviContext* c, int w) {
  free_marks(c, w);
  uint32_t n = c->super_count[w];
  if (n == 0 || c->odml_mem[w] == NULL || c->odml_mem_count[w] < n) return;
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int64_t entries = block_entries(c, w, i);
    if (entries < 0) return;
    total += (uint64_t)entries;
  }
  uint64_t marks = total / AVI_ODML_MARK_ENTRIES + 1;
  uint64_t bytes = ((uint64_t)n + 1) * 8u + marks * 12u;
  if (bytes >= AVI_INDEX_LOAD_LIMIT) return;
  uint8_t* block = (uint8_t*)avi_malloc((size_t)bytes);
  if (block == NULL) return;
  AviOdmlMarks* k = &c->odml_marks[w];
  k->first = (uint64_t*)(void*)block;
  k->bytes = k->first + n + 1;
  k->chunks = (uint32_t*)(void*)(k->bytes + marks);
  k->blocks = n;
  k->marks = (uint32_t)marks;
  k->sorted = 1;
  uint64_t g = 0, sum = 0;
  uint32_t chunks = 0;
  int64_t last = INT64_MIN;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* b = c->odml_mem[w][i];
    uint32_t esize = b[10] == 1 ? 12 : 8;
    int64_t base = (int64_t)avi_rd64(b + 20);
    uint64_t entries = (uint64_t)block_entries(c, w, i);
    k->first[i] = g;
    for (uint64_t j = 0; j < entries; ++j, ++g) {
      if (g % AVI_ODML_MARK_ENTRIES == 0) {
        k->chunks[g / AVI_ODML_MARK_ENTRIES] = chunks;
        k->bytes[g / AVI_ODML_MARK_ENTRIES] = sum;
      }
      const uint8_t* e = b + 32 + (size_t)j * esize;
      int64_t header = base + avi_rd32(e) - 8;
      if (header < last) k->sorted = 0;
      last = header;
      uint32_t size = avi_rd32(e + 4) & 0x7FFFFFFFu;
      if (size) ++chunks;
      sum += size;
    }
  }
  k->first[n] = g;
  if (g % AVI_ODML_MARK_ENTRIES == 0) {
    k->chunks[g / AVI_ODML_MARK_ENTRIES] = chunks;
    k->bytes[g / AVI_ODML_MARK_ENTRIES] = sum;
  }
}

const uint8_t* avi_odml_marked_entry(const AviContext* c, int w, uint64_t g, int64_t* base) {
  const AviOdmlMarks* k = &c->odml_marks[w];
  if (k->first == NULL || g >= k->first[k->blocks]) return NULL;
  uint32_t lo = 0, hi = k->blocks;  /* first[lo] <= g < first[hi] */
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (k->first[mid] <= g) lo = mid;
    else hi = mid;
  }
  const uint8_t* b = c->odml_mem[w][lo];
  *base = (int64_t)avi_rd64(b + 20);
  return b + 32 + (size_t)(g - k->first[lo]) * (b[10] == 1 ? 12u : 8u);
}

uint64_t avi_odml_marked_at(AviContext* c, int w, int64_t pos) {
  const AviOdmlMarks* k = &c->odml_marks[w];
  uint64_t lo = 0, hi = k->first[k->blocks];
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    int64_t base;
    const uint8_t* e = avi_odml_marked_entry(c, w, mid, &base);
    ++c->odml_visited;
    if (base + avi_rd32(e) - 8 >= pos) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

uint64_t avi_odml_marked_before(AviContext* c, int w, int64_t pos, uint32_t* chunks, uint64_t* bytes) {
  const AviOdmlMarks* k = &c->odml_marks[w];
  uint64_t end = avi_odml_marked_at(c, w, pos), m = end / AVI_ODML_MARK_ENTRIES;
  *chunks = k->chunks[m];
  *bytes = k->bytes[m];
  for (uint64_t g = m * AVI_ODML_MARK_ENTRIES; g < end; ++g) {
    int64_t base;
    uint32_t size = avi_rd32(avi_odml_marked_entry(c, w, g, &base) + 4) & 0x7FFFFFFFu;
    ++c->odml_visited;
    if (size) ++*chunks;
    *bytes += size;
  }
  return end;
}

static void free_odml_kind(AviContext* c, int w) {
  free_marks(c, w);
  if (c->odml_mem[w]) {
    for (uint32_t i = 0; i < c->odml_mem_count[w]; ++i) avi_free(c->odml_mem[w][i]);
    avi_free(c->odml_mem[w]);
  }
  avi_free(c->odml_mem_size[w]);
  c->odml_mem[w] = NULL;
  c->odml_mem_size[w] = NULL;
  c->odml_mem_count[w] = 0;
}

static void free_odml_mem(AviContext* c) {
  free_odml_kind(c, 0);
  free_odml_kind(c, 1);
}

/* Reads the standard index blocks of a kind into memory; 0, or -1 with
 * none kept. */
static int load_odml_kind(AviContext* c, int w) {
  uint32_t n = c->super_count[w];
  if (n == 0) return 0;
  Cursor k = cursor_begin(c);
  int r = 0;
  c->odml_mem[w] = (uint8_t**)avi_malloc(n * sizeof(uint8_t*));
  c->odml_mem_size[w] = (uint32_t*)avi_malloc(n * sizeof(uint32_t));
  if (c->odml_mem[w] == NULL || c->odml_mem_size[w] == NULL) {
    avi_free(c->odml_mem[w]);
    avi_free(c->odml_mem_size[w]);
    c->odml_mem[w] = NULL;
    c->odml_mem_size[w] = NULL;
    r = -1;
  } else {
    avi_memset(c->odml_mem[w], 0, n * sizeof(uint8_t*));
    avi_memset(c->odml_mem_size[w], 0, n * sizeof(uint32_t));
    c->odml_mem_count[w] = n;
  }
  for (uint32_t i = 0; i < n && r == 0; ++i) {
    uint32_t size = c->super[w][i].size;
    if (size < 32 || size >= AVI_INDEX_LOAD_LIMIT) { r = -1; break; }
    c->odml_mem[w][i] = (uint8_t*)avi_malloc(size);
    if (c->odml_mem[w][i] == NULL) { r = -1; break; }
    AviRun run;
    if (avi_run_start(&run, k.h, c->super[w][i].offset, size) != 0 ||
        avi_run_read(&run, c->odml_mem[w][i], size) != size) {
      r = -1;
      break;
    }
    c->odml_mem_size[w][i] = size;
  }
  if (r != 0) free_odml_kind(c, w);
  else make_marks(c, w);
  cursor_end(&k);
  return r;
}

static int load_odml(AviContext* c) {
  if (load_odml_kind(c, 0) == 0 && load_odml_kind(c, 1) == 0) return 0;
  free_odml_mem(c);
  return -1;
}

/* The n-th entry of an in-memory standard index of a kind; 0 with its data
 * position and raw size, -1 when there is none, AVI_ERR_MEM_INDEX_OTHER_STREAM
 * when the block belongs to another stream. */
int avi_odml_mem_entry(AviContext* c, int which, uint32_t n, int64_t* pos, uint32_t* raw) {
  if (c->odml_mem[which] == NULL) return -1;
  uint64_t first = 0;
  for (uint32_t i = 0; i < c->super_count[which] && i < c->odml_mem_count[which]; ++i) {
    const uint8_t* b = c->odml_mem[which][i];
    uint32_t size = c->odml_mem_size[which][i];
    if (b == NULL || size < 32) return -1;
    uint32_t id = avi_rd32(b + 16);
    uint32_t esize = b[10] == 1 ? 12 : 8;
    /* Numbered by the count every reader of the index uses; read only
     * where the block holds them (the size was loaded as the block's). */
    uint64_t entries = avi_std_count(b, size);
    if (n < first + entries) {
      if (!std_matches(c, which, id) && id != (which == 0 ? c->id_ix_video : c->id_ix_audio)) return AVI_ERR_MEM_INDEX_OTHER_STREAM;
      if (n - first >= (uint64_t)(size - 32) / esize) return -1;
      const uint8_t* e = b + 32 + (size_t)(n - first) * esize;
      *pos = (int64_t)avi_rd64(b + 20) + avi_rd32(e);
      *raw = avi_rd32(e + 4);
      return 0;
    }
    first += entries;
  }
  return -1;
}

/* The number of the first entry of an in-memory standard index of a kind
 * whose chunk header lies at or after `pos`; -1 when every entry lies
 * before it or the index cannot be read. */
int avi_odml_mem_entry_at(AviContext* c, int which, int64_t pos, uint32_t* n) {
  if (c->odml_mem[which] == NULL) return -1;
  const AviOdmlMarks* k = &c->odml_marks[which];
  if (k->first && k->sorted) {
    uint64_t g = avi_odml_marked_at(c, which, pos);
    if (g >= k->first[k->blocks]) return -1;
    *n = (uint32_t)g;
    return 0;
  }
  uint32_t number = 0;
  for (uint32_t i = 0; i < c->super_count[which] && i < c->odml_mem_count[which]; ++i) {
    const uint8_t* b = c->odml_mem[which][i];
    uint32_t size = c->odml_mem_size[which][i];
    if (b == NULL || size < 32) return -1;
    uint32_t esize = b[10] == 1 ? 12 : 8;
    uint64_t entries = avi_std_count(b, size), held = (uint64_t)(size - 32) / esize;
    int64_t base = (int64_t)avi_rd64(b + 20);
    for (uint64_t j = 0; j < entries && j < held; ++j) {
      ++c->odml_visited;
      if (base + avi_rd32(b + 32 + (size_t)j * esize) - 8 >= pos) {
        *n = number + (uint32_t)j;
        return 0;
      }
    }
    /* The entry sought may be among those the copy does not hold: a later
     * block's first entry would be taken for it. */
    if (held < entries) return -1;
    number += (uint32_t)entries;
  }
  return -1;
}

/* ---- choosing the index at open ---- */

int avi_prepare_index(AviContext* c) {
  Cursor outer = cursor_begin(c);
  int single = (c->flags & AVI_FLAG_SINGLE) != 0;
  if (c->index_mode == AVI_INDEX_ODML) {
    int whole = 0, analysed = 0;
    int loaded = 0; /* 1 loaded, -1 the load failed */
    if (c->audio.count && c->super_count[1] == 0 && avi_locate_idx1(c) == 0) {
      c->index_mode = AVI_INDEX_IDX1;
    } else if (!single && (c->video.count || c->audio.count)) {
      /* An index that ends inside the file is counted whole and then kept:
       * kept first, the analysis reads it from memory, not again. */
      uint32_t n = c->super_count[0];
      if (n && c->super[0][n - 1].offset < c->file_size) loaded = load_odml(c) == 0 ? 1 : -1;
      whole = analyse_odml(c);
      analysed = 1;
    }
    if (c->index_mode == AVI_INDEX_ODML && ((analysed && whole) || single)) {
      if (loaded == 0) loaded = load_odml(c) == 0 ? 1 : -1;
      if (loaded > 0) {
        if (single) c->index_mode = AVI_INDEX_ODML_MEMORY;
        else c->odml_in_memory = 1;
      } else {
        c->odml_in_memory = 0;
        if (single) c->index_mode = AVI_INDEX_NONE;
      }
    } else if (loaded > 0) {
      free_odml_mem(c);
    }
  }
  if (c->index_mode == AVI_INDEX_NONE && avi_locate_idx1(c) == 0) c->index_mode = AVI_INDEX_IDX1;
  if (c->index_mode == AVI_INDEX_IDX1 && !single) {
    if (analyse_idx1(c) != 0) {
      c->index_mode = AVI_INDEX_NONE;
    } else if (c->audio.count && c->video.count && !(c->flags & AVI_FLAG_NO_REPAIR) && c->avih_streams <= 2 &&
               c->video.count == 1 && c->audio.count == 1) {
      c->repair_on = 1;
    }
  } else if (c->index_mode == AVI_INDEX_IDX1 && single) {
    c->index_mode = load_idx1(c) == 0 ? AVI_INDEX_IDX1_MEMORY : AVI_INDEX_NONE;
  }
  if ((c->flags & AVI_FLAG_HOST_INDEX) && (c->index_mode == AVI_INDEX_NONE || c->odml_truncated))
    c->index_mode = AVI_INDEX_HOST;
  cursor_end(&outer);
  c->last_error = 0;
  return 0;
}

void avi_release_indexes(AviContext* c) {
  free_odml_mem(c);
  for (int w = 0; w < 2; ++w) {
    avi_free(c->super[w]);
    c->super[w] = NULL;
    c->super_count[w] = 0;
  }
  avi_free(c->idx1_mem);
  c->idx1_mem = NULL;
  avi_idx1_pack_release(c);
  avi_idx1_marks_release(c);
}

/* ---- host index ---- */

KVR_EXPORT AviHostIndexNode* aviFindIndex(AviHostIndex* index, uint32_t n) {
  if (index == NULL) return NULL;
  AviHostIndexNode* node = index->first;
  for (uint32_t i = 0; i < n && node && node != index->last; ++i) node = node->next;
  return node;
}

KVR_EXPORT int32_t aviUpdateDurationBySysIndex(AviContext* c, AviHostIndex* in, uint32_t* out) {
  if (c == NULL || in == NULL) return 0;
  c->host_index = *in;
  AviHostIndexNode* node = aviFindIndex(in, c->host_done);
  if (c->host_done >= in->count) node = NULL;
  for (; node && c->host_done < in->count; node = node->next) {
    if (avi_is_video_id(c, node->id)) ++c->host_frames;
    ++c->host_done;
    if (node == in->last) break;
  }
  c->host_duration_ms = (uint32_t)avi_video_ms(c, c->host_frames);
  if (out) *out = c->host_duration_ms;
  return 0;
}

/* ---- look-ups ---- */

static int counted_kind(const AviContext* c, uint32_t id) {
  if (avi_is_video_id(c, id)) return AVI_KIND_VIDEO;
  if (is_audio_id(c, id)) return AVI_KIND_AUDIO;
  return 0;
}

/* Entries of a kind before a checkpoint, as aviGetOffsetbyIndex counts them. */
static uint32_t counted_before(int32_t kind, const AviIdx1Mark* m) {
  return kind == -1 ? m->any : kind == AVI_KIND_VIDEO ? m->video : kind == AVI_KIND_AUDIO ? m->audio : 0;
}

typedef struct Wanted {
  int32_t kind;
  uint32_t n;
} Wanted;

/* The n-th entry lies at or after the checkpoint, and the walk reaches the
 * checkpoint entry by entry (it passes other bytes one at a time). */
static int holds_nth_after(const AviContext* c, const AviIdx1Mark* m, const void* arg) {
  const Wanted* w = (const Wanted*)arg;
  return (m->entry >> c->idx1_mark_shift) < c->idx1_mark_aligned && counted_before(w->kind, m) <= w->n;
}

/* One step of the walk for the n-th entry of a kind over the 16 bytes at
 * `e`: 16 past an entry, 1 past a byte that begins none (the walk passes
 * damage a byte at a time, and gives up after 0x3FFFFF of them in a row:
 * 0), or 0 with the result in *r once the entry is found. */
typedef struct NthWalk {
  int32_t kind;
  uint32_t n, count, passed;
  int32_t r;
  int64_t pos;
  uint32_t size;
} NthWalk;

static uint32_t nth_step(const AviContext* c, NthWalk* w, const uint8_t* e) {
  uint32_t id = avi_rd32(e);
  int got = counted_kind(c, id);
  int counts = w->kind == -1 ? avi_is_indexed_chunk(id) : got == w->kind;
  if (!avi_is_indexed_chunk(id) && !got && id != AVI_FOURCC('0', '0', 'x', 'x'))
    return ++w->passed > 0x3FFFFF ? 0 : 1;
  w->passed = 0;
  if (counts && w->count++ == w->n) {
    w->pos = c->idx1_base + avi_rd32(e + 8) + 4;
    w->size = avi_rd32(e + 12);
    w->r = got ? got : 1;
    return 0;
  }
  return 16;
}

KVR_EXPORT int32_t aviGetOffsetbyIndex(AviContext* c, int32_t kind, uint32_t n, int64_t* pos, uint32_t* size) {
  if (c == NULL || pos == NULL || size == NULL) return 0;
  if (c->index_mode == AVI_INDEX_IDX1) {
    Wanted wanted = {kind, n};
    AviIdx1Mark from;
    avi_idx1_mark_find(c, holds_nth_after, &wanted, &from);
    NthWalk w = {kind, n, counted_before(kind, &from), 0, 0, 0, 0};
    if (avi_idx1_kept(c)) {
      uint64_t at = from.entry * 16u, end = c->idx1_mem_size, step = 1;
      uint8_t e[16];
      if (c->idx1_end - c->idx1_pos - 8 < (int64_t)end) end = (uint64_t)(c->idx1_end - c->idx1_pos - 8);
      while (at + 16 <= end && (step = nth_step(c, &w, avi_idx1_at(c, at, e))) != 0) at += step;
    } else {
      Cursor k = cursor_begin(c);
      uint8_t b[16];
      int64_t end = c->idx1_end;
      int ok;
      if (from.entry > 0) {
        ok = avi_seek_to(k.h, c->idx1_pos + 8 + (int64_t)from.entry * 16) == 0;
      } else {
        ok = avi_seek_to(k.h, c->idx1_pos) == 0 && __AVI_DMX__fioRead(b, 1, 8, k.h) == 8 && avi_rd32(b) == ID_IDX1;
        if (ok) end = c->idx1_pos + 8 + (int64_t)avi_rd32(b + 4);
      }
      uint32_t step = 1;
      while (ok && avi_tell(k.h) + 16 <= end && avi_peek(k.h, b, 16) == 16 && (step = nth_step(c, &w, b)) != 0)
        __AVI_DMX__fioSkipBytes(step, k.h);
      cursor_end(&k);
    }
    if (w.r) {
      *pos = w.pos;
      *size = w.size;
    }
    return w.r;
  }
  if (c->index_mode == AVI_INDEX_ODML || c->index_mode == AVI_INDEX_ODML_AUDIO) {
    if (kind != AVI_KIND_VIDEO && kind != AVI_KIND_AUDIO) return 0;
    uint32_t raw = 0;
    if (avi_odml_entry(c, kind - 1, n, pos, &raw) != 0) return 0;
    *size = raw & 0x7FFFFFFFu;
    return kind;
  }
  return 0;
}

/* Every entry before the checkpoint lies before the position. */
static int before_position(const AviContext* c, const AviIdx1Mark* m, const void* arg) {
  (void)c;
  return m->last_header < *(const int64_t*)arg;
}

KVR_EXPORT int32_t aviGetPosInfobyOffset(AviContext* c, int32_t kind, int64_t pos, uint32_t* count, uint64_t* bytes) {
  if (c == NULL) return -1;
  if (kind != AVI_KIND_VIDEO && kind != AVI_KIND_AUDIO) {
    c->last_error = AVI_ERR_KIND;
    return -1;
  }
  uint32_t n = 0;
  uint64_t total = 0;
  if (c->index_mode == AVI_INDEX_NONE) {
    AviFioHandle* h = kind == AVI_KIND_VIDEO ? c->fh[AVI_FH_MAIN] : avi_audio_reader(c);
    int64_t keep = avi_tell(h);
    if (avi_seek_to(h, c->movi_start) != 0) return -1;
    uint8_t b[12];
    while (avi_tell(h) < pos && avi_peek(h, b, 8) == 8) {
      uint32_t id = avi_rd32(b), size = avi_rd32(b + 4);
      if ((id == AVI_FOURCC('L', 'I', 'S', 'T') || id == AVI_FOURCC('R', 'I', 'F', 'F')) && size) {
        __AVI_DMX__fioSkipBytes(12, h);
        continue;
      }
      if (avi_is_stream_chunk(id) && size < AVI_CHUNK_LIMIT) {
        if (kind == AVI_KIND_VIDEO && avi_is_video_id(c, id)) ++n;
        if (kind == AVI_KIND_AUDIO && is_audio_id(c, id) && size) {
          ++n;
          total += size;
        }
        if (avi_skip(h, 8 + (int64_t)((size + 1u) & ~1u)) != 0) break;
        continue;
      }
      __AVI_DMX__fioSkipBytes(1, h);
    }
    avi_seek_to(h, keep);
  } else if (c->index_mode == AVI_INDEX_IDX1) {
    AviIdx1Mark from;
    avi_idx1_mark_find(c, before_position, &pos, &from);
    AviIdx1Walk w;
    if (avi_idx1_open(c, &w, 0, from.entry) == 0) {
      n = kind == AVI_KIND_VIDEO ? from.video : from.audio_chunks;
      total = kind == AVI_KIND_VIDEO ? from.video_bytes : from.audio_bytes;
      const uint8_t* b;
      while ((b = avi_idx1_next(&w)) != NULL) {
        if (c->idx1_base + (int64_t)avi_rd32(b + 8) - 4 >= pos) break;
        int got = counted_kind(c, avi_rd32(b));
        if (got == kind && (kind == AVI_KIND_VIDEO || avi_rd32(b + 12))) {
          ++n;
          total += avi_rd32(b + 12);
        }
      }
      avi_idx1_close(&w);
    }
  } else if (c->index_mode == AVI_INDEX_ODML || c->index_mode == AVI_INDEX_ODML_AUDIO ||
             c->index_mode == (AVI_INDEX_ODML | AVI_INDEX_ODML_AUDIO)) {
    int w = kind - 1;
    if (c->odml_marks[w].first && c->odml_marks[w].sorted) {
      uint64_t end = avi_odml_marked_before(c, w, pos, &n, &total);
      if (kind == AVI_KIND_VIDEO) n = (uint32_t)end;
      goto counted;
    }
    Cursor k = cursor_begin(c);
    int done = 0;
    for (uint32_t i = 0; i < c->super_count[w] && !done; ++i) {
      AviStdIndex s;
      if (avi_std_open(c, k.h, w, i, &s) != 0) break;
      for (uint32_t j = 0; j < s.entries; ++j) {
        const uint8_t* e = avi_std_entry(&s, j);
        if (e == NULL) {
          done = 1;
          break;
        }
        ++c->odml_visited;
        if (s.base + avi_rd32(e) - 8 >= pos) {
          done = 1;
          break;
        }
        if (kind == AVI_KIND_VIDEO || (avi_rd32(e + 4) & 0x7FFFFFFFu)) ++n;
        total += avi_rd32(e + 4) & 0x7FFFFFFFu;
      }
    }
    cursor_end(&k);
  } else {
    return -1;
  }
counted:
  if (count) *count = n;
  if (bytes) *bytes = total;
  if (kind == AVI_KIND_VIDEO) {
    c->video_frame = n;
  } else {
    c->audio_chunk = n;
    c->audio_bytes = total;
  }
  return 0;
}
