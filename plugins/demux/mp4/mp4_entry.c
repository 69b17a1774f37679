/* The entry of the MP4 library: open, close, packets, seek, track selection,
 * AVC parameter sets, version and the end-of-file seek policy. */
#include "kvr_fast_paths.h"
#include "mp4_internal.h"

KVR_DEFINE_FUNCTION_LIST(KVR_MP4_DMX);

/* Returned by pointer through MP4_OP_VERSION together with kBuildDate. */
static char gVersion[20] = "KVR_MP4DMX_V3.04.18";
static const char kBuildDate[] = "2019-01-25/10:00";
/* Takes the text after the last '/' or '\\' and copies at most sizeof(base_name)-1 bytes, always
   terminating the result. */
static void copy_file_name(Mp4Context* c, const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  /* A longer name keeps its first 55 bytes. */
  int i = 0;
  for (; name[i] && i < (int)sizeof(c->base_name) - 1; ++i) c->base_name[i] = name[i];
  c->base_name[i] = 0;
}

static void mp4_dec_close(Mp4Context* c) {
  /* Tracks are freed from the last one, which is the one mp4_format_remove_stream pops. Each
     packet buffer is freed first because removal does not free it. */
  while (c->track_count > 0) {
    Mp4Track* t = c->tracks[c->track_count - 1];
    mp4_release(t->buffer);
    t->buffer = 0;
    mp4_format_remove_stream(c);
  }
  for (int i = RD_COUNT - 1; i >= 0; --i) {
    Mp4Reader* r = &c->readers[i];
    /* A per-kind reader that borrowed the main handle has its handle cleared, so only the owning
       reader closes the file. A reader with neither a cache nor a handle is skipped. */
    if (i != RD_MAIN && !c->own_handle[i]) r->handle = 0;
    if (r->cache || r->handle) mp4_dmx_close_bitstream(r);
  }
  mp4_block_release(&c->blocks);
  if (c->avc) {
    mp4_release(c->avc->sps);
    mp4_release(c->avc->pps);
    mp4_release(c->avc);
    c->avc = 0;
  }
  meta_data_close(c);
  mp4_release(c);
}

static int32_t track_ms(const Mp4Context* c, const Mp4Track* t) {
  int64_t d = t->duration;
  /* In fragmented files the next decode time can run past the movie-box duration, so the larger
     value is used. */
  if (c->fragmented && t->next_dts > d) d = t->next_dts;
  if (t->timescale <= 0) return 0;
  /* For example, d 90000 at timescale 90000 gives 1000 ms. Results too large for int32 saturate
     instead of wrapping. */
  double ms = (double)d / (double)t->timescale * 1000.0;
  return ms >= 2147483647.0 ? 0x7FFFFFFF : (int32_t)ms;
}

static uint32_t first_offset(const Mp4Context* c, const Mp4Track* t) {
  /* Returns the file offset of sample 0, truncated to 32 bits, or 0 when the track has no samples. */
  if (c->fragmented) return t->frag_samples ? (uint32_t)mp4_frag_entry(t, 0)->offset : 0;
  if (t->entries <= 0) return 0;
  int64_t off;
  uint32_t size;
  mp4_track_entry((Mp4Track*)t, 0, &off, &size);
  return (uint32_t)off;
}

static int32_t average_bitrate(const Mp4Context* c, const Mp4Track* t) {
  /* A stored average bitrate wins. Otherwise it is bytes*8000/ms, so 1,000,000 bytes over 8000 ms
     gives 1,000,000 bits per second. */
  if (t->desc.avg_bitrate) return t->desc.avg_bitrate;
  int32_t ms = track_ms(c, t);
  if (ms <= 0) return 0;
  /* This guard keeps total_bytes*8000 from overflowing; such tracks report the int32 maximum. */
  if (t->total_bytes > (int64_t)0x7FFFFFFFFFFFFFFFLL / 8000) return 0x7FFFFFFF;
  int64_t rate = t->total_bytes * 8000 / ms;
  return rate > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)rate;
}

