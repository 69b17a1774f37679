// The Ogg library's fast paths (pages lent in place, the one-page packet
// cut, pages handed to the queue of the stream whose reader stands with the
// reader that meets them) against its general paths, frame by frame: on the
// test media, on crafted files, with a buffer or a page's memory refused, and
// after seeks that land on a page that continues a packet.
#include "ogg_paths.h"
#include "ogg_test_support.h"

using namespace oggtest;

namespace {

const mediahost::DemuxAdapter& adapter() {
  static const mediahost::DemuxAdapter* a = mediahost::findDemuxAdapter(plugin());
  return *a;
}

// Every general way against the fast one on `path`.
void expectSameEveryWay(const std::string& path, const oggpaths::Script& script) {
  const oggpaths::Reading fast = oggpaths::read(adapter(), plugin().entry(), path, "", script);
  ASSERT_GT(fast.events.size(), 2u) << path;
  for (const std::string& way : oggpaths::generalWays()) {
    const oggpaths::Reading general = oggpaths::read(adapter(), plugin().entry(), path, way, script);
    EXPECT_EQ(oggpaths::firstDifference(fast, general), "") << path << " with " << way << " off";
  }
}

// `packets` laid through pages of `pageBytes` data bytes: most pages begin
// inside a packet, and a page's granule is `granule(n)` of the last packet n
// that ends on it (-1 where none does).
template <class Granule>
void layAcrossPages(OggBuilder* b, uint32_t serial, const std::vector<Bytes>& packets, size_t pageBytes,
                    Granule granule) {
  Bytes lacing, data;
  int64_t lastEnded = -1;
  bool continued = false;
  auto flush = [&](bool last) {
    const bool endsOpen = !lacing.empty() && lacing.back() == 255;
    b->raw(serial, lastEnded, lacing, data, uint8_t((continued ? 1 : 0) | (last ? 4 : 0)));
    continued = endsOpen;
    lacing.clear();
    data.clear();
    lastEnded = -1;
  };
  for (size_t n = 0; n < packets.size(); ++n) {
    const Bytes& packet = packets[n];
    size_t at = 0;
    for (;;) {
      const size_t piece = packet.size() - at < 255 ? packet.size() - at : 255;
      if (data.size() + piece > pageBytes || lacing.size() == 255) flush(false);
      lacing.push_back(uint8_t(piece));
      data.insert(data.end(), packet.begin() + long(at), packet.begin() + long(at + piece));
      at += piece;
      if (piece < 255) break;
    }
    lastEnded = granule(n);
  }
  flush(true);
}

// OGM video at 25 fps: `frames` frames of `frameBytes` bytes (a key frame
// every `gop`) across pages of `pageBytes` data bytes.
Bytes ogmAcrossPages(int frames, size_t frameBytes, size_t pageBytes, int gop) {
  OggBuilder b;
  b.page(kSerial, 0, {ogmVideoHeader("XVID", 400000, 64, 48)}, 2);
  b.page(kSerial, 0, {{0x03, 'c', 'o', 'm'}});
  std::vector<Bytes> packets;
  for (int n = 0; n < frames; ++n) packets.push_back(filled(frameBytes, n % gop == 0 ? 0x08 : 0x00, uint8_t(n * 7)));
  layAcrossPages(&b, kSerial, packets, pageBytes, [](size_t n) { return int64_t(n); });
  return b.bytes;
}

// Vorbis at 8000 Hz in short blocks (128 samples, 16 ms a packet after the
// first): `count` packets of `packetBytes` bytes across pages of `pageBytes`
// data bytes.
Bytes vorbisAcrossPages(int count, size_t packetBytes, size_t pageBytes) {
  OggBuilder b;
  b.page(kSerial, 0, {vorbisIdHeader(8000, 1)}, 2);
  b.page(kSerial, 0, {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}});
  std::vector<Bytes> packets;
  for (int n = 0; n < count; ++n) packets.push_back(filled(packetBytes, 0x00, uint8_t(n * 5)));
  layAcrossPages(&b, kSerial, packets, pageBytes, [](size_t n) { return int64_t(n) * 128; });
  return b.bytes;
}

// The packets of a video read one call at a time, each call with `faults`
// set for it alone: what the calls returned, -6 (no memory) counted apart
// and retried.
struct FaultyRead {
  std::vector<Packet> packets;
  int refused = 0;
  int32_t end = 0;
};
FaultyRead readVideoWith(Session& s, const mediahost::Faults& faults, int calls = 4000,
                         const mediahost::Faults& firstCall = mediahost::Faults()) {
  FaultyRead out;
  for (int n = 0; n < calls; ++n) {
    mediahost::Host::get().setFaults(n == 0 && (firstCall.failAllocAt || firstCall.failSeekAt) ? firstCall : faults);
    Packet p;
    int32_t r = s.read(OGG_KIND_VIDEO, &p);
    mediahost::Host::get().setFaults(mediahost::Faults());
    if (r == OGG_ERR_ARGUMENT) {
      ++out.refused;
      continue;
    }
    if (r != 0) {
      out.end = r;
      break;
    }
    out.packets.push_back(p);
  }
  return out;
}

