// libavformat reading a file over counted read(2) callbacks.
#include "demux_peer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace demux_peer {
namespace {

int readThunk(void* opaque, uint8_t* buffer, int size) {
  return static_cast<LavfReader*>(opaque)->readCallback(buffer, size);
}

int64_t seekThunk(void* opaque, int64_t offset, int whence) {
  return static_cast<LavfReader*>(opaque)->seekCallback(offset, whence);
}

}  // namespace

std::string lavfVersion() { return AV_STRINGIFY(LIBAVFORMAT_VERSION); }

LavfReader::LavfReader(const std::string& path) : path_(path) {
  // Its warnings (a stream it cannot time, a damaged packet) are not ours to show.
  av_log_set_level(AV_LOG_QUIET);
}

LavfReader::~LavfReader() { close(); }

// Each call issues read(2) until it is not interrupted, so an EINTR retry is not counted as a
// separate read. A short count is passed on as is, and 0 bytes becomes AVERROR_EOF because
// libavformat expects that value at the end of the file.
int LavfReader::readCallback(uint8_t* buffer, int size) {
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size_t(size));
  } while (n < 0 && errno == EINTR);
  // Counted once per callback, including one that fails, so reads can exceed the number of
  // callbacks that delivered bytes.
  ++count_.reads;
  if (n < 0) return AVERROR(errno);
  count_.bytes += uint64_t(n);
  return n ? int(n) : AVERROR_EOF;
}

int64_t LavfReader::seekCallback(int64_t offset, int whence) {
  // AVSEEK_FORCE is a flag bit, so it is masked off before whence is compared with AVSEEK_SIZE or
  // passed to lseek.
  whence &= ~AVSEEK_FORCE;
  // The size request is answered from the fstat taken in open(), with no system call, and is not
  // counted as a seek.
  if (whence == AVSEEK_SIZE) return size_;
  ++count_.seeks;
  off_t at = lseek(fd_, off_t(offset), whence);
  return at < 0 ? AVERROR(errno) : int64_t(at);
}

bool LavfReader::open(bool probe, bool parse) {
  // Lets open() be called again on the same reader; the counts in count_ are not reset here.
  close();
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // When fstat fails, fd_ stays open until close() runs.
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  size_ = int64_t(st.st_size);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
  if (!buffer) return false;
  // write_flag 0 gives a read-only context with no write callback; `this` becomes the opaque
  // pointer both thunks cast back.
  io_ = avio_alloc_context(buffer, kIoBuffer, 0, this, readThunk, nullptr, seekThunk);
  if (!io_) {
    // No context owns the buffer yet, so it is freed here.
    av_free(buffer);
    return false;
  }
  ctx_ = avformat_alloc_context();
  // On this and later failures, close() frees io_ and its buffer.
  if (!ctx_) return false;
  ctx_->pb = io_;  // the caller's reader: avformat_close_input leaves it
  if (!parse) ctx_->flags |= AVFMT_FLAG_NOPARSE;
  if (avformat_open_input(&ctx_, path_.c_str(), nullptr, nullptr) < 0) return false;  // frees ctx_
  if (probe && avformat_find_stream_info(ctx_, nullptr) < 0) return false;
  packet_ = av_packet_alloc();
  return packet_ != nullptr;
}

// Packets read here are dropped, but their reads and bytes still count in count_.
bool LavfReader::readToFirstStream() {
  while (ctx_->nb_streams == 0) {
    if (av_read_frame(ctx_, packet_) < 0) return false;
    av_packet_unref(packet_);
  }
  return true;
}

bool LavfReader::seek(int64_t us, bool backward) {
  // Stream -1 means the times are in AV_TIME_BASE units. With backward and us = 5000000 the
  // allowed range is [INT64_MIN, 5000000]; otherwise it is [5000000, INT64_MAX].
  return avformat_seek_file(ctx_, -1, backward ? INT64_MIN : us, us, backward ? us : INT64_MAX, 0) >= 0;
}