static void fill_video(Mp4Context* c, const Mp4Track* t) {
  Mp4Info* in = &c->info;
  in->width = t->desc.width;
  in->height = t->desc.height;
  in->video_codec = t->desc.codec;
  mp4_get_video_codec_name(c->video_name, t->desc.codec);
  /* The config pointer is shared with the track description, not duplicated, so it stays valid
     only while the track does. */
  in->video_config = t->desc.config;
  in->video_config_length = t->desc.config ? t->desc.config_length : 0;
  in->has_avcc = c->avcc_seen;
  in->video_timescale = t->timescale;
  in->video_max_bitrate = t->desc.max_bitrate;
  in->video_avg_bitrate = average_bitrate(c, t);
  in->rotation = t->rotation;
  in->video_first_offset = first_offset(c, t);
  in->has_ctts = c->ctts_seen;
  if (c->fragmented) in->video_key_samples = t->frag_keys;
  /* A fragmented track's samples are those of its movie box and fragments. */
  if (c->fragmented && !(c->options & OPT_INFO_ONLY)) in->video_samples = t->frag_samples;
}

static void fill_audio(Mp4Context* c, const Mp4Track* t) {
  Mp4Info* in = &c->info;
  in->sample_rate = t->desc.sample_rate;
  in->bits_per_sample = t->desc.bits;
  in->channels = t->desc.channels;
  in->audio_format = t->desc.format;
  mp4_get_audio_codec_name(c->audio_name, t->desc.format);
  in->audio_config = t->desc.config;
  in->audio_config_length = t->desc.config ? t->desc.config_length : 0;
  /* Frame counts are reported only for formats 86, 87 and 88, the AMR entries of the name table.
     Every other format reports 0. */
  int amr = t->desc.format == 86 || t->desc.format == 87 || t->desc.format == 88;
  in->frames_per_sample = amr ? t->frames_per_sample : 0;
  in->audio_timescale = t->timescale;
  in->audio_max_bitrate = t->desc.max_bitrate;
  in->audio_avg_bitrate = average_bitrate(c, t);
  in->audio_first_offset = first_offset(c, t);
  if (c->fragmented && !(c->options & OPT_INFO_ONLY)) in->audio_samples = t->frag_samples;
}

/* The file duration is the longest track's. The first track of each kind becomes that kind's
   selection, and bit i of each mask marks track i. */
static void describe_tracks(Mp4Context* c) {
  Mp4Info* in = &c->info;
  int have_video = 0;
  for (int32_t i = 0; i < c->track_count; ++i) {
    Mp4Track* t = c->tracks[i];
    int32_t ms = track_ms(c, t);
    if (ms > c->duration_ms) c->duration_ms = ms;
    switch (t->kind) {
      case MP4_KIND_VIDEO:
        have_video = 1;
        in->video_mask |= 1u << i;
        if (!c->sel[SEL_VIDEO]) {
          c->sel[SEL_VIDEO] = t;
          c->sel_index[SEL_VIDEO] = i;
          fill_video(c, t);
          /* A fragmented file with video becomes seekable only when its first video track has at
             least two key samples. */
          if (c->fragmented && t->frag_keys >= 2) c->seekable = 1;
        }
        break;
      case MP4_KIND_AUDIO:
        in->audio_count++;
        in->audio_mask |= 1u << i;
        if (!c->sel[SEL_AUDIO]) {
          c->sel[SEL_AUDIO] = t;
          c->sel_index[SEL_AUDIO] = i;
          fill_audio(c, t);
        }
        break;
      case MP4_KIND_SUBTITLE:
        in->subtitle_count++;
        in->subtitle_mask |= 1u << i;
        if (!c->sel[SEL_SUBTITLE]) {
          c->sel[SEL_SUBTITLE] = t;
          c->sel_index[SEL_SUBTITLE] = i;
          in->subtitle_language = t->language;
        }
        break;
      default:
        break;
    }
  }
  in->track_count = c->track_count;
  /* Without video the file is always seekable; otherwise the value set during parsing stands. */
  if (!have_video) c->seekable = 1;
  in->seekable = c->seekable;
  in->duration_ms = c->duration_ms;
  in->timescale = c->timescale;
  in->fragmented = c->fragmented;
  in->video_index = c->sel_index[SEL_VIDEO];
  in->audio_index = c->sel_index[SEL_AUDIO];
  in->subtitle_index = c->sel_index[SEL_SUBTITLE];
}