void expectSamePackets(const std::vector<Packet>& got, const std::vector<Packet>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].timeMs, want[i].timeMs) << i;
    EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
  }
}

// Theora at 25 fps beside Vorbis at 8000 Hz, as a muxer lays them out: the
// pages in the order their last packets end. Six video frames a page (240
// ms), of 100 bytes to 10 KB in no order, so that the pages (600 bytes to 60
// KB) end anywhere in a reader's buffer and many lie across its end; eight
// audio packets a page (128 ms). Read side by side, each stream's reader
// meets pages of the other before its own next one.
Bytes theoraBesideVorbis(int videoPages) {
  OggBuilder b;
  theoraVorbisHeaders(&b);
  const int audioPages = videoPages * 240 / 128;
  int v = 0, a = 0;
  while (v < videoPages || a < audioPages) {
    if (v < videoPages && (a == audioPages || 240 * (v + 1) <= 128 * (a + 1))) {
      std::vector<Bytes> frames;
      for (int f = 6 * v; f < 6 * v + 6; ++f)
        frames.push_back(filled(100 + size_t(f) * 7919 % 9900, f % 48 ? 0x00 : 0x40, uint8_t(f)));
      b.page(5, int64_t(6 * v + 5) << 6, frames, v == videoPages - 1 ? 4 : 0);
      ++v;
    } else {
      std::vector<Bytes> packets;
      for (int i = 0; i < 8; ++i) packets.push_back(filled(40 + size_t(a + i) % 7 * 30, 0x00, uint8_t(a * 8 + i)));
      b.page(kSerial, 1024 * int64_t(a + 1), packets, a == audioPages - 1 ? 4 : 0);
      ++a;
    }
  }
  return b.bytes;
}

// What a reading of the video and the audio side by side (the one whose last
// frame is the earlier next) cost after the open, with `general` as
// HOLVIK_GENERAL_PATHS: the host's reads and their bytes, the blocks the
// library took, and the frames.
struct SideBySide {
  uint64_t bytes = 0;
  unsigned long reads = 0;
  unsigned long allocations = 0;
  size_t frames = 0;
};

SideBySide readSideBySide(const std::string& path, const char* general) {
  mediahost::Host& host = mediahost::Host::get();
  SideBySide got;
  Session s;
  {
    ScopedGeneralPaths paths(general);
    EXPECT_EQ(s.open(path), 0);
  }
  host.resetIoStats();
  const unsigned long before = host.allocStats().allocations;
  bool more[2] = {true, true};  // video, audio
  int32_t last[2] = {-1, -1};
  while (more[0] || more[1]) {
    const int k = !more[1] || (more[0] && last[0] <= last[1]) ? 0 : 1;
    Packet p;
    if (s.read(k == 0 ? OGG_KIND_VIDEO : OGG_KIND_AUDIO, &p) != 0) {
      more[k] = false;
      continue;
    }
    last[k] = p.timeMs;
    got.frames++;
  }
  got.bytes = host.ioStats().bytesRead;
  got.reads = host.ioStats().reads;
  got.allocations = host.allocStats().allocations - before;
  return got;
}

}  // namespace

TEST_F(OggDmx, FastAndGeneralPathsGiveTheSameFramesAndSeeksOnTheTestMedia) {
  oggpaths::Script script;
  script.seeks = {0, 1500, 700, 3000, 99999};
  script.flags = OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD;
  // Theora frames whose pages lie hundreds of KB of FLAC apart (seven
  // layouts), large frames over pages that end none, a 130 KB comment,
  // OGM, streams cut from longer ones, chained links.
  std::vector<std::string> files;
  for (int layout = 0; layout < 7; ++layout) files.push_back("theora_flac_apart" + std::to_string(layout) + ".ogg");
  for (const char* name : {"theora_vorbis2.ogg", "theora_large.ogg", "theora_keypages.ogg", "vorbis_tagged.ogg",
                           "flac_tagged.ogg", "xvid_mp3.ogm", "theora_vorbis_cut.ogg", "chained.ogg"})
    files.push_back(name);
  // Read as the adapter hands out frames of any kind (all video, then each
  // audio stream) and as a player reads them, side by side.
  for (bool sideBySide : {false, true}) {
    script.sideBySide = sideBySide;
    for (const std::string& name : files) {
      SCOPED_TRACE(name + (sideBySide ? ", side by side" : ""));
      expectSameEveryWay(media(name), script);
      script.flags ^= OGG_SEEK_BACKWARD;
    }
  }
}

