/* Fragmented files: track defaults, fragment walks and the sample tables
 * that their "trun" boxes grow. */
#include "mp4_internal.h"

#define FC(s) MP4_FOURCC((s)[0], (s)[1], (s)[2], (s)[3])
#define RD(call) do { if (call) return MP4_ERR_FIELD; } while (0)

/* No file may describe more fragment samples per track than this. */
#define MP4_FRAG_MAX_SAMPLES (MP4_FRAG_CHUNK * 256)

static Mp4Track* track_by_id(Mp4Context* c, uint32_t id) {
  for (int32_t i = 0; i < c->track_count; ++i)
    if (c->tracks[i]->track_id == id) return c->tracks[i];
  return 0;
}

int32_t mp4_box_mehd(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Reader* r = &c->readers[RD_MAIN];
  uint32_t vf, d32;
  uint64_t d = 0;
  RD(mp4_rd32(r, &vf));
  if ((vf >> 24) == 1) {
    RD(mp4_rd64(r, &d));
  } else {
    RD(mp4_rd32(r, &d32));
    d = d32;
  }
  c->frag_duration = d > (uint64_t)0x3FFFFFFFFFFFFFFFLL ? 0x3FFFFFFFFFFFFFFFLL : (int64_t)d;
  if (c->timescale > 0) {
    double ms = (double)c->frag_duration / c->timescale * 1000.0;
    c->duration_ms = ms < 2147483647.0 ? (int32_t)ms : 0x7FFFFFFF;
  }
  return 0;
}

static void set_defaults(Mp4Track* t, const Mp4TrackDefaults* d) {
  t->trex_desc = d->desc;
  t->trex_duration = d->duration;
  t->trex_size = d->size;
  t->trex_flags = d->flags;
}

int32_t mp4_box_trex(Mp4Context* c, int64_t end, uint32_t type) {
  Mp4Reader* r = &c->readers[RD_MAIN];
  uint32_t vf, id, v[4];
  RD(mp4_rd32(r, &vf));
  RD(mp4_rd32(r, &id));
  for (int i = 0; i < 4; ++i) RD(mp4_rd32(r, &v[i]));
  /* Kept by ID, a later "trex" of the same ID replacing it; past the
   * largest number of tracks a file may have, the rest are dropped. */
  int32_t k = 0;
  while (k < c->trex_count && c->trex[k].track_id != id) ++k;
  if (k == c->trex_count) {
    if (k >= MP4_MAX_TRACKS) return 0;
    c->trex_count++;
  }
  Mp4TrackDefaults* d = &c->trex[k];
  d->track_id = id;
  d->desc = v[0];
  d->duration = v[1];
  d->size = v[2];
  d->flags = v[3];
  Mp4Track* t = track_by_id(c, id);
  if (t) set_defaults(t, d);
  return 0;
}

/* A track takes the defaults kept for its ID once its header names it. */
void mp4_frag_take_defaults(const Mp4Context* c, Mp4Track* t) {
  for (int32_t k = 0; k < c->trex_count; ++k)
    if (c->trex[k].track_id == t->track_id) {
      set_defaults(t, &c->trex[k]);
      return;
    }
}

/* The defaults kept for a track ID, or none. */
static const Mp4TrackDefaults* defaults_by_id(const Mp4Context* c, uint32_t id) {
  for (int32_t k = 0; k < c->trex_count; ++k)
    if (c->trex[k].track_id == id) return &c->trex[k];
  return 0;
}

static int32_t box_tfhd(Mp4Context* c, int64_t end) {
  Mp4Reader* r = &c->readers[RD_MAIN];
  uint32_t flags, id;
  uint64_t base;
  RD(mp4_rd32(r, &flags));
  RD(mp4_rd32(r, &id));
  c->tfhd_id = id;
  Mp4Track* t = track_by_id(c, id);
  c->frag_track = t;
  /* The data of a track fragment starts where its header puts it; without a
   * base of its own, at the "moof" when the header says so (0x20000) or
   * when it is the first of its "moof", else where the data of the track
   * fragment before it ended. */
  int64_t at = c->moof_data_end;
  if (flags & 0x1) {
    RD(mp4_rd64(r, &base));
    at = base > 0x3FFFFFFFFFFFFFFFull ? 0x3FFFFFFFFFFFFFFFLL : (int64_t)base;
  } else if (flags & 0x20000) {
    at = c->moof_start;
  }
  c->traf_base = c->run_end = at;
  c->traf_open = 1;
  /* A track that is not read still places the track fragment after it: of
   * its defaults only the sample size counts. */
  uint32_t desc = 0, duration = 0, size = 0, sflags = 0;
  const Mp4TrackDefaults* d = t ? 0 : defaults_by_id(c, id);
  if (t) desc = t->trex_desc, duration = t->trex_duration, size = t->trex_size, sflags = t->trex_flags;
  else if (d) size = d->size;
  if (flags & 0x2) RD(mp4_rd32(r, &desc));
  if (flags & 0x8) RD(mp4_rd32(r, &duration));
  if (flags & 0x10) RD(mp4_rd32(r, &size));
  if (flags & 0x20) RD(mp4_rd32(r, &sflags));
  c->traf_size = size;
  if (!t) return 0;
  t->tf_desc = desc;
  t->tf_duration = duration;
  t->tf_size = size;
  t->tf_flags = sflags;
  return 0;
}