static int32_t open_file(Mp4Context** slot, const Mp4OpenRecord* rec, Mp4Info* out, int info_only) {
  gMp4DmxLastErrorCode = 0;
  *slot = 0;
  /* The host callbacks are stored in module globals before any allocation or file call, so they
     apply to this open and replace those used by any other open context. */
  mp4_dmx_io_malloc = rec->malloc_fn;
  mp4_dmx_io_nc_malloc = rec->nc_malloc_fn;
  mp4_dmx_io_free = rec->free_fn;
  mp4_dmx_io_nc_free = rec->nc_free_fn;
  mp4_dmx_io_memcpy = rec->memcpy_fn;
  mp4_dmx_io_memset = rec->memset_fn;
  mp4_dmx_io_realloc = rec->realloc_fn;
  mp4_dmx_io_memmove = rec->memmove_fn;
  mp4_dmx_io_fopen = rec->fopen_fn;
  mp4_dmx_io_fread = rec->fread_fn;
  mp4_dmx_io_fseek = rec->fseek_fn;
  mp4_dmx_io_ftell = rec->ftell_fn;
  mp4_dmx_io_fwrite = rec->fwrite_fn;
  mp4_dmx_io_fclose = rec->fclose_fn;
  mp4_dmx_io_unlink = rec->unlink_fn;
  mp4_dmx_io_fseek64 = rec->fseek64_fn;
  mp4_dmx_io_ftell64 = rec->ftell64_fn;

  Mp4Context* c = (Mp4Context*)mp4_zalloc(sizeof(Mp4Context));
  if (!c) return gMp4DmxLastErrorCode = MP4_ERR_MEMORY;
  c->reader = &c->readers[RD_MAIN];
  c->blocks.next = -1;
  c->file_name = rec->file_name;
  /* The trim options apply only to full opens; an info-only open sets OPT_INFO_ONLY instead. */
  if (!info_only) {
    if (rec->trim_audio) c->options |= OPT_TRIM_AUDIO;
    if (rec->trim_video) c->options |= OPT_TRIM_VIDEO;
  } else {
    c->options |= OPT_INFO_ONLY;
  }
  if (rec->option4) c->options |= OPT_4;
  if (rec->size_unknown) c->options |= OPT_SIZE_UNKNOWN;
  if (rec->one_handle) c->options |= OPT_ONE_HANDLE;
  if (rec->key_seek) c->options |= OPT_KEY_SEEK;
  c->fast_paths = (kvr_fast_path_on("mp4_stts_run") ? MP4_FAST_STTS_RUN : 0) |
                  (kvr_fast_path_on("mp4_chunk_runs") ? MP4_FAST_CHUNK_RUNS : 0) |
                  (kvr_fast_path_on("mp4_block_reads") ? MP4_FAST_BLOCK_READS : 0);

  int32_t result;
  void* handle = rec->file_name ? mp4_dmx_io_fopen(rec->file_name, "rb") : 0;
  if (!handle) {
    result = MP4_ERR_OPEN;
    goto fail;
  }
  c->own_handle[RD_MAIN] = 1;
  /* The size is read by seeking to the end, telling and seeking back, preferring the 64-bit calls
     when the host supplied them. A negative size is stored as 0. */
  if (c->options & OPT_SIZE_UNKNOWN) {
    c->file_size = MP4_NO_OFFSET;
  } else if (mp4_dmx_io_fseek64) {
    if (mp4_dmx_io_fseek64(handle, 0, KVR_SEEK_END)) goto seek_fail;
    c->file_size = mp4_dmx_io_ftell64(handle);
    if (mp4_dmx_io_fseek64(handle, 0, KVR_SEEK_SET)) goto seek_fail;
  } else {
    if (mp4_dmx_io_fseek(handle, 0, KVR_SEEK_END)) goto seek_fail;
    c->file_size = mp4_dmx_io_ftell(handle);
    if (mp4_dmx_io_fseek(handle, 0, KVR_SEEK_SET)) goto seek_fail;
  }
  if (c->file_size < 0) c->file_size = 0;
  result = mp4_dmx_open_bitstream(&c->readers[RD_MAIN], rec->main_cache, handle);
  if (result) {
    mp4_dmx_io_fclose(handle);
    goto fail;
  }
  c->reposition = mp4_dmx_bs_fseek_reset;
  /* Each per-kind reader tries to open its own handle. If that fails, it shares the main handle,
     and repositioning switches to the reset variant for all readers, even those opened afterwards. */
  if (!(c->options & OPT_ONE_HANDLE)) {
    const int32_t sizes[3] = {rec->video_cache, rec->audio_cache, rec->subtitle_cache};
    c->reposition = mp4_dmx_bs_fseek;
    for (int i = 0; i < 3; ++i) {
      void* h = mp4_dmx_io_fopen(rec->file_name, "rb");
      if (!h) {
        h = handle;
        c->reposition = mp4_dmx_bs_fseek_reset;
        c->shared_readers = 1;
      } else {
        c->own_handle[RD_VIDEO + i] = 1;
      }
      result = mp4_dmx_open_bitstream(&c->readers[RD_VIDEO + i], sizes[i], h);
      /* On failure the reader's ownership flag and handle are cleared, so mp4_dec_close neither
         closes this handle nor closes the shared one twice. */
      if (result) {
        if (c->own_handle[RD_VIDEO + i]) mp4_dmx_io_fclose(h);
        c->own_handle[RD_VIDEO + i] = 0;
        c->readers[RD_VIDEO + i].handle = 0;
        goto fail;
      }
    }
  }
  /* -1 marks a kind with no selected track until describe_tracks finds one. */
  c->sel_index[0] = c->sel_index[1] = c->sel_index[2] = -1;
  /* These info fields point into the context's own buffers, so names and text filled in later show
     through info, and they stay valid until close. */
  c->info.file_name = c->base_name;
  c->info.text1 = c->text1;
  c->info.creation_date = c->date;
  c->info.video_codec_name = c->video_name;
  c->info.video_text = c->video_text;
  c->info.audio_codec_name = c->audio_name;
  c->info.audio_text = c->audio_text;
  c->info.last_key_ms = -1;
  c->info.file_size = c->file_size;

  /* A negative result is failure. Any other value is returned to the caller unchanged. */
  result = mp4_dec_open(c);
  if (result < 0) goto fail;
  copy_file_name(c, rec->file_name);
  describe_tracks(c);
  if (out) {
    mp4_copy(out, &c->info, sizeof(*out));
    out->timescale = c->timescale;
  }
  *slot = c;
  return result;

/* The main handle is closed here because no reader holds it yet, and its ownership flag is cleared
   so close does not touch it again. */
seek_fail:
  mp4_dmx_io_fclose(handle);
  c->own_handle[RD_MAIN] = 0;
  result = MP4_ERR_SEEK;
fail:
  /* An error code recorded deeper in the call is kept. mp4_dec_close then frees whatever part of
     the context was built. */
  if (gMp4DmxLastErrorCode == 0) gMp4DmxLastErrorCode = result;
  mp4_dec_close(c);
  *slot = 0;
  return result;
}

