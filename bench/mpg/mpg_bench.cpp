// The program-stream demuxer beside libavformat in one process: opens, seeks
// and full reads of MPEG-2 + AC-3 VOB files, in direct mode (every PES
// payload) and in two-reader mode (pictures cut from the video stream, the
// audio from a reader of its own) (support/demux_bench.h). In two-reader mode
// libavformat's full read has its video cut into pictures by libavcodec's
// parser, as ours cuts it.
//
//   bench_mpg_demux [--files LIST] [--rounds N]
#include <cstring>

#include "demux_bench.h"
#include "kvr_mpg_dmx.h"

namespace {

// In two-reader mode the library hands out the headers before a key picture
// (sequence header, extension, group of pictures) as a frame of their own,
// where libavcodec's parser joins them to the picture: a video frame counts
// as a frame when it holds a picture start code.
bool holdsPicture(const std::string& kind, const uint8_t* data, size_t size) {
  static const uint8_t kPicture[4] = {0, 0, 1, 0};
  return kind != "video" || memmem(data, size, kPicture, sizeof kPicture) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  demux_bench::Container c;
  c.title = "MPEG program stream (MPEG-2 + AC-3)";
  c.plugin = MPG_PLUGIN_PATH;
  c.extension = "vob";
  c.seekFlags = MPG_SEEK_ABSOLUTE | MPG_SEEK_BACKWARD;
  // The library picks the direction by the picture it stands at, not by
  // MPG_SEEK_BACKWARD.
  c.seekRule = "absolute: a target behind the current picture lands on the last key frame at or before it, one ahead of it on the first key frame at or after it";
  c.caches = "cache 65536 bytes per reader (the media host's)";
  // The media host picks the library's mode from the environment at each open.
  c.modes = {{"direct", {{"MEDIAHOST_MPG_MODE", "0"}}}, {"2 readers", {{"MEDIAHOST_MPG_MODE", "1"}}, true, holdsPicture}};
  // libavformat's program stream flags no key frame without its parsers.
  c.peerSeeksParse = true;
  return demux_bench::run(c, argc, argv);
}
