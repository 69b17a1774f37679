/* The format check at open (streams, times, duration), the stream choice and
 * the stream selection of op 5. */
#include "mpg_internal.h"

/* Index of the entry with the id, or PS_NOT_LISTED. */
#define PS_NOT_LISTED (-1)

/* Walks the listed video entries in order and returns the index of the first one whose id matches,
   or PS_NOT_LISTED when none does; callers test the result for >= 0 before indexing. */
static int32_t find_video(const MpgStreamInfo* info, uint32_t id) {
  for (uint32_t i = 0; i < info->video_count; ++i)
    if (info->video[i].id == id) return (int32_t)i;
  return PS_NOT_LISTED;
}

/* Same search over the audio entries; for the private stream the id matched is the sub-stream
   byte, not the PES id. */
static int32_t find_audio(const MpgStreamInfo* info, uint32_t id) {
  for (uint32_t i = 0; i < info->audio_count; ++i)
    if (info->audio[i].id == id) return (int32_t)i;
  return PS_NOT_LISTED;
}

/* Streams beyond this many of one kind are not listed. */
#define PS_MAX_STREAMS 64

/* Grows the video list by exactly one entry per call through the host's resize. A stream beyond
   the 64th is dropped and the call still returns MPG_OK. On a failed resize the old array stays in
   info->video untouched. */
static int32_t append_video(MpgContext* c, MpgStreamInfo* info, const MpgVideoEntry* e) {
  if (info->video_count >= PS_MAX_STREAMS) return MPG_OK;
  MpgVideoEntry* grown = c->host.resize(info->video, (info->video_count + 1) * sizeof(MpgVideoEntry));
  if (!grown) return MPG_ERR_NO_MEMORY;
  info->video = grown;
  grown[info->video_count++] = *e;
  /* The frame duration always comes from entry 0, so streams appended later never change it; a
     frame rate of 25 gives 1000000 / 25 = 40000, and a rate of 0 gives INT32_MAX. */
  c->frame_duration = info->video[0].frame_rate ? (int32_t)(1000000u / info->video[0].frame_rate) : INT32_MAX;
  return MPG_OK;
}

static int32_t append_audio(MpgContext* c, MpgStreamInfo* info, const MpgAudioEntry* e) {
  if (info->audio_count >= PS_MAX_STREAMS) return MPG_OK;
  MpgAudioEntry* grown = c->host.resize(info->audio, (info->audio_count + 1) * sizeof(MpgAudioEntry));
  if (!grown) return MPG_ERR_NO_MEMORY;
  info->audio = grown;
  grown[info->audio_count++] = *e;
  return MPG_OK;
}

/* A later packet of a known stream: the first and (near the end) the last
 * time it carries. */
static void note_time(int32_t* first, int32_t* last, int32_t t, int track_last) {
  /* A packet without a time changes nothing. The last time only rises, and only while last times
     are tracked. The first time takes the smallest positive time seen, so a later 0 never replaces
     a time already set. */
  if (t == MPG_TIME_NONE) return;
  if (track_last && t > *last) *last = t;
  if (*first == MPG_TIME_NONE || (t > 0 && t < *first)) *first = t;
}

/* Looks for a pack start code (0xBA) within the first MPG_PACK_SEARCH bytes, passing over any
   other start code. The byte after it decides the syntax: top bits 0010 give 0 (MPEG-1), top bits
   01 give 1 (MPEG-2). Any other byte rejects the file at once instead of searching on. */
static int32_t find_pack(MpgByteReader* r) {
  for (;;) {
    if (MPG_DEC_MPG2PS_FindCode(r) < 0) return MPG_ERR_NOT_PS;
    if (bs_file_pos(r) > MPG_PACK_SEARCH) return MPG_ERR_NOT_PS;
    int32_t id = bs_read_1byte(r);
    if (id < 0) return MPG_ERR_NOT_PS;
    if (id != 0xBA) continue;
    if (bs_file_pos(r) > MPG_PACK_SEARCH) return MPG_ERR_NOT_PS;
    int32_t b = bs_read_1byte(r);
    if (b < 0) return MPG_ERR_NOT_PS;
    if ((b & 0xF0) == 0x20) return 0;
    if ((b & 0xC0) == 0x40) return 1;
    return MPG_ERR_NOT_PS;
  }
}

/* A listed video stream has no time yet: a scan that may stop once every
 * kind is listed reads on for one, so that video without any time is told
 * from video whose first packets lack it. */
