// Adapter of the transport-stream demuxer. The handle is the context itself
// (output word 0 of the open). Streams are those of the current program;
// tracks number them in program order. For tests, open flags can be given in
// the environment variable MEDIAHOST_TS_FLAGS (e.g. 0x4 for the packet loop)
// and a program to select after open (op 4) in MEDIAHOST_TS_PROGRAM;
// MEDIAHOST_TS_END_REACH gives the probe parameters (hint kind 2) an end-scan
// reach in bytes, so that a test can leave a stream's end beyond it.
// `select` picks another stream of a kind (op 4), e.g. a second audio track.
// Seek flags are passed to op 12 as they are (0 = the library's default).
// With separate readers (open flag 0x1) every read names its kind: a read of
// any kind reads each selected kind ahead by one frame and hands out the
// earliest. A read that reports the program changed (-10010) selects the new
// kinds of the program, as a player does, and reads on.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "kvr_ts_dmx.h"
#include "mediahost/adapter.h"
#include "mediahost/adapter_support.h"
#include "mediahost/host.h"

namespace {

using namespace mediahost;

std::string videoCodecName(uint32_t codec, uint32_t tag) {
  std::string t = fourccText(tag);
  if (t == "H264" || t == "MVC ") return "h264";
  if (t == "HEVC") return "hevc";
  if (t == "MP4V") return "mpeg4";
  if (t == "VC1 " || t == "wvc1") return "vc1";
  if (t == "AVS ") return "cavs";
  if (t == "mpeg") return (codec & 0xFF) == 0x01 ? "mpeg1video" : "mpeg2video";
  return "unknown";
}

std::string audioCodecName(uint32_t tag, uint32_t sub) {
  switch (tag) {
    case 0x50: return "mp2";
    case 0x55: return "mp3";
    case 0xCC01: return "mp1";
    case 0xAAC0: return sub == 2 ? "aac_latm" : "aac";
    case 0x2000: return sub == 4 ? "eac3" : sub == 3 ? "truehd" : "ac3";
    case 0x2001: return "dts";
    case 0x0001: return sub == 9 ? "pcm_bluray" : "pcm_dvd";
    default: return "unknown";
  }
}

const char* kindName(uint32_t kind) {
  if (kind & TSD_KIND_VIDEO) return "video";
  if (kind & TSD_KIND_AUDIO) return "audio";
  if (kind & (TSD_KIND_GRAPHICS | TSD_KIND_TEXT)) return "subtitle";
  return "data";
}

constexpr uint32_t kKinds[] = {TSD_KIND_VIDEO, TSD_KIND_AUDIO, TSD_KIND_GRAPHICS, TSD_KIND_TEXT,
                                TSD_KIND_PRIVATE};
constexpr int kKindCount = 5;
constexpr int32_t kEndOfData = -10009;
constexpr int32_t kProgramChanged = -10010;

// The selected stream's PID of kind slot `i` (0 none).
int32_t selectedPid(const TsdSelectionInfo& s, int i) {
  const int32_t pids[kKindCount] = {s.videoPid, s.audioPid, s.graphicsPid, s.textPid, s.privatePid};
  return pids[i];
}

class TsSession : public DemuxSession {
 public:
  TsSession(KvrEntryFn entry, const std::string& path) : entry_(entry), path_(path) {
    record_.path = path_.c_str();
    record_.sourceMode = 2;
    record_.host = Host::get().services();
    record_.openFlags = envNumber("MEDIAHOST_TS_FLAGS");
    if (uint32_t reach = envNumber("MEDIAHOST_TS_END_REACH")) {
      probe_.kind = 2;
      probe_.size = int32_t(sizeof probe_);
      probe_.wantedVideo = probe_.wantedAudio = -1;
      probe_.endReach = int32_t(reach);
      record_.hints = &probe_;
    }
  }
  ~TsSession() override { close(); }

  int open() {
    TsdOpenOutput out{};
    bool opened = entry_(TSD_OP_OPEN, nullptr, &record_, &out) == 1;
    if (!handleMatchesOpen(opened, out.handle)) return -1;
    if (!opened) return lastError(entry_, TSD_OP_LAST_ERROR, nullptr, -1);
    handle_ = out.handle;
    program_ = out.selection.programNumber;
    selection_ = out.selection;
    if (const char* p = std::getenv("MEDIAHOST_TS_PROGRAM")) {
      TsdSelectInput in{};
      in.request = 0x10000000 | TSD_KIND_VIDEO | TSD_KIND_AUDIO;
      in.programNumber = int32_t(std::strtol(p, nullptr, 0));
      TsdSelectOutput sel{};
      if (entry_(TSD_OP_SELECT, handle_, &in, &sel) != 1) return lastError(entry_, TSD_OP_LAST_ERROR, handle_, -1);
      program_ = sel.selection.programNumber;
      selection_ = sel.selection;
    }
    return kOk;
  }

