/*
 * Keeps the rows a program writes apart from whatever loaded libraries print. start moves the real
 * standard output to a private descriptor used by out(), and points descriptor 1 at an appending
 * temporary file that catches the libraries' writes. err() writes to standard error in whole
 * lines; before each write, passOn copies the caught text to standard error and empties the file.
 * The destructor flushes both streams and passes on what is left, so text caught after the last
 * error line still appears.
 */
#include "mediahost/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <streambuf>

namespace mediahost {
namespace {

// Retries a write that a signal interrupted; a write that returns zero counts as a failure, so the
// loop cannot spin.
bool writeAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

// Collects what a stream is given and writes it to a descriptor in whole
// lines: when a line ends (with lineByLine) or more than kHold bytes wait,
// up to the last newline; everything at a flush. `before` runs before each
// write.
class SeparatedOutput::Buffer : public std::streambuf {
 public:
  Buffer(int fd, bool lineByLine, std::function<void()> before)
      : fd_(fd), lineByLine_(lineByLine), before_(std::move(before)) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    held_.append(s, size_t(n));
    bool lineEnded = lineByLine_ && memchr(s, '\n', size_t(n));
    // For example, with 70000 bytes held and the last newline at offset 999, the first emit writes
    // 1000 bytes; 69000 still exceed kHold, so the second writes the rest.
    if (lineEnded || held_.size() > kHold) {
      size_t end = held_.rfind('\n');
      if (end != std::string::npos && !emit(end + 1)) return 0;
      if (held_.size() > kHold && !emit(held_.size())) return 0;  // bytes without lines (decoded audio)
    }
    return n;
  }

  int sync() override { return emit(held_.size()) ? 0 : -1; }

 private:
  static constexpr size_t kHold = 64 * 1024;

  bool emit(size_t n) {
    if (n == 0) return true;
    if (before_) before_();
    bool ok = writeAll(fd_, held_.data(), n);
    held_.erase(0, n);
    return ok;
  }

  int fd_;
  bool lineByLine_;
  std::function<void()> before_;
  std::string held_;
};

SeparatedOutput::SeparatedOutput() = default;

SeparatedOutput::~SeparatedOutput() {
  if (out_) out_->flush();
  if (err_) err_->flush();
  passOn();
  if (capturedFd_ >= 0) ::close(capturedFd_);
  if (rowsFd_ >= 0) ::close(rowsFd_);
}

bool SeparatedOutput::start(std::string* error) {
  fflush(stdout);
  // A descriptor of at least 3 cannot take the place of a standard one, and close-on-exec keeps it
  // from child processes.
  rowsFd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (rowsFd_ < 0) {
    *error = std::string("cannot take standard output: ") + strerror(errno);
    return false;
  }
  // Appending, so that emptying the file after each pass starts it again
  // at its beginning for whatever the library writes next.
  FILE* f = tmpfile();
  if (!f) {
    *error = std::string("cannot make a file for the libraries' output: ") + strerror(errno);
    return false;
  }
  // The duplicate keeps the temporary file open after its stdio stream is closed.
  capturedFd_ = fcntl(fileno(f), F_DUPFD_CLOEXEC, 3);
  fclose(f);
  if (capturedFd_ < 0 || fcntl(capturedFd_, F_SETFL, O_APPEND) < 0 ||
      dup2(capturedFd_, STDOUT_FILENO) < 0) {
    *error = std::string("cannot redirect the libraries' output: ") + strerror(errno);
    return false;
  }
  outBuf_.reset(new Buffer(rowsFd_, false, nullptr));
  errBuf_.reset(new Buffer(STDERR_FILENO, true, [this] { passOn(); }));
  out_.reset(new std::ostream(outBuf_.get()));
  err_.reset(new std::ostream(errBuf_.get()));
  return true;
}

std::ostream& SeparatedOutput::out() { return *out_; }
std::ostream& SeparatedOutput::err() { return *err_; }

void SeparatedOutput::passOn() {
  if (capturedFd_ < 0) return;
  // Text a library left in stdio's buffer reaches the file before it is read back.
  fflush(stdout);
  char chunk[4096];
  off_t at = 0;
  char last = '\n';
  for (;;) {
    // Reading from offset 0 with pread ignores the descriptor's position; because of O_APPEND, the
    // libraries' later writes still land at the end after the truncation below.
    ssize_t n = pread(capturedFd_, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    writeAll(STDERR_FILENO, chunk, size_t(n));
    last = chunk[n - 1];
    at += n;
  }
  if (at == 0) return;
  // A closing newline keeps the next error line from joining a library's unfinished last line.
  if (last != '\n') writeAll(STDERR_FILENO, "\n", 1);
  if (ftruncate(capturedFd_, 0) != 0) {
    static const char kStuck[] = "mediahost: cannot empty the libraries' output file\n";
    writeAll(STDERR_FILENO, kStuck, sizeof kStuck - 1);
  }
}

}  // namespace mediahost