/* Adds one pointer to a table of chunk pointers. */
static int32_t grow_table(void*** table, int32_t count) {
  void** p = (void**)mp4_alloc((size_t)(count + 1) * sizeof(void*));
  if (!p) return MP4_ERR_GROW;
  if (count) mp4_copy(p, *table, (size_t)count * sizeof(void*));
  mp4_release(*table);
  *table = p;
  return 0;
}

static int32_t grow_samples(Mp4Track* t, int64_t wanted) {
  while ((int64_t)t->frag_chunks * MP4_FRAG_CHUNK < wanted) {
    if (grow_table((void***)&t->frag_entries, t->frag_chunks)) return MP4_ERR_GROW;
    t->frag_entries[t->frag_chunks] = 0;
    if (grow_table((void***)&t->frag_times, t->frag_chunks)) return MP4_ERR_GROW;
    t->frag_times[t->frag_chunks] = 0;
    Mp4IndexEntry64* e = (Mp4IndexEntry64*)mp4_alloc(MP4_FRAG_CHUNK * sizeof(Mp4IndexEntry64));
    int64_t* d = (int64_t*)mp4_alloc(MP4_FRAG_CHUNK * sizeof(int64_t));
    if (!e || !d) {
      mp4_release(e);
      mp4_release(d);
      return MP4_ERR_TABLE_MEMORY;
    }
    t->frag_entries[t->frag_chunks] = e;
    t->frag_times[t->frag_chunks] = d;
    t->frag_chunks++;
  }
  return 0;
}

static int32_t add_key(Mp4Track* t, int32_t index) {
  if (t->frag_keys == t->key_chunks * MP4_KEY_CHUNK) {
    if (grow_table((void***)&t->key_table, t->key_chunks)) return MP4_ERR_GROW;
    t->key_table[t->key_chunks] = (int32_t*)mp4_alloc(MP4_KEY_CHUNK * sizeof(int32_t));
    if (!t->key_table[t->key_chunks]) return MP4_ERR_TABLE_MEMORY;
    t->key_chunks++;
  }
  t->key_table[t->frag_keys / MP4_KEY_CHUNK][t->frag_keys % MP4_KEY_CHUNK] = index;
  t->frag_keys++;
  return 0;
}

/* Samples that the movie box itself describes come before every fragment:
 * the track's index becomes the start of its fragment tables, and the
 * fragments' decoding times run on from its end. */
int32_t mp4_frag_adopt_index(Mp4Context* c, Mp4Track* t) {
  int32_t n = t->entries;
  if (n <= 0 || !mp4_has_index(t) || t->frag_samples) return 0;
  int32_t e = grow_samples(t, n);
  if (e) return e;
  int video = t->desc.kind == MP4_KIND_VIDEO;
  const uint32_t* sync = (const uint32_t*)t->stss.start;
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    Mp4IndexEntry64* entry = &t->frag_entries[i / MP4_FRAG_CHUNK][i % MP4_FRAG_CHUNK];
    mp4_track_entry(t, i, &entry->offset, &entry->size);
    entry->spare = 0;
    if (t->whole == i && !mp4_beyond_file(c, entry->offset, entry->size)) t->whole = i + 1;
    t->frag_times[i / MP4_FRAG_CHUNK][i % MP4_FRAG_CHUNK] = get_timestamp_for_sampleidx(t, i);
    /* Without a sync table every sample is a sync sample. */
    int key = !t->stss_seen;
    if (sync && k < t->stss_count && sync[k] == (uint32_t)i) key = 1, ++k;
    if (video && key) {
      e = add_key(t, i);
      if (e) return e;
    }
  }
  t->frag_samples = n;
  t->next_dts = get_timestamp_for_sampleidx(t, n);
  /* From here on the fragment tables alone describe the track. */
  mp4_release(t->index64);
  mp4_release(t->index32);
  mp4_release(t->dts);
  mp4_release(t->runs);
  mp4_release(t->chunk_runs);
  t->index64 = 0;
  t->index32 = 0;
  t->chunk_runs = 0;
  t->chunk_run_count = 0;
  t->dts = 0;
  t->runs = 0;
  t->run_count = 0;
  t->entries = 0;
  return 0;
}