static int video_untimed(const MpgStreamInfo* info) {
  for (uint32_t i = 0; i < info->video_count; ++i)
    if (info->video[i].first_ms == MPG_TIME_NONE) return 1;
  return 0;
}

/* Walks packets from the reader's position, listing new streams and noting times. Outside measure
   mode it stops once both kinds are listed and every video has a time, or once it passes
   scan_limit. In measure mode it reads the head window, then jumps to the file's last scan_limit
   bytes for the last times. */
static int32_t scan(MpgContext* c, MpgOpenRecord* rec, MpgStreamInfo* info) {
  MpgByteReader* r = &c->probe;
  uint8_t work[MPG_HEADER_BYTES];
  int tail = 0;
  int32_t fallback_ms = MPG_TIME_NONE;
  for (;;) {
    uint64_t pos = bs_file_pos(r);
    if (rec->duration_mode != MPG_DURATION_MEASURE) {
      if ((info->video_count && info->audio_count && !video_untimed(info)) || pos > c->scan_limit) break;
    } else if (!tail && info->video_count + info->audio_count && pos > c->scan_limit) {
      /* With a 10 MB file and a 1 MB limit the target is 9 MB. With a file smaller than twice the
         limit the target lies behind pos, so no seek happens and the tail starts where the head
         stopped. */
      uint64_t target = c->file_size > c->scan_limit ? c->file_size - c->scan_limit : 0;
      if (target > pos && bs_fseek(r, target) < 0) {
        PS_EOF();
        return MPG_ERR_END;
      }
      /* Set once; from here on no new streams are listed, only times of known ones. */
      tail = 1;
    }
    /* A file no larger than the head window is whole after the head scan:
       its streams' last times are known there and give the duration. The
       span of its clock references would overstate it, as the first pack
       comes ahead of the first presentation by the multiplexer's preload
       (half a second in ffmpeg's files). */
    int track_last = tail || (rec->duration_mode == MPG_DURATION_MEASURE && c->file_size <= c->scan_limit);
    if (MPG_DEC_MPG2PS_FindCode(r) < 0) break;
    /* FindCode leaves the reader just past the three-byte prefix, so this is the offset of the
       prefix itself. */
    uint64_t code_pos = bs_file_pos(r) - 3;
    int32_t id = bs_read_1byte(r);
    if (id < 0) break;
    int32_t t = MPG_TIME_NONE, e;
    if (id == 0xBA) {
      int64_t scr;
      if (ps_read_pack(c, r, &scr) < 0) break;
      /* The 90 kHz clock divided by 90 gives milliseconds. The last reference takes any later one
         above the first, so it is the latest such value, not the largest. */
      int64_t ms = ps_unwrap_scr(c, scr) / 90;
      if (c->file_first_scr_ms == MPG_NO_TIME) c->file_first_scr_ms = ms;
      else if (ms > c->file_first_scr_ms) c->file_last_scr_ms = ms;
    } else if (id >= 0xE0 && id <= 0xEF) {
      /* An unlisted stream passes codec 0, which accepts any sequence code. Outside tracking,
         newer_than is INT32_MAX, so a known stream's payload is never searched. */
      int32_t idx = find_video(info, (uint32_t)id);
      /* A known stream's packets are searched for a sequence start only
         where one would become the packet to fall back to. */
      e = MPG_DEC_MPG2PS_GetInfoVideoHeader(c, r, work, &t, idx >= 0 ? info->video[idx].codec : 0,
                                            track_last ? fallback_ms : INT32_MAX);
      /* a packet cut by the end of the file ends the scan */
      if (e == MPG_ERR_END) break;
      /* the first and the last video time of the file, for seeks */
      if (t != MPG_TIME_NONE) {
        /* Back in 90 kHz ticks with the prefix offset. These points cover every video id, listed
           or not: the first timed packet and the one with the highest time. */
        PsTimePoint p = {(int64_t)t * 90, code_pos};
        if (c->head_point.ticks == MPG_NO_TIME) c->head_point = p;
        if (c->tail_point.ticks == MPG_NO_TIME || p.ticks > c->tail_point.ticks) c->tail_point = p;
      }
      if (idx >= 0) {
        MpgVideoEntry* v = &info->video[idx];
        /* the packet to fall back to after a failed seek: the latest one
           that starts a sequence, where a key frame can be decoded */
        if (track_last && e == MPG_OK && t > fallback_ms && code_pos > 0) {
          c->last_video_offset = code_pos - 1;
          fallback_ms = t;
        }
        note_time(&v->first_ms, &v->last_ms, t, track_last);
      } else if (e == MPG_OK && !tail) {
        MpgVideoEntry v;
        c->host.fill(&v, 0, sizeof v);
        if (MPG_DEC_MPG_DecodeSequenceHeader(&v, work) == MPG_OK) {
          v.id = (uint32_t)id;
          v.first_ms = t;
          v.last_ms = MPG_TIME_NONE;
          if ((e = append_video(c, info, &v)) < 0) return e;
        }
      }
    } else if (id >= 0xC0 && id <= 0xCF) {
      int32_t idx = find_audio(info, (uint32_t)id);
      e = MPG_DEC_MPG2PS_GetInfoAudioHeader(c, r, work, &t, idx >= 0);
      if (e == MPG_ERR_END) break;
      if (idx >= 0) {
        MpgAudioEntry* a = &info->audio[idx];
        note_time(&a->first_ms, &a->last_ms, t, track_last);
      } else if (e == MPG_OK && !tail) {
        MpgAudioEntry a;
        c->host.fill(&a, 0, sizeof a);
        /* The times are set before decoding, so a failed decode leaves no partial entry behind. */
        a.first_ms = a.last_ms = MPG_TIME_NONE;
        if (MPG_DEC_MPG_DecodeADTSHeader(&a, work) == MPG_OK) {
          a.id = (uint32_t)id;
          a.first_ms = t;
          /* The first two header bytes, big-endian: work[0] = 0xFF and work[1] = 0xF3 give 0xFFF3. */
          a.header = (uint32_t)work[0] << 8 | work[1];
          if ((e = append_audio(c, info, &a)) < 0) return e;
        }
      }
    } else if (id == 0xBD) {
      uint32_t sub = 0;
      e = MPG_DEC_MPG2PS_GetInfoVOBHeader(c, r, work, &t, &sub);
      if (e == MPG_ERR_END) break;
      /* The header could not be read and no sub-stream byte was seen: nothing can be looked up. */
      if (e == MPG_ERR_NO_END_COMMAND && !sub) continue;
      /* Sub-stream ids below 0x80 are never listed here; a known audio id with an unfound sync
         word still gives its time below. */
      if (sub < 0x80) continue;
      int32_t idx = find_audio(info, sub);
      if (idx >= 0) {
        MpgAudioEntry* a = &info->audio[idx];
        note_time(&a->first_ms, &a->last_ms, t, track_last);
      } else if (e == MPG_OK && !tail) {
        MpgAudioEntry a;
        c->host.fill(&a, 0, sizeof a);
        a.first_ms = a.last_ms = MPG_TIME_NONE;
        if (MPG_DEC_MPG_DecodeVOBAudioHeader(&a, work) == MPG_OK) {
          a.id = sub;
          a.first_ms = t;
          if ((e = append_audio(c, info, &a)) < 0) return e;
        }
      }
    } else if (id >= 0xBB) {
      uint32_t length;
      if (bs_read_be16(r, &length) < 0 || bs_skip_bytes(r, length) < 0) break;
    }
  }
  /* Reaching the end of the file or a cut packet still counts as success; only a seek failure in
     measure mode or a memory failure returns an error. */
  return MPG_OK;
}

