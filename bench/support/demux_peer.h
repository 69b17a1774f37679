#pragma once
// The peer of the demux benchmarks: libavformat (Debian's, linked in) reading
// a file in the benchmark's own process, beside our library on the same file.
// Its reads go through an AVIOContext of libavformat's own buffer size whose
// callbacks read the file with read(2), as its file protocol does, and count
// those system calls and their bytes: the level at which the media host
// counts the system calls below its read-ahead for our libraries
// (mediahost::IoStats::systemBytes).
//
// It reads without its parsers (AVFMT_FLAG_NOPARSE), as our libraries do:
// with them it splits a transport stream's AAC PES into frames and joins a
// program stream's pieces of pictures, work ours never does, and delivers
// other frames than ours. Without them it hands out the container's
// packets, which the benchmark checks against ours on every file.

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace demux_peer {

// What the reader's callbacks returned since the last reset.
struct IoCount {
  uint64_t bytes = 0;
  unsigned long reads = 0;
  unsigned long seeks = 0;
};

// The packets a full read delivered and their bytes.
struct Delivered {
  uint64_t frames = 0;
  uint64_t bytes = 0;
  bool complete = true;  // false when a parser that was to cut a stream failed
};

// What the open with avformat_find_stream_info found: per stream its codec
// and type, and the file's first time stamp.
struct StreamSummary {
  std::string text;  // "h264 video, aac audio"
  int64_t startUs = 0;
};

// The version of the libavformat in use, for the benchmarks' headings.
std::string lavfVersion();

class LavfReader {
 public:
  // libavformat's own I/O buffer size.
  static constexpr int kIoBuffer = 32768;

  explicit LavfReader(const std::string& path);
  ~LavfReader();
  LavfReader(const LavfReader&) = delete;
  LavfReader& operator=(const LavfReader&) = delete;

  // avformat_open_input, then avformat_find_stream_info when `probe`; false
  // when either fails. Without its parsers unless `parse` (for the check
  // that probing without them finds the same streams).
  bool open(bool probe, bool parse = false);
  // Some formats create their streams from the packets (FLV): without
  // probing, such a file has none after the open, and libavformat cannot
  // seek without a stream. Reads packets until the file has one; false at
  // the end.
  bool readToFirstStream();
  // avformat_seek_file to `us` (AV_TIME_BASE units, as the file stamps its
  // packets: add startUs() for a time from the start), landing at or before
  // it when `backward`, else at or after it.
  bool seek(int64_t us, bool backward);
  // Packets up to one of a video stream when `video` (else the next packet
  // at all), that one included; with `key` up to a key packet. False at the
  // end or on an error. The packet's time and key flag: frameUs(), frameKey().
  bool readFrame(bool video, bool key = false);
  // The presentation time of the packet readFrame ended at (AV_TIME_BASE
  // units, as startUs(); its decoding time where it has none), or kNoTime.
  static constexpr int64_t kNoTime = INT64_MIN;  // libavformat's AV_NOPTS_VALUE
  int64_t frameUs() const { return frameUs_; }
  bool frameKey() const { return frameKey_; }
  // Every packet to the end. With `cutVideo` the packets of the video
  // streams go through libavcodec's parser of their codec, which cuts them
  // into pictures, and count as the pictures it hands out. With
  // `joinPieces` the packets that continue one of their stream at the same
  // file position without a time of their own count as part of it: in a
  // transport stream libavformat hands out a PES that overruns its buffer
  // (200 KiB) in pieces that all carry the position of the PES's start and
  // only the first its times.
  Delivered readAll(bool cutVideo = false, bool joinPieces = false);
  // The streams found by an open with probing.
  StreamSummary streams() const;
  // The first time stamp of the file (AV_TIME_BASE units), known after an
  // open with probing; 0 otherwise.
  int64_t startUs() const;

  IoCount& count() { return count_; }
  void close();

  // For the I/O callbacks.
  int readCallback(uint8_t* buffer, int size);
  int64_t seekCallback(int64_t offset, int whence);

 private:
  bool isVideo(int streamIndex) const;

  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;
  IoCount count_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* ctx_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t frameUs_ = 0;
  bool frameKey_ = false;
};

}  // namespace demux_peer
