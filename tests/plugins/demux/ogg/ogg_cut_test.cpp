// The Ogg packet cut held to its limits, every way of reading: a packet one
// byte larger than the caller's buffer (whole on its page, where the fast
// cut takes it, or over pages) is refused and read whole by the next call;
// a host whose read answers more bytes than it was asked for is not
// believed; a seek that starts the stream on the page where its codec
// headers end never hands out what is left of the last header; a stream
// read alone queues the pages of another up to a bound.
#include <memory>

#include "ogg_test_support.h"

using namespace oggtest;

namespace {

// Vorbis at 8000 Hz (short blocks, 16 ms a packet): whole packets of sizes
// about a lacing value's edges on each page, and a packet over two pages.
Bytes vorbisOfManySizes() {
  OggBuilder b;
  b.page(kSerial, 0, {vorbisIdHeader(8000, 1)}, 2);
  b.page(kSerial, 0, {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}});
  const size_t sizes[] = {1, 254, 255, 256, 509, 510, 511, 3000};
  int n = 0;
  for (int p = 0; p < 4; ++p) {
    std::vector<Bytes> packets;
    for (size_t size : sizes) packets.push_back(filled(size, 0x00, uint8_t(n++)));
    b.page(kSerial, 128 * n, packets);
  }
  // 700 bytes begun on one page and ended on the next.
  const Bytes over = filled(700, 0x00, 99);
  b.raw(kSerial, -1, {255, 255}, Bytes(over.begin(), over.begin() + 510));
  b.raw(kSerial, 128 * (n + 1), {190}, Bytes(over.begin() + 510, over.end()), 1 | 4);
  return b.bytes;
}

// A read of the next packet of `kind` into a heap buffer of exactly
// `capacity` bytes, so that a byte written past it is a sanitizer report.
int32_t readExact(Session& s, uint32_t kind, uint32_t capacity, Packet* p) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity ? capacity : 1]);
  OggPacketRequest req{buffer.get(), capacity, kind, 0};
  OggPacketResult res{};
  const int32_t r = s.entry()(OGG_OP_READ, &s.slot, &req, &res);
  if (r == 0) *p = Packet{res.kind, res.timeMs, res.serial, Bytes(res.buffer, res.buffer + res.size)};
  return r;
}

// The host's read, which answers more than it was asked for while `lying`.
KvrFreadFn g_realRead = nullptr;
bool g_lying = false;
size_t overlongRead(void* buffer, size_t size, size_t count, void* file) {
  const size_t got = g_realRead(buffer, size, count, file);
  return g_lying && got ? count + (1u << 20) : got;
}

void expectSameBytes(const std::vector<Packet>& got, const std::vector<Packet>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].bytes, want[i].bytes) << "packet " << i;
    EXPECT_EQ(got[i].timeMs, want[i].timeMs) << "packet " << i;
  }
}

}  // namespace

TEST_F(OggDmx, APacketOneByteOverTheBufferIsRefusedAndReadWholeNext) {
  // Every packet of the audio (the headers, each size on its page, the one
  // over two pages) and of OGM video (the header byte, which the read takes
  // off, counts): first into a buffer one byte short, then into one of its
  // size.
  const struct {
    const char* name;
    Bytes file;
    uint32_t kind;
    uint32_t extra;  // bytes the read takes off the packet
  } cases[] = {
      {"Vorbis", vorbisOfManySizes(), OGG_KIND_AUDIO, 0},
      {"OGM video", ogmFile(6, 5, 5, 600), OGG_KIND_VIDEO, 1},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.file);
    Session ref;
    ASSERT_EQ(ref.open(path), 0);
    const std::vector<Packet> want = ref.readAll(c.kind);
    ASSERT_GT(want.size(), 20u) << c.name;
    for (const char* way : {"0", "ogg_whole", "all"}) {
      SCOPED_TRACE(std::string(c.name) + ", general paths: " + way);
      Session s;
      {
        ScopedGeneralPaths general(way);
        ASSERT_EQ(s.open(path), 0);
      }
      for (size_t i = 0; i < want.size(); ++i) {
        const uint32_t size = uint32_t(want[i].bytes.size()) + c.extra;
        Packet p;
        if (size > 0) EXPECT_EQ(readExact(s, c.kind, size - 1, &p), OGG_ERR_TOO_BIG) << "packet " << i;
        ASSERT_EQ(readExact(s, c.kind, size, &p), 0) << "packet " << i;
        EXPECT_EQ(p.bytes, want[i].bytes) << "packet " << i;
        EXPECT_EQ(p.timeMs, want[i].timeMs) << "packet " << i;
      }
      Packet p;
      EXPECT_EQ(readExact(s, c.kind, 1 << 16, &p), OGG_ERR_END);
    }
  }
}

