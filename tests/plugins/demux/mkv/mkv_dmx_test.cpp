// Matroska demuxer: the entry's ops and refusals, stream description, codec
// configuration records, packet buffers, seeking and indexing, and the
// mended faults, over ffmpeg-made and hand-built files.
#include "mkv_test_support.h"

using namespace mkvtest;

namespace {

// ---- the entry ----

TEST_F(MkvTest, VersionNeedsNoHandleAndOtherOpsNeedOne) {
  // With no slot pointer at all the version op still answers with its two strings, so callers can
  // query the build before opening anything.
  const char* version = nullptr;
  const char* date = nullptr;
  EXPECT_EQ(call(MKV_OP_VERSION, nullptr, &version, &date), 0);
  EXPECT_STREQ(version, "KVR_MKVDMX_V1.2.1.2");
  EXPECT_STREQ(date, "2017-02-08/14:00");
  void* slot = nullptr;
  // Op 8 sits in this list too: with an empty slot it gets MKV_ERR_NO_HANDLE, while with a live
  // handle it gets MKV_ERR_INVALID (see UnknownOpIsRefusedAndReported), so the handle is checked
  // before the op code.
  for (int32_t op : std::vector<int32_t>{MKV_OP_CLOSE, MKV_OP_READ, MKV_OP_SEEK, MKV_OP_SELECT, MKV_OP_LAST_ERROR, MKV_OP_META,
                     MKV_OP_CREATE_INDEX, MKV_OP_OPTIONS, MKV_OP_REAL_DURATION, 8})
    EXPECT_EQ(call(op, &slot, nullptr, nullptr), MKV_ERR_NO_HANDLE) << op;
}

TEST_F(MkvTest, OpenWithoutMemcpyLeavesTheSlotAlone) {
  // A non-null sentinel shows whether a refused open writes to the slot at all.
  void* slot = reinterpret_cast<void*>(0x1234);
  mkv_dmx_init_t record{};
  record.host = Host::get().services();
  // Clearing memcpy_fn makes open fail with MKV_ERR_NO_SERVICE; the sentinel must survive it, so
  // nothing is stored in the slot on this refusal.
  record.host.memcpy_fn = nullptr;
  record.file = const_cast<char*>("x.mkv");
  EXPECT_EQ(call(MKV_OP_OPEN, &slot, &record, nullptr), MKV_ERR_NO_SERVICE);
  EXPECT_EQ(slot, reinterpret_cast<void*>(0x1234));
}

TEST_F(MkvTest, UnopenableFileLeavesAContextThatReportsAndCloses) {
  TempDir dir;
  // Unlike the missing-service case, a file that cannot be opened still leaves a context in the
  // slot, and the error is read back through it.
  Session s(dir.path + "/missing.mkv");
  EXPECT_EQ(s.result, MKV_ERR_OPEN);
  ASSERT_NE(s.slot, nullptr);
  EXPECT_EQ(s.error().code, MKV_ERR_OPEN);
  EXPECT_EQ(s.text(), "can't open file(set_bitstream)<dmx_open");
}

TEST_F(MkvTest, UnknownOpIsRefusedAndReported) {
  Session s(media("h264_aac.mkv"));
  ASSERT_EQ(s.result, 0);
  // The same op 8 that gave MKV_ERR_NO_HANDLE on an empty slot is refused as invalid once a handle
  // exists, and the reason is kept as the last error.
  EXPECT_EQ(call(8, &s.slot, nullptr, nullptr), MKV_ERR_INVALID);
  EXPECT_EQ(s.text(), "invalid operation code");
  mkv_dmx_outstream_t out{};
  // A read with a null request record is refused before any frame is touched, with its own
  // message.
  EXPECT_EQ(call(MKV_OP_READ, &s.slot, nullptr, &out), MKV_ERR_INVALID);
  EXPECT_EQ(s.text(), "mkv_dmx_getstream_t's value is NULL");
}

TEST_F(MkvTest, DescribesVideoAndAudioOfAnFfmpegFile) {
  Session s(media("h264_aac.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  // ffmpeg writes one video and one audio track here and no subtitles, so each list has exactly
  // one entry.
  ASSERT_EQ(s.info.video_count, 1u);
  ASSERT_EQ(s.info.audio_count, 1u);
  EXPECT_EQ(s.info.subtitle_count, 0u);
  const mkv_video_info_t& v = s.info.video[0];
  EXPECT_EQ(v.fourcc, 0x31637661u);  // avc1
  EXPECT_EQ(v.width, 320u);
  EXPECT_EQ(v.height, 240u);
  // frame_rate is kept in thousandths of a frame per second: 25000 is 25 fps, as 23976 is 23.976
  // fps in DurationFloatsAndCodecMapping.
  EXPECT_EQ(v.frame_rate, 25000u);
  // An avcC record with no parameter sets is already 7 bytes (see the tiny record below), so more
  // than 7 means real SPS and PPS data follows.
  EXPECT_GT(v.private_size, 7u);
  // After open the first video entry is the selected one; current_video points into the same
  // array, not at a copy.
  EXPECT_EQ(s.info.current_video, s.info.video);
  const mkv_audio_info_t& a = s.info.audio[0];
  // 0xFF is the tag the demuxer gives AAC, as the A_AAC/MPEG4/LC track in
  // DurationFloatsAndCodecMapping also shows.
  EXPECT_EQ(a.format_tag, 0xFFu);
  EXPECT_EQ(a.sampling_rate, 48000u);
  EXPECT_EQ(a.channels, 1u);
  EXPECT_STREQ(a.language, "und");
  // The duration is allowed 60 ms either way around the 6 s the file was made with.
  EXPECT_NEAR(double(s.info.file_info->duration_ms), 6000.0, 60.0);
  EXPECT_EQ(s.info.file_info->seekable, 1u);
}

TEST_F(MkvTest, SelectKeepsTheOutputForANumberNoTrackCarries) {
  Session s(media("h264_aac.mkv"));
  ASSERT_EQ(s.result, 0);
  // The first field is the kinds to change (0x2 here, audio) and the third the audio track number;
  // 99 matches no track, so the call succeeds but leaves the output's audio pointer as it was.
  mkv_dmx_select_t in{0x2, 0, 99, 0};
  mkv_dmx_selected_t out{};
  out.audio = reinterpret_cast<mkv_audio_info_t*>(0x10);
  EXPECT_EQ(call(MKV_OP_SELECT, &s.slot, &in, &out), 0);
  EXPECT_EQ(out.audio, reinterpret_cast<mkv_audio_info_t*>(0x10));
  // Number 2 is the audio track's number in this file, so the same request now points out.audio at
  // the first audio entry.
  in.audio_number = 2;
  EXPECT_EQ(call(MKV_OP_SELECT, &s.slot, &in, &out), 0);
  EXPECT_EQ(out.audio, s.info.audio);
}

TEST_F(MkvTest, OptionsStopVideoForGood) {
  Session s(media("h264_aac.mkv"));
  ASSERT_EQ(s.result, 0);
  // Bits 0x4 stop video delivery; the second field is the seek end mode, left at 0.
  mkv_dmx_options_t opt{0x4, 0};
  EXPECT_EQ(call(MKV_OP_OPTIONS, &s.slot, &opt, nullptr), 0);
  // Clearing the bits afterwards does not bring video back: every frame read below must still be
  // audio.
  opt.bits = 0;
  EXPECT_EQ(call(MKV_OP_OPTIONS, &s.slot, &opt, nullptr), 0);
  int32_t last = 0;
  std::vector<Frame> frames = readAll(s, &last);
  EXPECT_EQ(last, MKV_ERR_END);
  ASSERT_FALSE(frames.empty());
  for (const Frame& f : frames) EXPECT_EQ(f.type, uint32_t(MKV_TRACK_AUDIO));
}

TEST_F(MkvTest, MetaListOfAFileWithCuesAndNoNames) {
  Session s(media("h264_aac.mkv"));
  ASSERT_EQ(s.result, 0);
  mkv_dmx_meta_list_t list{};
  // The first meta item is the cue count, which is above 1 because this file carries cues.
  ASSERT_EQ(call(MKV_OP_META, &s.slot, nullptr, &list), 0);
  ASSERT_GE(list.count, 1u);
  EXPECT_EQ(list.items[0].kind, uint32_t(MKV_META_CUE_COUNT));
  EXPECT_GT(list.items[0].value, 1u);
  // Asking again replaces the list without leaking the first.
  ASSERT_EQ(call(MKV_OP_META, &s.slot, nullptr, &list), 0);
}

// The display size travels in the meta list when it differs from the
// picture; a dimension the Video master leaves out follows the picture's,
// whatever the order of its elements.
TEST_F(MkvTest, DisplaySizeDefaultsToThePictureInAnyElementOrder) {
  // Picture width and height are 720x576; the display values 1024 and 600 differ from both, so
  // each case shows which of them reached the meta list.
  const Bytes pw = uintEl(0xB0, 720), ph = uintEl(0xBA, 576);
  const Bytes dw = uintEl(0x54B0, 1024), dh = uintEl(0x54BA, 600);
  struct Case {
    const char* name;
    Bytes video;
    uint32_t width, height;
  } cases[] = {
      {"picture only", cat({pw, ph}), 720, 576},
      {"width after the picture", cat({pw, ph, dw}), 1024, 576},
      {"width before the picture", cat({dw, pw, ph}), 1024, 576},
      {"height before the picture", cat({dh, pw, ph}), 720, 600},
      {"both before the picture", cat({dw, dh, pw, ph}), 1024, 600},
      {"between the picture's", cat({pw, dw, dh, ph}), 1024, 600},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Track number 1, type 1 (a video track, as in DurationFloatsAndCodecMapping), with the case's
    // Video master holding the size elements in its chosen order.
    const Bytes track = el(0xAE, cat({uintEl(0xD7, 1), uintEl(0x83, 1), strEl(0x86, "V_VP8"), el(0xE0, c.video)}));
    // One cluster at timecode 0 with a single 100-byte key block is enough for the file to open.
    const Bytes cluster = el(0x1F43B675, cat({uintEl(0xE7, 0), simpleBlock(1, 0, 0x80, Bytes(100, 0x11))}));
    Session s(dir.file("display.mkv", file(uintEl(0x2AD7B1, 1000000), track, cluster)));
    ASSERT_EQ(s.result, 0) << c.name << ": " << s.text();
    mkv_dmx_meta_list_t list{};
    ASSERT_EQ(call(MKV_OP_META, &s.slot, nullptr, &list), 0) << c.name;
    uint32_t width = 720, height = 576;  // no items: the display is the picture
    // Example: "width after the picture" yields only a display width item of 1024, so height keeps
    // the 576 of the picture and the case expects 1024x576.
    for (uint32_t i = 0; i < list.count; ++i) {
      if (list.items[i].kind == MKV_META_DISPLAY_WIDTH) width = uint32_t(list.items[i].value);
      if (list.items[i].kind == MKV_META_DISPLAY_HEIGHT) height = uint32_t(list.items[i].value);
    }
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
  }
}

// ---- codec configuration records ----

TEST_F(MkvTest, AvcCSplitsIntoParameterSetsAndRepeatsWithoutLeaking) {
  Session s(media("h264_aac.mkv"));
  ASSERT_EQ(s.result, 0);
  const mkv_video_info_t& v = s.info.video[0];
  // The input is the video track's CodecPrivate, the avcC record the demuxer parsed at open.
  mkv_dmx_bytes_t in{v.private_data, v.private_size};
  mkv_dmx_avcc_info_t* info = nullptr;
  // Two rounds with the same output pointer: the second call must hand back a complete fresh
  // result, replacing the first one the context owns.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(call(MKV_OP_AVCC, &s.slot, &in, &info), 0) << s.text();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->sps_count, 1u);
    EXPECT_EQ(info->pps_count, 1u);
    EXPECT_EQ(info->nal_length_size, 4u);
    // The low five bits of an H.264 NAL header are its unit type: 7 is a sequence parameter set, 8
    // a picture parameter set.
    EXPECT_EQ(info->sps_list[0].data[0] & 0x1F, 7);
    EXPECT_EQ(info->pps_list[0].data[0] & 0x1F, 8);
  }
  // A record cut inside its parameter sets is refused, not read past.
  std::vector<uint8_t> cut(v.private_data, v.private_data + 12);
  mkv_dmx_bytes_t short_in{cut.data(), uint32_t(cut.size())};
  EXPECT_EQ(call(MKV_OP_AVCC, &s.slot, &short_in, &info), MKV_ERR_AVCC);
  EXPECT_EQ(s.text(), "avcC's length is too short");
  // The smallest acceptable record: version 1, profile, compatibility, level, then 0xFF for a
  // four-byte length size, 0xE0 whose low five bits give zero SPS, and a zero PPS count.
  uint8_t tiny[7] = {1, 0x64, 0, 0x1F, 0xFF, 0xE0, 0};
  mkv_dmx_bytes_t tiny_in{tiny, 7};
  ASSERT_EQ(call(MKV_OP_AVCC, &s.slot, &tiny_in, &info), 0);
  EXPECT_EQ(info->sps_count, 0u);
  EXPECT_EQ(info->pps_count, 0u);
  // Only version 1 is known, so changing just the first byte turns the accepted record into a
  // refused one.
  tiny[0] = 2;
  EXPECT_EQ(call(MKV_OP_AVCC, &s.slot, &tiny_in, &info), MKV_ERR_AVCC);
  EXPECT_EQ(s.text(), "Unknown avcC version");
}

TEST_F(MkvTest, HvcCGivesItsArraysAndStopsAtAUnitPastTheRecord) {
  Session s(media("hevc_ac3.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  const mkv_video_info_t& v = s.info.video[0];
  EXPECT_EQ(v.fourcc, 0x63766568u);  // hevc
  mkv_dmx_bytes_t in{v.private_data, v.private_size};
  mkv_dmx_hvcc_info_t* info = nullptr;
  ASSERT_EQ(call(MKV_OP_HVCC, &s.slot, &in, &info), 0);
  // HEVC unit types 32, 33 and 34 are the video, sequence and picture parameter sets, which ffmpeg
  // stores as the first three arrays.
  ASSERT_GE(info->nal_array_count, 3u);
  EXPECT_EQ(info->nal_arrays[0].nal_unit_type, 32u);
  EXPECT_EQ(info->nal_arrays[1].nal_unit_type, 33u);
  EXPECT_EQ(info->nal_arrays[2].nal_unit_type, 34u);
  EXPECT_EQ(info->nal_length_size, 4u);
  // The hvcC fixed part is 23 bytes, then 3 bytes of array header and a 2-byte unit length (28 in
  // all); at 30 bytes that length is read but its unit's data runs past the record.
  in.length = 30;
  EXPECT_EQ(call(MKV_OP_HVCC, &s.slot, &in, &info), MKV_ERR_HVCC_UNIT);
  // At 27 bytes even the first unit's length field is cut, which is refused as a record too short
  // rather than as a unit past its end.
  in.length = 27;
  EXPECT_EQ(call(MKV_OP_HVCC, &s.slot, &in, &info), MKV_ERR_HVCC);
  EXPECT_EQ(s.text(), "hevcC's length is too short");
}

// ---- packets ----

TEST_F(MkvTest, TooSmallCallerBufferReportsTheNeededSizeAndMovesOn) {
  Session s(media("header_strip.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  // One MiB is large enough for any single frame of these small test files.
  std::vector<uint8_t> big(1 << 20);
  mkv_dmx_outstream_t out{};
  // The stripped header counts in the needed size: find an audio frame.
  uint32_t needed = 0;
  // Audio frames that fit in 8 bytes are read normally; the loop stops at the first that needs
  // more, whose size is then in m_ulDataLength.
  for (int i = 0; i < 200 && !needed; ++i) {
    uint8_t small[8];
    int32_t r = s.read(&out, MKV_KIND_AUDIO, small, sizeof small);
    if (r == MKV_ERR_NO_MEMORY) {
      EXPECT_EQ(s.text(), "insufficient buffer length of m_pbyData");
      needed = out.m_ulDataLength;
    }
  }
  ASSERT_GT(needed, 8u);
  // After the refusal, reading into the large buffer succeeds, and the frame lands in the caller's
  // own buffer rather than a buffer of the demuxer.
  ASSERT_EQ(s.read(&out, MKV_KIND_AUDIO, big.data(), uint32_t(big.size())), 0);
  EXPECT_EQ(out.m_pbyData, big.data());
  EXPECT_EQ(out.m_pbyData[0], 0x0B);  // the stripped sync word is back
  EXPECT_EQ(out.m_pbyData[1], 0x77);
}

TEST_F(MkvTest, ZlibFramesAreDeliveredAsStored) {
  Session s(media("zlib.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  int audio = 0;
  // Each audio frame is counted and checked; video frames pass through unchecked.
  for (const Frame& f : readAll(s))
    if (f.type == MKV_TRACK_AUDIO) {
      ++audio;
      EXPECT_EQ(f.head[0], 0x78);  // zlib stream header
    }
  // More than 100 audio frames rules out a file whose audio mostly failed to read.
  EXPECT_GT(audio, 100);
}

TEST_F(MkvTest, BlocksBeforeTheStartTimecodeStartAtZero) {
  Session s(media("negative_times.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  std::vector<Frame> frames = readAll(s);
  ASSERT_GT(frames.size(), 100u);
  // The first cluster's blocks lie up to 300 ms before the start: they read
  // as 0, never as their distance mirrored after it.
  EXPECT_EQ(frames[0].time, 0u);
  uint32_t zeros = 0;
  // Several of the first ten frames must read 0, since more than one block sits before the start.
  for (size_t i = 0; i < 10; ++i) zeros += frames[i].time == 0;
  EXPECT_GT(zeros, 2u);
  // Frames of one kind may step back by at most 200 ms; a block 300 ms early read as 300 ms late
  // would be followed by a drop larger than that.
  for (size_t i = 1; i < frames.size(); ++i)
    if (frames[i].type == frames[i - 1].type) {
      EXPECT_GE(frames[i].time + 200, frames[i - 1].time);
    }
}

TEST_F(MkvTest, DamagedClusterIsPassedOverToTheEnd) {
  Session s(media("damaged.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  int32_t last = 0;
  std::vector<Frame> frames = readAll(s, &last);
  EXPECT_EQ(last, MKV_ERR_END);
  ASSERT_FALSE(frames.empty());
  // A last frame past 3.5 s shows that reading went on beyond the damaged cluster instead of
  // stopping there.
  EXPECT_GT(frames.back().time, 3500u);
}

TEST_F(MkvTest, ManyTracksKeepAtMost127) {
  Session s(media("many_tracks.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  EXPECT_EQ(s.info.video_count, 1u);
  EXPECT_EQ(s.info.audio_count, 1u);
  // Only 32 subtitle entries are described, and the first of them is track number 100, a UTF-8
  // text track.
  EXPECT_EQ(s.info.subtitle_count, 32u);
  EXPECT_EQ(s.info.subtitle[0].track_number, 100u);
  EXPECT_EQ(s.info.subtitle[0].kind, uint32_t(MKV_SUB_UTF8));
}

// ---- seeking and the index ----

TEST_F(MkvTest, SeekWithoutCuesNeedsTheIndex) {
  Session s(media("no_cues.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  // Without cues the file opens as not seekable.
  EXPECT_EQ(s.info.file_info->seekable, 0u);
  // A seek to 2 s fails for lack of a key frame, yet a seek to 0 below is still allowed.
  EXPECT_EQ(s.seek(2000), MKV_ERR_NO_KEYFRAME);
  EXPECT_EQ(s.text(), "can't seek, keyframe does not exist");
  mkv_dmx_outstream_t out{};
  EXPECT_EQ(s.seek(0, 0, &out), 0);
  EXPECT_EQ(out.m_ulTimestamp, 0u);
  // Building the index scans the clusters, after which the file becomes seekable.
  ASSERT_EQ(call(MKV_OP_CREATE_INDEX, &s.slot, nullptr, nullptr), 0);
  EXPECT_EQ(s.info.file_info->seekable, 1u);
  ASSERT_EQ(s.seek(2100, 0, &out), 0) << s.text();
  EXPECT_EQ(out.m_ulTrackType, uint32_t(MKV_TRACK_VIDEO));
  EXPECT_EQ(*out.m_pulKeyFrame, 1u);
  // The seek lands on a video key frame at or after the target, never before it.
  EXPECT_GE(out.m_ulTimestamp, 2100u);
  uint32_t landed = out.m_ulTimestamp;
  // The next video read gives the same frame the seek reported, so the seek's output describes
  // where reading resumes.
  ASSERT_EQ(s.read(&out, MKV_KIND_VIDEO), 0);
  EXPECT_EQ(out.m_ulTimestamp, landed);
  // A second index request changes nothing; op 10001 measures again.
  EXPECT_EQ(call(MKV_OP_CREATE_INDEX, &s.slot, nullptr, nullptr), 0);
  // Real duration (op 10001) measures again, giving about 4 s within 100 ms.
  EXPECT_EQ(call(MKV_OP_REAL_DURATION, &s.slot, nullptr, nullptr), 0);
  EXPECT_NEAR(double(s.info.file_info->duration_ms), 4000.0, 100.0);
}

TEST_F(MkvTest, SeekTargetsByMode) {
  Session s(media("h264_aac.mkv"));
  ASSERT_EQ(s.result, 0);
  mkv_dmx_outstream_t out{};
  // Key frames every second. A target equal to the current time moves on by
  // 100 ms, so it lands on the next key frame.
  ASSERT_EQ(s.seek(3000, 0, &out), 0) << s.text();
  // The first seek to 3000 lands exactly on the key frame at 3 s.
  EXPECT_EQ(out.m_ulTimestamp, 3000u);
  ASSERT_EQ(s.seek(3000, 0, &out), 0) << s.text();
  // Seeking to 3000 again from 3000 moves on by 100 ms, and the next key frame after 3.1 s is the
  // one at 4 s.
  EXPECT_EQ(out.m_ulTimestamp, 4000u);
  // Relative: 1.5 s back from 4 s lands on the key frame at 2 s.
  ASSERT_EQ(s.seek(-1500, MKV_SEEK_RELATIVE, &out), 0) << s.text();
  EXPECT_EQ(out.m_ulTimestamp, 2000u);
  // Past the last key frame: the end, unless seek end mode 2 asks for the
  // last key frame.
  EXPECT_EQ(s.seek(100000), MKV_ERR_END);
  // Bits 0 keep every kind; 2 is the seek end mode asked for.
  mkv_dmx_options_t opt{0, 2};
  ASSERT_EQ(call(MKV_OP_OPTIONS, &s.slot, &opt, nullptr), 0);
  ASSERT_EQ(s.seek(100000, 0, &out), 0) << s.text();
  // With end mode 2 the same target lands on the last key frame, 5000 ms.
  EXPECT_EQ(out.m_ulTimestamp, 5000u);
  ASSERT_EQ(s.seek(0, 0, &out), 0);
  EXPECT_EQ(out.m_ulTimestamp, 0u);
  ASSERT_EQ(s.read(&out, MKV_KIND_VIDEO), 0);
  EXPECT_EQ(out.m_ulTimestamp, 0u);
  // Reading after the seek back to 0 starts at the first frame, which is a key frame.
  EXPECT_EQ(*out.m_pulKeyFrame, 1u);
}

TEST_F(MkvTest, ReadingGoesOnToTheEndAfterASeek) {
  Session s(media("h264_aac.mkv"));
  ASSERT_EQ(s.result, 0);
  mkv_dmx_outstream_t out{};
  ASSERT_EQ(s.seek(3000, 0, &out), 0) << s.text();
  EXPECT_EQ(out.m_ulTimestamp, 3000u);
  int32_t last = 0;
  std::vector<Frame> frames = readAll(s, &last);
  EXPECT_EQ(last, MKV_ERR_END);
  int video = 0, audio = 0;
  for (const Frame& f : frames) {
    // Audio near the key frame may start a little before 3 s, so 100 ms of slack is allowed.
    EXPECT_GE(f.time, 2900u);
    (f.type == MKV_TRACK_VIDEO ? video : audio)++;
  }
  // 3 s left in a 6 s file at 25 fps gives 75 video frames.
  EXPECT_EQ(video, 75);
  // AAC frames of 1024 samples at 48000 Hz last about 21.3 ms, so 3 s hold about 140; more than
  // 130 allows for the edge.
  EXPECT_GT(audio, 130);
  ASSERT_GT(frames.size(), 0u);
  // Reading resumes at the video key frame the seek found, before any audio.
  EXPECT_EQ(frames[0].type, uint32_t(MKV_TRACK_VIDEO));
}

// ---- bytes read ----

// What a full read and a seek cost in file bytes, with frame readers of a
// few KiB so that these small files span many of their caches. The video and
// audio readers leapfrog each other through interleaved tracks: a full read
// still reads each byte of the file about once, and the first frames of
// each kind after a seek read no byte twice (one cache, not one per kind).
TEST_F(MkvTest, FullReadReadsEachByteAboutOnceAndASeekOneCache) {
  enum Order { ANY, EARLIER_KIND_FIRST };
  struct Case {
    const char* file;
    int32_t op;
    uint32_t cache;
    Order order;
  } cases[] = {
      {"clusters_200ms.mkv", MKV_OP_OPEN, 16384, ANY},  // mkvmerge: laced audio between the pictures
      {"h264_aac.mkv", MKV_OP_OPEN, 8192, ANY},          // ffmpeg, with B-frames
      {"subtitles.mkv", MKV_OP_OPEN, 8192, ANY},         // three kinds
      {"vp9_opus.webm", MKV_OP_OPEN, 8192, EARLIER_KIND_FIRST},  // a host that asks for each kind
      {"h264_aac.mkv", MKV_OP_OPEN_HANDLE, 8192, ANY},   // one reader for both kinds, on one handle
  };
  // The host's fread is replaced by ReadMap::fread so every file byte the demuxer fetches is
  // recorded and counted.
  KvrHostServices host = Host::get().services();
  host.fread_fn = ReadMap::fread;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " op " + std::to_string(c.op));
    // Opening at the end and asking the position gives the file size.
    const uint64_t size = uint64_t(std::ifstream(media(c.file), std::ios::binary | std::ios::ate).tellg());
    // The arguments after the path are the open op, the open flags (none here) and the reader
    // cache size.
    Session s(media(c.file), c.op, 0, c.cache, &host);
    ASSERT_EQ(s.result, 0) << s.text();
    // Counting starts after open, so the header reads do not count towards the full read.
    ReadMap::clear(size);
    mkv_dmx_outstream_t out{};
    if (c.order == ANY) {
      EXPECT_GT(readAll(s).size(), 100u);
    } else {
      uint32_t last[2] = {0, 0};
      bool ended[2] = {false, false};
      while (!ended[0] || !ended[1]) {
        // Read the kind whose last timestamp is earlier, video on a tie, or whichever has not yet
        // ended; this is how a host that asks for each kind drives the readers.
        const int k = ended[0] ? 1 : ended[1] ? 0 : last[0] <= last[1] ? 0 : 1;
        if (s.read(&out, k ? MKV_KIND_AUDIO : MKV_KIND_VIDEO) != 0) ended[k] = true;
        else last[k] = out.m_ulTimestamp;
      }
    }
    // The full read may fetch at most 20% more than the file: a 1 MB file allows 1.2 MB.
    EXPECT_LE(ReadMap::total(), size * 12 / 10);
    ASSERT_EQ(s.seek(int32_t(s.info.file_info->duration_ms / 2)), 0) << s.text();
    ReadMap::clear(size);
    uint32_t kinds = 0;
    // Read any kind until both a video and an audio frame have come out after the seek.
    while (kinds != (MKV_TRACK_VIDEO | MKV_TRACK_AUDIO)) {
      ASSERT_EQ(s.read(&out), 0) << s.text();
      kinds |= out.m_ulTrackType & (MKV_TRACK_VIDEO | MKV_TRACK_AUDIO);
    }
    EXPECT_EQ(ReadMap::twice(), 0u);
    // With an 8192-byte cache, the first frames after the seek may fetch at most 16384 bytes.
    EXPECT_LE(ReadMap::total(), 2u * c.cache);
  }
}

// Cluster offsets (from the segment data start) and timecodes of a file
// whose segment has a known size.
std::vector<std::pair<uint64_t, uint64_t>> clusterList(const std::string& path) {
  // The whole file is loaded so the walk can index it freely.
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An EBML variable integer takes its length from the leading zeros of its first byte; with
  // marker the length bit stays (as IDs keep it), else it is masked off, so a size byte of 0x81
  // reads as 1.
  auto vint = [&](size_t* p, bool marker) {
    int n = 1;
    while (n <= 8 && !(b[*p] & (0x80 >> (n - 1)))) ++n;
    uint64_t v = marker ? b[*p] : b[*p] & (0xFF >> n);
    for (int i = 1; i < n; ++i) v = v << 8 | b[*p + size_t(i)];
    *p += size_t(n);
    return v;
  };
  std::vector<std::pair<uint64_t, uint64_t>> out;
  size_t p = 0;
  // The first element is the EBML header: its ID is read, then its size, and its body is skipped.
  vint(&p, true);
  p += size_t(vint(&p, false));  // EBML header
  // Next come the segment's ID and size; the size is read only to move past it.
  vint(&p, true);
  vint(&p, false);
  // Offsets are measured from here, the start of the segment's data, as the index stores them.
  const size_t start = p;
  while (p < b.size()) {
    const size_t at = p;
    // Each top-level child is skipped by its size, so any child whose size is unknown would break
    // the walk.
    uint64_t id = vint(&p, true), size = vint(&p, false);
    if (id == 0x1F43B675) {
      size_t q = p;
      // Only a cluster whose first child has ID 0xE7 gets its timecode read, as a big-endian
      // number; otherwise it stays 0.
      uint64_t tid = vint(&q, true), tsize = vint(&q, false), tc = 0;
      for (uint64_t i = 0; tid == 0xE7 && i < tsize; ++i) tc = tc << 8 | b[q + i];
      out.emplace_back(at - start, tc);
    }
    p += size_t(size);
  }
  return out;
}

TEST_F(MkvTest, IndexByClusterScanListsEveryClusterButTheLast) {
  Session s(media("no_cues.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  ASSERT_EQ(call(MKV_OP_CREATE_INDEX, &s.slot, nullptr, nullptr), 0);
  const mkv_dmx_t* ctx = static_cast<const mkv_dmx_t*>(s.slot);
  std::vector<std::pair<uint64_t, uint64_t>> clusters = clusterList(media("no_cues.mkv"));
  ASSERT_GT(clusters.size(), 2u);
  // The cluster scan lists every cluster but the last, so a file with n clusters gets n - 1 cue
  // points.
  ASSERT_EQ(ctx->cue_count, clusters.size() - 1);
  for (size_t i = 0; i + 1 < clusters.size(); ++i) {
    EXPECT_EQ(ctx->cues[i].cluster_pos, clusters[i].first) << i;
    // Cue times are relative to the first cluster and scaled by 1000000: a cluster at timecode
    // 2000 after one at 0 gives 2000000000.
    EXPECT_EQ(ctx->cues[i].time, (clusters[i].second - clusters[0].second) * 1000000) << i;
  }
}

TEST_F(MkvTest, IndexGivesTheLastKeyTimeToTheSelectedVideoTrack) {
  Session s(media("two_video_no_cues.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  ASSERT_EQ(s.info.video_count, 2u);
  // The first track's word is kept from before the index so that any write to it would show.
  const uint32_t firstBefore = s.info.video[0].last_cue_time_ms;
  // Kind 1 selects video, with the second track's number.
  mkv_dmx_select_t select{1, s.info.video[1].track_number, 0, 0};
  mkv_dmx_selected_t selected{};
  ASSERT_EQ(call(MKV_OP_SELECT, &s.slot, &select, &selected), 0);
  ASSERT_EQ(selected.video, &s.info.video[1]);
  ASSERT_EQ(call(MKV_OP_CREATE_INDEX, &s.slot, nullptr, nullptr), 0);
  const mkv_dmx_t* ctx = static_cast<const mkv_dmx_t*>(s.slot);
  ASSERT_EQ(s.info.file_info->seekable, 1u);
  ASSERT_GT(ctx->max_key_time, 0u);
  // The index writes its largest key frame time only into the selected video track.
  EXPECT_EQ(s.info.video[1].last_cue_time_ms, ctx->max_key_time);
  EXPECT_EQ(s.info.video[0].last_cue_time_ms, firstBefore);
  EXPECT_NE(firstBefore, ctx->max_key_time);  // else the first track's word shows nothing
}

TEST_F(MkvTest, CloseWhileTheIndexIsBuiltWaitsForIt) {
  Session s(media("no_cues.mkv"));
  ASSERT_EQ(s.result, 0) << s.text();
  const mkv_dmx_t* ctx = static_cast<const mkv_dmx_t*>(s.slot);
  std::atomic<bool> done{false};
  std::atomic<int32_t> result{1};
  void* slot = s.slot;
  // The index is built on a second thread through its own copy of the slot, since close clears
  // s.slot.
  std::thread indexer([&] {
    result = call(MKV_OP_CREATE_INDEX, &slot, nullptr, nullptr);
    done = true;
  });
  // Close only once the index creation has begun (or already ended).
  while (!done && !(__atomic_load_n(&ctx->run_state, __ATOMIC_ACQUIRE) & RUN_INDEXING)) std::this_thread::yield();
  // Close must wait for the index build; the indexer still returns 0, and the slot is left null.
  EXPECT_EQ(call(MKV_OP_CLOSE, &s.slot, nullptr, nullptr), 0);
  indexer.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(s.slot, nullptr);
}

TEST_F(MkvTest, IndexIsRefusedOnOneHandleAndWithoutTheEndSearch) {
  Session one(media("no_cues.mkv"), MKV_OP_OPEN_HANDLE);
  ASSERT_EQ(one.result, 0) << one.text();
  // A context opened on one file handle refuses to build an index.
  EXPECT_EQ(call(MKV_OP_CREATE_INDEX, &one.slot, nullptr, nullptr), MKV_ERR_OPEN);
  EXPECT_EQ(one.text(), "cannot create index from single file handle");
  // The count of frames through one handle is the reference for the flagged session.
  size_t frames = readAll(one).size();
  Session flagged(media("no_cues.mkv"), MKV_OP_OPEN, MKV_FLAG_NO_END_SEARCH);
  ASSERT_EQ(flagged.result, 0) << flagged.text();
  // The flag that disables the search to the end changes nothing about what is read, only that an
  // index is refused.
  EXPECT_EQ(readAll(flagged).size(), frames);
  EXPECT_EQ(call(MKV_OP_CREATE_INDEX, &flagged.slot, nullptr, nullptr), MKV_ERR_OPEN);
  EXPECT_EQ(flagged.text(), "cannot create index from FLAG_DISABLE_SEEK_TO_END_OF_FILE");
}

// ---- hand-built headers ----

TEST_F(MkvTest, HeaderRefusalsAndAcceptances) {
  // A timecode scale of 1000000, the value every accepted case here uses.
  const Bytes info = uintEl(0x2AD7B1, 1000000);
  const Bytes tracks = audioTrack(1, "A_AC3");
  const Bytes cluster = el(0x1F43B675, cat({uintEl(0xE7, 0), simpleBlock(1, 0, 0x80, Bytes(100, 0x11))}));
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t code;
    const char* message;
  } cases[] = {
      {"matroska", file(info, tracks, cluster), 0, ""},
      {"webm", file(info, tracks, cluster, "webm"), 0, ""},
      {"segment first", segment(cat({el(0x1549A966, info), el(0x1654AE6B, tracks), cluster})), 0, ""},
      {"capital doctype", file(info, tracks, cluster, "Matroska"), MKV_ERR_UNSUPPORTED, "unsupported DocType of EBML"},
      {"read version 2", cat({ebmlHeader("matroska", 2), segment(cat({el(0x1549A966, info), el(0x1654AE6B, tracks)}))}),
       MKV_ERR_INVALID, "invalid EBML_VERSION"},
      {"not ebml", Bytes{0x42, 0x86, 0x81, 0x01}, MKV_ERR_INVALID, "First element in file is not EBML"},
      {"no info", cat({ebmlHeader(), segment(cat({el(0x1654AE6B, tracks), cluster}))}), MKV_ERR_INVALID,
       "Couldn't find SegmentInfo"},
      {"zero scale", file(el(0x2AD7B1, {}), tracks, cluster), MKV_ERR_INVALID, "Segment timecode scale is zero"},
      {"uid of 15", file(el(0x73A4, Bytes(15, 1)), tracks, cluster), MKV_ERR_INVALID, "invalid size of SegmentUID"},
      {"float of 10", file(el(0x4489, Bytes(10, 0)), tracks, cluster), MKV_ERR_UNSUPPORTED,
       "invalid float size in read_float"},
      {"track type 255", file(info, el(0xAE, cat({uintEl(0xD7, 1), uintEl(0x83, 255), strEl(0x86, "A_AC3")})), cluster),
       MKV_ERR_INVALID, "Track type is > 255"},
      {"no codec id", file(info, el(0xAE, cat({uintEl(0xD7, 1), uintEl(0x83, 2)})), cluster), MKV_ERR_INVALID,
       "Track has no Codec ID"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Session s(dir.file("case.mkv", c.bytes));
    EXPECT_EQ(s.result, c.code) << c.name << ": " << s.text();
    // rfind at position 0 checks only that the text starts with the message, since more may follow
    // it.
    if (c.code) {
      EXPECT_EQ(s.text().rfind(c.message, 0), 0u) << c.name << ": " << s.text();
    }
  }
}

TEST_F(MkvTest, DurationFloatsAndCodecMapping) {
  TempDir dir;
  // Duration 1500.0 as binary64 with the default scale.
  Bytes f64 = {0x40, 0x97, 0x70, 0, 0, 0, 0, 0};
  // The theora track's default duration of 41708333 ns gives 1e9 / 41708333, about 23.976 fps,
  // stored as 23976.
  Bytes v = cat({el(0xAE, cat({uintEl(0xD7, 1), uintEl(0x83, 1), strEl(0x86, "V_THEORA"),
                               el(0xE0, cat({uintEl(0xB0, 720), uintEl(0xBA, 576)})), uintEl(0x23E383, 41708333)})),
                 audioTrack(2, "A_AC3/BSID9"), audioTrack(3, "A_REAL/COOK", el(0x63A2, Bytes(8, 1))),
                 audioTrack(4, "A_AAC/MPEG4/LC"), audioTrack(5, "A_")});
  // The Info master holds only the duration, so the default scale applies; the cluster argument is
  // empty.
  Session s(dir.file("d.mkv", file(cat({el(0x4489, f64)}), v, {})));
  ASSERT_EQ(s.result, 0) << s.text();
  // 1500.0 ticks at the default scale reads as 1500 ms.
  EXPECT_EQ(s.info.file_info->duration_ms, 1500u);
  ASSERT_EQ(s.info.video_count, 1u);
  EXPECT_EQ(s.info.video[0].fourcc, 0x48545F56u);  // V_TH
  EXPECT_EQ(s.info.video[0].frame_rate, 23976u);
  ASSERT_EQ(s.info.audio_count, 4u);
  // A_AC3/BSID9 maps to 0x2000, the same tag as plain AC-3.
  EXPECT_EQ(s.info.audio[0].format_tag, 0x2000u);
  // The A_REAL/COOK track with an 8-byte private record gets a tag made of its codec letters.
  EXPECT_EQ(s.info.audio[1].format_tag, 0x6B6F6F63u);  // cook
  // The AAC LC track has no private data, so the demuxer builds a two-byte AudioSpecificConfig for
  // it.
  EXPECT_EQ(s.info.audio[2].format_tag, 0xFFu);
  ASSERT_EQ(s.info.audio[2].private_size, 2u);
  // 48000 Hz, two channels: object type 2, index 3.
  EXPECT_EQ(s.info.audio[2].private_data[0], 0x11);
  EXPECT_EQ(s.info.audio[2].private_data[1], 0x90);
  // A CodecID shorter than its code window is not read past its end.
  EXPECT_EQ(s.info.audio[3].format_tag, 0u);
}

TEST_F(MkvTest, BitmapHeaderShorterThan40BytesIsNotRead) {
  TempDir dir;
  Bytes bih(36, 0);
  // The private record of a VFW track is read only when it reaches the 40 bytes of a
  // BITMAPINFOHEADER.
  bih[0] = 36;  // biSize claims only what is there
  Bytes v = el(0xAE, cat({uintEl(0xD7, 1), uintEl(0x83, 1), strEl(0x86, "V_MS/VFW/FOURCC"), el(0x63A2, bih),
                          el(0xE0, cat({uintEl(0xB0, 64), uintEl(0xBA, 48)}))}));
  Session s(dir.file("b.mkv", file(uintEl(0x2AD7B1, 1000000), v, {})));
  ASSERT_EQ(s.result, 0) << s.text();
  ASSERT_EQ(s.info.video_count, 1u);
  // The short header is skipped: fourcc and width stay 0 although the Video master says 64x48,
  // while the track is still listed.
  EXPECT_EQ(s.info.video[0].fourcc, 0u);
  EXPECT_EQ(s.info.video[0].width, 0u);
  EXPECT_EQ(s.info.video[0].track_number, 1u);
}

TEST_F(MkvTest, LaceSizesThatDoNotFitTheBlockAreRefused) {
  TempDir dir;
  // Xiph lacing of 3 frames claiming 255+255+10 and 50 bytes in a block of 40.
  Bytes body = {2, 0xFF, 0xFF, 10, 50};
  // Forty bytes of payload follow the lace header, far fewer than the sizes claimed.
  body.resize(body.size() + 40, 0x22);
  Bytes ebml = {2, 0x40, 0x20, 0x5F, 0xFF};  // first size 32, difference far too large
  ebml.resize(ebml.size() + 40, 0x33);
  // Four blocks at 0, 40, 80 and 120 ms: a plain 10-byte block, the Xiph-laced one, the EBML-laced
  // one (flags 0x06), then another plain block.
  Bytes cluster = el(0x1F43B675, cat({uintEl(0xE7, 0), simpleBlock(1, 0, 0x80, Bytes(10, 1)),
                                      simpleBlock(1, 40, 0x80 | 0x02, body), simpleBlock(1, 80, 0x80 | 0x06, ebml),
                                      simpleBlock(1, 120, 0x80, Bytes(10, 4))}));
  Session s(dir.file("l.mkv", file(uintEl(0x2AD7B1, 1000000), audioTrack(1, "A_AC3"), cluster)));
  ASSERT_EQ(s.result, 0) << s.text();
  int32_t last = 0;
  std::vector<Frame> frames = readAll(s, &last);
  // The block before the bad ones comes through; the bad ones end the
  // reading with an error instead of frames that run past their block.
  ASSERT_GE(frames.size(), 1u);
  EXPECT_EQ(frames[0].size, 10u);
  // No frame may exceed 45 bytes, the size of the laced blocks, so no frame takes a size from a
  // bad lace.
  for (const Frame& f : frames) EXPECT_LE(f.size, 45u);
  EXPECT_LT(last, 0);
}

TEST_F(MkvTest, ClusterWithABlockBeforeItsTimecodeIsPassedOver) {
  TempDir dir;
  // One audio track with a default duration of 32000000, matching the 32 ms steps of the blocks.
  const Bytes tracks = el(0x1654AE6B, audioTrack(1, "A_AC3", uintEl(0x23E383, 32000000)));
  Bytes first, second;
  for (int i = 0; i < 10; ++i) {
    first = cat({first, simpleBlock(1, int16_t(32 * i), 0x80, Bytes(64, 1))});
    second = cat({second, simpleBlock(1, int16_t(32 * i), 0x80, Bytes(80, 2))});
  }
  // This cluster has a block before its timecode element, so its blocks have no base time; the
  // whole cluster is dropped.
  const Bytes bad = el(0x1F43B675, cat({simpleBlock(1, 0, 0x80, Bytes(64, 1)), uintEl(0xE7, 0), first}));
  // The next cluster, at timecode 1000, carries ten 80-byte blocks.
  const Bytes good = el(0x1F43B675, cat({uintEl(0xE7, 1000), second}));
  Session s(dir.file("early_block.mka",
                     cat({ebmlHeader(), segment(cat({el(0x1549A966, uintEl(0x2AD7B1, 1000000)), tracks, bad, good}))})));
  ASSERT_EQ(s.result, 0) << s.text();
  int32_t last = 0;
  std::vector<Frame> frames = readAll(s, &last);
  EXPECT_EQ(last, MKV_ERR_END);
  ASSERT_EQ(frames.size(), 10u);
  // Only the good cluster's frames come through, the first one at 1000 ms.
  EXPECT_EQ(frames[0].size, 80u);
  EXPECT_EQ(frames[0].time, 1000u);
}

TEST_F(MkvTest, ResynchronisationThroughCuesNeverGoesBack) {
  TempDir dir;
  const Bytes head = cat({el(0x1549A966, uintEl(0x2AD7B1, 1000000)),
                          el(0x1654AE6B, audioTrack(1, "A_AC3", uintEl(0x23E383, 32000000)))});
  Bytes blocks;
  for (int i = 0; i < 10; ++i) blocks = cat({blocks, simpleBlock(1, int16_t(32 * i), 0x80, Bytes(64, 1))});
  // Ten 64-byte blocks in a cluster at timecode 0 give the only frames expected.
  const Bytes good = el(0x1F43B675, cat({uintEl(0xE7, 0), blocks}));
  // A damaged cluster: a block comes before its timecode.
  const Bytes bad = el(0x1F43B675, cat({simpleBlock(1, 0, 0x80, Bytes(64, 2)), uintEl(0xE7, 1000), blocks}));
  // Two damaged clusters after a good one; the last cue point names the
  // segment's first element, behind the damage.
  auto point = [](uint64_t time, uint64_t pos) {
    // A cue point with time, track 1 and the cluster's position relative to the segment data.
    return el(0xBB, cat({uintEl(0xB3, time), el(0xB7, cat({uintEl(0xF7, 1), uintEl(0xF1, pos)}))}));
  };
  // Positions count from the segment data start, so the first cluster sits at head.size(); the
  // last point, at 5000, names position 0.
  const Bytes cues = el(0x1C53BB6B, cat({point(0, head.size()), point(1000, head.size() + good.size()),
                                         point(2000, head.size() + good.size() + bad.size()), point(5000, 0)}));
  Session s(dir.file("back.mka", cat({ebmlHeader(), segment(cat({head, good, bad, bad, cues}))})));
  ASSERT_EQ(s.result, 0) << s.text();
  int32_t last = 0;
  std::vector<Frame> frames = readAll(s, &last);
  // Reading ends with an error after the ten good frames; following the cue to position 0 would
  // have read them again.
  EXPECT_LT(last, 0);
  EXPECT_EQ(frames.size(), 10u);
}

TEST_F(MkvTest, MainReaderOnlyOpenDescribesAndDeliversNothing) {
  Session s(media("h264_aac.mkv"), MKV_OP_OPEN_MAIN_ONLY);
  ASSERT_EQ(s.result, 0) << s.text();
  EXPECT_EQ(s.info.video_count, 1u);
  EXPECT_EQ(s.info.audio_count, 1u);
  mkv_dmx_outstream_t out{};
  // Opened with only the main reader, the tracks are described but a read ends at once with no
  // data.
  EXPECT_EQ(s.read(&out), MKV_ERR_END);
  EXPECT_EQ(out.m_pbyData, nullptr);
  // Without an index reader the scan finds nothing, and says so cleanly.
  EXPECT_EQ(call(MKV_OP_CREATE_INDEX, &s.slot, nullptr, nullptr), 0);
  EXPECT_EQ(call(MKV_OP_REAL_DURATION, &s.slot, nullptr, nullptr), 0);
}

// ---- the cached reader ----

template <class Fn>
Fn sym(const char* name) {
  // Each function is looked up by name in the loaded plugin; a missing one fails the expectation
  // and returns null.
  Fn f = reinterpret_cast<Fn>(plugin().symbol(name));
  EXPECT_NE(f, nullptr) << name;
  return f;
}

struct Reader {
  // The reader record and its error record live in the struct, so they outlive every call through
  // it.
  mkv_dmx_bs_t bs{};
  mkv_dmx_last_error_t err{};
  KvrHostServices host = Host::get().services();
  Reader(const std::string& path, uint32_t cache) {
    void* f = hostFopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    // Flags 0: a fixed-size cache of the given number of bytes over the host file.
    sym<int32_t (*)(mkv_dmx_bs_t*, uint32_t, void*, const KvrHostServices*, mkv_dmx_last_error_t*, uint32_t)>(
        "mkv_dmx_open_bitstream_set")(&bs, cache, f, &host, &err, 0);
  }
  ~Reader() { sym<void (*)(mkv_dmx_bs_t*)>("mkv_dmx_close_bitstream")(&bs); }
  int32_t seek(uint64_t pos) { return sym<int32_t (*)(mkv_dmx_bs_t*, uint64_t)>("mkv_dmx_bs_fseek")(&bs, pos); }
  uint32_t be32() { return sym<uint32_t (*)(mkv_dmx_bs_t*)>("mkv_dmx_bs_read_be32")(&bs); }
  uint32_t le32() { return sym<uint32_t (*)(mkv_dmx_bs_t*)>("mkv_dmx_bs_read_le32")(&bs); }
  int32_t read(void* dst, int32_t n) {
    return sym<int32_t (*)(mkv_dmx_bs_t*, void*, int32_t)>("mkv_dmx_bs_read_bytes")(&bs, dst, n);
  }
};

// A reader takes from another reader's cache only the bytes that cache
// holds of the file: past its valid bytes the buffer holds what an earlier
// fill left there (here 0xEE), and the rest comes from the file.
TEST_F(MkvTest, BytesTakenFromAnotherReadersCacheEndWhereItsValidBytesEnd) {
  const std::string path = media("h264_aac.mkv");
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Session s(path, MKV_OP_OPEN, 0, 4096);
  ASSERT_EQ(s.result, 0) << s.text();
  mkv_dmx_t* ctx = static_cast<mkv_dmx_t*>(s.slot);
  // Reader functions are called directly on the context's readers to set up a cache by hand.
  auto fseek = sym<int32_t (*)(mkv_dmx_bs_t*, uint64_t)>("mkv_dmx_bs_fseek");
  auto read = sym<int32_t (*)(mkv_dmx_bs_t*, void*, int32_t)>("mkv_dmx_bs_read_bytes");
  const uint64_t at = file.size() / 2;
  mkv_dmx_bs_t* other = &ctx->bs_video;
  uint8_t byte;
  // Reading one byte after the seek fills the video reader's cache around the middle of the file.
  ASSERT_EQ(fseek(other, at), 0);
  ASSERT_EQ(read(other, &byte, 1), 1);
  ASSERT_LE(other->cache_pos, at);
  // Keep only 64 valid bytes past the target, so most of the 256 bytes read below must come from
  // the file.
  const uint32_t valid = uint32_t(at - other->cache_pos) + 64;
  ASSERT_LT(valid, other->valid);
  other->valid = valid;
  // The end pointer is moved with valid so both say the cache ends at the same byte.
  other->m_pEnd = other->m_pBuf + valid;
  // Poison the buffer past the valid bytes; any 0xEE in the result would show bytes taken past the
  // valid end.
  std::fill(other->cache + valid, other->cache + other->cache_size, 0xEE);
  mkv_dmx_bs_t* main = &ctx->bs_main;
  ASSERT_EQ(fseek(main, at), 0);
  uint8_t got[256];
  ASSERT_EQ(read(main, got, sizeof got), int32_t(sizeof got));
  // All 256 bytes must match the file: 64 from the other cache and the rest from the file.
  EXPECT_TRUE(std::equal(got, got + sizeof got, file.begin() + long(at)));
}

TEST_F(MkvTest, ReaderSeeksOver4GiBLandOnTheirOwnBytes) {
  TempDir dir;
  const std::string path = dir.path + "/sparse.bin";
  const uint64_t far = (uint64_t(1) << 32) + 10;
  // Writing past 4 GiB makes a sparse file whose far four bytes can be checked without writing 4
  // GiB.
  FILE* f = fopen64(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fseeko(f, 10, SEEK_SET);
  fwrite("\x1a\x45\xdf\xa3", 1, 4, f);
  fseeko64(f, off64_t(far), SEEK_SET);
  fwrite("WXYZ", 1, 4, f);
  fclose(f);
  {
    Reader r(path, 1024);
    ASSERT_EQ(r.seek(10), 0);
    EXPECT_EQ(r.be32(), 0x1A45DFA3u);
    ASSERT_EQ(r.seek(10), 0);
    // The same four bytes read little-endian give the reversed value.
    EXPECT_EQ(r.le32(), 0xA3DF451Au);
    // 2^32 bytes past the cache: a 32-bit distance would land back inside it.
    ASSERT_EQ(r.seek(far), 0);
    // Landing at 2^32 + 10 gives the far bytes, not the ones at offset 10 that a 32-bit position
    // would give.
    EXPECT_EQ(r.be32(), 0x5758595Au);
    // A zero-length read at the end of the file still succeeds with 0.
    EXPECT_EQ(r.read(nullptr, 0), 0);
    char tail[8];
    // An 8-byte read with no bytes left fails with MKV_ERR_END and a message naming the read
    // function.
    EXPECT_EQ(r.read(tail, 8), MKV_ERR_END);
    EXPECT_STREQ(r.err.text, "the end of the file(bs_read_bytes)");
  }
}

// Callers allocate the reader record at its published size (56 bytes with
// 32-bit words): no path of the reader may write past it.
TEST_F(MkvTest, ReaderStaysInsideTheRecordCallersAllocate) {
  constexpr size_t kRecord = sizeof(void*) == 4 ? 56 : 88;  // the same words, pointer-sized
  // Guard bytes past the record, filled with 0xA5, catch any write beyond it.
  constexpr size_t kGuard = 32;
  TempDir dir;
  Bytes content(5000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + 3);
  const std::string path = dir.file("bytes.bin", content);
  alignas(8) uint8_t memory[kRecord + kGuard];
  // Every byte starts as 0xA5 so any write past the record shows after close.
  std::memset(memory, 0xA5, sizeof memory);
  mkv_dmx_bs_t* bs = reinterpret_cast<mkv_dmx_bs_t*>(memory);
  mkv_dmx_last_error_t err{};
  KvrHostServices host = Host::get().services();
  void* f = hostFopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ((sym<int32_t (*)(mkv_dmx_bs_t*, uint32_t, void*, const KvrHostServices*, mkv_dmx_last_error_t*,
                             uint32_t)>("mkv_dmx_open_bitstream_set")(bs, 1024, f, &host, &err, MKV_BS_GROW)),
            0);
  auto seek = sym<int32_t (*)(mkv_dmx_bs_t*, uint64_t)>("mkv_dmx_bs_fseek");
  auto read = sym<int32_t (*)(mkv_dmx_bs_t*, void*, int32_t)>("mkv_dmx_bs_read_bytes");
  auto show = sym<int32_t (*)(mkv_dmx_bs_t*, void*, int32_t)>("mkv_dmx_bs_show_bytes");
  uint8_t got[3000];
  // Fills, a read that grows the cache, a show across the cache end, a
  // short backward step that keeps the overlap, a reset, the end of the file.
  EXPECT_EQ(read(bs, got, 100), 100);
  // After the first 100 bytes, the next 3000 start at file byte 100.
  EXPECT_EQ(read(bs, got, 3000), 3000);
  EXPECT_EQ(got[0], content[100]);
  ASSERT_EQ(seek(bs, 3098), 0);
  // Showing bytes 3098 to 3101 crosses the end of the cache without moving the position.
  EXPECT_EQ(show(bs, got, 4), 4);
  EXPECT_EQ(got[3], content[3101]);
  ASSERT_EQ(seek(bs, 3000), 0);
  EXPECT_EQ(read(bs, got, 4), 4);
  EXPECT_EQ(got[0], content[3000]);
  // A reset seek to 4990 leaves 10 bytes, so a 20-byte read reaches the end.
  EXPECT_EQ((sym<int32_t (*)(mkv_dmx_bs_t*, uint64_t)>("mkv_dmx_bs_fseek_reset")(bs, 4990)), 0);
  EXPECT_EQ(read(bs, got, 20), MKV_ERR_END);
  sym<void (*)(mkv_dmx_bs_t*)>("mkv_dmx_close_bitstream")(bs);
  // Only bytes past the record are checked; every guard byte must still be 0xA5.
  for (size_t i = kRecord; i < sizeof memory; ++i) EXPECT_EQ(memory[i], 0xA5) << "byte " << i << " of the record";
}

TEST_F(MkvTest, OneCuePointCannotBeSoughtOn) {
  TempDir dir;
  const Bytes info = uintEl(0x2AD7B1, 1000000);
  const Bytes tracks = el(0x1654AE6B, audioTrack(1, "A_AC3", uintEl(0x23E383, 32000000)));
  Bytes blocks;
  for (int i = 0; i < 40; ++i) blocks = cat({blocks, simpleBlock(1, int16_t(32 * i), 0x80, Bytes(64, uint8_t(i)))});
  const Bytes cluster = el(0x1F43B675, cat({uintEl(0xE7, 0), blocks}));
  const Bytes head = cat({el(0x1549A966, info), tracks});
  // A single cue point at time 0 naming the only cluster.
  const Bytes cues = el(0x1C53BB6B, el(0xBB, cat({uintEl(0xB3, 0), el(0xB7, cat({uintEl(0xF7, 1),
                                                                              uintEl(0xF1, head.size())}))})));
  Session s(dir.file("one_cue.mka", cat({ebmlHeader(), segment(cat({head, cluster, cues}))})));
  ASSERT_EQ(s.result, 0) << s.text();
  // One cue point does not make the file seekable.
  EXPECT_EQ(s.info.file_info->seekable, 0u);
  EXPECT_EQ(s.seek(500), MKV_ERR_ONE_KEYFRAME);
  EXPECT_EQ(s.text(), "can't seek, there is only one keyframe");
  // Reading is unaffected: all 40 blocks come through.
  EXPECT_EQ(readAll(s).size(), 40u);
}

}  // namespace
