// Adapter of the Matroska/WebM demuxer. Tracks are the file's track numbers.
// For tests, open flags can be given in MEDIAHOST_MKV_FLAGS, the video and
// audio readers' cache size in MEDIAHOST_MKV_CACHE (0: the library's
// default) and the open op in MEDIAHOST_MKV_OP (0, 7, or 3000 to open over a
// handle this adapter opened with the host's fopen; the library then owns
// and closes it);
// MEDIAHOST_MKV_INDEX=1 runs op 3002 (index by cluster scan) after open.
// Seek flags are passed to op 3 as they are (0x10 relative, 0x100 by audio).
#include <cstddef>
#include <cstdlib>
#include <string>

#include "kvr_mkv_dmx.h"
#include "mediahost/adapter.h"
#include "mediahost/adapter_support.h"
#include "mediahost/host.h"

namespace {

using namespace mediahost;

// Compares are case-sensitive, so each spelling needs its own test: "div3" and "DIV3" both give
// msmpeg4v3. A code matching no entry comes back as its own four-character text.
std::string videoCodecName(uint32_t code) {
  const std::string c = fourccText(code);
  if (c == "avc1") return "h264";
  if (c == "hevc") return "hevc";
  if (c == "vp80") return "vp8";
  if (c == "vp90") return "vp9";
  if (c == "mp4v") return "mpeg4";
  if (c == "mpeg") return "mpeg2video";
  if (c == "mjpg") return "mjpeg";
  if (c == "div3") return "msmpeg4v3";
  if (c == "MP42") return "msmpeg4v2";
  if (c == "DIV3" || c == "MP43") return "msmpeg4v3";
  if (c == "XVID" || c == "DIVX" || c == "FMP4" || c == "DX50") return "mpeg4";
  if (c == "MJPG") return "mjpeg";
  if (c == "H264") return "h264";
  if (c == "V_AV") return "av1";
  if (c == "V_TH") return "theora";
  return c;
}

// Tag 0x1 picks the PCM name by sample size: 8 gives pcm_u8, 24 and 32 give their own names, and
// any other size (16, 0, 12) gives pcm_s16le. An unknown tag falls back to its four-character
// text.
std::string audioCodecName(uint32_t tag, uint32_t bits) {
  switch (tag) {
    case 0x1: return bits == 8 ? "pcm_u8" : bits == 24 ? "pcm_s24le" : bits == 32 ? "pcm_s32le" : "pcm_s16le";
    case 0x2: return "adpcm_ms";
    case 0x3: return "pcm_f32le";
    case 0x6: return "pcm_alaw";
    case 0x7: return "pcm_mulaw";
    case 0x11: return "adpcm_ima_wav";
    case 0xFF: return "aac";
    case 0x2000: return "ac3";
    case 0x2001: return "dts";
    case 0x2008: return "eac3";
    case 0x674F: return "vorbis";
    case 0xF1AC: return "flac";
    case 0x55: return "mp3";
    case 0x50: return "mp2";
    case 0x5355504F: return "opus";
    default: return fourccText(tag);
  }
}

// Returns references to function-local statics, so next() can compare and keep the name without
// building a string for each packet. Every type the switch does not name, including unknown ones,
// is reported as "data".
const std::string& kindName(uint32_t type) {
  static const std::string kNames[] = {"video", "audio", "subtitle", "data"};
  switch (type) {
    case MKV_TRACK_VIDEO: return kNames[0];
    case MKV_TRACK_AUDIO: return kNames[1];
    case MKV_TRACK_SUBTITLE: return kNames[2];
    default: return kNames[3];
  }
}

// Kinds other than the three named ones, including "data", ask the library for any track. next()
// then filters them by name.
uint32_t kindCode(const std::string& kind) {
  if (kind == "video") return MKV_KIND_VIDEO;
  if (kind == "audio") return MKV_KIND_AUDIO;
  if (kind == "subtitle") return MKV_KIND_SUBTITLE;
  return MKV_KIND_ANY;
}

class MkvSession : public DemuxSession {
 public:
  // Stores the path first because record_.file points into path_'s buffer, so path_ must not
  // change while the library can read it. MEDIAHOST_MKV_CACHE sets both the video and audio cache
  // sizes. MEDIAHOST_MKV_OP is parsed with base 0, so hex is accepted; when it is unset, op_ keeps
  // MKV_OP_OPEN.
  MkvSession(KvrEntryFn entry, const std::string& path) : entry_(entry), path_(path) {
    record_.host = Host::get().services();
    record_.file = const_cast<char*>(path_.c_str());
    record_.flags = envNumber("MEDIAHOST_MKV_FLAGS");
    record_.video_cache_size = record_.audio_cache_size = envNumber("MEDIAHOST_MKV_CACHE");
    if (const char* o = std::getenv("MEDIAHOST_MKV_OP")) op_ = int32_t(std::strtol(o, nullptr, 0));
  }
  ~MkvSession() override { close(); }

