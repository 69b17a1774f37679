#pragma once
// The demux benchmarks' common run: one of our demuxer libraries, read
// through the media host, beside libavformat (demux_peer.h), on the same
// files and the same seek targets; one table per container. Each side is
// measured in processes of its own (this program started again for one
// side's work, the sides taking turns), so that neither meets a heap or
// caches that the other's work left.
//
// Files: a ten-second clip looped by stream copy
// (tests/plugins/demux/seekcost/make_looped_media.py) to 1, 10 and 60
// minutes at about 1 Mb/s and 10 minutes at about 20 Mb/s, and the seek-cost
// test's file (10 minutes at about 0.27 Mb/s, the same bytes); made once and
// kept in the build tree (bench/media) until the scripts that make them change.
//
// Our side gets the media host's player memory (Host::setPlayerMemory).
// libavformat reads without its parsers (demux_peer.h) but where it finds no
// key frame without them (Container::peerSeeksParse: its seeks). Both sides
// do the same work and are counted at the same level: every row prints the
// frames and bytes each full read delivered, and a row whose counts differ
// (or a file whose streams libavformat finds otherwise without its parsers)
// is refused: no ratios, and the program ends with status 3. For each
// file (and each reading mode of the library):
//   open       the open and the first video frame (the first frame of a
//              file without video): ours, the adapter's open as the media
//              host does it and its first frame; libavformat,
//              avformat_open_input, alone and with avformat_find_stream_info
//              (+probe), and packets up to the first video packet. The
//              headline: each open in a fresh process of its own (a new
//              process per open, its minor page faults from getrusage),
//              as a player meets the first file it opens; beside it the
//              open in a process warmed by that side's own full read.
//   seek       20 seeded targets (mediahost::seekTargets), each a seek and
//              the video frame it lands on (one frame of a file without
//              video). Ours seeks by the container's rule (Container::
//              seekRule, printed in the heading); libavformat seeks with
//              the target as its latest time and reads on to the first video
//              key packet: both sides hand a decoder a frame it can start
//              at. Where each landing lies against its target is counted
//              and printed for both. Timed twice: the first seek of a fresh
//              open (one per target: what an open leaves for later, an
//              index read at the first seek, shows here), and the 20 on one
//              open after a seek to the middle of the file.
//   read all   ours: the open and every frame (side by side where the
//              library reads each stream apart, Container::readsStreamsApart);
//              libavformat: the open
//              without probing and every packet (with its video cut into
//              pictures by libavcodec's parser where our mode cuts them,
//              Mode::cutsPictures).
//   floor      the same warm file read with read(2) in 64 KiB blocks and
//              nothing else: no reader does less, and our full read's time
//              over it is what our reading costs beyond the system's copy.
// Bytes and read calls are the read system calls and their bytes on both
// sides: ours below the media host's read-ahead buffer (IoStats::
// systemBytes), libavformat's at the read(2) of its I/O callback.
// Times are CPU time, the best of a number of rounds (the two sides take
// turns), with the page cache warm; a ratio is libavformat's time over ours
// (above 1: we are faster).
// Warm: each side's process first does that side's full read of the file,
// once, untimed, so that its heap holds what its own work takes; then its
// opens, seeks and full reads are measured there, the full reads also in a
// heap handed back to the system (malloc_trim(0) just before), with the
// thread's minor page faults. Fresh: the open (above) and the full read each
// also in a fresh process of its own, whose heap starts empty. A page touched for the first time costs a
// fault, whose price depends on the machine (here tens of microseconds
// under load): figures that differ by their faults say so.
//
//   bench_<fmt>_demux [--files LIST] [--rounds N] [--only all|reads]
//     LIST: any of 1m, 10m, 60m, 20M, test, comma-separated (default all).
//     --only reads: the full reads and the floor alone (no opens, no seeks).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demux_bench {

using Env = std::vector<std::pair<std::string, std::string>>;

// One way of reading the container, set through the adapter's environment.
struct Mode {
  std::string label;  // empty when the container has one mode
  Env env;
  // The library cuts the video into pictures in this mode: libavformat's
  // full read runs its video packets through libavcodec's parser of their
  // codec, which cuts them as well, and our frames count as
  // `countsAsFrame` says (null: every frame counts).
  bool cutsPictures = false;
  bool (*countsAsFrame)(const std::string& kind, const uint8_t* data, size_t size) = nullptr;
};

// What each side adds to a frame of its own beyond the file's bytes (none in
// most containers): a header before it, and up to `rounding` bytes by which
// the two sides end a frame differently.
struct Framing {
  int oursHeader = 0;
  int peerHeader = 0;
  int rounding = 0;
};

struct Container {
  std::string title;      // the table's heading, e.g. "FLV (H.264 + AAC)"
  std::string plugin;     // the library's path
  std::string extension;  // picks the container and codecs of the files
  int seekFlags = 0;      // the library's flags for its seek to a key frame
  std::string seekRule;   // where that seek lands, for the heading
  bool video = true;      // a seek is followed by a video frame; else by any frame
  // libavformat flags no key frame in this container without its parsers:
  // its seeks (and the open of each) run with them, its other opens and
  // its full read without.
  bool peerSeeksParse = false;
  // libavformat hands out a frame larger than its buffer in pieces (the
  // transport stream's long PES): its full read counts the pieces of one
  // frame as one (demux_peer::LavfReader::readAll's `joinPieces`).
  bool peerSplitsLongFrames = false;
  Framing framing;
  // The library reads each stream through a reader of its own: our full
  // read reads the streams side by side (the one whose last frame is the
  // earliest next), as a player does and as the file lays them out, which
  // is the order libavformat reads them in; the read of each stream to its
  // end before the next is measured too, and printed below the table.
  bool readsStreamsApart = false;
  // The caches the library reads through by default, for the heading, and
  // the adapter's variable that changes them: when it is set the heading
  // says so.
  std::string caches;
  std::string cacheVariable;
  std::vector<Mode> modes = {Mode()};
};

// Runs the benchmark of `c` as the command line asks and prints its table;
// the program's exit status.
int run(const Container& c, int argc, char** argv);

// One of the benchmark files, made when missing or older than the scripts
// that make it; empty on a failure. `key` as in LIST above.
std::string benchFile(const std::string& key, const std::string& extension);

// Takes `name N` out of the command line and returns N, or `fallback`.
int takeIntOption(int& argc, char** argv, const char* name, int fallback);
// Takes `name VALUE` out of the command line and returns VALUE, or `fallback`.
std::string takeOption(int& argc, char** argv, const char* name, const std::string& fallback);

}  // namespace demux_bench