  bool separateReaders() const { return (record_.openFlags & TSD_OPEN_SEPARATE_READERS) != 0; }

  const TsdProgramListEntry* currentProgram() {
    TsdProgramListOutput list{};
    if (entry_(TSD_OP_PROGRAM_LIST, handle_, nullptr, &list) != 1) return nullptr;
    for (int i = 0; i < list.count; ++i)
      if (list.entries[i].programNumber == program_) return &list.entries[i];
    return nullptr;
  }

  int streams(std::vector<StreamDesc>* out) override {
    const TsdProgramListEntry* p = currentProgram();
    if (!p) return entry_(TSD_OP_LAST_ERROR, handle_, nullptr, nullptr);
    pids_.clear();
    for (int i = 0; i < p->streamCount; ++i) {
      const TsdProgramListStream& s = p->streams[i];
      StreamDesc d;
      d.kind = kindName(s.kind);
      d.track = i;
      d.fields.push_back({"pid", std::to_string(s.pid)});
      if (s.kind & TSD_KIND_VIDEO) {
        d.fields.push_back({"codec_name", videoCodecName(s.codec, s.u.video.fourcc)});
        d.fields.push_back({"width", std::to_string(s.u.video.width)});
        d.fields.push_back({"height", std::to_string(s.u.video.height)});
        d.fields.push_back({"frame_rate_milli", std::to_string(s.u.video.frameRate)});
      } else if (s.kind & TSD_KIND_AUDIO) {
        d.fields.push_back({"codec_name", audioCodecName(s.u.audio.formatTag, s.u.audio.subKind)});
        d.fields.push_back({"sample_rate", std::to_string(s.u.audio.sampleRate)});
        d.fields.push_back({"channels", std::to_string(s.u.audio.channels)});
        d.fields.push_back({"sample_bits", std::to_string(s.u.audio.bitsPerSample)});
      }
      d.fields.push_back({"program_duration_ms", std::to_string(p->durationMs)});
      out->push_back(d);
    }
    return kOk;
  }