int32_t MPG_Core_CheckFormat(MpgContext* c, MpgOpenRecord* rec, MpgStreamInfo* info) {
  /* In given mode the caller's info, with its file size and duration, is kept. */
  if (rec->duration_mode != MPG_DURATION_GIVEN) c->host.fill(info, 0, sizeof *info);
  if (common_init() != MPG_OK) return MPG_ERR_NO_MEMORY;
  void* h = c->host.open(rec->file_name, "rb");
  if (!h) return MPG_ERR_FILE_OPEN;
  c->probe.host = &c->host;
  if (rec->duration_mode == MPG_DURATION_MEASURE) {
    int64_t size = -1;
    /* The 64-bit pair is used only when the host offers both. A failed size query leaves the size
       at 0, which also makes every later size test treat the file as small. */
    if (c->host.seek64 && c->host.tell64) {
      if (c->host.seek64(h, 0, KVR_SEEK_END) == 0) size = c->host.tell64(h);
      c->host.seek64(h, 0, KVR_SEEK_SET);
    } else {
      if (c->host.seek(h, 0, KVR_SEEK_END) == 0) size = c->host.tell(h);
      c->host.seek(h, 0, KVR_SEEK_SET);
    }
    c->file_size = size > 0 ? (uint64_t)size : 0;
    info->file_size = c->file_size;
  } else if (rec->duration_mode == MPG_DURATION_GIVEN) {
    c->file_size = info->file_size;
  } else {
    c->file_size = 0;
    info->file_size = 0;
  }
  int32_t e = open_bitstream(&c->probe, c->cache_size, h, &c->host);
  if (e < 0) {
    /* The handle is closed here only when the reader did not keep it. */
    if (!c->probe.handle) c->host.close(h);
    close_bitstream(&c->probe);
    return MPG_ERR_PROBE_OPEN;
  }
  int32_t syntax = find_pack(&c->probe);
  if (syntax < 0) {
    close_bitstream(&c->probe);
    return MPG_ERR_NOT_PS;
  }
  c->pack_syntax = syntax;
  c->data_start = 0;
  /* the block read to find the pack serves the scan */
  if (ps_reader_place(&c->probe, 0) < 0) {
    close_bitstream(&c->probe);
    return MPG_ERR_SEEK;
  }
  c->info = info;
  /* The scan buffer lives only for the scan and is always released before returning, whether or
     not the scan succeeded. */
  c->scan_buf = c->host.allocate(MPG_SCAN_BUFFER_SIZE);
  e = c->scan_buf ? scan(c, rec, info) : MPG_ERR_NO_MEMORY;
  if (c->scan_buf) c->host.release(c->scan_buf);
  c->scan_buf = NULL;
  if (e < 0) {
    close_bitstream(&c->probe);
    return e;
  }
  /* In two-reader mode the probe reader is closed here; in the other modes it stays open for
     reading. */
  if (rec->stream_mode == MPG_MODE_TWO_READERS) close_bitstream(&c->probe);
  return MPG_Core_ChooseChannel(c, rec, info);
}