  int open() {
    // With the handle op, the path in record_.file is replaced by a host handle that the library
    // owns once the open succeeds.
    if (op_ == MKV_OP_OPEN_HANDLE) {
      record_.file = hostFopen(path_.c_str(), "rb");
      if (!record_.file) return MKV_ERR_OPEN;
    }
    int r = entry_(op_, &slot_, &record_, &info_);
    // On failure, a handle the library already set is closed through the library. Only when no
    // handle exists does the adapter close a file it opened itself.
    if (r < 0) {
      if (slot_) {
        entry_(MKV_OP_CLOSE, &slot_, nullptr, nullptr);
        if (slot_) Host::get().violation("close after a failed open left the handle slot set");
        // Cleared even after a violation so that close() in the destructor does not close the
        // handle a second time.
        slot_ = nullptr;
      } else if (op_ == MKV_OP_OPEN_HANDLE) {
        hostFclose(record_.file);
      }
      return r;
    }
    if (!handleMatchesOpen(true, slot_)) return MKV_ERR_NO_HANDLE;
    const char* index = std::getenv("MEDIAHOST_MKV_INDEX");
    // Only the first character is checked, so "10" also builds the index. An index failure returns
    // with the handle still open; close() releases it.
    if (index && *index == '1') {
      r = entry_(MKV_OP_CREATE_INDEX, &slot_, nullptr, nullptr);
      if (r < 0) return r;
    }
    return kOk;
  }

  int streams(std::vector<StreamDesc>* out) override {
    // One duration, 0 when the library gave no file info, is shared by every stream. Streams are
    // appended to out, which is not cleared first.
    const std::string duration = std::to_string(info_.file_info ? info_.file_info->duration_ms : 0);
    for (uint32_t i = 0; i < info_.video_count; ++i) {
      const mkv_video_info_t& v = info_.video[i];
      StreamDesc d;
      d.kind = "video";
      d.track = v.track_number;
      d.fields = {{"codec_name", videoCodecName(v.fourcc)},
                  {"width", std::to_string(v.width)},
                  {"height", std::to_string(v.height)},
                  {"frame_rate_milli", std::to_string(v.frame_rate)},
                  {"extradata_size", std::to_string(v.private_size)},
                  {"duration_ms", duration}};
      out->push_back(d);
    }
    for (uint32_t i = 0; i < info_.audio_count; ++i) {
      const mkv_audio_info_t& a = info_.audio[i];
      StreamDesc d;
      d.kind = "audio";
      d.track = a.track_number;
      d.fields = {{"codec_name", audioCodecName(a.format_tag, a.bits_per_sample)},
                  {"sample_rate", std::to_string(a.sampling_rate)},
                  {"channels", std::to_string(a.channels)},
                  {"sample_bits", std::to_string(a.bits_per_sample)},
                  // FLAC's CodecPrivate keeps the stream marker and block
                  // header that ffmpeg's extradata leaves out.
                  {a.format_tag == 0xF1AC ? "private_size" : "extradata_size", std::to_string(a.private_size)},
                  {"language", a.language ? a.language : ""},
                  {"duration_ms", duration}};
      out->push_back(d);
    }
    for (uint32_t i = 0; i < info_.subtitle_count; ++i) {
      const mkv_subtitle_info_t& s = info_.subtitle[i];
      StreamDesc d;
      d.kind = "subtitle";
      d.track = s.track_number;
      d.fields = {{"subtitle_kind", std::to_string(s.kind)}, {"private_size", std::to_string(s.private_size)}};
      out->push_back(d);
    }
    return kOk;
  }