static void describe_packet(Mp4Context* c, Mp4Track* t, Mp4Packet* p, int32_t length, int64_t offset) {
  /* Data points at the host buffer when the request supplied one, otherwise at the track's buffer.
     The 64-bit offset is split into halves, so 0x100000010 gives high 1 and low 0x10. */
  p->data = c->host_buffer ? c->host_buffer : t->buffer;
  p->length = length;
  p->kind = t->kind;
  p->time_ms = t->cur_ms;
  p->key = t->key;
  p->sync_cursor = t->sync_cursor;
  p->offset_low = (uint32_t)offset;
  p->offset_high = (uint32_t)((uint64_t)offset >> 32);
  p->next_time_ms = t->next_ms;
}

static int32_t op_packet(Mp4Context* c, const Mp4PacketRequest* req, Mp4Packet* out) {
  Mp4Packet zero = {0};
  /* The output is zeroed first, so every error return leaves an all-zero packet apart from the
     length set below. */
  if (out) *out = zero;
  int32_t kind = req ? req->kind : 0;
  c->host_buffer = req ? req->buffer : 0;
  c->host_size = req && req->buffer ? req->size : 0;
  Mp4Track* t = 0;
  c->needed = 0;
  int32_t r = c->fragmented ? fmp4_get_stream(c, &t, kind) : mp4dmx_get_stream(c, &t, kind);
  /* End of file is reported as an end code for the requested kind: audio, video, or the general
     end. */
  if (r == MP4_ERR_EOF) r = kind == MP4_KIND_AUDIO ? MP4_END_AUDIO : kind == MP4_KIND_VIDEO ? MP4_END_VIDEO : MP4_END;
  if (r < 0) {
    /* On a memory error, out->length carries the byte count the reader needed. */
    if (r == MP4_ERR_MEMORY && out) out->length = c->needed;
    /* Codes at or above MP4_END_SUBTITLE are end conditions and are not recorded as the last
       error. */
    if (r < MP4_END_SUBTITLE) gMp4DmxLastErrorCode = r;
    return r;
  }
  if (t && out) describe_packet(c, t, out, t->length, t->last_offset);
  return 0;
}