/* Picks the listed stream with the lowest id of each kind, records it as the single selection, and
   sets each base time and the duration. */
int32_t MPG_Core_ChooseChannel(MpgContext* c, MpgOpenRecord* rec, MpgStreamInfo* info) {
  c->n_audio = info->audio_count;
  c->n_video = info->video_count;
  const MpgAudioEntry* audio = NULL;
  const MpgVideoEntry* video = NULL;
  /* Any listed id is below this start value, so the first entry always beats it. */
  uint32_t best = 0x0FFFFFFF;
  for (uint32_t i = 0; i < info->audio_count; ++i)
    if (info->audio[i].id < best) {
      best = info->audio[i].id;
      audio = &info->audio[i];
      info->audio_index = i;
    }
  if (audio) {
    c->audio_id = c->sel_audio[0] = audio->id;
    c->audio_codec = c->sel_codec[0] = audio->codec;
    c->audio_frame_length = audio->frame_length;
    c->audio_header = audio->header;
    c->n_sel_audio = 1;
  } else {
    c->audio_id = 0;
    info->audio_index = 0;
  }
  best = 0x0FFFFFFF;
  for (uint32_t i = 0; i < info->video_count; ++i)
    if (info->video[i].id < best) {
      best = info->video[i].id;
      video = &info->video[i];
      info->video_index = i;
    }
  if (video) {
    c->video_id = c->sel_video[0] = video->id;
    c->video_codec = video->codec;
    c->video_rate = video->frame_rate;
    c->video_untimed = video->first_ms == MPG_TIME_NONE;
    c->n_sel_video = 1;
  } else {
    info->video_index = 0;
  }
  /* A stream without a first time starts from 0. */
  c->audio_base_ms = audio && audio->first_ms != MPG_TIME_NONE ? audio->first_ms : 0;
  c->video_base_ms = video && video->first_ms != MPG_TIME_NONE ? video->first_ms : 0;
  if (rec->duration_mode == MPG_DURATION_MEASURE) {
    int64_t d = 0;
    /* The audio span is preferred, then the video span, then the span of the clock references. */
    if (audio && audio->first_ms != MPG_TIME_NONE && audio->last_ms != MPG_TIME_NONE && audio->last_ms > audio->first_ms)
      d = (int64_t)audio->last_ms - audio->first_ms;
    else if (video && video->first_ms != MPG_TIME_NONE && video->last_ms != MPG_TIME_NONE && video->last_ms > video->first_ms)
      d = (int64_t)video->last_ms - video->first_ms;
    else if (c->file_first_scr_ms != MPG_NO_TIME && c->file_last_scr_ms != MPG_NO_TIME)
      d = c->file_last_scr_ms - c->file_first_scr_ms;
    /* A remainder above 499 ms rounds up to the next whole second: 12500 becomes 13000. A smaller
       remainder is kept as is, so 12499 stays 12499. */
    if (d % 1000 > 499) d = d - d % 1000 + 1000;
    /* A negative or oversized span gives 0 rather than a wrapped value. */
    if (d < 0 || d > INT32_MAX) d = 0;
    c->duration_ms = info->duration_ms = (int32_t)d;
  } else if (rec->duration_mode == MPG_DURATION_GIVEN) {
    c->duration_ms = info->duration_ms;
  } else {
    c->duration_ms = info->duration_ms = 0;
  }
  return MPG_OK;
}

