// Entry, open, packet reading, the page queues and the page reader of the
// Ogg demuxer, on generated files and tiny hand-built ones (seeks:
// ogg_seek_test.cpp).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "ogg_internal.h"
#include "ogg_test_support.h"

using namespace oggtest;

namespace {

TEST_F(OggDmx, OpsWithoutWorkAndEmptySlots) {
  KvrEntryFn entry = plugin().entry();
  void* slot = nullptr;
  for (int32_t op : {5, 6, 8, 100}) EXPECT_EQ(entry(op, &slot, nullptr, nullptr), 0);
  EXPECT_EQ(entry(OGG_OP_CLOSE, &slot, nullptr, nullptr), 0);
  OggPacketRequest req{};
  OggPacketResult res{};
  EXPECT_EQ(entry(OGG_OP_READ, &slot, &req, &res), OGG_ERR_ARGUMENT);
  EXPECT_EQ(entry(OGG_OP_SEEK, &slot, &req, &res), OGG_ERR_ARGUMENT);
  EXPECT_EQ(entry(OGG_OP_SELECT_AUDIO, &slot, &req, &res), OGG_ERR_ARGUMENT);
  Session s;
  EXPECT_EQ(s.open(dir_.file("missing.ogg")), OGG_ERR_OPEN_FILE);
  EXPECT_EQ(s.slot, nullptr);
  ASSERT_EQ(s.open(media("vorbis.ogg")), 0);
  EXPECT_EQ(s.entry()(OGG_OP_READ, &s.slot, nullptr, &res), OGG_ERR_ARGUMENT);
  EXPECT_EQ(s.entry()(OGG_OP_SEEK, &s.slot, nullptr, nullptr), OGG_ERR_ARGUMENT);
  EXPECT_EQ(s.entry()(OGG_OP_SELECT_AUDIO, &s.slot, nullptr, nullptr), OGG_ERR_ARGUMENT);
  EXPECT_EQ(s.read(3, nullptr), OGG_ERR_BAD_KIND);
  EXPECT_EQ(s.read(OGG_KIND_VIDEO, nullptr), OGG_ERR_NO_STREAM);
  EXPECT_EQ(plugin().symbol("FucntionList") != nullptr, true);
}

// The reader, queue and packet functions that tools call by name, looked up
// in the built library and run on an open file's context.
TEST_F(OggDmx, ReaderQueueAndPacketFunctionsServeAnOpenFileByName) {
  auto open = sym<int32_t (*)(OggDmxContext*, const char*, int32_t, uint32_t)>("input_stream_open");
  auto enqueue = sym<int32_t (*)(OggDmxContext*, int32_t)>("ogg_page_enqueue");
  auto checkout = sym<int32_t (*)(OggPacketRecord*, OggDmxContext*, uint32_t)>("ogg_packet_checkout");
  auto pages = sym<int32_t (*)(int32_t)>("ogg_get_page_Qnum");
  auto parse = sym<int32_t (*)(OggPageRecord*, OggInputReader*, int32_t)>("ogg_page_parsing");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(enqueue, nullptr);
  ASSERT_NE(checkout, nullptr);

  std::string path = media("vorbis.ogg");
  Session s, t;
  ASSERT_EQ(s.open(path), 0);
  ASSERT_EQ(t.open(path), 0);
  auto* ctx = static_cast<OggDmxContext*>(s.slot);
  const uint32_t serial = uint32_t(s.info.audioSerial);
  // A top-up fills a stream's queue to eleven pages, or with every page of a
  // shorter stream (vorbis.ogg has ten).
  ASSERT_EQ(enqueue(ctx, 1), 0);
  EXPECT_EQ(pages(ctx->streams[0].queue), 10);
  {
    Session u;
    ASSERT_EQ(u.open(media("xvid.ogm")), 0);
    auto* other = static_cast<OggDmxContext*>(u.slot);
    ASSERT_EQ(enqueue(other, 1), 0);
    EXPECT_EQ(pages(other->streams[0].queue), 11);
  }
  // Packet by packet, the same bytes as the entry's reads: the three
  // headers, then audio.
  std::vector<Packet> entry = t.readAll(OGG_KIND_AUDIO, 6);
  ASSERT_EQ(entry.size(), 6u);
  Bytes buffer(1 << 16);
  for (size_t i = 0; i < entry.size(); ++i) {
    OggPacketRecord pkt{};
    pkt.buffer = buffer.data();
    pkt.size = uint32_t(buffer.size());
    ASSERT_EQ(checkout(&pkt, ctx, serial), 0) << i;
    EXPECT_EQ(pkt.serial, serial);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + pkt.size), entry[i].bytes) << i;
  }
  OggPacketRecord small{};
  small.buffer = buffer.data();
  small.size = 1;
  EXPECT_EQ(checkout(&small, ctx, serial), OGG_ERR_TOO_BIG);
  EXPECT_EQ(checkout(&small, ctx, serial + 1), OGG_ERR_NO_STREAM);

  // Readers for two streams of a fresh context, each from the file start;
  // a missing file opens none.
  OggDmxContext fresh;
  std::memset(&fresh, 0, sizeof fresh);
  EXPECT_EQ(open(&fresh, dir_.file("missing.ogg").c_str(), 2, 512), OGG_ERR_OPEN_FILE);
  EXPECT_EQ(fresh.readers[0].file, nullptr);
  ASSERT_EQ(open(&fresh, path.c_str(), 2, 512), 0);
  EXPECT_EQ(fresh.readers[2].file, nullptr);
  for (int k = 0; k < 2; ++k) {
    OggInputReader* r = &fresh.readers[k];
    ASSERT_NE(r->file, nullptr);
    EXPECT_EQ(r->cacheSize, 512u);
    r->serialFilter = OGG_ANY_SERIAL;
    OggPageRecord page;
    ASSERT_EQ(parse(&page, r, 1), 0);
    EXPECT_EQ(page.serial, serial);
    EXPECT_EQ(page.granule, 0);
    ASSERT_NE(page.data, nullptr);
    EXPECT_EQ(Bytes(page.data + 1, page.data + 7), Bytes({'v', 'o', 'r', 'b', 'i', 's'}));
    (*sym<KvrFreeFn*>("ogg_dmx_pFree"))(page.data);
    (*sym<KvrFcloseFn*>("ogg_dmx_pFclose"))(r->file);
    (*sym<KvrFreeFn*>("ogg_dmx_pFree"))(r->cache->base);
    (*sym<KvrFreeFn*>("ogg_dmx_pFree"))(r->cache);
  }
}