bool LavfReader::isVideo(int streamIndex) const {
  return streamIndex >= 0 && unsigned(streamIndex) < ctx_->nb_streams &&
         ctx_->streams[streamIndex]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

bool LavfReader::readFrame(bool video, bool key) {
  for (;;) {
    if (av_read_frame(ctx_, packet_) < 0) return false;
    // With video and key both set, audio packets and non-key video packets are skipped.
    bool landed = (!video || isVideo(packet_->stream_index)) && (!key || (packet_->flags & AV_PKT_FLAG_KEY));
    if (landed) {
      int64_t t = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      // For example, pts 180000 in a 1/90000 time base becomes 2000000 µs.
      frameUs_ = t == AV_NOPTS_VALUE
                     ? kNoTime
                     : av_rescale_q(t, ctx_->streams[packet_->stream_index]->time_base, AVRational{1, AV_TIME_BASE});
      frameKey_ = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    }
    // Unreferenced on every pass, so after returning only frameUs_ and frameKey_ keep anything of
    // the packet.
    av_packet_unref(packet_);
    if (landed) return true;
  }
}

namespace {

// libavcodec's parser of one stream, cutting its packets into frames.
struct Cutter {
  AVCodecParserContext* parser = nullptr;
  AVCodecContext* codec = nullptr;
  ~Cutter() {
    if (parser) av_parser_close(parser);
    avcodec_free_context(&codec);
  }
  // Hands `size` bytes to the parser (none: the end of the stream) and
  // counts the frames it hands out; false when it fails or stalls.
  bool cut(const uint8_t* data, int size, Delivered& d) {
    // A size of 0 makes the parser flush the frames it still holds.
    const bool end = size == 0;
    for (;;) {
      uint8_t* frame = nullptr;
      int frameSize = 0;
      int used = av_parser_parse2(parser, codec, &frame, &frameSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, -1);
      // With input left, a pass that consumes nothing and yields nothing would loop for ever, so
      // it counts as a stall.
      if (used < 0 || (used == 0 && frameSize == 0 && !end)) return false;
      data += used;
      size -= used;
      if (frameSize) {
        ++d.frames;
        d.bytes += uint64_t(frameSize);
      }
      // At the end the loop runs until a pass hands out no frame; otherwise it runs until the
      // input is used up.
      if (end ? frameSize == 0 : size <= 0) return true;
    }
  }
};

}  // namespace

Delivered LavfReader::readAll(bool cutVideo, bool joinPieces) {
  Delivered d;
  std::vector<std::unique_ptr<Cutter>> cutters;
  std::vector<int64_t> lastPos;  // per stream, the file position of its last packet
  while (av_read_frame(ctx_, packet_) >= 0) {
    const int i = packet_->stream_index;
    bool piece = false;
    // Example: three packets of one stream at pos 1000, only the first with a pts. The second and
    // third add only bytes, not frames.
    if (joinPieces && i >= 0) {
      if (lastPos.size() <= size_t(i)) lastPos.resize(size_t(i) + 1, -1);
      piece = packet_->pos >= 0 && packet_->pos == lastPos[size_t(i)] && packet_->pts == AV_NOPTS_VALUE &&
              packet_->dts == AV_NOPTS_VALUE;
      // Updated on every packet, so only packets following each other directly at one position are
      // joined.
      lastPos[size_t(i)] = packet_->pos;
    }
    if (piece) {
      d.bytes += uint64_t(packet_->size);
    } else if (cutVideo && isVideo(i)) {
      if (cutters.size() <= size_t(i)) cutters.resize(size_t(i) + 1);
      std::unique_ptr<Cutter>& c = cutters[size_t(i)];
      if (!c) {
        c.reset(new Cutter);
        c->parser = av_parser_init(ctx_->streams[i]->codecpar->codec_id);
        c->codec = avcodec_alloc_context3(nullptr);
      }
      // When the codec has no parser, the packet is counted nowhere and the result is marked
      // incomplete.
      if (!c->parser || !c->codec || !c->cut(packet_->data, packet_->size, d)) d.complete = false;
    } else {
      ++d.frames;
      d.bytes += uint64_t(packet_->size);
    }
    av_packet_unref(packet_);
  }
  for (auto& c : cutters)
    if (c && c->parser && c->codec && !c->cut(nullptr, 0, d)) d.complete = false;
  return d;
}

StreamSummary LavfReader::streams() const {
  StreamSummary s;
  if (!ctx_) return s;
  for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
    const AVCodecParameters* p = ctx_->streams[i]->codecpar;
    const char* type = av_get_media_type_string(p->codec_type);
    if (i) s.text += ", ";
    s.text += std::string(avcodec_get_name(p->codec_id)) + " " + (type ? type : "unknown");
  }
  s.startUs = startUs();
  return s;
}

int64_t LavfReader::startUs() const {
  // start_time is already in AV_TIME_BASE units.
  return ctx_ && ctx_->start_time != AV_NOPTS_VALUE ? ctx_->start_time : 0;
}

void LavfReader::close() {
  if (packet_) av_packet_free(&packet_);
  if (ctx_) avformat_close_input(&ctx_);
  if (io_) {
    // The buffer, which libavformat may have replaced, is the caller's to free.
    av_freep(&io_->buffer);
    // Frees the context only after its buffer, since the buffer is reached through io_.
    avio_context_free(&io_);
  }
  // The descriptor is closed last, after every context that could still call readCallback has been
  // freed.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace demux_peer