/* A sample is a sync sample unless its flags say otherwise: the
 * sample_is_non_sync_sample bit (0x10000) set, or sample_depends_on
 * (bits 24-25) 1, a sample that needs another one to be decoded. Flags
 * of 0, or of a degradation priority alone (0x00000001), are a sync
 * sample's. */
static int frag_sync(uint32_t flags) { return !(flags & 0x10000) && ((flags >> 24) & 3) != 1; }

/* Where the data of a run of a track that is not read ends: its samples
 * are not kept, but the run or track fragment after it may start there. */
static int32_t skip_run(Mp4Context* c, uint32_t flags, uint32_t count, int64_t offset) {
  Mp4Reader* r = &c->readers[RD_MAIN];
  uint64_t bytes = 0;
  if (flags & 0x200) {
    uint32_t v;
    for (uint32_t i = 0; i < count; ++i) {
      if (flags & 0x100) RD(mp4_skip(r, 4));
      RD(mp4_rd32(r, &v));
      bytes += v;
      if (flags & 0x400) RD(mp4_skip(r, 4));
      if (flags & 0x800) RD(mp4_skip(r, 4));
    }
  } else {
    bytes = (uint64_t)count * c->traf_size;
  }
  c->run_end = bytes > (uint64_t)(MP4_NO_OFFSET - offset) ? MP4_NO_OFFSET : offset + (int64_t)bytes;
  return 0;
}

static int32_t box_trun(Mp4Context* c, int64_t end) {
  if (!c->traf_open) return 0;
  Mp4Track* t = c->frag_track;
  Mp4Reader* r = &c->readers[RD_MAIN];
  uint32_t flags, count, v, first_flags = 0;
  RD(mp4_rd32(r, &flags));
  flags &= 0xFFFFFF;
  if ((flags & 0x4) && (flags & 0x400)) return MP4_ERR_FORMAT;
  RD(mp4_rd32(r, &count));
  /* Each sample takes at least the bytes of its per-sample fields. */
  int per = ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0) + ((flags & 0x400) ? 4 : 0) + ((flags & 0x800) ? 4 : 0);
  if (per) {
    int64_t room = (end - mp4_pos(r)) / per;
    if (room < 0) room = 0;
    if ((int64_t)count > room) count = (uint32_t)room;
  } else if (t) {
    /* Samples of the default size must fit in the file. */
    int64_t room = t->tf_size ? c->file_size / t->tf_size + 1 : MP4_FRAG_CHUNK;
    if ((int64_t)count > room) count = (uint32_t)room;
  }
  if (t) {
    /* A track holds no more samples than the file has bytes (and a fixed cap). */
    int64_t most = c->file_size < MP4_FRAG_MAX_SAMPLES - MP4_FRAG_CHUNK ? c->file_size + MP4_FRAG_CHUNK : MP4_FRAG_MAX_SAMPLES;
    if ((int64_t)t->frag_samples + count > most) count = (uint32_t)(most - t->frag_samples);
    int32_t e = grow_samples(t, (int64_t)t->frag_samples + count);
    if (e) return e;
  }
  /* A run's data starts at its data offset from the track fragment's base
   * (every run of a track fragment counts from the same base, which does
   * not move); a run without one starts where the run before it ended, the
   * first at the base itself. */
  int64_t offset = c->run_end;
  if (flags & 0x1) {
    RD(mp4_rd32(r, &v));
    int64_t moved = c->traf_base + (int64_t)(int32_t)v;
    offset = moved < 0 ? 0 : moved;
  }
  if (flags & 0x4) RD(mp4_rd32(r, &first_flags));
  if (!t) return skip_run(c, flags, count, offset);
  int video = t->desc.kind == MP4_KIND_VIDEO;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t duration = t->tf_duration, size = t->tf_size, sflags;
    if (flags & 0x100) RD(mp4_rd32(r, &duration));
    if (flags & 0x200) RD(mp4_rd32(r, &size));
    if (flags & 0x400) RD(mp4_rd32(r, &sflags));
    else sflags = (i == 0 && (flags & 0x4)) ? first_flags : t->tf_flags;
    if (flags & 0x800) RD(mp4_rd32(r, &v));
    int32_t n = t->frag_samples;
    Mp4IndexEntry64* entry = &t->frag_entries[n / MP4_FRAG_CHUNK][n % MP4_FRAG_CHUNK];
    entry->offset = offset;
    entry->size = size;
    entry->spare = 0;
    if (size > t->largest) t->largest = size;
    if (t->whole == n && !mp4_beyond_file(c, offset, size)) t->whole = n + 1;
    t->frag_times[n / MP4_FRAG_CHUNK][n % MP4_FRAG_CHUNK] = t->next_dts;
    offset = offset > MP4_NO_OFFSET - size ? MP4_NO_OFFSET : offset + size;
    c->run_end = offset;
    t->total_bytes += size;
    t->next_dts += duration;
    t->frag_samples++;
    if (video && frag_sync(sflags)) {
      int32_t e = add_key(t, n);
      if (e) return e;
    }
  }
  return 0;
}

