#include "mediahost/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

// A program may serve the plug-in's blocks itself: the fuzz targets keep
// large blocks for the next input (tests/support/fuzz_memory.cpp). Without
// these hooks the blocks come from the C++ allocator.
extern "C" void* holvik_host_block_new(size_t size) __attribute__((weak));
extern "C" void holvik_host_block_delete(void* block) __attribute__((weak));
// Called as a new exercise starts: blocks freed before it may be reused.
extern "C" void holvik_host_blocks_recycle() __attribute__((weak));

namespace mediahost {
namespace {

// Filled into every new block so that a library reading memory it never
// wrote sees the same garbage every run.
constexpr uint8_t kFreshByte = 0xA5;

void* blockNew(size_t size) {
  if (size == 0) size = 1;
  return holvik_host_block_new ? holvik_host_block_new(size) : ::operator new(size, std::nothrow);
}
void blockDelete(void* block) {
  if (holvik_host_block_delete)
    holvik_host_block_delete(block);
  else
    ::operator delete(block);
}

struct Block {
  size_t size;
  unsigned long serial;
  bool plain;  // from malloc, in player memory (Host::setPlayerMemory)
};

// The counters of the files; defined with the host's state below.
IoStats& ioCounters();

class HostFile {
 public:
  virtual ~HostFile() = default;
  virtual size_t read(void* buffer, size_t count) = 0;
  virtual size_t write(const void* buffer, size_t count) = 0;
  // 0 on success; -1 leaves the position unchanged.
  virtual int seek(int64_t offset, int whence) = 0;
  virtual int64_t tell() = 0;
  virtual bool eof() = 0;
  virtual int flush() = 0;
  virtual int close() = 0;
  std::string name;
};

// The read-ahead buffer starts on a page, as its refills start on one in the
// file: the system's copy then writes each byte at the offset within a page
// it has in the file. A copy whose destination lies a little ahead of its
// source within a page (a buffer that malloc placed 16 bytes into one) runs
// at half speed on some processors, whose loads then wait on the stores just
// before them.
constexpr size_t kPageBytes = 4096;
struct PageFree {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kPageBytes)); }
};
using PageBuffer = std::unique_ptr<uint8_t[], PageFree>;

// A file opened for reading, read as a player reads media: through a buffer
// of its own whose refills grow from one page after each seek to
// kFileBufferBytes while the reading goes on in order, so that a seek that
// wants one frame costs about that frame, and a full read a system call per
// kFileBufferBytes. A read of a whole buffer or more goes to the file
// directly.
class ReadaheadFile : public HostFile {
 public:
  ReadaheadFile(int fd, PageBuffer buffer) : fd_(fd), buffer_(std::move(buffer)) {}
  ~ReadaheadFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  size_t read(void* out, size_t count) override {
    uint8_t* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < count) {
      if (pos_ >= start_ && pos_ < start_ + int64_t(length_)) {
        const size_t offset = size_t(pos_ - start_);
        size_t n = length_ - offset;
        if (n > count - done) n = count - done;
        memcpy(dst + done, buffer_.get() + offset, n);
        done += n;
        pos_ += int64_t(n);
        continue;
      }
      const size_t want = count - done;
      if (want >= kFileBufferBytes) {
        const ssize_t got = readAt(dst + done, want, pos_);
        if (got <= 0) break;
        done += size_t(got);
        pos_ += got;
        continue;
      }
      if (!refill(want)) break;
    }
    if (done < count) eof_ = true;
    return done;
  }
  size_t write(const void*, size_t) override { return 0; }
  int seek(int64_t offset, int whence) override {
    int64_t base;
    if (whence == KVR_SEEK_SET) {
      base = 0;
    } else if (whence == KVR_SEEK_CUR) {
      base = pos_;
    } else if (whence == KVR_SEEK_END) {
      struct stat st;
      if (fstat(fd_, &st) != 0) return -1;
      base = int64_t(st.st_size);
    } else {
      return -1;
    }
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) return -1;
    const int64_t target = base + offset;
    // Leaving the buffer starts the read-ahead again from one page, but for
    // a skip to where the buffer ends: that is reading on in order.
    if (target < start_ || target > start_ + int64_t(length_)) window_ = kPageBytes;
    pos_ = target;
    eof_ = false;
    return 0;
  }
  int64_t tell() override { return pos_; }
  bool eof() override { return eof_; }
  int flush() override { return 0; }
  int close() override {
    const int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : -1;
  }

 private:
  ssize_t readAt(uint8_t* dst, size_t count, int64_t at) {
    IoStats& io = ioCounters();
    for (;;) {
      const ssize_t got = pread(fd_, dst, count, off_t(at));
      ++io.systemReads;
      if (got > 0) io.systemBytes += uint64_t(got);
      if (got >= 0 || errno != EINTR) return got;
    }
  }
  // Fills the buffer from the page that holds the position, with at least
  // `want` bytes past it where the file has them; false at the end or on an
  // error.
  bool refill(size_t want) {
    const int64_t from = pos_ - pos_ % int64_t(kPageBytes);
    const size_t lead = size_t(pos_ - from);
    size_t size = window_;
    if (size < lead + want) size = (lead + want + kPageBytes - 1) / kPageBytes * kPageBytes;
    if (size > kFileBufferBytes) size = kFileBufferBytes;
    size_t filled = 0;
    while (filled < size) {
      const ssize_t got = readAt(buffer_.get() + filled, size - filled, from + int64_t(filled));
      if (got <= 0) break;
      filled += size_t(got);
    }
    start_ = from;
    length_ = filled;
    if (window_ < kFileBufferBytes) window_ *= 2;
    return filled > lead;
  }

  int fd_;
  PageBuffer buffer_;                  // kFileBufferBytes
  int64_t start_ = 0;                  // file offset of buffer_[0]
  size_t length_ = 0;                  // bytes held in buffer_
  int64_t pos_ = 0;
  size_t window_ = kPageBytes;         // the next refill's size
  bool eof_ = false;
};

