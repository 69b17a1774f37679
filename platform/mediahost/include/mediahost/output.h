#ifndef MEDIAHOST_OUTPUT_H
#define MEDIAHOST_OUTPUT_H
// The media host program's output kept apart from what the libraries it
// loads print: a library's printf must never land inside a row.

#include <memory>
#include <ostream>
#include <string>

namespace mediahost {

class SeparatedOutput {
 public:
  SeparatedOutput();
  // Passes on what the libraries printed last and flushes both streams.
  ~SeparatedOutput();
  SeparatedOutput(const SeparatedOutput&) = delete;
  SeparatedOutput& operator=(const SeparatedOutput&) = delete;

  // Keeps the standard output the program was started with for out() and
  // points descriptor 1, where every library's printf goes, at an unnamed
  // file whose text is passed on to standard error before each line the
  // host writes there and at the end. Call it before loading a library.
  // False, with the reason, when a descriptor or the file cannot be had.
  bool start(std::string* error);

  // The host's rows (or bytes): only the host writes to this descriptor.
  std::ostream& out();
  // The host's messages, each line written whole after what the libraries
  // printed before it.
  std::ostream& err();

  // What the libraries printed since the last call, to standard error,
  // ended by a newline where the library left a line open, so that the
  // next message starts on a line of its own.
  void passOn();

 private:
  class Buffer;
  int rowsFd_ = -1;
  int capturedFd_ = -1;
  std::unique_ptr<Buffer> outBuf_, errBuf_;
  std::unique_ptr<std::ostream> out_, err_;
};

}  // namespace mediahost

#endif