static int32_t op_seek(Mp4Context* c, const Mp4SeekRequest* req, Mp4Packet* out) {
  Mp4Packet zero = {0};
  if (out) *out = zero;
  if (!req) return MP4_ERR_FORMAT;
  Mp4Track* t = 0;
  int32_t r = mp4dmx_seek(c, &t, req->target_ms, req->mode);
  if (r < 0) {
    if (r < MP4_END_SUBTITLE) gMp4DmxLastErrorCode = r;
    return r;
  }
  if (t && out) {
    int64_t offset = 0;
    uint32_t size = 0;
    /* The packet describes the sample the seek landed on by offset and size only. Past the last
       sample, both stay 0. */
    if (t->cur < mp4_track_samples(c, t)) {
      if (c->fragmented) {
        offset = mp4_frag_entry(t, t->cur)->offset;
        size = mp4_frag_entry(t, t->cur)->size;
      } else {
        mp4_track_entry(t, t->cur, &offset, &size);
      }
    }
    /* The host buffer is cleared, so data points at the track's buffer. */
    c->host_buffer = 0;
    describe_packet(c, t, out, (int32_t)size, offset);
  }
  return 0;
}

static int32_t select_kind(Mp4Context* c, int sel, int32_t index, int32_t kind, int32_t error) {
  /* The index must be in range and name a track of the requested kind. Reselecting the current
     index changes nothing. */
  if (index < 0 || index >= c->track_count || c->tracks[index]->kind != kind) return error;
  if (index == c->sel_index[sel]) return 0;
  Mp4Track* old = c->sel[sel];
  Mp4Track* t = c->tracks[index];
  if (old) {
    if (sel == SEL_SUBTITLE) {
      /* A new subtitle track starts one sample before the old track's position, clamped to 0 and
         to the sample count, so old cur 10 gives 9 and old cur 0 gives 0. */
      t->cur = old->cur - 1 < 0 ? 0 : old->cur - 1;
      int32_t n = mp4_track_samples(c, t);
      if (t->cur > n) t->cur = n;
    } else {
      /* Audio and video switches align the new track's position with the old one's through
         sync_sampleidx_pts_ctx. */
      sync_sampleidx_pts_ctx(c, old, t);
    }
  }
  if (sel == SEL_VIDEO) fill_video(c, t);
  else if (sel == SEL_AUDIO) fill_audio(c, t);
  else c->info.subtitle_language = t->language;
  c->sel[sel] = t;
  c->sel_index[sel] = index;
  if (sel == SEL_VIDEO) c->info.video_index = index;
  else if (sel == SEL_AUDIO) c->info.audio_index = index;
  else c->info.subtitle_index = index;
  return 0;
}