// A file opened for writing (or reading and writing) stays a stdio stream.
class StdioFile : public HostFile {
 public:
  // `buffer` (kFileBufferBytes) becomes the stream's buffer; it lives as
  // long as the stream.
  StdioFile(FILE* f, std::unique_ptr<char[]> buffer) : f_(f), buffer_(std::move(buffer)) {
    if (buffer_) setvbuf(f_, buffer_.get(), _IOFBF, kFileBufferBytes);
  }
  size_t read(void* buffer, size_t count) override { return fread(buffer, 1, count, f_); }
  size_t write(const void* buffer, size_t count) override { return fwrite(buffer, 1, count, f_); }
  int seek(int64_t offset, int whence) override {
    return fseeko(f_, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
  }
  int64_t tell() override { return static_cast<int64_t>(ftello(f_)); }
  bool eof() override { return feof(f_) != 0; }
  int flush() override { return fflush(f_); }
  int close() override {
    int r = fclose(f_);
    f_ = nullptr;
    return r;
  }
  ~StdioFile() override {
    if (f_) fclose(f_);
  }

 private:
  FILE* f_;
  std::unique_ptr<char[]> buffer_;
};

class MemoryFile : public HostFile {
 public:
  explicit MemoryFile(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  size_t read(void* buffer, size_t count) override {
    const int64_t size = static_cast<int64_t>(bytes_->size());
    if (pos_ >= size) {
      eof_ = true;
      return 0;
    }
    size_t n = count;
    if (static_cast<int64_t>(n) > size - pos_) {
      n = static_cast<size_t>(size - pos_);
      eof_ = true;
    }
    memcpy(buffer, bytes_->data() + pos_, n);
    pos_ += static_cast<int64_t>(n);
    return n;
  }
  size_t write(const void*, size_t) override { return 0; }
  int seek(int64_t offset, int whence) override {
    int64_t base = whence == KVR_SEEK_SET   ? 0
                   : whence == KVR_SEEK_CUR ? pos_
                   : whence == KVR_SEEK_END ? static_cast<int64_t>(bytes_->size())
                                            : -1;
    if (base < 0) return -1;
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0)
      return -1;
    pos_ = base + offset;
    eof_ = false;
    return 0;
  }
  int64_t tell() override { return pos_; }
  bool eof() override { return eof_; }
  int flush() override { return 0; }
  int close() override { return 0; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  int64_t pos_ = 0;
  bool eof_ = false;
};

struct State {
  std::unordered_map<void*, Block> blocks;
  size_t liveBytes = 0;
  size_t peakBytes = 0;
  unsigned long serial = 0;
  unsigned long allocations = 0;
  unsigned long failedAllocations = 0;
  unsigned long adapterBuffers = 0;
  size_t largestAdapterBuffer = 0;
  unsigned long allocCalls = 0;  // since the faults were set
  unsigned long bufferCalls = 0;
  unsigned long seekCalls = 0;
  bool playerMemory = false;
  IoStats io;
  std::set<HostFile*> files;
  // The file the last call named, found in `files` then and not closed
  // since: a library calls on one file many times in a row.
  HostFile* lastFile = nullptr;
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> memoryFiles;
};

State& state() {
  static State* s = new State();  // never destroyed: plug-ins may call late
  return *s;
}

IoStats& ioCounters() { return state().io; }

bool allocationShouldFail() {
  Host& h = Host::get();
  State& s = state();
  ++s.allocCalls;
  if (h.faults().failAllocAt != 0 && s.allocCalls == h.faults().failAllocAt) {
    ++s.failedAllocations;
    return true;
  }
  return false;
}

void* track(void* p, size_t size, bool plain) {
  State& s = state();
  s.blocks[p] = Block{size, ++s.serial, plain};
  s.liveBytes += size;
  if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
  ++s.allocations;
  return p;
}

HostFile* fileOf(void* file, const char* op) {
  auto* f = static_cast<HostFile*>(file);
  State& s = state();
  if (f && f == s.lastFile) return f;
  if (!f || !s.files.count(f)) {
    Host::get().violation(std::string(op) + " on a handle the host did not open");
    return nullptr;
  }
  s.lastFile = f;
  return f;
}

bool seekShouldFail() {
  State& s = state();
  ++s.seekCalls;
  return Host::get().faults().failSeekAt != 0 && s.seekCalls == Host::get().faults().failSeekAt;
}

}  // namespace

Host& Host::get() {
  static Host* h = new Host();
  return *h;
}

Host::Host() {
  memset(&services_, 0, sizeof services_);
  services_.malloc_fn = hostMalloc;
  services_.free_fn = hostFree;
  services_.reserved = nullptr;
  services_.memcpy_fn = hostMemcpy;
  services_.memmove_fn = hostMemmove;
  services_.memset_fn = hostMemset;
  services_.realloc_fn = hostRealloc;
  services_.fopen_fn = hostFopen;
  services_.fread_fn = hostFread;
  services_.fseek_fn = hostFseek;
  services_.ftell_fn = hostFtell;
  services_.fclose_fn = hostFclose;
  services_.feof_fn = hostFeof;
  services_.fflush_fn = hostFflush;
  services_.fwrite_fn = hostFwrite;
  services_.unlink_fn = hostUnlink;
  services_.fseek64_fn = hostFseek64;
  services_.ftell64_fn = hostFtell64;
}

void Host::reset() {
  if (holvik_host_blocks_recycle) holvik_host_blocks_recycle();
  State& s = state();
  faults_ = Faults();
  violations_.clear();
  s.peakBytes = s.liveBytes;
  s.allocations = 0;
  s.failedAllocations = 0;
  s.adapterBuffers = 0;
  s.largestAdapterBuffer = 0;
  s.allocCalls = 0;
  s.seekCalls = 0;
  s.bufferCalls = 0;
  s.playerMemory = false;
  s.io = IoStats();
}

void Host::resetIoStats() { state().io = IoStats(); }

void Host::setPlayerMemory(bool on) { state().playerMemory = on; }

IoStats Host::ioStats() const { return state().io; }

void Host::setFaults(const Faults& faults) {
  faults_ = faults;
  state().allocCalls = 0;
  state().seekCalls = 0;
  state().bufferCalls = 0;
}

AllocStats Host::allocStats() const {
  const State& s = state();
  AllocStats a;
  a.liveBlocks = s.blocks.size();
  a.liveBytes = s.liveBytes;
  a.peakBytes = s.peakBytes;
  a.allocations = s.allocations;
  a.failedAllocations = s.failedAllocations;
  a.adapterBuffers = s.adapterBuffers;
  a.largestAdapterBuffer = s.largestAdapterBuffer;
  return a;
}

size_t Host::openFiles() const { return state().files.size(); }

std::string Host::leakReport() const {
  const State& s = state();
  std::map<unsigned long, size_t> bySerial;
  for (const auto& b : s.blocks) bySerial[b.second.serial] = b.second.size;
  std::ostringstream o;
  for (const auto& b : bySerial)
    o << "leaked block: " << b.second << " bytes (allocation #" << b.first << ")\n";
  for (const HostFile* f : s.files) o << "file left open: " << f->name << "\n";
  return o.str();
}

void Host::violation(const std::string& what) { violations_.push_back(what); }

void Host::addMemoryFile(const std::string& name, const uint8_t* data, size_t size) {
  state().memoryFiles[name] = std::make_shared<const std::vector<uint8_t>>(data, data + size);
}

void Host::removeMemoryFile(const std::string& name) { state().memoryFiles.erase(name); }

void* bufferAllocate(size_t size) { return blockNew(size); }
void bufferRelease(void* block) {
  if (block) blockDelete(block);
}

bool HostBuffer::take(size_t size) {
  State& s = state();
  bufferRelease(data_);
  data_ = nullptr;
  size_ = 0;
  const unsigned long failAt = Host::get().faults().failBufferAt;
  if (++s.bufferCalls == failAt && failAt != 0) return false;
  data_ = static_cast<uint8_t*>(bufferAllocate(size));
  if (!data_) return false;
  size_ = size;
  ++s.adapterBuffers;
  if (size > s.largestAdapterBuffer) s.largestAdapterBuffer = size;
  if (!s.playerMemory) memset(data_, kFreshByte, size);
  return true;
}

void* hostMalloc(size_t size) {
  if (allocationShouldFail()) return nullptr;
  const bool plain = state().playerMemory;
  void* p = plain ? malloc(size ? size : 1) : blockNew(size);
  if (!p) {
    ++state().failedAllocations;
    return nullptr;
  }
  if (!plain) memset(p, kFreshByte, size);
  return track(p, size, plain);
}

void hostFree(void* block) {
  if (!block) return;
  State& s = state();
  auto it = s.blocks.find(block);
  if (it == s.blocks.end()) {
    Host::get().violation("free of a block the host did not allocate (or freed twice)");
    return;
  }
  s.liveBytes -= it->second.size;
  const bool plain = it->second.plain;
  s.blocks.erase(it);
  if (plain)
    free(block);
  else
    blockDelete(block);
}

// Out of line: inlined into hostRealloc, the compiler takes the delete on its
// other path for one of this block's.
static __attribute__((noinline)) void* plainRealloc(void* block, size_t size) { return realloc(block, size); }

void* hostRealloc(void* block, size_t size) {
  if (!block) return hostMalloc(size);
  State& s = state();
  auto it = s.blocks.find(block);
  if (it == s.blocks.end()) {
    Host::get().violation("realloc of a block the host did not allocate");
    return nullptr;
  }
  if (allocationShouldFail()) return nullptr;  // the old block stays valid
  const size_t old = it->second.size;
  if (s.playerMemory && it->second.plain) {
    void* p = plainRealloc(block, size ? size : 1);
    if (!p) {
      ++s.failedAllocations;
      return nullptr;
    }
    s.blocks.erase(it);
    s.liveBytes -= old;
    return track(p, size, true);
  }
  // Always move the block, so a library that keeps using the old address
  // is caught.
  const bool plain = s.playerMemory;
  void* p = plain ? malloc(size ? size : 1) : blockNew(size);
  if (!p) {
    ++s.failedAllocations;
    return nullptr;
  }
  memcpy(p, block, old < size ? old : size);
  if (size > old && !plain) memset(static_cast<uint8_t*>(p) + old, kFreshByte, size - old);
  const bool oldPlain = it->second.plain;
  s.blocks.erase(it);
  track(p, size, plain);  // both blocks exist for a moment: that is the peak
  s.liveBytes -= old;
  if (oldPlain)
    free(block);
  else
    blockDelete(block);
  return p;
}

void* hostMemcpy(void* dst, const void* src, size_t count) { return count ? memcpy(dst, src, count) : dst; }
void* hostMemmove(void* dst, const void* src, size_t count) { return count ? memmove(dst, src, count) : dst; }
void* hostMemset(void* dst, int value, size_t count) { return count ? memset(dst, value, count) : dst; }
int hostMemcmp(const void* a, const void* b, size_t count) { return count ? memcmp(a, b, count) : 0; }

void* hostFopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  State& s = state();
  std::unique_ptr<HostFile> f;
  auto mem = s.memoryFiles.find(path);
  if (mem != s.memoryFiles.end()) {
    if (mode[0] != 'r' || strchr(mode, '+')) return nullptr;  // memory files are read-only
    f.reset(new MemoryFile(mem->second));
  } else {
    if (mode[0] == 'r' && !strchr(mode, '+')) {
      PageBuffer buffer(new (std::align_val_t(kPageBytes), std::nothrow) uint8_t[kFileBufferBytes]);
      if (!buffer) return nullptr;
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) return nullptr;
      f.reset(new ReadaheadFile(fd, std::move(buffer)));
    } else {
      FILE* sf = fopen(path, mode);
      if (!sf) return nullptr;
      // Without a buffer of its own (no memory) the stream keeps stdio's.
      f.reset(new StdioFile(sf, std::unique_ptr<char[]>(new (std::nothrow) char[kFileBufferBytes])));
    }
  }
  f->name = path;
  ++s.io.opens;
  HostFile* raw = f.release();
  s.files.insert(raw);
  return raw;
}

