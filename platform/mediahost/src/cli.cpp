/*
 * Turns a command line into one run of a plug-in under the host: parseArgs fills an Options,
 * runCli loads the library, resets the host, serves the file from memory on request and sets the
 * faults, then hands over to runDemux or runDecode. Each run scopes its session so that the
 * session is closed and destroyed before hostVerdict reads the leak report and the violations. A
 * verdict of 3 outranks the run's own status. serveCli repeats runCli per request line, setting
 * the process's MEDIAHOST_ variables and files for each.
 */
#include "mediahost/cli.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mediahost/adapter.h"
#include "mediahost/host.h"
#include "mediahost/md5.h"
#include "mediahost/plugin.h"
#include "mediahost/wav.h"

namespace mediahost {
namespace {

const char kUsage[] =
    "usage: mediahost info LIB FILE [host options]\n"
    "       mediahost dump LIB FILE [--kind K] [--select KIND:TRACK]... [--frames N]\n"
    "                      [--seek MS[:FLAGS[:FRAMES]]]... [host options]\n"
    "       mediahost decode LIB FILE.wav [--chunk BYTES] [host options]\n"
    "       mediahost serve    (one command per line of standard input, see cli.h)\n"
    "host options: --memory --fail-alloc N --fail-seek N --short-read BYTES --stats\n";

// One --seek value: the target time, the flags passed to the library unchanged, and how many
// frames to dump after landing.
struct SeekStep {
  long long ms;
  int flags;
  long long frames;  // read after this seek; -1: as --frames says
};

// One --select value, applied to the session in the order given, before any frame is read.
struct Selection {
  std::string kind;
  long long track;
};

struct Options {
  std::string command, lib, file, kind;
  std::vector<Selection> selections;
  long long frames = -1;  // per run, -1 unlimited
  // Decode input is offered in windows of this many bytes; --chunk accepts only 1 or more.
  size_t chunk = 4096;
  std::vector<SeekStep> seeks;
  bool memory = false;
  bool stats = false;
  Faults faults;
};

// Accepts only a whole string that strtoll reads as a number without an out-of-range error, so
// "12x" and "" both fail.
bool parseNumber(const std::string& s, long long* v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 lets a value be written in hex ("0x10") or octal ("010") as well as decimal.
  long long r = strtoll(s.c_str(), &end, 0);
  if (errno || *end) return false;
  *v = r;
  return true;
}

// Options may come before, between or after the three positionals; only the exact count of three
// positionals is checked.
bool parseArgs(int argc, char** argv, Options* o, std::string* error) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Reads the next argument as a number of at least `min` and steps over it, so a missing,
    // malformed or too small value all give the same message.
    auto value = [&](long long* v, long long min) {
      if (i + 1 >= argc || !parseNumber(argv[i + 1], v) || *v < min) {
        *error = "bad or missing value for " + a;
        return false;
      }
      ++i;
      return true;
    };
    long long v = 0;
    if (a == "--kind") {
      // The comma expression sets the message and returns false in one statement.
      if (i + 1 >= argc) return *error = "missing value for --kind", false;
      o->kind = argv[++i];
    } else if (a == "--select") {
      if (i + 1 >= argc) return *error = "missing value for --select", false;
      std::string s = argv[++i];
      size_t colon = s.find(':');
      // For "video:2" the kind is "video" and the track 2; with no colon the whole string is taken
      // as the kind and the check below rejects it.
      Selection sel{s.substr(0, colon), 0};
      if (sel.kind.empty() || colon == std::string::npos || !parseNumber(s.substr(colon + 1), &sel.track))
        return *error = "bad --select value " + s + " (KIND:TRACK)", false;
      o->selections.push_back(sel);
    } else if (a == "--frames") {
      if (!value(&v, 0)) return false;
      o->frames = v;
    } else if (a == "--chunk") {
      if (!value(&v, 1)) return false;
      o->chunk = size_t(v);
    } else if (a == "--seek") {
      if (i + 1 >= argc) return *error = "missing value for --seek", false;
      // "1500" seeks to 1500 ms with flags 0 and the --frames limit; "1500:1:10" adds flags 1 and
      // ten frames. The middle substring length reaches the end when there is no second colon.
      std::string s = argv[++i];
      SeekStep step{0, 0, -1};
      size_t colon = s.find(':');
      size_t second = colon == std::string::npos ? colon : s.find(':', colon + 1);
      long long flags = 0;
      if (!parseNumber(s.substr(0, colon), &step.ms) ||
          (colon != std::string::npos && !parseNumber(s.substr(colon + 1, second - colon - 1), &flags)) ||
          (second != std::string::npos && (!parseNumber(s.substr(second + 1), &step.frames) || step.frames < 0)))
        return *error = "bad --seek value " + s, false;
      step.flags = int(flags);
      o->seeks.push_back(step);
    } else if (a == "--memory") {
      o->memory = true;
    } else if (a == "--stats") {
      o->stats = true;
    } else if (a == "--fail-alloc") {
      if (!value(&v, 1)) return false;
      o->faults.failAllocAt = (unsigned long)v;
    } else if (a == "--fail-seek") {
      if (!value(&v, 1)) return false;
      o->faults.failSeekAt = (unsigned long)v;
    } else if (a == "--short-read") {
      if (!value(&v, 1)) return false;
      o->faults.shortReadMax = size_t(v);
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      *error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 3) {
    *error = "expected a command, a library and a file";
    return false;
  }
  o->command = positional[0];
  o->lib = positional[1];
  o->file = positional[2];
  if (o->command != "info" && o->command != "dump" && o->command != "decode") {
    *error = "unknown command " + o->command;
    return false;
  }
  return true;
}

// Reads the file in binary; an empty file succeeds with no bytes.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The columns follow the header row that runDemux writes before the first frame.
void printFrame(std::ostream& out, const Frame& f) {
  out << f.kind << ',' << f.track << ',' << f.timeMs << ',' << f.size << ',' << f.keyFlag() << ','
      << md5Hex(f.data, f.size) << '\n';
}

// Reads frames until the end, a failure or the per-run limit. Returns 0, or
// the library's negative code.
int dumpRun(DemuxSession& s, const Options& o, long long frames, std::ostream& out, std::ostream& err) {
  // A negative limit reads until the end; a limit of 0 reads no frame at all.
  for (long long n = 0; frames < 0 || n < frames; ++n) {
    Frame f;
    int r = s.next(o.kind, &f);
    if (r == kEnd) return 0;
    if (r != kOk) {
      err << "mediahost: reading a frame failed: " << r << '\n';
      return r;
    }
    printFrame(out, f);
  }
  return 0;
}

// The host's closing checks: nothing left allocated or open, no misuse.
int hostVerdict(const Options& o, std::ostream& err) {
  // Leaks and violations go to the error stream whether or not --stats is given; only the counts
  // depend on it.
  Host& h = Host::get();
  AllocStats a = h.allocStats();
  if (o.stats)
    err << "allocations: " << a.allocations << " failed: " << a.failedAllocations
        << " peak bytes: " << a.peakBytes << " live bytes: " << a.liveBytes << '\n';
  std::string leaks = h.leakReport();
  bool bad = !leaks.empty() || !h.violations().empty();
  err << leaks;
  for (const std::string& v : h.violations()) err << "violation: " << v << '\n';
  return bad ? 3 : 0;
}

int runDemux(const Options& o, const Plugin& plugin, std::ostream& out, std::ostream& err) {
  const DemuxAdapter* adapter = findDemuxAdapter(plugin);
  if (!adapter) {
    err << "mediahost: no demuxer adapter knows the entry of " << o.lib << '\n';
    return 1;
  }
  int status = 0;
  {
    // The inner scope ends the session, and with it whatever the adapter holds, before hostVerdict
    // looks for leaks.
    int code = 0;
    std::unique_ptr<DemuxSession> s = adapter->open(plugin.entry(), o.file, &code);
    if (!s) {
      err << "mediahost: open failed: " << code << '\n';
      status = 2;
    } else if (o.command == "info") {
      // Whatever streams were listed are printed even when the call then reports a failure.
      std::vector<StreamDesc> streams;
      int r = s->streams(&streams);
      if (r < 0) {
        err << "mediahost: listing streams failed: " << r << '\n';
        status = 2;
      }
      for (const StreamDesc& d : streams) {
        out << d.kind << ',' << d.track;
        for (const auto& f : d.fields) out << ',' << f.first << '=' << f.second;
        out << '\n';
      }
    } else {
      // Every selection is tried and each refusal reported, not only the first.
      for (const Selection& sel : o.selections) {
        int r = s->select(sel.kind, sel.track);
        if (r != kOk) {
          err << "mediahost: selecting " << sel.kind << ':' << sel.track << " failed: " << r << '\n';
          status = 2;
        }
      }
      // The header is written even when a selection failed, so the output of a refused run still
      // has one row.
      out << "kind,track,time_ms,size,key,md5\n";
      // Nothing is dumped after a refused selection.
      if (status == 0 && dumpRun(*s, o, o.frames, out, err) != 0) status = 2;
      // A failed seek writes a row and moves on to the next seek; only a failed frame read or
      // selection stops the remaining seeks.
      for (const SeekStep& step : o.seeks) {
        if (status) break;
        long long landed = 0;
        int r = s->seek(step.ms, step.flags, &landed);
        if (r != kOk) {
          out << "seek," << step.ms << ",failed " << r << '\n';
          continue;
        }
        out << "seek," << step.ms << ',' << landed << '\n';
        // A seek without its own frame count falls back to --frames.
        if (dumpRun(*s, o, step.frames < 0 ? o.frames : step.frames, out, err) != 0) status = 2;
      }
    }
    // A close failure is only reported, and only turns the status to 2, when nothing before it
    // failed.
    if (s) {
      int r = s->close();
      if (r < 0 && status == 0) {
        err << "mediahost: close failed: " << r << '\n';
        status = 2;
      }
    }
  }
  int verdict = hostVerdict(o, err);
  return verdict ? verdict : status;
}

int runDecode(const Options& o, const Plugin& plugin, std::ostream& out, std::ostream& err) {
  const DecoderAdapter* adapter = findDecoderAdapter(plugin);
  if (!adapter) {
    err << "mediahost: no decoder adapter knows the entry of " << o.lib << '\n';
    return 1;
  }
  // The decoder is fed from the whole file read here, so --memory has no effect on decode.
  std::vector<uint8_t> wav;
  if (!readWholeFile(o.file, &wav)) {
    err << "mediahost: cannot read " << o.file << '\n';
    return 1;
  }
  WavFormat format;
  size_t offset = 0, size = 0;
  std::string why;
  if (!parseWav(wav.data(), wav.size(), &format, &offset, &size, &why)) {
    err << "mediahost: " << o.file << ": " << why << '\n';
    return 1;
  }
  int status = 0;
  {
    int code = 0;
    std::unique_ptr<DecodeSession> s = adapter->open(plugin.entry(), format, &code);
    if (!s) {
      err << "mediahost: decoder open failed: " << code << '\n';
      status = 2;
    } else {
      // Each call gets at most `window` bytes from `pos`. When the decoder needs more the window
      // doubles, up to what is left: with a chunk of 4096, 10000 bytes left and a 6000-byte block,
      // 4096 gives kNeedMore, 8192 decodes, and the window returns to 4096.
      const uint8_t* data = wav.data() + offset;
      size_t pos = 0;
      size_t window = o.chunk;
      std::vector<uint8_t> pcm;
      while (pos < size) {
        size_t avail = size - pos < window ? size - pos : window;
        size_t used = 0;
        pcm.clear();
        int r = s->decode(data + pos, avail, &used, &pcm);
        out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
        if (r == kNeedMore) {
          // If the window already reaches the end and still needs more, the remaining bytes are
          // left undecoded without an error.
          if (avail == size - pos) break;  // the tail is shorter than one block
          window *= 2;
          continue;
        }
        if (r != kOk) {
          err << "mediahost: decoding failed at byte " << pos << ": " << r << '\n';
          status = 2;
          break;
        }
        // Recorded as a violation, so the exit status becomes 3 through hostVerdict rather than 2.
        if (used > avail) {
          Host::get().violation("decoder consumed more input than it was given");
          break;
        }
        // Without this stop a decoder that neither consumes nor produces would be called forever;
        // a call that consumes nothing but still yields samples continues.
        if (used == 0 && pcm.empty()) {
          err << "mediahost: the decoder makes no progress at byte " << pos << '\n';
          status = 2;
          break;
        }
        pos += used;
        window = o.chunk;
      }
      int r = s->close();
      if (r < 0 && status == 0) {
        err << "mediahost: close failed: " << r << '\n';
        status = 2;
      }
    }
  }
  // The samples are flushed before the verdict's messages are written and the status returned.
  out.flush();
  int verdict = hostVerdict(o, err);
  return verdict ? verdict : status;
}

// Splits on every tab; a line without tabs gives one field, and two adjacent tabs give an empty
// field.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

const char kEnvPrefix[] = "MEDIAHOST_";

// The length drops the prefix's terminating null, so only the ten visible characters are compared.
bool isHostVariable(const std::string& entry) { return entry.compare(0, sizeof kEnvPrefix - 1, kEnvPrefix) == 0; }

// The environment a command started on its own with `entries` would see of
// the host's variables: exactly those.
void setHostVariables(const std::vector<std::string>& entries) {
  // The names are gathered first and unset afterwards, since unsetenv changes the environ array
  // being walked.
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (isHostVariable(entry)) names.push_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : names) unsetenv(name.c_str());
  for (const std::string& entry : entries) {
    size_t eq = entry.find('=');
    // serveOne has already checked that each entry holds an '='.
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

// One request line run; its status, or 1 with the fault on `err` where the
// line is not a request or its files cannot be written.
int serveOne(const std::string& line, std::ostream& err) {
  // OUT and ERR are the first two fields and cannot themselves be "--", so the search for the
  // separator starts at the third. For "o\te\tMEDIAHOST_X=1\t--\tinfo\tlib\tf" the separator is
  // field 3, the one setting is MEDIAHOST_X=1, and the command is info lib f.
  std::vector<std::string> fields = splitTabs(line);
  size_t dashes = 2;
  while (dashes < fields.size() && fields[dashes] != "--") ++dashes;
  if (fields.size() < 3 || dashes == fields.size()) {
    err << "mediahost serve: not a request (OUT ERR [NAME=VALUE]... -- COMMAND ...): " << line << '\n';
    return 1;
  }
  // An empty list is allowed: the command then runs with no MEDIAHOST_ variable set.
  std::vector<std::string> entries(fields.begin() + 2, fields.begin() + long(dashes));
  for (const std::string& entry : entries) {
    if (!isHostVariable(entry) || entry.find('=') == std::string::npos) {
      err << "mediahost serve: not a " << kEnvPrefix << "NAME=VALUE setting: " << entry << '\n';
      return 1;
    }
  }
  // Both files are truncated before the command runs, so a request that fails to load still leaves
  // the files of this run and not an older one.
  std::ofstream out(fields[0], std::ios::binary | std::ios::trunc);
  std::ofstream messages(fields[1], std::ios::binary | std::ios::trunc);
  if (!out || !messages) {
    err << "mediahost serve: cannot write " << (out ? fields[1] : fields[0]) << '\n';
    return 1;
  }
  // Variables are set only after the request has been fully checked and its files opened, so a bad
  // line leaves the environment as it was.
  setHostVariables(entries);
  std::vector<std::string> args = {"mediahost"};
  args.insert(args.end(), fields.begin() + long(dashes) + 1, fields.end());
  std::vector<char*> argv;
  // The pointers point into `args`, which is not resized after this, so they stay valid through
  // runCli.
  for (std::string& a : args) argv.push_back(&a[0]);
  int status = runCli(int(argv.size()), argv.data(), out, messages);
  out.close();
  messages.close();
  // Close failures are checked after the command, so a write error anywhere in its output replaces
  // its status with 1.
  if (out.fail() || messages.fail()) {
    err << "mediahost serve: writing " << (out.fail() ? fields[0] : fields[1]) << " failed\n";
    return 1;
  }
  return status;
}

}  // namespace

int serveCli(std::istream& requests, std::ostream& answers, std::ostream& err,
             const std::function<void()>& afterEach) {
  std::string line;
  while (std::getline(requests, line)) {
    int status = serveOne(line, err);
    // Called before the answer is written, so whatever it does has finished when the client reads
    // the status.
    if (afterEach) afterEach();
    answers << "exit " << status << '\n';
    answers.flush();
  }
  return 0;
}

int runCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options o;
  std::string error;
  if (!parseArgs(argc, argv, &o, &error)) {
    err << "mediahost: " << error << '\n' << kUsage;
    return 1;
  }
  // The library is loaded before the host is reset, so its counters and faults only see what
  // happens from the run on.
  std::unique_ptr<Plugin> plugin = Plugin::load(o.lib, &error);
  if (!plugin) {
    err << "mediahost: " << error << '\n';
    return 1;
  }
  Host& h = Host::get();
  h.reset();
  // Decode reads its WAV directly, so only info and dump register the memory file, under the same
  // name the adapter will open.
  if (o.memory && o.command != "decode") {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(o.file, &bytes)) {
      err << "mediahost: cannot read " << o.file << '\n';
      return 1;
    }
    h.addMemoryFile(o.file, bytes.data(), bytes.size());
  }
  // Faults are set after reset, which clears them, and after the file has been read, so the copy
  // into memory is never subject to them.
  h.setFaults(o.faults);
  int r = o.command == "decode" ? runDecode(o, *plugin, out, err) : runDemux(o, *plugin, out, err);
  // Removed after every run, so a later request served in the same process does not find it.
  h.removeMemoryFile(o.file);
  return r;
}

}  // namespace mediahost
