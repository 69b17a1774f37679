// The transport-stream demuxer beside libavformat in one process: opens,
// seeks and full reads of H.264 + AAC streams (support/demux_bench.h). Then
// the instructions per MB that the library's entry and what it calls execute
// under callgrind on the first 20 MB of the 10-minute 1 Mb/s file (a figure
// that does not depend on the load of the machine), read by the media host's
// program: this one links libavformat, whose dependencies valgrind cannot run.
//
//   bench_ts_demux [--files LIST] [--rounds N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "demux_bench.h"

namespace {

// Instructions executed inside KVR_TS_DMX (and what it calls) per MB read,
// measured on the first `mb` megabytes of `file`; 0 when valgrind fails.
double instructionsPerMb(const std::string& file, size_t mb) {
  char dir[] = "/tmp/ts-bench-XXXXXX";
  if (!mkdtemp(dir)) return 0;
  std::string part = std::string(dir) + "/part.ts";
  std::string out = std::string(dir) + "/callgrind.out";
  std::string cut = "head -c " + std::to_string(mb * 1000000) + " '" + file + "' > '" + part + "'";
  std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --toggle-collect=KVR_TS_DMX "
                    "--callgrind-out-file='" + out + "' '" MEDIAHOST_PROGRAM "' dump '" TS_PLUGIN_PATH "' '" + part +
                    "' >/dev/null 2>&1";
  double total = 0;
  if (std::system(cut.c_str()) == 0 && std::system(cmd.c_str()) == 0) {
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, 8, "summary:") == 0 || line.compare(0, 7, "totals:") == 0)
        total = atof(line.substr(line.find(':') + 1).c_str());
  }
  unlink(part.c_str());
  unlink(out.c_str());
  rmdir(dir);
  return total / double(mb);
}

}  // namespace

int main(int argc, char** argv) {
  demux_bench::Container c;
  c.title = "Transport stream (H.264 + AAC)";
  c.plugin = TS_PLUGIN_PATH;
  c.extension = "ts";
  c.seekFlags = 0x11;  // key frames (0x1), searching back from the target (0x10)
  c.seekRule = "0x11, the key frame at or before the target";
  c.caches = "readers' cache 262144 bytes (the open record's default)";
  // libavformat's transport stream flags no key frame without its parsers.
  c.peerSeeksParse = true;
  // Without them it hands out an unbounded PES (the video's) in pieces of
  // its 200 KiB buffer where ours delivers the PES, one picture: at 20 Mb/s
  // 30 of the 1500 pictures a minute are longer.
  c.peerSplitsLongFrames = true;
  int status = demux_bench::run(c, argc, argv);
  if (status != 0) return status;
  std::string file = demux_bench::benchFile("10m", "ts");
  double ipm = file.empty() ? 0 : instructionsPerMb(file, 20);
  if (ipm > 0)
    printf("libkvrtsdmx: %.0f instructions per MB (callgrind, first 20 MB of the 10 min 1 Mb/s file)\n", ipm);
  else
    printf("callgrind figure not available (valgrind failed)\n");
  return 0;
}