TEST_F(OggDmx, StreamsReadSideBySideGiveTheSameFramesEveryWay) {
  // Two streams whose readers take turns to lead, over pages that end
  // anywhere in a reader's buffer, read side by side before and after seeks:
  // the frames and their order across the streams every way; and the small
  // caches that make the readers' refills start small.
  oggpaths::Script script;
  script.frames = 100000;
  script.sideBySide = true;
  script.seeks = {11000, 2000, 0};
  script.flags = OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD;
  script.after = 60;
  const std::string path = write(theoraBesideVorbis(150));
  for (const char* cache : {"0", "512"}) {
    SCOPED_TRACE(std::string("cache ") + cache);
    setenv("MEDIAHOST_OGG_CACHE", cache, 1);
    expectSameEveryWay(path, script);
    unsetenv("MEDIAHOST_OGG_CACHE");
  }
}

TEST_F(OggDmx, StreamsReadSideBySideReadTheFileOnceInRefillsThatKeepTheirSize) {
  // Side by side, the reader that leads hands the other the pages it passes
  // and puts it past them; whichever reads next goes on in the buffer that
  // holds the file ahead. The file's bytes are read once, through refills
  // that grew once (not again from the cache size after every turn), and
  // the pages another stream is handed are lent, not copied: each costs its
  // queue's entry, not a block for its data besides.
  const Bytes file = theoraBesideVorbis(150);
  const std::string path = write(file);
  const SideBySide fast = readSideBySide(path, "0");
  const SideBySide general = readSideBySide(path, "ogg_lead");
  EXPECT_EQ(fast.frames, size_t(150 * 6 + 150 * 240 / 128 * 8 + 3));
  EXPECT_EQ(general.frames, fast.frames);
  // 5.3 MB (less the open's first pages), in refills of up to 128 KB.
  EXPECT_LE(fast.bytes, file.size());
  EXPECT_LE(fast.reads, file.size() / 100000 + 20);
  // One queue entry for each of the some 230 pages handed over.
  EXPECT_LT(fast.allocations, 300u);
  // Without the lead, the reader that reads next reads again what the
  // other holds, from a small refill on.
  EXPECT_GT(general.bytes, file.size() + file.size() / 50);
  EXPECT_GT(general.reads, fast.reads * 3 / 2);
}

TEST_F(OggDmx, SeeksLandingOnPagesThatContinueAPacketGiveTheSameFramesEveryWay) {
  // Packets through pages of 700 data bytes: nearly every page a probe or
  // a key-frame search lands on begins with the tail of a packet begun on
  // the page before, which is never delivered; packets of 300 bytes also
  // begin and end on that first page, and are dropped as well.
  oggpaths::Script script;
  script.frames = 3;
  for (long long t = 0; t < 10000; t += 1110) script.seeks.push_back(t);
  // Audio leads its seeks: every packet after the landing counts, not only
  // key frames.
  const std::vector<std::string> files = {write(ogmAcrossPages(250, 1100, 700, 10)),
                                          write(ogmAcrossPages(250, 300, 700, 10)),
                                          write(vorbisAcrossPages(600, 300, 700))};
  for (const std::string& path : files) {
    for (int flags : {int(OGG_SEEK_ABSOLUTE), OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD}) {
      SCOPED_TRACE(path + ", flags " + std::to_string(flags));
      script.flags = flags;
      expectSameEveryWay(path, script);
    }
  }
  const std::string path = write(ogmAcrossPages(250, 1100, 700, 10));
  // And the landings deliver whole frames only: each starts with its own
  // first byte (a key frame's 0x08 after a seek).
  Session s;
  ASSERT_EQ(s.open(path), 0);
  for (int32_t t : {1000, 2220, 4440, 7030}) {
    OggSeekResult res{};
    ASSERT_EQ(s.seek(t, OGG_SEEK_ABSOLUTE, &res), 0) << t;
    Packet p;
    ASSERT_EQ(s.read(OGG_KIND_VIDEO, &p), 0) << t;
    EXPECT_EQ(p.bytes.size(), 1099u) << t;  // the OGM header byte goes
    EXPECT_EQ(p.timeMs % 400, 0) << t;      // a key frame every 10 frames of 40 ms
  }
}