TEST_F(OggDmx, FilesOfNoStreamThatIsReadAreRefusedAndOthersListWhatIsRead) {
  // Opus and Speex are not read: a file of nothing else is refused at open,
  // with nothing left held; beside a Theora stream, only the video is listed.
  for (const char* name : {"opus.ogg", "speex.ogg", "opus_speex.ogg"}) {
    for (uint32_t flags : {0u, uint32_t(OGG_OPEN_CALLER_STREAMS)}) {
      Session s;
      EXPECT_EQ(s.open(media(name), OGG_END_LAST_KEY, flags), OGG_ERR_NO_STREAM) << name;
      EXPECT_EQ(s.slot, nullptr) << name;
    }
  }
  Session s;
  ASSERT_EQ(s.open(media("theora_opus.ogg")), 0);
  EXPECT_EQ(s.info.audioCount, 0u);
  EXPECT_EQ(s.info.audioSerial, -1);
  EXPECT_EQ(s.info.audioEntryCount, 0u);
  EXPECT_NE(s.info.videoSerial, -1);
  EXPECT_EQ(s.read(OGG_KIND_AUDIO, nullptr), OGG_ERR_NO_STREAM);
  EXPECT_GT(s.readAll(OGG_KIND_VIDEO).size(), 5u);
}

TEST_F(OggDmx, AnOpenHoldsOneQueueSlotPerStreamOfTheNineShared) {
  QueFn que = sym<QueFn>("KVR_OGG_QUE");
  {
    // Ten streams need ten queues: refused, and nothing stays held.
    Session s;
    EXPECT_EQ(s.open(media("ten_vorbis.ogg")), OGG_ERR_SHORT);
    EXPECT_EQ(s.slot, nullptr);
  }
  Session a, b, c, d;
  ASSERT_EQ(a.open(media("theora_vorbis2.ogg")), 0);
  ASSERT_EQ(b.open(media("theora_vorbis2.ogg")), 0);
  ASSERT_EQ(c.open(media("theora_vorbis2.ogg")), 0);
  EXPECT_EQ(d.open(media("vorbis.ogg")), OGG_ERR_SHORT);
  b.close();
  ASSERT_EQ(d.open(media("vorbis.ogg")), 0);
  EXPECT_GT(d.readAll(OGG_KIND_AUDIO).size(), 3u);
  EXPECT_GT(a.readAll(OGG_KIND_AUDIO).size(), 3u);
  a.close();
  c.close();
  d.close();
  // All nine slots free again.
  OggQueueServices sv{};
  sv.malloc_fn = mediahost::hostMalloc;
  sv.free_fn = mediahost::hostFree;
  std::vector<int32_t> handles;
  for (int i = 0; i < 9; ++i) {
    int32_t h = 0;
    ASSERT_EQ(que(OGG_QUE_CREATE, intptr_t(&h), &sv, nullptr), 0);
    handles.push_back(h);
  }
  for (int32_t h : handles) EXPECT_EQ(que(OGG_QUE_DESTROY, h, nullptr, nullptr), 0);
}

TEST_F(OggDmx, QueueOperationsAndTheirErrors) {
  QueFn que = sym<QueFn>("KVR_OGG_QUE");
  OggQueueServices sv{};
  sv.malloc_fn = mediahost::hostMalloc;
  sv.free_fn = mediahost::hostFree;
  uint32_t capacity = 2;
  EXPECT_EQ(que(OGG_QUE_CREATE, 0, &sv, &capacity), OGG_QUE_BAD);
  int32_t h = 0;
  EXPECT_EQ(que(OGG_QUE_CREATE, intptr_t(&h), nullptr, &capacity), OGG_QUE_BAD);
  ASSERT_EQ(que(OGG_QUE_CREATE, intptr_t(&h), &sv, &capacity), 0);
  ASSERT_GE(h, 1);
  ASSERT_LE(h, 9);
  uint8_t a[3] = {1, 2, 3}, b[5] = {9, 8, 7, 6, 5}, out[8] = {};
  OggQueueItem item{a, 3, {11, 12, 13, 14, 15, 16}};
  OggQueueItem nulldata{nullptr, 3, {0}}, empty{a, 0, {0}};
  EXPECT_EQ(que(OGG_QUE_APPEND, h, &nulldata, nullptr), OGG_QUE_NULL_DATA);
  EXPECT_EQ(que(OGG_QUE_APPEND, h, &empty, nullptr), OGG_QUE_ZERO_SIZE);
  EXPECT_EQ(que(OGG_QUE_APPEND, h, nullptr, nullptr), OGG_QUE_BAD);
  OggQueueItem take{out, 0, {0}};
  EXPECT_EQ(que(OGG_QUE_TAKE, h, &take, nullptr), OGG_QUE_EMPTY);
  EXPECT_EQ(que(OGG_QUE_OLDEST_SIZE, h, nullptr, nullptr), OGG_QUE_EMPTY);
  ASSERT_EQ(que(OGG_QUE_APPEND, h, &item, nullptr), 0);
  OggQueueItem second{b, 5, {21}};
  ASSERT_EQ(que(OGG_QUE_APPEND, h, &second, nullptr), 0);
  EXPECT_EQ(que(OGG_QUE_APPEND, h, &item, nullptr), OGG_QUE_FULL);
  OggQueueStatus st{};
  ASSERT_EQ(que(OGG_QUE_STATUS, h, &st, nullptr), 0);
  EXPECT_EQ(st.count, 2u);
  EXPECT_EQ(st.bytes, 8u);
  EXPECT_EQ(sym<int32_t (*)(int32_t)>("ogg_get_page_Qnum")(h), 2);
  EXPECT_EQ(que(OGG_QUE_OLDEST_SIZE, h, nullptr, nullptr), 3);
  OggQueueItem peek{out, 0, {0}};
  ASSERT_EQ(que(OGG_QUE_PEEK, h, &peek, nullptr), 0);
  EXPECT_EQ(peek.size, 3u);
  ASSERT_EQ(que(OGG_QUE_TAKE, h, &take, nullptr), 0);
  EXPECT_EQ(take.size, 3u);
  EXPECT_EQ(take.user[5], 16u);
  EXPECT_EQ(Bytes(out, out + 3), Bytes(a, a + 3));
  OggQueueItem nobuf{nullptr, 0, {0}};
  EXPECT_EQ(que(OGG_QUE_TAKE, h, &nobuf, nullptr), OGG_QUE_NULL_DATA);
  ASSERT_EQ(que(OGG_QUE_STATUS, h, &st, nullptr), 0);
  EXPECT_EQ(st.totalQueued, 2u);
  EXPECT_EQ(st.totalTaken, 1u);
  for (intptr_t bad : {intptr_t(0), intptr_t(10), intptr_t(-1), intptr_t(h == 9 ? 8 : h + 1)})
    EXPECT_EQ(que(OGG_QUE_STATUS, bad, &st, nullptr), OGG_QUE_BAD) << bad;
  EXPECT_EQ(que(OGG_QUE_NOTHING, 42, nullptr, nullptr), 0);
  EXPECT_EQ(que(OGG_QUE_DESTROY, h, nullptr, nullptr), 0);
  EXPECT_EQ(que(OGG_QUE_DESTROY, h, nullptr, nullptr), OGG_QUE_BAD);
  // Nine slots, the tenth create is refused; a destroyed slot is handed out again.
  std::vector<int32_t> all;
  for (int i = 0; i < 9; ++i) {
    int32_t k = 0;
    ASSERT_EQ(que(OGG_QUE_CREATE, intptr_t(&k), &sv, nullptr), 0);
    all.push_back(k);
  }
  int32_t extra = 0;
  EXPECT_EQ(que(OGG_QUE_CREATE, intptr_t(&extra), &sv, nullptr), OGG_QUE_NO_SLOT);
  ASSERT_EQ(que(OGG_QUE_DESTROY, all[4], nullptr, nullptr), 0);
  ASSERT_EQ(que(OGG_QUE_CREATE, intptr_t(&extra), &sv, nullptr), 0);
  EXPECT_EQ(extra, all[4]);
  for (int32_t k : all) que(OGG_QUE_DESTROY, k, nullptr, nullptr);
}