static int32_t op_select(Mp4Context* c, const Mp4SelectRequest* req, Mp4Info* out) {
  if (!req) return MP4_ERR_FORMAT;
  int32_t r;
  /* Kinds are switched in the order audio, video, subtitle. The first failure returns at once, and
     kinds already switched stay switched. */
  if ((req->kinds & MP4_KIND_AUDIO) &&
      (r = select_kind(c, SEL_AUDIO, req->audio_index, MP4_KIND_AUDIO, MP4_ERR_AUDIO_INDEX)))
    return r;
  if ((req->kinds & MP4_KIND_VIDEO) &&
      (r = select_kind(c, SEL_VIDEO, req->video_index, MP4_KIND_VIDEO, MP4_ERR_VIDEO_INDEX)))
    return r;
  if ((req->kinds & MP4_KIND_SUBTITLE) &&
      (r = select_kind(c, SEL_SUBTITLE, req->subtitle_index, MP4_KIND_SUBTITLE, MP4_ERR_SUBTITLE_INDEX)))
    return r;
  if (out) {
    mp4_copy(out, &c->info, sizeof(*out));
    out->timescale = c->timescale;
  }
  return 0;
}

/* Walks `count` {16-bit length, bytes} sets from p; the position after them,
 * or null when they run past the end. */
static const uint8_t* walk_sets(const uint8_t* p, const uint8_t* end, int32_t count, Mp4NalRef* refs) {
  for (int32_t i = 0; i < count; ++i) {
    if (end - p < 2) return 0;
    /* Lengths are big-endian, so bytes 0x00 0x1A give 26. Both bounds checks come before the read,
       so truncated input stops the walk. */
    int32_t len = (p[0] << 8) | p[1];
    p += 2;
    if (end - p < len) return 0;
    if (refs) refs[i].data = p, refs[i].length = len;
    p += len;
  }
  return p;
}