TEST_F(OggDmx, AHostReadAnsweringMoreThanAskedEndsTheDataThere) {
  // 120 frames of 5 KB, more than the reader's first refills: once the
  // host's reads answer a megabyte more than they were asked for, the frames
  // the reader holds come and then the end, every way.
  const std::string path = write(ogmFile(120, 1, 5, 5000));
  Session ref;
  ASSERT_EQ(ref.open(path), 0);
  const std::vector<Packet> want = ref.readAll(OGG_KIND_VIDEO);
  ASSERT_EQ(want.size(), 120u);
  for (const char* way : {"0", "ogg_lent", "all"}) {
    SCOPED_TRACE(way);
    Session s;
    g_realRead = s.host.fread_fn;
    s.host.fread_fn = overlongRead;
    {
      ScopedGeneralPaths general(way);
      ASSERT_EQ(s.open(path), 0);
    }
    std::vector<Packet> got;
    Packet p;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(s.read(OGG_KIND_VIDEO, &p), 0);
      got.push_back(p);
    }
    g_lying = true;
    int32_t r = 0;
    while (got.size() <= want.size() && (r = s.read(OGG_KIND_VIDEO, &p)) == 0) got.push_back(p);
    g_lying = false;
    EXPECT_EQ(r, OGG_ERR_END);
    ASSERT_LT(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, want[i].bytes) << "frame " << i;
  }
}

TEST_F(OggDmx, ASeekToTheFirstFramesNeverDeliversTheTailOfTheLastHeader) {
  // Theora alone at 25 fps: the setup header begins on the comment's page
  // and ends on the next, which goes on with the first frames (a key frame
  // every eight). A seek into the first frames starts the stream on that
  // page with nothing dropped; what is left there of the setup header, which
  // begins as an intra frame does, is no frame: the landing is the first
  // frame, as from the open.
  OggBuilder b;
  b.page(5, 0, {theoraIdHeader()}, 2);
  const Bytes comment = {0x81, 't', 'h', 'e', 'o', 'r', 'a', 1};
  Bytes setup = filled(1630, 0x82, 7);
  std::copy_n("theora", 6, setup.begin() + 1);
  setup[4 * 255] = 0x00;  // its part on the next page begins as an intra frame does
  Bytes first = comment;
  first.insert(first.end(), setup.begin(), setup.begin() + 4 * 255);
  b.raw(5, 0, {8, 255, 255, 255, 255}, first);
  // The setup header's last 610 bytes, then frames 0 to 3.
  Bytes lacing = {255, 255, 100}, data(setup.begin() + 4 * 255, setup.end());
  int frame = 0;
  auto addFrame = [&](Bytes* lac, Bytes* dat) {
    const Bytes f = filled(frame % 8 ? 50 : 100, frame % 8 ? 0x40 : 0x00, uint8_t(frame + 1));
    lac->push_back(uint8_t(f.size()));
    dat->insert(dat->end(), f.begin(), f.end());
    ++frame;
  };
  // The granule of a page whose last frame is `last`: its key frame's
  // number (counted from 1) and the frames since.
  auto granule = [](int last) { return (int64_t(last / 8 * 8 + 1) << 6) + last % 8; };
  for (int i = 0; i < 4; ++i) addFrame(&lacing, &data);
  b.raw(5, granule(frame - 1), lacing, data, 1);
  for (int page = 1; page < 8; ++page) {
    Bytes l, d;
    for (int i = 0; i < 4; ++i) addFrame(&l, &d);
    b.raw(5, granule(frame - 1), l, d, page == 7 ? 4 : 0);
  }
  const std::string path = write(b.bytes);
  Session ref;
  ASSERT_EQ(ref.open(path), 0);
  const std::vector<Packet> want = ref.readAll(OGG_KIND_VIDEO);
  ASSERT_EQ(want.size(), 32u);
  ASSERT_EQ(want[0].bytes.size(), 100u);
  for (const char* way : {"0", "ogg_whole", "all"}) {
    Session s;
    {
      ScopedGeneralPaths general(way);
      ASSERT_EQ(s.open(path), 0);
    }
    for (int32_t target : {0, 1, 100, 279}) {
      for (uint32_t flags : {uint32_t(OGG_SEEK_ABSOLUTE), uint32_t(OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD)}) {
        SCOPED_TRACE(std::string(way) + ", target " + std::to_string(target) + ", flags " + std::to_string(flags));
        OggSeekResult res{};
        ASSERT_EQ(s.seek(target, flags, &res), 0);
        Packet p;
        ASSERT_EQ(s.read(OGG_KIND_VIDEO, &p), 0);
        // Forward from after the first frame: the next key frame.
        const size_t key = (flags & OGG_SEEK_BACKWARD) || target == 0 ? 0 : 8;
        EXPECT_EQ(p.bytes, want[key].bytes);
        EXPECT_EQ(p.timeMs, want[key].timeMs);
      }
    }
  }
}