TEST_F(OggDmx, PacketsAreJoinedAcrossPagesAndTimedByTheirFrames) {
  OggBuilder b;
  b.page(kSerial, 0, {ogmVideoHeader("XVID", 400000, 64, 48)}, 2);
  b.page(kSerial, 0, {{0x03, 'c'}});
  Bytes p255 = filled(255, 0x08, 1), p600 = filled(600, 0x00, 2), small = filled(20, 0x00, 3);
  // Frame 0: exactly 255 bytes (lacing 255 then 0); frame 1 spans three pages.
  b.raw(kSerial, 0, {255, 0, 255}, [&] {
    Bytes d = p255;
    d.insert(d.end(), p600.begin(), p600.begin() + 255);
    return d;
  }());
  b.raw(kSerial, -1, {255}, Bytes(p600.begin() + 255, p600.begin() + 510), 1);
  // The tail of frame 1, an empty packet (stepped over) and two more frames.
  b.raw(kSerial, 3, {90, 0, 20, 20}, [&] {
    Bytes d(p600.begin() + 510, p600.end());
    d.insert(d.end(), small.begin(), small.end());
    d.insert(d.end(), small.begin(), small.end());
    return d;
  }(), 1 | 4);
  Session s;
  ASSERT_EQ(s.open(write(b.bytes)), 0);
  EXPECT_EQ(s.info.videoSerial, int32_t(kSerial));
  EXPECT_EQ(s.info.width, 64u);
  EXPECT_EQ(s.info.frameRate, 25000u);
  std::vector<Packet> all = s.readAll(OGG_KIND_VIDEO);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].bytes, Bytes(p255.begin() + 1, p255.end()));
  EXPECT_EQ(all[1].bytes, Bytes(p600.begin() + 1, p600.end()));
  EXPECT_EQ(all[2].bytes.size(), 19u);
  EXPECT_EQ(all[0].serial, kSerial);
  // The last page's granule (3) is its last frame: the frames before count back.
  EXPECT_EQ(all[2].timeMs, 80);
  EXPECT_EQ(all[3].timeMs, 120);
  EXPECT_EQ(s.read(OGG_KIND_VIDEO, nullptr), OGG_ERR_END);
}

// A file that ends inside its last page, in the page's header, its lacing
// values or its data: the packets of the whole pages before come through
// (from the reader's buffer, where the pages are handed out in place), the
// cut one never does, and the stream then ends.
TEST_F(OggDmx, AFileCutInsideItsLastPageEndsAfterTheWholePages) {
  OggBuilder b;
  b.page(kSerial, 0, {ogmVideoHeader("XVID", 400000, 64, 48)}, 2);
  b.page(kSerial, 0, {{0x03, 'c'}});
  const Bytes f0 = filled(300, 0x08, 1), f1 = filled(40, 0x00, 2), f2 = filled(520, 0x00, 3);
  b.page(kSerial, 0, {f0});
  b.page(kSerial, 1, {f1});
  const size_t lastPage = b.bytes.size();
  b.page(kSerial, 2, {f2}, 4);
  struct Cut {
    const char* where;
    size_t keep;  // bytes of the last page left
  };
  const Cut cuts[] = {{"in its header", 14}, {"in its lacing values", 28}, {"in its data", 27 + 3 + 200},
                      {"one byte short", 27 + 3 + 519}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.where);
    Session s;
    ASSERT_EQ(s.open(write(Bytes(b.bytes.begin(), b.bytes.begin() + lastPage + c.keep))), 0);
    std::vector<Packet> all = s.readAll(OGG_KIND_VIDEO);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].bytes, Bytes(f0.begin() + 1, f0.end()));
    EXPECT_EQ(all[1].bytes, Bytes(f1.begin() + 1, f1.end()));
    EXPECT_EQ(s.read(OGG_KIND_VIDEO, nullptr), OGG_ERR_END);
  }
}

TEST_F(OggDmx, AudioThatBeginsOnThePageWhereTheHeadersEndIsAudio) {
  // Vorbis at 8000 Hz, short blocks of 256 samples, each packet 128 of them
  // (16 ms) but the first, which completes none: the comment and setup
  // headers share their page with the first three audio packets.
  auto audio = [](int n) { return filled(100, 0x00, uint8_t(n)); };
  OggBuilder b;
  b.page(kSerial, 0, {vorbisIdHeader(8000, 1)}, 2);
  b.page(kSerial, 2 * 128,
         {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}, audio(0), audio(1),
          audio(2)});
  for (int p = 0; p < 4; ++p) {
    std::vector<Bytes> packets;
    for (int i = 0; i < 8; ++i) packets.push_back(audio(3 + p * 8 + i));
    b.page(kSerial, 128 * (2 + 8 * (p + 1)), packets, p == 3 ? 4 : 0);
  }
  Session s;
  ASSERT_EQ(s.open(write(b.bytes)), 0);
  // In a straight reading the headers come first, then every audio packet,
  // each timed at the end of its samples.
  std::vector<Packet> all = s.readAll(OGG_KIND_AUDIO);
  ASSERT_EQ(all.size(), 3u + 35u);
  for (int n = 0; n < 35; ++n) {
    EXPECT_EQ(all[3 + n].bytes, audio(n)) << n;
    EXPECT_EQ(all[3 + n].timeMs, 16 * n) << n;
  }
  // A seek to the start steps over the headers only: the first packet read
  // is the first audio packet, on the headers' page.
  for (uint32_t flags : {uint32_t(OGG_SEEK_ABSOLUTE), uint32_t(OGG_SEEK_ABSOLUTE | OGG_SEEK_BACKWARD)}) {
    OggSeekResult res{};
    ASSERT_EQ(s.seek(0, flags, &res), 0);
    Packet p;
    ASSERT_EQ(s.read(OGG_KIND_AUDIO, &p), 0);
    EXPECT_EQ(p.bytes, audio(0));
    EXPECT_EQ(p.timeMs, 0);
  }
}