static int32_t op_avcc(Mp4Context* c, Mp4AvccRequest* req) {
  /* The record must be longer than six bytes and begin with 1. The SPS count is the low five bits
     of byte 5, and the PPS count is the full byte after the SPS sets. */
  if (!req || !req->data || req->length <= 6 || req->data[0] != 1) return MP4_ERR_AVCC;
  const uint8_t* p = req->data;
  const uint8_t* end = p + req->length;
  int32_t sps = p[5] & 0x1F;
  /* A first pass without refs checks every set against the end before anything is allocated, so
     bad input leaves c->avc unchanged. */
  const uint8_t* q = walk_sets(p + 6, end, sps, 0);
  if (!q || q >= end) return MP4_ERR_AVCC;
  int32_t pps = *q;
  if (!walk_sets(q + 1, end, pps, 0)) return MP4_ERR_AVCC;
  Mp4AvcParamSets* a = (Mp4AvcParamSets*)mp4_zalloc(sizeof(*a));
  if (!a) {
    gMp4DmxLastErrorCode = MP4_ERR_MEMORY;
    return MP4_ERR_AVCC;
  }
  /* At least one entry is allocated even when a count is zero. */
  a->sps = (Mp4NalRef*)mp4_zalloc(sizeof(Mp4NalRef) * (size_t)(sps ? sps : 1));
  a->pps = (Mp4NalRef*)mp4_zalloc(sizeof(Mp4NalRef) * (size_t)(pps ? pps : 1));
  if (!a->sps || !a->pps) {
    mp4_release(a->sps);
    mp4_release(a->pps);
    mp4_release(a);
    gMp4DmxLastErrorCode = MP4_ERR_MEMORY;
    return MP4_ERR_AVCC;
  }
  a->sps_count = sps;
  a->pps_count = pps;
  /* The second pass fills refs that point into req->data, so those bytes must outlive the returned
     sets. */
  walk_sets(p + 6, end, sps, a->sps);
  walk_sets(q + 1, end, pps, a->pps);
  /* The low two bits of byte 4 plus one give a NAL length size from 1 to 4. */
  a->nal_length_size = (p[4] & 3) + 1;
  /* The previous parameter sets are released only after the new ones are complete. */
  if (c->avc) {
    mp4_release(c->avc->sps);
    mp4_release(c->avc->pps);
    mp4_release(c->avc);
  }
  c->avc = a;
  req->result = a;
  return 0;
}

/* Open, close and version work without a context; every other known op needs an open one in
   *handle_slot. Unknown ops return MP4_ERR_FORMAT. */
int32_t KVR_MP4_DMX(int32_t op, void* handle_slot, void* in, void* out) {
  Mp4Context** slot = (Mp4Context**)handle_slot;
  Mp4Context* c = slot ? *slot : 0;
  switch (op) {
    case MP4_OP_OPEN:
    case MP4_OP_OPEN_INFO:
      if (!slot || !in) return MP4_ERR_FORMAT;
      return open_file(slot, (const Mp4OpenRecord*)in, (Mp4Info*)out, op == MP4_OP_OPEN_INFO);
    case MP4_OP_CLOSE:
      if (!c) return 0;
      gMp4DmxLastErrorCode = 0;
      mp4_dec_close(c);
      *slot = 0;
      return 0;
    case MP4_OP_VERSION:
      /* Either pointer may be null; each non-null one receives a string pointer. */
      if (in) *(const char**)in = gVersion;
      if (out) *(const char**)out = kBuildDate;
      return 0;
    case MP4_OP_PACKET:
    case MP4_OP_SEEK:
    case MP4_OP_SELECT:
    case MP4_OP_AVCC:
    case MP4_OP_EOF_POLICY:
      break;
    default:
      return MP4_ERR_FORMAT;
  }
  if (!c) return MP4_ERR_FORMAT;
  switch (op) {
    case MP4_OP_PACKET:
      gMp4DmxLastErrorCode = 0;
      return op_packet(c, (const Mp4PacketRequest*)in, (Mp4Packet*)out);
    case MP4_OP_SEEK:
      gMp4DmxLastErrorCode = 0;
      return op_seek(c, (const Mp4SeekRequest*)in, (Mp4Packet*)out);
    case MP4_OP_SELECT:
      return op_select(c, (const Mp4SelectRequest*)in, (Mp4Info*)out);
    case MP4_OP_AVCC:
      gMp4DmxLastErrorCode = 0;
      return op_avcc(c, (Mp4AvccRequest*)in);
    /* This branch handles MP4_OP_EOF_POLICY, reading a single int32 from in. */
    default:
      gMp4DmxLastErrorCode = 0;
      if (!in) return MP4_ERR_FORMAT;
      c->eof_policy = *(const int32_t*)in;
      return 0;
  }
}