  int next(const std::string& kind, Frame* f) override {
    // Asked once per call, not per frame passed over: a player's loop pays
    // no string work for each frame either. The full read of any kind, one
    // call per frame, takes no compare at all (three of them cost 8% of a
    // full read).
    const uint32_t code = kind.empty() ? uint32_t(MKV_KIND_ANY) : kindCode(kind);
    for (;;) {
      mkv_dmx_getstream_t in{nullptr, 0, code};
      mkv_dmx_outstream_t out{};
      int r = entry_(MKV_OP_READ, &slot_, &in, &out);
      if (r == MKV_ERR_END) return kEnd;
      if (r < 0) return r;
      // The packet record is found through this pointer, so a read without it cannot give a track
      // number.
      if (!out.m_pulKeyFrame) {
        Host::get().violation("a packet without its record");
        return MKV_ERR_INVALID;
      }
      // Steps back from the m_ulKeyFrame member to the start of the mkv_dmx_packet_t that holds
      // it. This is valid only if the pointer lies inside such a record.
      const mkv_dmx_packet_t* p = reinterpret_cast<const mkv_dmx_packet_t*>(
          reinterpret_cast<const char*>(out.m_pulKeyFrame) - offsetof(mkv_dmx_packet_t, m_ulKeyFrame));
      const std::string& k = kindName(out.m_ulTrackType);
      // Needed because kindCode asks for any track when the kind is "data" or unknown. Packets of
      // other kinds are dropped and the next one is read.
      if (!kind.empty() && kind != k) continue;
      // Assigns only on change, so a run of same-kind frames copies no string.
      if (f->kind != k) f->kind = k;
      f->track = p->m_ulTrackNumber;
      f->timeMs = out.m_ulTimestamp;
      f->key = *out.m_pulKeyFrame ? 1 : 0;
      f->data = out.m_pbyData;
      f->size = out.m_ulDataLength;
      return kOk;
    }
  }

  int seek(long long targetMs, int flags, long long* landedMs) override {
    // The target is narrowed to 32-bit milliseconds, and the flags go to the library unchanged. On
    // failure, *landedMs is left as it was.
    mkv_dmx_seek_t in{int32_t(targetMs), uint32_t(flags)};
    mkv_dmx_outstream_t out{};
    int r = entry_(MKV_OP_SEEK, &slot_, &in, &out);
    if (r < 0) return r;
    *landedMs = out.m_ulTimestamp;
    return kOk;
  }

  int select(const std::string& kind, long long track) override {
    mkv_dmx_select_t in{};
    mkv_dmx_selected_t out{};
    // Each call selects one kind through its bit (1 video, 2 audio, 4 subtitle), with the other
    // fields zero. Any other kind returns kUnsupported without calling the library.
    if (kind == "video") in.bits = 1, in.video_number = uint32_t(track);
    else if (kind == "audio") in.bits = 2, in.audio_number = uint32_t(track);
    else if (kind == "subtitle") in.bits = 4, in.subtitle_number = uint32_t(track);
    else return kUnsupported;
    return entry_(MKV_OP_SELECT, &slot_, &in, &out);
  }

  int close() override {
    int r = closeSlot(entry_, MKV_OP_CLOSE, &slot_);
    // Any non-negative result from closeSlot, positive codes included, is reported as kOk.
    return r < 0 ? r : kOk;
  }

 private:
  KvrEntryFn entry_;
  std::string path_;
  mkv_dmx_init_t record_{};
  mkv_dmx_stream_info_t info_{};
  // Chosen from MEDIAHOST_MKV_OP in the constructor and read by open() to decide whether the
  // adapter opens the file handle itself.
  int32_t op_ = MKV_OP_OPEN;
  // The library's handle, set by open and cleared by close. Every call to entry_ gets its address.
  void* slot_ = nullptr;
};

}  // namespace

// Registers the factory under the library name and the "mkv" extension.
const mediahost::DemuxAdapter kMkvDemuxAdapter = {"KVR_MKV_DMX", "mkv", mediahost::openSession<MkvSession>};
MEDIAHOST_REGISTER_DEMUX(kMkvDemuxAdapter);