// A Vorbis packet ends a quarter of the block before it plus a quarter of its
// own after the packet before (the blocks overlap by half), the stream's first
// packet ends where it begins, and the packet that ends a page ends at the
// page's granule: at block-size changes half a block per packet runs a
// quarter block off, and on the first page the first packet's window counts
// samples no packet gives.
TEST_F(OggDmx, VorbisPacketsEndWhereTheirBlocksOverlap) {
  // 8000 Hz, blocks of 256 and 2048 samples; long, short, short, long, long.
  auto shortBlock = [](int n) { return filled(60, 0x00, uint8_t(n)); };
  auto longBlock = [](int n) { return filled(90, 0x02, uint8_t(n)); };
  OggBuilder b;
  b.page(kSerial, 0, {vorbisIdHeader(8000, 1, 0xB8)}, 2);
  b.page(kSerial, 0, {{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0}, {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0}});
  // Ends: 0, 0 + 576, + 128, so the page's granule is 704 ...
  b.page(kSerial, 704, {longBlock(0), shortBlock(1), shortBlock(2)});
  // ... then + 576 and + 1024; the last page stops 24 samples short of the
  // last block, as an encoder trims the stream's end.
  b.page(kSerial, 2280, {longBlock(3), longBlock(4)}, 4);
  Session s;
  ASSERT_EQ(s.open(write(b.bytes)), 0);
  std::vector<Packet> all = s.readAll(OGG_KIND_AUDIO);
  ASSERT_EQ(all.size(), 3u + 5u);
  const int32_t ends[] = {0, 576, 704, 1280, 2280};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(all[3 + n].timeMs, ends[n] * 1000 / 8000) << n;
}