/* Empties the video ring and the picture state, so gathering restarts cleanly after a stream
   switch. The next picture handed out must be a key frame. */
void ps_reset_video(MpgContext* c) {
  c->vring.rd = c->vring.wr = 0;
  c->frame_started = 0;
  c->frame_start = c->scan = 0;
  c->last_video_pts = c->last_video_dts = MPG_NO_TIME;
  c->video_scr = MPG_NO_TIME;
  ps_pictures_reset(c);
  c->need_key = 1;
}

/* Empties the audio ring and forgets its last times, so no time from the old stream carries over. */
void ps_reset_audio(MpgContext* c) {
  c->aring.rd = c->aring.wr = 0;
  c->last_audio_pts = MPG_NO_TIME;
  c->audio_scr = MPG_NO_TIME;
}

/* The result is cleared first. Before a format check there is no info, so the call succeeds with
   nothing selected. */
int32_t MPG_Core_SelStream(MpgContext* c, const MpgSelectRequest* req, MpgSelectResult* res) {
  MpgStreamInfo* info = c->info;
  c->host.fill(res, 0, sizeof *res);
  if (!info) return MPG_OK;
  /* Nonzero style selects by bit position in the list, not by id. A video mask of 0b101 picks
     entries 0 and 2, at most MPG_MAX_SELECTED of them. The multi bits make the demuxer match
     packets against these lists. No ring is reset here. */
  if (req->style != 0) {
    if (req->flags & 1) {
      c->multi |= 1;
      c->n_sel_video = 0;
      for (uint32_t i = 0; i < info->video_count && i < MPG_MAX_SELECTED; ++i)
        if (req->video & (1u << i)) {
          res->video[res->video_count++] = &info->video[i];
          c->sel_video[c->n_sel_video++] = info->video[i].id;
        }
      /* With an empty mask n_sel_video is 0 and video_id stays as it was. */
      if (c->n_sel_video) c->video_id = c->sel_video[0];
    }
    if (req->flags & 2) {
      c->multi |= 2;
      c->n_sel_audio = 0;
      for (uint32_t i = 0; i < info->audio_count && i < MPG_MAX_SELECTED; ++i)
        if (req->audio & (1u << i)) {
          res->audio[res->audio_count++] = &info->audio[i];
          c->sel_codec[c->n_sel_audio] = info->audio[i].codec;
          c->sel_audio[c->n_sel_audio++] = info->audio[i].id;
        }
      if (c->n_sel_audio) c->audio_id = c->sel_audio[0];
    }
    return MPG_OK;
  }
  /* Style 0 selects one stream by its id. An unknown id leaves the current selection and its
     buffered data as they are. */
  if (req->flags & 1) {
    int32_t i = find_video(info, req->video);
    if (i >= 0) {
      res->video[res->video_count++] = &info->video[i];
      c->video_id = c->sel_video[0] = info->video[i].id;
      c->video_codec = info->video[i].codec;
      c->video_rate = info->video[i].frame_rate;
      c->video_untimed = info->video[i].first_ms == MPG_TIME_NONE;
      /* The reset drops any bytes and times gathered from the previous video stream. */
      ps_reset_video(c);
    }
  }
  if (req->flags & 2) {
    int32_t i = find_audio(info, req->audio);
    if (i >= 0) {
      const MpgAudioEntry* a = &info->audio[i];
      res->audio[res->audio_count++] = &info->audio[i];
      c->audio_id = c->sel_audio[0] = a->id;
      c->audio_codec = c->sel_codec[0] = a->codec;
      c->audio_frame_length = a->frame_length;
      c->audio_header = a->header;
      /* Likewise drops buffered audio from the previous stream. */
      ps_reset_audio(c);
    }
  }
  return MPG_OK;
}
