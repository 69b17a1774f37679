// libavformat reading a file over counted read(2) callbacks.
#include "demux_peer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern "C" {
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

int LavfReader::readCallback(uint8_t* buffer, int size) {
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size_t(size));
  } while (n < 0 && errno == EINTR);
  ++count_.reads;
  if (n < 0) return AVERROR(errno);
  count_.bytes += uint64_t(n);
  return n ? int(n) : AVERROR_EOF;
}

int64_t LavfReader::seekCallback(int64_t offset, int whence) {
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return size_;
  ++count_.seeks;
  off_t at = lseek(fd_, off_t(offset), whence);
  return at < 0 ? AVERROR(errno) : int64_t(at);
}

bool LavfReader::open(bool probe) {
  close();
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  size_ = int64_t(st.st_size);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
  if (!buffer) return false;
  io_ = avio_alloc_context(buffer, kIoBuffer, 0, this, readThunk, nullptr, seekThunk);
  if (!io_) {
    av_free(buffer);
    return false;
  }
  ctx_ = avformat_alloc_context();
  if (!ctx_) return false;
  ctx_->pb = io_;  // the caller's reader: avformat_close_input leaves it
  if (avformat_open_input(&ctx_, path_.c_str(), nullptr, nullptr) < 0) return false;  // frees ctx_
  if (probe && avformat_find_stream_info(ctx_, nullptr) < 0) return false;
  packet_ = av_packet_alloc();
  return packet_ != nullptr;
}

bool LavfReader::readToFirstStream() {
  while (ctx_->nb_streams == 0) {
    if (av_read_frame(ctx_, packet_) < 0) return false;
    av_packet_unref(packet_);
  }
  return true;
}

bool LavfReader::seek(int64_t us, bool backward) {
  return avformat_seek_file(ctx_, -1, backward ? INT64_MIN : us, us, backward ? us : INT64_MAX, 0) >= 0;
}

bool LavfReader::isVideo(int streamIndex) const {
  return streamIndex >= 0 && unsigned(streamIndex) < ctx_->nb_streams &&
         ctx_->streams[streamIndex]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

bool LavfReader::readFrame(bool video, bool key) {
  for (;;) {
    if (av_read_frame(ctx_, packet_) < 0) return false;
    bool landed = (!video || isVideo(packet_->stream_index)) && (!key || (packet_->flags & AV_PKT_FLAG_KEY));
    if (landed) {
      int64_t t = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      frameUs_ = t == AV_NOPTS_VALUE
                     ? kNoTime
                     : av_rescale_q(t, ctx_->streams[packet_->stream_index]->time_base, AVRational{1, AV_TIME_BASE});
      frameKey_ = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    }
    av_packet_unref(packet_);
    if (landed) return true;
  }
}

size_t LavfReader::readAll() {
  size_t n = 0;
  while (av_read_frame(ctx_, packet_) >= 0) {
    av_packet_unref(packet_);
    ++n;
  }
  return n;
}

int64_t LavfReader::startUs() const {
  return ctx_ && ctx_->start_time != AV_NOPTS_VALUE ? ctx_->start_time : 0;
}

void LavfReader::close() {
  if (packet_) av_packet_free(&packet_);
  if (ctx_) avformat_close_input(&ctx_);
  if (io_) {
    // The buffer, which libavformat may have replaced, is the caller's to free.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace demux_peer