size_t hostFread(void* buffer, size_t size, size_t count, void* file) {
  HostFile* f = fileOf(file, "fread");
  if (!f || size == 0 || count == 0) return 0;
  if (count > std::numeric_limits<size_t>::max() / size) {
    Host::get().violation("fread size * count overflows");
    return 0;
  }
  size_t bytes = size * count;
  size_t cap = Host::get().faults().shortReadMax;
  if (cap && bytes > cap) bytes = cap;
  if (size > 1) bytes -= bytes % size;
  const size_t got = f->read(buffer, bytes);
  IoStats& io = state().io;
  ++io.reads;
  io.bytesRead += got;
  return got / size;
}

size_t hostFwrite(const void* buffer, size_t size, size_t count, void* file) {
  HostFile* f = fileOf(file, "fwrite");
  if (!f || size == 0 || count == 0) return 0;
  if (count > std::numeric_limits<size_t>::max() / size) return 0;
  return f->write(buffer, size * count) / size;
}

int32_t hostFseek64(void* file, int64_t offset, int32_t whence) {
  HostFile* f = fileOf(file, "fseek");
  if (!f) return -1;
  ++state().io.seeks;
  if (seekShouldFail()) return -1;
  return f->seek(offset, whence);
}

int32_t hostFseek(void* file, int32_t offset, int32_t whence) { return hostFseek64(file, offset, whence); }

int64_t hostFtell64(void* file) {
  HostFile* f = fileOf(file, "ftell");
  return f ? f->tell() : -1;
}

int32_t hostFtell(void* file) {
  int64_t pos = hostFtell64(file);
  // A position that a 32-bit word cannot hold is an error, as with EOVERFLOW.
  return pos > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(pos);
}

int32_t hostFclose(void* file) {
  HostFile* f = fileOf(file, "fclose");
  if (!f) return -1;
  if (state().lastFile == f) state().lastFile = nullptr;
  state().files.erase(f);
  int r = f->close();
  delete f;
  return r;
}

int32_t hostFeof(void* file) {
  HostFile* f = fileOf(file, "feof");
  return f ? (f->eof() ? 1 : 0) : 1;
}

int32_t hostFflush(void* file) {
  HostFile* f = fileOf(file, "fflush");
  return f ? f->flush() : -1;
}

int32_t hostUnlink(const char* path) { return path ? unlink(path) : -1; }

}  // namespace mediahost