TEST_F(OggDmx, AStreamThatStartsLateIsTimedByItsFirstDataPagesGranule) {
  // The header pages' granule 0 times no data: the packets of the first data
  // page count back from that page's own granule, and the times run on
  // without a jump to the next page.
  std::vector<int32_t> vorbisMs;
  for (int n = 0; n < 24; ++n) vorbisMs.push_back(888 + 16 * n);
  const struct {
    const char* name;
    Bytes file;
    uint32_t kind;
    std::vector<int32_t> wantMs;
  } cases[] = {
      {"Theora", cutTheoraFile(), OGG_KIND_VIDEO, {280, 320, 360, 400, 440, 480}},
      {"Vorbis", cutVorbisFile(), OGG_KIND_AUDIO, vorbisMs},
      {"Vorbis on the headers' page", cutVorbisFile(true), OGG_KIND_AUDIO, vorbisMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_EQ(s.open(write(c.file)), 0);
    std::vector<int32_t> got;
    for (const Packet& p : s.readAll(c.kind))
      if (p.bytes.size() < 7 || memcmp(&p.bytes[1], "vorbis", 6) != 0) got.push_back(p.timeMs);
    EXPECT_EQ(got, c.wantMs);
  }
}

TEST_F(OggDmx, TooSmallBufferKeepsThePacketForTheRetry) {
  Bytes file = ogmFile(3, 4, 4, 700);
  Session ref;
  ASSERT_EQ(ref.open(write(file)), 0);
  std::vector<Packet> want = ref.readAll(OGG_KIND_VIDEO);
  ref.close();
  Session s;
  ASSERT_EQ(s.open(write(file)), 0);
  std::vector<Packet> got;
  for (;;) {
    Packet p;
    int32_t r = s.read(OGG_KIND_VIDEO, &p, 400);
    if (r == OGG_ERR_TOO_BIG) r = s.read(OGG_KIND_VIDEO, &p);
    if (r != 0) break;
    got.push_back(p);
  }
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
}

// Reads `kind` to its end in at most `calls` calls: a call that answers
// `retried` is counted in `failures` and the read goes on; any other error
// must be the end. `before` (given the call's number) runs before each
// call, and the host's faults are cleared after it.
std::vector<Packet> readRetrying(Session& s, uint32_t kind, int32_t retried, int* failures, int calls,
                                 const std::function<void(int)>& before = nullptr) {
  std::vector<Packet> got;
  for (int call = 0; call < calls; ++call) {
    if (before) before(call);
    Packet p;
    const int32_t r = s.read(kind, &p);
    if (before) mediahost::Host::get().setFaults(mediahost::Faults());
    if (r == retried) {
      ++*failures;
      continue;
    }
    if (r != 0) {
      EXPECT_EQ(r, OGG_ERR_END);
      break;
    }
    got.push_back(p);
  }
  return got;
}

void expectSameBytes(const std::vector<Packet>& got, const std::vector<Packet>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
}

TEST_F(OggDmx, AFailedPageAllocationIsReportedAndTheRetryReadsThePage) {
  // Packets of 900 bytes that each end on the page after the one they begin
  // on: a packet's later page is queued while it is measured, which takes
  // an allocation (the pages themselves are read in place).
  OggBuilder b;
  b.page(kSerial, 0, {ogmVideoHeader("XVID", 400000, 64, 48)}, 2);
  b.page(kSerial, 0, {{0x03, 'c', 'o', 'm'}});
  const int packets = 12;
  for (int n = 0; n <= packets; ++n) {
    // The rest of packet n - 1 (390 bytes), then the first 510 of packet n.
    Bytes lacing, data;
    if (n > 0) {
      const Bytes before = filled(900, (n - 1) % 3 == 0 ? 0x08 : 0x00, uint8_t(n - 1));
      lacing.insert(lacing.end(), {255, 135});
      data.insert(data.end(), before.begin() + 510, before.end());
    }
    if (n < packets) {
      const Bytes now = filled(900, n % 3 == 0 ? 0x08 : 0x00, uint8_t(n));
      lacing.insert(lacing.end(), {255, 255});
      data.insert(data.end(), now.begin(), now.begin() + 510);
    }
    b.raw(kSerial, n > 0 ? n - 1 : -1, lacing, data, uint8_t((n > 0 ? 1 : 0) | (n == packets ? 4 : 0)));
  }
  Bytes file = b.bytes;
  Session ref;
  ASSERT_EQ(ref.open(write(file)), 0);
  std::vector<Packet> want = ref.readAll(OGG_KIND_VIDEO);
  ref.close();
  Session s;
  ASSERT_EQ(s.open(write(file)), 0);
  int failures = 0;
  // Every other call fails one allocation of the page top-up.
  const std::vector<Packet> got = readRetrying(s, OGG_KIND_VIDEO, OGG_ERR_ARGUMENT, &failures, 200, [](int calls) {
    mediahost::Faults f;
    f.failAllocAt = calls % 2 ? 0 : 1 + calls % 3;
    mediahost::Host::get().setFaults(f);
  });
  EXPECT_GT(failures, 0);
  expectSameBytes(got, want);
}

// Video and two OGM audio streams: each video page is followed by a small
// page of the first audio stream and two pages of the second, together
// more than a reader's refill leaves beside them, so that the video reader
// steps over the second stream's pages with a host seek, and puts the first
// stream's reader past the pages it queues for it with another. The
// second stream's pages begin with a packet that is itself a page of the
// video: a reader that resumed inside such a page, not at its start, would
// take it for one.
Bytes videoBesideLargeAudioPages() {
  OggBuilder inner;
  inner.page(kSerial, 5, {filled(700, 0x08, 0xEE)});
  OggBuilder b;
  b.page(kSerial, 0, {ogmVideoHeader("XVID", 400000, 64, 48)}, 2);
  b.page(98, 0, {ogmAudioHeader("0055")}, 2);
  b.page(99, 0, {ogmAudioHeader("0055")}, 2);
  b.page(kSerial, 0, {{0x03, 'c', 'o', 'm'}});
  b.page(98, 0, {{0x03, 'c', 'o', 'm'}});
  b.page(99, 0, {{0x03, 'c', 'o', 'm'}});
  for (int n = 0; n < 12; ++n) {
    b.page(kSerial, n, {filled(700, n % 4 == 0 ? 0x08 : 0x00, uint8_t(n))}, n == 11 ? 4 : 0);
    b.page(98, 1152 * (n + 1), {filled(400, 0x00, uint8_t(n)), filled(300, 0x00, uint8_t(n + 100))}, n == 11 ? 4 : 0);
    std::vector<Bytes> large;
    large.push_back(inner.bytes);
    for (int i = 1; i < 60; ++i) large.push_back(filled(1000, 0x00, uint8_t(i)));
    b.page(99, 44100 * (2 * n + 1), large);
    b.page(99, 44100 * (2 * n + 2), large, n == 11 ? 4 : 0);
  }
  return b.bytes;
}

TEST_F(OggDmx, AFailedHostSeekIsReportedAndTheRetryReadsOn) {
  // A seek the host refuses, while a reader steps over a page or puts
  // another stream's reader past one, is neither the end of the stream nor
  // a page read twice: the read reports it, and the next one goes on where
  // the stream stood. Each seek of the whole reading fails in turn, with
  // pages handed to the other stream's queue (its reader put past them) and
  // without (each reader steps over the pages itself).
  const std::string path = write(videoBesideLargeAudioPages());
  for (const char* general : {"", "ogg_ride"}) {
    ScopedGeneralPaths paths(general);
    Session ref;
    ASSERT_EQ(ref.open(path), 0);
    ASSERT_EQ(ref.info.audioEntryCount, 2u);
    mediahost::Host::get().resetIoStats();
    const std::vector<Packet> wantVideo = ref.readAll(OGG_KIND_VIDEO);
    const std::vector<Packet> wantAudio = ref.readAll(OGG_KIND_AUDIO);
    const unsigned long seeks = mediahost::Host::get().ioStats().seeks;
    ref.close();
    ASSERT_EQ(wantVideo.size(), 12u);
    ASSERT_EQ(wantAudio.size(), 26u);  // with the two headers, in-band
    ASSERT_GE(seeks, 10u);

    // Each kind read to its end in turn, and side by side, where the readers
    // take turns to lead and one that reads on in the other's buffer puts
    // the other back where it stood: a seek refused there leaves both where
    // they were.
    using Reading = std::function<std::vector<std::vector<Packet>>(Session&, int*)>;
    const Reading inTurn = [](Session& s, int* failures) {
      return std::vector<std::vector<Packet>>{readRetrying(s, OGG_KIND_VIDEO, OGG_ERR_SHORT, failures, 100),
                                              readRetrying(s, OGG_KIND_AUDIO, OGG_ERR_SHORT, failures, 100)};
    };
    const Reading sideBySide = [](Session& s, int* failures) {
      std::vector<std::vector<Packet>> got(2);
      bool more[2] = {true, true};
      for (int call = 0; call < 200 && (more[0] || more[1]); ++call) {
        const int k = more[call % 2] ? call % 2 : 1 - call % 2;
        Packet p;
        const int32_t r = s.read(k == 0 ? OGG_KIND_VIDEO : OGG_KIND_AUDIO, &p);
        if (r == OGG_ERR_SHORT) {
          ++*failures;
        } else if (r == 0) {
          got[k].push_back(p);
        } else {
          EXPECT_EQ(r, OGG_ERR_END);
          more[k] = false;
        }
      }
      return got;
    };
    for (const auto& [way, reading] : {std::pair<const char*, Reading>{"in turn", inTurn}, {"side by side", sideBySide}}) {
      Session counted;
      ASSERT_EQ(counted.open(path), 0);
      mediahost::Host::get().resetIoStats();
      int none = 0;
      reading(counted, &none);
      const unsigned long wayseeks = mediahost::Host::get().ioStats().seeks;
      for (unsigned long n = 1; n <= wayseeks; ++n) {
        SCOPED_TRACE(std::string(*general ? "general paths" : "fast paths") + ", " + way + ", seek " +
                     std::to_string(n) + " of " + std::to_string(wayseeks) + " refused");
        Session s;
        ASSERT_EQ(s.open(path), 0);
        mediahost::Faults f;
        f.failSeekAt = n;
        mediahost::Host::get().setFaults(f);
        int failures = 0;
        const std::vector<std::vector<Packet>> got = reading(s, &failures);
        mediahost::Host::get().setFaults(mediahost::Faults());
        EXPECT_LE(failures, 1);
        expectSameBytes(got[0], wantVideo);
        expectSameBytes(got[1], wantAudio);
      }
    }
  }
}

TEST_F(OggDmx, EveryFailedAllocationOfAnOpenReleasesEverything) {
  QueFn que = sym<QueFn>("KVR_OGG_QUE");
  for (unsigned long n = 1; n < 80; ++n) {
    mediahost::Faults f;
    f.failAllocAt = n;
    mediahost::Host::get().setFaults(f);
    Session s;
    int32_t r = s.open(media("theora_vorbis2.ogg"));
    mediahost::Host::get().setFaults(mediahost::Faults());
    if (r == 0) {
      s.readAll(OGG_KIND_AUDIO, 5);
      s.close();
    } else {
      EXPECT_EQ(s.slot, nullptr) << n;
    }
    EXPECT_EQ(mediahost::Host::get().leakReport(), "") << n;
  }
  // Every queue slot is free again.
  OggQueueServices sv{};
  sv.malloc_fn = mediahost::hostMalloc;
  sv.free_fn = mediahost::hostFree;
  std::vector<int32_t> handles(9);
  for (int32_t& h : handles) ASSERT_EQ(que(OGG_QUE_CREATE, intptr_t(&h), &sv, nullptr), 0);
  for (int32_t h : handles) que(OGG_QUE_DESTROY, h, nullptr, nullptr);
}

TEST_F(OggDmx, IdentificationHeadersAreReadOnlyAsFarAsThePageHolds) {
  // Each header stops early on its page: every field past the page's end
  // reads as 0 (a FLAC field of 0 still gives its count plus one).
  struct Case {
    const char* name;
    Bytes header;
    uint32_t videoCodec, width, height, frameRate;
    uint32_t audioCodec, sampleRate, channels, bits, minBitrate, maxBitrate;
  };
  Bytes flac = {0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 1, 'f', 'L', 'a', 'C', 0, 0, 0, 34};
  Bytes flacZero = flac;
  flacZero.resize(51, 0);  // block and frame sizes 0
  flacZero[27] = 0x0A;     // 44100 Hz
  flacZero[28] = 0xC4;
  flacZero[29] = 0x42;     // two channels
  const Case cases[] = {
      {"vorbis", {0x01, 'v', 'o', 'r', 'b', 'i', 's', 0}, 0, 0, 0, 0, OGG_CODEC_VORBIS, 0, 0, 16, 0, 0},
      {"theora", {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2}, OGG_CODEC_THEORA, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"flac", flac, 0, 0, 0, 0, OGG_CODEC_FLAC, 0, 1, 1, 0, 0},
      {"flac with zero block sizes", flacZero, 0, 0, 0, 0, OGG_CODEC_FLAC, 44100, 2, 1, 0, 0},
      {"ogm video", {0x01, 'v', 'i', 'd', 'e', 'o', 0, 0, 0, 'X', 'V'}, 'X' | 'V' << 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"ogm audio", {0x01, 'a', 'u', 'd', 'i', 'o', 0, 0, 0, '5', '5'}, 0, 0, 0, 0, 0x55, 0, 0, 16, 0, 0}};
  for (const Case& c : cases) {
    OggBuilder b;
    b.page(11, 0, {c.header}, 2);
    b.page(11, 4096, {filled(40, 0, 1), filled(40, 0, 2)}, 4);
    Session s;
    ASSERT_EQ(s.open(write(b.bytes)), 0) << c.name;
    const bool video = c.videoCodec != 0;
    EXPECT_EQ(s.info.videoEntryCount, video ? 1u : 0u) << c.name;
    EXPECT_EQ(s.info.audioCount, video ? 0u : 1u) << c.name;
    EXPECT_EQ(video ? s.info.videoSerial : s.info.audioSerial, 11) << c.name;
    EXPECT_EQ(s.info.videoCodec, c.videoCodec) << c.name;
    EXPECT_EQ(s.info.width, c.width) << c.name;
    EXPECT_EQ(s.info.height, c.height) << c.name;
    EXPECT_EQ(s.info.frameRate, c.frameRate) << c.name;
    EXPECT_EQ(s.info.audioCodec, c.audioCodec) << c.name;
    EXPECT_EQ(s.info.sampleRate, c.sampleRate) << c.name;
    EXPECT_EQ(s.info.channels, c.channels) << c.name;
    EXPECT_EQ(s.info.bitsPerSample, c.bits) << c.name;
    EXPECT_EQ(s.info.audioMinBitrate, c.minBitrate) << c.name;
    EXPECT_EQ(s.info.audioMaxBitrate, c.maxBitrate) << c.name;
    // Reading on stays within the pages too: audio hands out its header
    // packet in-band, the OGM video header is stepped over and the Theora
    // stream's two packets became its header data.
    size_t packets = !video ? 3 : c.videoCodec == OGG_CODEC_THEORA ? 0 : 2;
    EXPECT_EQ(s.readAll(video ? OGG_KIND_VIDEO : OGG_KIND_AUDIO, 10).size(), packets) << c.name;
  }
}

// One packet over as many pages as it needs.
void spanning(OggBuilder* b, uint32_t serial, const Bytes& packet) {
  size_t at = 0;
  bool first = true;
  while (at < packet.size() || first) {
    size_t n = std::min(packet.size() - at, size_t(255 * 255));
    Bytes lacing(n / 255, 255);
    bool ends = n < size_t(255 * 255) || at + n == packet.size();
    if (n < size_t(255 * 255)) lacing.push_back(uint8_t(n % 255));
    b->raw(serial, ends && at + n == packet.size() ? 0 : -1, lacing,
           Bytes(packet.begin() + long(at), packet.begin() + long(at + n)), first ? 0 : 1);
    at += n;
    first = false;
  }
}

TEST_F(OggDmx, TheoraHeadersBeyondTheirBufferFailTheOpenButKeepTheFile) {
  OggBuilder b;
  b.page(5, 0, {theoraIdHeader()}, 2);
  Bytes comment = filled(530000, 0x81, 4);
  std::copy_n("theora", 6, comment.begin() + 1);
  spanning(&b, 5, comment);
  b.page(5, 0, {{0x82, 't', 'h', 'e', 'o', 'r', 'a', 0}});
  b.page(5, 1 << 6, {filled(100, 0x00, 9)}, 4);
  Session s;
  EXPECT_EQ(s.open(write(b.bytes)), OGG_ERR_HEADERS);
  ASSERT_NE(s.slot, nullptr);
  EXPECT_EQ(s.close(), 0);

  // Headers that fit: the three packets with their 16-bit lengths.
  OggBuilder ok;
  ok.page(5, 0, {theoraIdHeader()}, 2);
  ok.page(5, 0, {{0x81, 't', 'h', 'e', 'o', 'r', 'a', 1}, {0x82, 't', 'h', 'e', 'o', 'r', 'a', 2}});
  // The page's granule is its last frame's: the key frame and two after it.
  ok.page(5, (1 << 6) + 2, {filled(100, 0x00, 9), filled(50, 0x40, 9), filled(60, 0x40, 9)}, 4);
  Session t;
  ASSERT_EQ(t.open(write(ok.bytes)), 0);
  EXPECT_EQ(t.info.videoCodec, OGG_CODEC_THEORA);
  EXPECT_EQ(t.info.width, 64u);
  EXPECT_EQ(t.info.frameRate, 25000u);
  EXPECT_EQ(t.info.videoPrivLength, 42u + 8 + 8 + 6);
  std::vector<Packet> frames = t.readAll(OGG_KIND_VIDEO);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].timeMs, 0);
  EXPECT_EQ(frames[1].timeMs, 40);
  EXPECT_EQ(frames[2].timeMs, 80);
}