TEST_F(OggDmx, HeadersOnTheFirstPageAfterASeekAreDeliveredWhateverTheDropCounter) {
  // Two Vorbis streams read by serial number, both cut from longer ones
  // (their first data page ends at 1000 ms): a seek before their first
  // frames puts the other stream on the page of its comment and setup
  // headers, the last page at or before the target. The first page read
  // after a seek drops the packets that end on it, but not codec headers:
  // they come first, then the frames from the next page on. Where the
  // stream's headers were read before, those met again are stepped over,
  // and no frame with them.
  const uint32_t a = kSerial, b = kSerial + 1;
  OggBuilder o;
  for (uint32_t serial : {a, b}) o.page(serial, 0, {vorbisIdHeader(8000, 1)}, 2);
  for (uint32_t serial : {a, b})
    o.page(serial, 0, {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}});
  for (int p = 0; p < 3; ++p)
    for (uint32_t serial : {a, b}) {
      std::vector<Bytes> packets;
      for (int i = 0; i < 8; ++i) packets.push_back(filled(100, 0x00, uint8_t(serial * 50 + p * 8 + i)));
      o.page(serial, 8000 + 1024 * p, packets, p == 2 ? 4 : 0);
    }
  const std::string path = write(o.bytes);
  for (const char* way : {"0", "ogg_whole", "all"}) {
    for (bool headersRead : {false, true}) {
      SCOPED_TRACE(std::string(way) + (headersRead ? ", headers read before" : ""));
      Session s;
      {
        ScopedGeneralPaths general(way);
        ASSERT_EQ(s.open(path, OGG_END_LAST_KEY, OGG_OPEN_CALLER_STREAMS), 0);
      }
      ASSERT_EQ(s.info.audioCount, 2u);
      const uint32_t other = s.info.audioEntries[0].serial == a ? b : a;
      Packet p;
      for (int i = 0; headersRead && i < 3; ++i) {
        ASSERT_EQ(s.read(OGG_KIND_AUDIO, &p, 1 << 20, other), 0);
        EXPECT_EQ(p.bytes[0], 1 + 2 * i);
      }
      OggSeekResult res{};
      ASSERT_EQ(s.seek(100, OGG_SEEK_ABSOLUTE, &res), 0);
      std::vector<Bytes> got;
      while (got.size() < 30 && s.read(OGG_KIND_AUDIO, &p, 1 << 20, other) == 0) got.push_back(p.bytes);
      std::vector<Bytes> want;
      if (!headersRead) want = {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}};
      for (int n = 0; n < 24; ++n) want.push_back(filled(100, 0x00, uint8_t(other * 50 + n)));
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(OggDmx, AStreamReadAloneQueuesNoMoreThanItsBoundOfTheOthersPages) {
  // OGM video of small pages between Vorbis pages of 40 KB, 10 MB of them:
  // the video read alone hands the audio pages it passes to the audio's
  // queue up to the queue's bound, then leaves them in the file, where the
  // audio's own reader finds them when the audio is read. Every frame of
  // both comes, as without the handing over.
  const uint32_t audio = 2;
  OggBuilder b;
  b.page(kSerial, 0, {ogmVideoHeader("XVID", 400000, 64, 48)}, 2);
  b.page(audio, 0, {vorbisIdHeader(8000, 1)}, 2);
  b.page(kSerial, 0, {{0x03, 'c', 'o', 'm'}});
  b.page(audio, 0, {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}});
  const int pages = 250;
  for (int p = 0; p < pages; ++p) {
    b.page(kSerial, p, {filled(100, p % 10 ? 0x00 : 0x08, uint8_t(p))}, p == pages - 1 ? 4 : 0);
    std::vector<Bytes> packets;
    for (int i = 0; i < 10; ++i) packets.push_back(filled(4000, 0x00, uint8_t(p * 10 + i)));
    b.page(audio, 1280 * (p + 1), packets, p == pages - 1 ? 4 : 0);
  }
  const std::string path = write(b.bytes);
  std::vector<Packet> video, sound;
  {
    Session s;
    ASSERT_EQ(s.open(path), 0);
    video = s.readAll(OGG_KIND_VIDEO);
    EXPECT_LT(mediahost::Host::get().allocStats().peakBytes, size_t(7) << 20);
    sound = s.readAll(OGG_KIND_AUDIO);
  }
  EXPECT_EQ(video.size(), size_t(pages));
  EXPECT_EQ(sound.size(), size_t(3 + 10 * pages));
  Session general;
  {
    ScopedGeneralPaths off("ogg_ride");
    ASSERT_EQ(general.open(path), 0);
  }
  expectSameBytes(general.readAll(OGG_KIND_VIDEO), video);
  expectSameBytes(general.readAll(OGG_KIND_AUDIO), sound);
}