static int32_t frag_walk(Mp4Context* c, int64_t end) {
  Mp4Reader* r = &c->readers[RD_MAIN];
  int32_t result = 0;
  if (c->depth >= MP4_MAX_DEPTH) return 0;
  c->depth++;
  for (;;) {
    if (mp4_pos(r) >= end - 8) break;
    int64_t start, size;
    uint32_t type;
    if (mp4_read_box_header(r, &start, &size, &type) || size == 0) break;
    int64_t child_end = start + size;
    if (type == FC("mdat")) {
      c->mdat_seen = 1;
      break;
    }
    int32_t hr = 0;
    int64_t limit = child_end < c->file_size ? child_end : c->file_size;
    if (type == FC("traf")) {
      /* A track fragment without a header of its own reads no run. */
      c->frag_track = 0;
      c->traf_open = 0;
      hr = frag_walk(c, limit);
      if (c->traf_open) c->moof_data_end = c->run_end;
      c->traf_open = 0;
    } else if (type == FC("moof")) hr = frag_walk(c, limit);
    else if (type == FC("tfhd")) hr = box_tfhd(c, limit);
    else if (type == FC("trun")) hr = box_trun(c, limit);
    if (hr < MP4_ERR_FATAL) {
      c->depth--;
      return hr;
    }
    if (hr < 0 && hr != MP4_ERR_FIELD) {
      result = hr;
      break;
    }
    if (gMp4DmxLastErrorCode < 0) {
      result = gMp4DmxLastErrorCode;
      break;
    }
    if (child_end > c->file_size) break;
    if (mp4_dmx_bs_fseek(r, child_end)) {
      result = MP4_ERR_SEEK;
      break;
    }
  }
  c->depth--;
  if (r->eof) {
    if (c->moov_seen && c->mdat_seen) {
      r->eof = 0;
      gMp4DmxLastErrorCode = 0;
      return 0;
    }
    return MP4_ERR_EOF;
  }
  return result;
}

int32_t mp4_box_moof(Mp4Context* c, int64_t end, uint32_t type) {
  int64_t start = c->moof_start;
  if (c->last_moof_parsed && start <= c->last_moof_parsed) return 0;
  c->last_moof_parsed = start;
  c->frag_track = 0;
  c->traf_open = 0;
  c->moof_data_end = start;
  return frag_walk(c, end);
}

int64_t get_timestamp_for_sampleidx_fmp4(Mp4Track* t, int32_t index) {
  if (!t->frag_times || index < 0) return 0;
  if (index >= t->frag_samples) return t->next_dts;
  return t->frag_times[index / MP4_FRAG_CHUNK][index % MP4_FRAG_CHUNK];
}

Mp4IndexEntry64* mp4_frag_entry(const Mp4Track* t, int32_t index) {
  return &t->frag_entries[index / MP4_FRAG_CHUNK][index % MP4_FRAG_CHUNK];
}

int32_t mp4_frag_key(const Mp4Track* t, int32_t k) { return t->key_table[k / MP4_KEY_CHUNK][k % MP4_KEY_CHUNK]; }

void mp4_frag_release(Mp4Track* t) {
  for (int32_t i = 0; i < t->frag_chunks; ++i) {
    mp4_release(t->frag_entries[i]);
    mp4_release(t->frag_times[i]);
  }
  mp4_release(t->frag_entries);
  mp4_release(t->frag_times);
  t->frag_entries = 0;
  t->frag_times = 0;
  t->frag_chunks = 0;
  for (int32_t i = 0; i < t->key_chunks; ++i) mp4_release(t->key_table[i]);
  mp4_release(t->key_table);
  t->key_table = 0;
  t->key_chunks = 0;
}