TEST_F(OggDmx, TheoraFrameTimesComeFromTheFrameRateFractionTruncatedOnce) {
  // Each page's granule numbers the frame of the packet on the next page
  // (shift 6: the frame number in the key-frame part), so the packets' times
  // are those of the frame before theirs; the first data page's packet is
  // counted back from its own granule (the frame before it); the last frame
  // is one past the last page's granule.
  struct Case {
    uint32_t num, den, frameRate;
    std::vector<int64_t> frames;
    std::vector<int32_t> wantMs;
  };
  const Case cases[] = {
      // 30000/1001 fps: one frame is 333666.67 in 100 ns units; times built
      // on a rounded frame duration fall a millisecond behind at frame 30
      // and 133 ms behind at frame 2,000,000 (967.6 ms at frame 29). The last
      // one is beyond what 32 bits of milliseconds hold.
      {30000, 1001, 29970u, {30, 30000, 2000000, int64_t(1) << 40}, {967, 1001, 1001000, 66733333, INT32_MAX}},
      // 1/1 fps: the frame's thousand milliseconds no longer fit in 64 bits
      // (wrapped, 384 ms).
      {1, 1, 1000u, {1, 18446744073709552}, {0, 1000, INT32_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << '/' << c.den << " fps");
    OggBuilder b;
    b.page(5, 0, {theoraIdHeader(c.num, c.den)}, 2);
    b.page(5, 0, {{0x81, 't', 'h', 'e', 'o', 'r', 'a', 1}, {0x82, 't', 'h', 'e', 'o', 'r', 'a', 2}});
    b.page(5, c.frames[0] << 6, {filled(100, 0x00, 1)});
    for (size_t i = 1; i < c.frames.size(); ++i) b.page(5, c.frames[i] << 6, {filled(50, 0x40, uint8_t(i))});
    b.page(5, (c.frames.back() << 6) + 1, {filled(50, 0x40, 9)}, 4);
    Session s;
    ASSERT_EQ(s.open(write(b.bytes)), 0);
    EXPECT_EQ(s.info.frameRate, c.frameRate);
    std::vector<Packet> got = s.readAll(OGG_KIND_VIDEO);
    ASSERT_EQ(got.size(), c.wantMs.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].timeMs, c.wantMs[i]) << "frame " << i;
  }
}