  // A track keeps its number across a change of the program: a stream the
  // program gains takes the next one, and a stream it loses keeps its own
  // for the frames it still delivers.
  long long trackOf(int32_t pid) {
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < pids_.size(); ++i)
        if (pids_[i] == pid) return (long long)i;
      if (pass) break;
      if (const TsdProgramListEntry* p = currentProgram())
        for (int i = 0; i < p->streamCount; ++i)
          if (std::find(pids_.begin(), pids_.end(), p->streams[i].pid) == pids_.end())
            pids_.push_back(p->streams[i].pid);
    }
    return -1;
  }

  int next(const std::string& kind, Frame* f) override {
    return separateReaders() ? nextByKind(kind, f) : nextOfAny(kind, f);
  }

  int seek(long long targetMs, int flags, long long* landedMs) override {
    TsdSeekInput in{int32_t(targetMs), uint32_t(flags)};
    TsdSeekOutput out{};
    // A failed seek leaves the readers where they were, past the frames read
    // ahead: those are still the next ones.
    if (entry_(TSD_OP_SEEK, handle_, &in, &out) != 1) return lastError(entry_, TSD_OP_LAST_ERROR, handle_, -1);
    // Frames read ahead belong to the places the readers left.
    for (Ahead& a : ahead_) a = Ahead{};
    *landedMs = out.reachedMs;
    return kOk;
  }

  // Selects the stream of `track` (its index in the current program) for its
  // kind with op 4; the other kinds keep their streams.
  int select(const std::string& kind, long long track) override {
    const TsdProgramListEntry* p = currentProgram();
    if (!p) return lastError(entry_, TSD_OP_LAST_ERROR, handle_, -1);
    if (track < 0 || track >= p->streamCount) return kUnsupported;
    const TsdProgramListStream& s = p->streams[track];
    for (int i = 0; i < kKindCount; ++i) {
      if (!(s.kind & kKinds[i]) || kind != kindName(kKinds[i])) continue;
      TsdSelectInput in{};
      in.request = 1u << i;
      in.pid[i] = s.pid;
      TsdSelectOutput out{};
      if (entry_(TSD_OP_SELECT, handle_, &in, &out) != 1) return lastError(entry_, TSD_OP_LAST_ERROR, handle_, -1);
      selection_ = out.selection;
      ahead_[i] = Ahead{};  // a frame of the stream no longer selected
      return kOk;
    }
    return kUnsupported;
  }

  int close() override {
    if (!handle_) return kOk;
    int r = entry_(TSD_OP_CLOSE, handle_, nullptr, nullptr);
    handle_ = nullptr;
    return r == 1 ? kOk : -1;
  }

 private:
  KvrEntryFn entry_;
  std::string path_;
  TsdOpenRecord record_{};
  TsdProbeHint probe_{};
  void* handle_ = nullptr;
  int32_t program_ = 0;
  std::vector<int32_t> pids_;
  TsdSelectionInfo selection_{};
  // Separate readers: the frame each kind's reader has read ahead, copied
  // (the library's buffer is its reader's until its next read).
  struct Ahead {
    bool held = false;
    bool ended = false;
    TsdFrame frame{};
    std::vector<uint8_t> bytes;
  };
  Ahead ahead_[kKindCount];
  std::vector<uint8_t> handed_;

  // One read of kind `tsdKind` (0 with a single reader: any kind). A change
  // of the program's kinds is followed by a selection of the kinds it added.
  int readFrame(int32_t tsdKind, TsdFrame* out) {
    for (int changes = 0;; ++changes) {
      TsdReadInput in{};
      in.kind = tsdKind;
      *out = TsdFrame{};
      if (entry_(TSD_OP_READ, handle_, &in, out) == 1) return kOk;
      int code = lastError(entry_, TSD_OP_LAST_ERROR, handle_, -1);
      if (code == kEndOfData) return kEnd;
      if (code != kProgramChanged || changes > 0) return code;
      if (int r = selectNewKinds(); r != kOk) return r;
    }
  }

  // Op 4 for the kinds that have no selected stream, each the first of its
  // kind; the kinds the program does not hold are pruned by the library.
  int selectNewKinds() {
    TsdSelectInput in{};
    for (int i = 0; i < kKindCount; ++i)
      if (selectedPid(selection_, i) == 0) in.request |= 1u << i;
    TsdSelectOutput out{};
    if (entry_(TSD_OP_SELECT, handle_, &in, &out) != 1) return lastError(entry_, TSD_OP_LAST_ERROR, handle_, -1);
    selection_ = out.selection;
    return kOk;
  }

  void fill(const TsdFrame& out, const uint8_t* data, Frame* f) {
    f->kind = out.kind ? kindName(out.kind) : "data";
    f->track = trackOf(out.pid);
    f->timeMs = out.timeMs;
    f->key = -1;
    f->data = data;
    f->size = size_t(out.length);
  }

  int nextOfAny(const std::string& kind, Frame* f) {
    for (;;) {
      TsdFrame out{};
      if (int r = readFrame(0, &out); r != kOk) return r;
      const char* k = out.kind ? kindName(out.kind) : "data";
      if (!kind.empty() && kind != k) continue;
      fill(out, out.data, f);
      return kOk;
    }
  }

  // Each selected kind that `kind` names (all for "any") reads one frame
  // ahead; the earliest goes, the video first among equal times.
  int nextByKind(const std::string& kind, Frame* f) {
    for (;;) {
      int best = -1;
      bool reselected = false;
      for (int i = 0; i < kKindCount && !reselected; ++i) {
        if (selectedPid(selection_, i) == 0 || (!kind.empty() && kind != kindName(kKinds[i]))) continue;
        Ahead& a = ahead_[i];
        if (!a.held && !a.ended) {
          TsdSelectionInfo before = selection_;
          TsdFrame out{};
          int r = readFrame(int32_t(kKinds[i]), &out);
          if (r == kEnd) {
            a.ended = true;
            continue;
          }
          if (r != kOk) return r;
          a.held = true;
          a.frame = out;
          a.bytes.assign(out.data, out.data + out.length);
          // A change of the program selected new kinds: they read ahead too.
          for (int k = 0; k < kKindCount; ++k) reselected |= selectedPid(before, k) != selectedPid(selection_, k);
        }
        if (a.held && (best < 0 || a.frame.timeMs < ahead_[best].frame.timeMs)) best = i;
      }
      if (reselected) continue;
      if (best < 0) return kEnd;
      Ahead& a = ahead_[best];
      a.held = false;
      handed_.swap(a.bytes);
      const char* k = a.frame.kind ? kindName(a.frame.kind) : "data";
      // As with one reader, a frame that came after a gap (kind 0) is not
      // one of the kind asked for.
      if (!kind.empty() && kind != k) continue;
      fill(a.frame, handed_.data(), f);
      return kOk;
    }
  }
};

}  // namespace

const mediahost::DemuxAdapter kTsDemuxAdapter = {"KVR_TS_DMX", "ts", mediahost::openSession<TsSession>};
MEDIAHOST_REGISTER_DEMUX(kTsDemuxAdapter);