TEST_F(OggDmx, ARefusedSpareBufferCopiesThePageAtNoCost) {
  // 600 KB of single-page frames, more than a reader's buffer holds. The
  // spare buffer the reader asks for before it lends a page from its buffer
  // is refused at every call (the first call's first allocation is the
  // reader's buffer itself): the page is copied instead, with no error and
  // no frame lost. (Where every spare holds pages already, the layouts of
  // the media test show the same.)
  const Bytes file = ogmFile(120, 1, 5, 5000);
  const std::string path = write(file);
  Session ref;
  {
    ScopedGeneralPaths general("all");
    ASSERT_EQ(ref.open(path), 0);
  }
  const std::vector<Packet> want = ref.readAll(OGG_KIND_VIDEO);
  ASSERT_EQ(want.size(), 120u);
  Session s;
  ASSERT_EQ(s.open(path), 0);
  mediahost::Faults noSpare, bufferButNoSpare;
  noSpare.failAllocAt = 1;
  bufferButNoSpare.failAllocAt = 2;
  const FaultyRead got = readVideoWith(s, noSpare, 4000, bufferButNoSpare);
  EXPECT_EQ(got.end, OGG_ERR_END);
  EXPECT_EQ(got.refused, 0);
  expectSamePackets(got.packets, want);
}

TEST_F(OggDmx, AReaderWithoutMemoryForItsBufferReportsNoMemoryNotTheEnd) {
  // A stream's reader takes its buffer at its first read: refused, the read
  // reports no memory (the data goes on), and the next one reads from where
  // the stream stood.
  const std::string path = write(ogmFile(20, 2, 5, 3000));
  Session ref;
  ASSERT_EQ(ref.open(path), 0);
  const std::vector<Packet> want = ref.readAll(OGG_KIND_VIDEO);
  ASSERT_EQ(want.size(), 40u);
  Session s;
  ASSERT_EQ(s.open(path), 0);
  mediahost::Faults noBuffer;
  noBuffer.failAllocAt = 1;
  const FaultyRead got = readVideoWith(s, mediahost::Faults(), 4000, noBuffer);
  EXPECT_EQ(got.refused, 1);
  EXPECT_EQ(got.end, OGG_ERR_END);
  expectSamePackets(got.packets, want);
}

TEST_F(OggDmx, ARefusedPageAllocationIsReportedAndRetriedTheSameEveryWay) {
  // Pages copied into blocks of their own (every way but the lent one) and
  // lent ones: every other call has its first or second allocation refused,
  // which reports no memory and leaves the page for the retry.
  const Bytes file = ogmAcrossPages(60, 900, 700, 3);
  const std::string path = write(file);
  Session ref;
  ASSERT_EQ(ref.open(path), 0);
  const std::vector<Packet> want = ref.readAll(OGG_KIND_VIDEO);
  ASSERT_EQ(want.size(), 60u);
  for (const char* way : {"", "all", "ogg_lent", "ogg_whole", "ogg_ride"}) {
    SCOPED_TRACE(way);
    Session s;
    {
      ScopedGeneralPaths general(*way ? way : "0");
      ASSERT_EQ(s.open(path), 0);
    }
    FaultyRead got;
    for (int calls = 0; calls < 400 && got.end == 0; ++calls) {
      mediahost::Faults f;
      f.failAllocAt = calls % 2 ? 0 : 1 + calls % 4 / 2;
      FaultyRead one = readVideoWith(s, f, 1);
      got.refused += one.refused;
      got.end = one.end;
      got.packets.insert(got.packets.end(), one.packets.begin(), one.packets.end());
    }
    EXPECT_EQ(got.end, OGG_ERR_END);
    EXPECT_GT(got.refused, 0);
    expectSamePackets(got.packets, want);
  }
}

TEST_F(OggDmx, VideoPagesHeldForASecondOfAudioAreLentNotCopied) {
  // Audio pages written after the second of video they go with (as a muxer
  // that fills a page per second does): read side by side, the audio's
  // reader passes a second of video pages (1 MB here) before each of its
  // own and lends them to the video's queue. They stay in the reader's
  // buffers until the video reads them, each page costing its queue entry,
  // not a block of its own for a copy.
  OggBuilder b;
  theoraVorbisHeaders(&b);
  const int seconds = 4;
  for (int second = 0; second < seconds; ++second) {
    const uint8_t last = second == seconds - 1 ? 4 : 0;
    for (int f = 25 * second; f < 25 * second + 25; ++f)
      b.page(5, int64_t(f) << 6, {filled(40000, f % 25 ? 0x00 : 0x40, uint8_t(f))}, f == 25 * seconds - 1 ? last : 0);
    std::vector<Bytes> packets;
    for (int i = 0; i < 62; ++i) packets.push_back(filled(60, 0x00, uint8_t(second * 62 + i)));
    b.page(kSerial, 8000 * int64_t(second + 1), packets, last);
  }
  const std::string path = write(b.bytes);
  const SideBySide got = readSideBySide(path, "0");
  EXPECT_EQ(got.frames, size_t(25 * seconds + 62 * seconds + 3));
  EXPECT_LE(got.bytes, b.bytes.size());
  // 100 video pages handed over, a few of the reader's buffers.
  EXPECT_LT(got.allocations, 25u * seconds + 15u);
}