TEST_F(OggDmx, SelectAudioChoosesAnotherStreamWithItsOwnReader) {
  Session s;
  ASSERT_EQ(s.open(media("theora_vorbis2.ogg")), 0);
  ASSERT_EQ(s.info.audioCount, 2u);
  ASSERT_EQ(s.info.audioEntryCount, 2u);
  EXPECT_EQ(s.info.audioEntries[0].sampleRate, 44100u);
  EXPECT_EQ(s.info.audioEntries[1].sampleRate, 22050u);
  EXPECT_EQ(s.info.videoEntryCount, 1u);
  EXPECT_EQ(s.info.videoCodec, OGG_CODEC_THEORA);
  // Three headers with their 16-bit lengths.
  ASSERT_GT(s.info.videoPrivLength, 6u);
  EXPECT_EQ(s.info.videoPriv[2], 0x80);
  Packet first;
  ASSERT_EQ(s.read(OGG_KIND_AUDIO, &first), 0);
  EXPECT_EQ(first.bytes[0], 1);  // the identification header, in-band
  OggAudioEntry entry{};
  ASSERT_EQ(s.select(1, &entry), 0);
  EXPECT_EQ(entry.sampleRate, 22050u);
  EXPECT_EQ(entry.codecId, OGG_CODEC_VORBIS);
  EXPECT_EQ(entry.serial, 0u);
  Packet p;
  ASSERT_EQ(s.read(OGG_KIND_AUDIO, &p), 0);
  EXPECT_EQ(p.serial, s.info.audioEntries[1].serial);
  EXPECT_EQ(p.bytes[0], 1);
  ASSERT_EQ(s.select(0, &entry), 0);
  ASSERT_EQ(s.read(OGG_KIND_AUDIO, &p), 0);
  EXPECT_EQ(p.bytes[0], 3);  // the first stream goes on where it stood
}

TEST_F(OggDmx, CallerChosenStreamsAreReadBySerialNumber) {
  Session s;
  ASSERT_EQ(s.open(media("theora_vorbis2.ogg"), OGG_END_LAST_KEY, OGG_OPEN_CALLER_STREAMS), 0);
  uint32_t second = s.info.audioEntries[1].serial;
  Packet p;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(s.read(OGG_KIND_AUDIO, &p, 1 << 20, second), 0);
    EXPECT_EQ(p.serial, second);
  }
  ASSERT_EQ(s.read(OGG_KIND_VIDEO, &p, 1 << 20, uint32_t(s.info.videoSerial)), 0);
  EXPECT_EQ(p.serial, uint32_t(s.info.videoSerial));
  EXPECT_EQ(s.read(OGG_KIND_AUDIO, &p, 1 << 20, 12345), OGG_ERR_NO_STREAM);
}

TEST_F(OggDmx, ChainedLinksAreTwoAudioStreams) {
  Session s;
  ASSERT_EQ(s.open(media("chained.ogg")), 0);
  ASSERT_EQ(s.info.audioCount, 2u);
  size_t first = s.readAll(OGG_KIND_AUDIO).size();
  OggAudioEntry entry{};
  ASSERT_EQ(s.select(1, &entry), 0);
  size_t second = s.readAll(OGG_KIND_AUDIO).size();
  EXPECT_GT(first, 3u);
  EXPECT_GT(second, 3u);
}

int32_t brokenTell(void*) { return -1; }

TEST_F(OggDmx, FileSizeComesFromTheSixtyFourBitTell) {
  Session wide;
  wide.host.ftell_fn = brokenTell;
  ASSERT_EQ(wide.open(media("vorbis.ogg")), 0);
  Session narrow;
  narrow.host.fseek64_fn = nullptr;
  narrow.host.ftell64_fn = nullptr;
  ASSERT_EQ(narrow.open(media("vorbis.ogg")), 0);
  EXPECT_GT(narrow.info.fileSize, 0);
  EXPECT_EQ(wide.info.fileSize, narrow.info.fileSize);
  EXPECT_EQ(wide.readAll(OGG_KIND_AUDIO).size(), narrow.readAll(OGG_KIND_AUDIO).size());
}

// --- the page reader alone --------------------------------------------------

class OggReader : public OggDmx {
 protected:
  void SetUp() override {
    OggDmx::SetUp();
    const KvrHostServices& h = mediahost::Host::get().services();
    *sym<KvrMallocFn*>("ogg_dmx_pMalloc") = h.malloc_fn;
    *sym<KvrFreeFn*>("ogg_dmx_pFree") = h.free_fn;
    *sym<KvrFreadFn*>("ogg_dmx_pFread") = h.fread_fn;
    *sym<KvrFseekFn*>("ogg_dmx_pFseek") = h.fseek_fn;
    *sym<KvrFseek64Fn*>("ogg_dmx_pFseek64") = h.fseek64_fn;
  }
  void TearDown() override {
    if (reader_.file) mediahost::hostFclose(reader_.file);
    OggDmx::TearDown();
  }
  void openReader(const Bytes& bytes, uint32_t cacheSize, int32_t filter) {
    cache_.assign(cacheSize, 0);
    desc_ = OggCache{cache_.data(), cache_.data(), 0, 0};
    reader_ = OggInputReader{mediahost::hostFopen(write(bytes).c_str(), "rb"), filter, 0, &desc_, cacheSize, 0};
  }
  std::vector<OggPageRecord> pages() {
    auto parse = sym<int32_t (*)(OggPageRecord*, OggInputReader*, int32_t)>("ogg_page_parsing");
    std::vector<OggPageRecord> all;
    OggPageRecord p;
    while (parse(&p, &reader_, 1) == 0) {
      all.push_back(p);
      if (p.ownsData && p.data) mediahost::hostFree(p.data);
    }
    return all;
  }
  Bytes cache_;
  OggCache desc_{};
  OggInputReader reader_{};
};

TEST_F(OggReader, PagesOfOtherSerialsAreSkippedUnlessEveryPageIsAccepted) {
  OggBuilder b;
  for (int i = 0; i < 6; ++i) b.page(i % 2 ? 5 : 6, i, {filled(100 + i, 0, uint8_t(i))});
  openReader(b.bytes, 64, 5);
  std::vector<OggPageRecord> five = pages();
  ASSERT_EQ(five.size(), 3u);
  for (const OggPageRecord& p : five) EXPECT_EQ(p.serial, 5u);
  EXPECT_EQ(five[2].dataSize, 105u);
  EXPECT_EQ(five[2].segmentCount, 1u);
  EXPECT_EQ(five[2].lastComplete, 1u);
  mediahost::hostFclose(reader_.file);
  openReader(b.bytes, 64, OGG_ANY_SERIAL);
  EXPECT_EQ(pages().size(), 6u);
}

TEST_F(OggReader, GarbageBetweenPagesAndAcrossCacheBlocksIsStepped) {
  OggBuilder b;
  b.page(9, 1, {filled(10, 0, 1)});
  for (size_t n : {1u, 61u, 62u, 63u, 200u, 800u}) {
    b.bytes.insert(b.bytes.end(), n, 'O');
    b.page(9, 1, {filled(10, 0, 2)});
  }
  // A lone capture pattern without a page after it.
  b.bytes.insert(b.bytes.end(), {'O', 'g', 'g', 'S', 1, 2, 3});
  openReader(b.bytes, 64, OGG_ANY_SERIAL);
  EXPECT_EQ(pages().size(), 7u);
}

TEST_F(OggReader, SixteenBlocksWithoutCapturePatternJumpAhead) {
  // After 16 blocks the search jumps 131072 bytes: the page at 20000 lies
  // in the stretch jumped over, the one at 150000 is found.
  Bytes bytes(20000, 0x55);
  OggBuilder skipped, b;
  skipped.page(3, 5, {filled(10, 0, 1)});
  bytes.insert(bytes.end(), skipped.bytes.begin(), skipped.bytes.end());
  bytes.resize(150000, 0x55);
  b.page(3, 7, {filled(10, 0, 1)});
  bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
  openReader(bytes, 1024, OGG_ANY_SERIAL);
  std::vector<OggPageRecord> all = pages();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].granule, 7);
  auto find = sym<int32_t (*)(const uint8_t*, int64_t*, int32_t)>("findNextSync");
  int64_t offset = -1;
  EXPECT_EQ(find(b.bytes.data(), &offset, int32_t(b.bytes.size())), 0);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(find(bytes.data(), &offset, 5001), -1);
  EXPECT_EQ(find(bytes.data(), &offset, 5000), -1);
  EXPECT_EQ(offset, 0);
}

TEST_F(OggDmx, OgmAudioSubtypesBecomeFormatTags) {
  auto type = sym<uint32_t (*)(const uint8_t*)>("ogg_get_audiotype");
  EXPECT_EQ(type(reinterpret_cast<const uint8_t*>("0055")), 0x55u);
  EXPECT_EQ(type(reinterpret_cast<const uint8_t*>("55xx")), 0x55u);
  EXPECT_EQ(type(reinterpret_cast<const uint8_t*>("2000")), 0x2000u);
  EXPECT_EQ(type(reinterpret_cast<const uint8_t*>("1610")), 0x161u);
  EXPECT_EQ(type(reinterpret_cast<const uint8_t*>("2001")), 0x31303032u);
  auto h264 = sym<int32_t (*)(uint32_t)>("IsH264Family");
  EXPECT_EQ(h264(0x34363248u), 1);  // "H264"
  EXPECT_EQ(h264(0x44495658u), 0);  // "XVID"
}

}  // namespace

