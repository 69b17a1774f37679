#!/usr/bin/env python3
"""Makes the Ogg demuxer's test media in OUT_DIR with ffmpeg (Theora, Vorbis,
FLAC, Opus, Speex, many streams, a chained file) and ogmmerge (OGM from an AVI that
ffmpeg writes). Short copies go to OUT_DIR/seeds for the mutation runs.

  make_ogg_media.py OUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import fixture_ffmpeg  # noqa: E402  (the command every fixture is made with)
import fuzz_faults  # noqa: E402

out = sys.argv[1]
seeds = os.path.join(out, "seeds")
# Seeds an earlier version of this maker left would be fed to the fuzz target too.
shutil.rmtree(seeds, ignore_errors=True)
os.makedirs(seeds, exist_ok=True)


def ffmpeg(path, *args):
    fixture_ffmpeg.run([*args, path])


def video(size="160x120", rate=25):
    return ["-f", "lavfi", "-i", f"testsrc=size={size}:rate={rate}"]


def sine(freq, rate):
    return ["-f", "lavfi", "-i", f"sine=frequency={freq}:sample_rate={rate}"]


# Seeds are short whole files within the fuzz target's input cap, so that
# the last pages are read from the first run on; `seed` is True for a short
# copy made the same way, or the arguments of a smaller one. They are the
# same bytes every run (no random serial numbers): the faults the fuzz
# harness injects, and so what the seeds reach, follow from their bytes.
SEED_CAP = 16384
BITEXACT = ["-fflags", "+bitexact"]


def media(name, seconds, *args, seed=False):
    ffmpeg(os.path.join(out, name), *args, "-t", str(seconds))
    if seed:
        ffmpeg(os.path.join(seeds, name), *(args if seed is True else seed), *BITEXACT, "-t", "0.6")


def ogm_file(folder, name, seconds, args):
    avi = os.path.join(folder, name + ".avi")
    ffmpeg(avi, *args, "-t", str(seconds))
    subprocess.run(["ogmmerge", "-q", "-o", os.path.join(folder, name), avi], check=True, stdout=subprocess.DEVNULL)
    os.remove(avi)


def ogm(name, seconds, *args, seed=False):
    ogm_file(out, name, seconds, args)
    if seed:
        ogm_file(seeds, name, 0.6, [*(args if seed is True else seed), *BITEXACT])


media("theora_vorbis2.ogg", 6, *video(), *sine(440, 44100), *sine(660, 22050), "-map", "0", "-map", "1",
      "-map", "2", "-c:v", "libtheora", "-g", "12", "-q:v", "5", "-c:a", "libvorbis",
      seed=[*video("32x24", 10), *sine(440, 8000), *sine(660, 8000), "-map", "0", "-map", "1", "-map", "2",
            "-c:v", "libtheora", "-g", "4", "-q:v", "1", "-c:a", "libvorbis"])
media("theora.ogg", 4, *video("176x144", 15), "-c:v", "libtheora", "-g", "15", "-q:v", "4")
# Theora alone, a key frame every 4 s (0, 4000, 8000 ms): a frame every
# 66.67 ms, every third one exactly on a millisecond, and a last GOP that
# seeks past the last key frame land in.
media("theora_gop.ogg", 10, "-f", "lavfi", "-i", "testsrc2=size=256x192:rate=15", "-c:v", "libtheora",
      "-g", "60")
# The same with audio, which leads its seeks: targets in the audio's last
# page put the video's probes past its last page.
media("theora_gop_vorbis.ogg", 10, "-f", "lavfi", "-i", "testsrc2=size=256x192:rate=15", *sine(440, 44100),
      "-c:v", "libtheora", "-g", "60", "-c:a", "libvorbis")
# Key frames larger than a page: packets over pages that end no packet.
media("theora_large.ogg", 2, "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", *sine(440, 48000),
      "-c:v", "libtheora", "-b:v", "16M", "-g", "12", "-c:a", "libvorbis", "-ac", "2")
media("vorbis.ogg", 8, *sine(440, 44100), "-ac", "2", "-c:a", "libvorbis", seed=True)
media("flac.ogg", 4, *sine(440, 44100), "-c:a", "flac", seed=True)


def page_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1 ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def read_pages(path):
    """The pages of a file as (27 header bytes, lacing values, data)."""
    with open(path, "rb") as f:
        data = f.read()
    pages, at = [], 0
    while at < len(data):
        n = data[at + 26]
        lacing = data[at + 27:at + 27 + n]
        body = at + 27 + n
        pages.append((data[at:at + 27], lacing, data[body:body + sum(lacing)]))
        at = body + sum(lacing)
    return pages


def write_pages(path, pages):
    """Writes the pages of a file of one stream, numbered in their order, every
    CRC made anew."""
    with open(path, "wb") as f:
        for seq, (head, lacing, body) in enumerate(pages):
            page = bytearray(head[:18] + struct.pack("<I", seq) + bytes(4) + bytes([len(lacing)]) + lacing + body)
            struct.pack_into("<I", page, 22, page_crc(page))
            f.write(page)


def relay_headers(path, headers, segments):
    """Lays the header packets of a file of one stream out again as a tagger
    writes them: the first alone on its page, the others on pages of at
    most `segments` lacing values (granule -1 on a page where none ends);
    later pages are renumbered, every CRC made anew."""
    pages = read_pages(path)
    segs, ended, used = [], 0, 0
    for head, lacing, body in pages:
        if ended == headers:
            break
        used += 1
        offset = 0
        for lv in lacing:
            segs.append((lv, body[offset:offset + lv]))
            offset += lv
            ended += lv < 255
    laid, run, continued = [], [], False
    for i, seg in enumerate(segs):
        run.append(seg)
        if len(run) == segments or i == 0 or i == len(segs) - 1:
            laid.append((continued, any(lv < 255 for lv, _ in run), run))
            continued, run = run[-1][0] == 255, []
    template = pages[0][0]
    out = []
    for seq, (continued, ends, run) in enumerate(laid):
        head = bytearray(template)
        head[5] = (1 if continued else 0) | (2 if seq == 0 else 0)
        struct.pack_into("<q", head, 6, 0 if ends else -1)
        out.append((bytes(head), bytes(lv for lv, _ in run), b"".join(b for _, b in run)))
    write_pages(path, out + pages[used:])


def join_key_pages(path, shift):
    """Puts every key frame that ffmpeg's muxer leaves alone on its page on
    one page with the frames after it, as other muxers lay Theora out: the
    page before ends at the last offset of the key-frame field (`shift`
    bits), and the joined page holds several packets after the key frame.
    Later pages are renumbered, every CRC made anew."""
    pages = read_pages(path)
    out, i, joined = [], 0, 0
    while i < len(pages):
        head, lacing, body = pages[i]
        granule = struct.unpack_from("<q", head, 6)[0]
        alone = sum(lv < 255 for lv in lacing) == 1
        if granule > 0 and granule & ((1 << shift) - 1) == 0 and alone and i + 1 < len(pages):
            after, more, rest = pages[i + 1]
            if len(lacing) + len(more) > 255:
                raise SystemExit(f"{path}: the key frame at page {i} and the next page exceed 255 lacing values")
            after = bytearray(after)
            after[5] = (after[5] & ~1) | (head[5] & 1)
            out.append((bytes(after), lacing + more, body + rest))
            i += 2
            joined += 1
            continue
        out.append(pages[i])
        i += 1
    if not joined:
        raise SystemExit(f"{path}: no key frame alone on its page")
    write_pages(path, out)


def cut_start(path, drops):
    """Cuts the first body pages of each stream away, as a file split from a
    longer one starts: drops[k] pages after the page on which the k-th
    stream's third (header) packet ends. The pages kept are left as they
    were (their sequence numbers jump)."""
    pages = read_pages(path)
    order, ended, dropped, out = [], {}, {}, []
    for head, lacing, body in pages:
        serial = struct.unpack_from("<I", head, 14)[0]
        if serial not in order:
            order.append(serial)
        k = order.index(serial)
        if ended.get(serial, 0) >= 3 and dropped.get(serial, 0) < drops[k]:
            dropped[serial] = dropped.get(serial, 0) + 1
            continue
        ended[serial] = ended.get(serial, 0) + sum(lv < 255 for lv in lacing)
        out.append(head + lacing + body)
    if dropped != {serial: drops[k] for k, serial in enumerate(order)}:
        raise SystemExit(f"{path}: not as many body pages as cut away ({dropped})")
    with open(path, "wb") as f:
        f.write(b"".join(out))


# Streams that start at a granule above 0. Theora at 5 fps with a key frame
# every 5 frames (ffmpeg's muxer puts each key frame on a page of its own and
# the 4 frames after it on one page) and Vorbis at 8000 Hz (pages of about
# 1 s): the first Theora data page kept is the key frame at 1000 ms, the first
# Vorbis page ends at 2016 ms. Theora alone from 1200 ms, a page of four
# frames after a key frame that is cut away.
media("theora_vorbis_cut.ogg", 4, *video("32x24", 5), *sine(440, 8000), "-c:v", "libtheora", "-g", "5",
      "-q:v", "1", "-c:a", "libvorbis")
cut_start(os.path.join(out, "theora_vorbis_cut.ogg"), [2, 1])
media("theora_cut.ogg", 4, *video("32x24", 5), "-c:v", "libtheora", "-g", "5", "-q:v", "1")
cut_start(os.path.join(out, "theora_cut.ogg"), [3])


def join_key_pages_back(path):
    """Puts every key frame that ffmpeg's muxer leaves alone on its page at
    the end of the page before it, which then ends a group of pictures with
    the next group's key frame and takes that key frame's granule. Later
    pages are renumbered, every CRC made anew."""
    pages = read_pages(path)
    out = []
    for head, lacing, body in pages:
        granule = struct.unpack_from("<q", head, 6)[0]
        alone = sum(lv < 255 for lv in lacing) == 1
        if out and granule > 0 and alone and struct.unpack_from("<q", out[-1][0], 6)[0] > 0 and not head[5] & 1:
            before, more, rest = out.pop()
            if len(lacing) + len(more) > 255:
                raise SystemExit(f"{path}: the key frame and the page before it exceed 255 lacing values")
            joined = bytearray(before)
            joined[6:14] = head[6:14]
            joined[5] |= head[5] & 4
            out.append((bytes(joined), more + lacing, rest + body))
            continue
        out.append((head, lacing, body))
    write_pages(path, out)


def theora_version(path, revision):
    """The Theora identification header's version made 3.2.`revision`: the
    page that holds it gets its CRC anew, nothing else moves."""
    data = bytearray(open(path, "rb").read())
    at = data.index(b"\x80theora")
    assert data[at + 7:at + 9] == b"\x03\x02", "not a version 3.2 stream"
    data[at + 9] = revision
    page = data.rindex(b"OggS", 0, at)
    size = 27 + data[page + 26] + sum(data[page + 27:page + 27 + data[page + 26]])
    struct.pack_into("<I", data, page + 22, 0)
    struct.pack_into("<I", data, page + 22, page_crc(bytes(data[page:page + size])))
    open(path, "wb").write(bytes(data))


# Theora of version 3.2.0, whose key-frame field counts one frame less than
# later versions', cut from a longer stream: each page ends a group of five
# frames with the next group's key frame, so that the packets of the first
# page kept count back from its granule past that key frame.
media("theora_old_cut.ogg", 4, *video("32x24", 5), "-c:v", "libtheora", "-g", "5", "-q:v", "1")
join_key_pages_back(os.path.join(out, "theora_old_cut.ogg"))
cut_start(os.path.join(out, "theora_old_cut.ogg"), [1])
theora_version(os.path.join(out, "theora_old_cut.ogg"), 0)
# Vorbis packets of about 290 bytes (two lacing values each, white noise at
# 44.1 kHz), cut from a longer stream: the first page kept counts back from
# its granule over packets that span lacing segments.
media("vorbis_long_packets_cut.ogg", 4, "-f", "lavfi", "-i",
      "anoisesrc=color=white:seed=7:sample_rate=44100:amplitude=0.2", "-ac", "2", "-c:a", "libvorbis", "-q:a", "5")
cut_start(os.path.join(out, "vorbis_long_packets_cut.ogg"), [1])
# The mutation runs start from a cut file too (9 KB).
shutil.copy(os.path.join(out, "theora_vorbis_cut.ogg"), seeds)
# Theora with a 64-frame key-frame field (shift 6), a key frame every 64
# frames, each on one page with the frames after it.
media("theora_keypages.ogg", 8, *video(), "-c:v", "libtheora", "-g", "64", "-q:v", "5")
join_key_pages(os.path.join(out, "theora_keypages.ogg"), 6)
# A comment header of 130 KB (cover art, as taggers write it): on pages of
# about 4 KB (granule -1 but the last) for Vorbis, on ffmpeg's 64 KB pages
# for FLAC.
comment = ["-metadata", "comment=" + "".join(chr(97 + i * 7 % 26) for i in range(130000))]
media("vorbis_tagged.ogg", 4, *sine(440, 44100), "-ac", "2", "-c:a", "libvorbis", *comment)
relay_headers(os.path.join(out, "vorbis_tagged.ogg"), 3, 16)
media("flac_tagged.ogg", 3, *sine(440, 44100), "-c:a", "flac", *comment)
# Its seed: a 5 KB comment on pages of 1 KB, one the exerciser runs without
# an injected fault, so that its seeks reach the audio search.
for freq in range(440, 1000, 10):
    tagged = os.path.join(seeds, "vorbis_tagged.ogg")
    ffmpeg(tagged, *sine(freq, 8000), "-c:a", "libvorbis", "-metadata", "comment=" + comment[1][8:5008],
           *BITEXACT, "-t", "0.6")
    relay_headers(tagged, 3, 4)
    if fuzz_faults.runs_clean(tagged):
        break
# Vorbis pages of 150 ms, as encoders write them at low rates: targets in
# the next-to-last page lie far from both its ends.
media("vorbis_pages.ogg", 4, *sine(440, 44100), "-ac", "2", "-c:a", "libvorbis", "-page_duration", "150000")
def spread_packet_pages(path, gaps, out_path):
    """Moves pages of the second stream in between the pages of the first
    stream's packets that span pages, as a muxer that flushes one stream's
    pages late lays them out: after each such page, gaps[i % len(gaps)]
    pages of the second stream that came later in the file (in their order;
    none past the last). Every stream's pages keep their order, numbers and
    CRCs."""
    pages = [head + lacing + body for head, lacing, body in read_pages(path)]
    first = struct.unpack_from("<I", pages[0], 14)[0]
    moved, out, taken, gap = set(), [], 0, 0
    others = [i for i, p in enumerate(pages) if struct.unpack_from("<I", p, 14)[0] != first]
    for i, page in enumerate(pages):
        if i in moved:
            continue
        out.append(page)
        continued = page[26] and page[27 + page[26] - 1] == 255
        if struct.unpack_from("<I", page, 14)[0] != first or not continued:
            continue
        want = gaps[gap % len(gaps)]
        gap += 1
        while want and taken < len(others):
            k = others[taken]
            taken += 1
            if k > i:
                out.append(pages[k])
                moved.add(k)
                want -= 1
    with open(out_path, "wb") as f:
        f.write(b"".join(out))


# Theora frames of about 390 KB (six 64 KB pages each: noise is coded as it
# is) with hundreds of KB of FLAC pages (64 KB each: eight channels of noise
# at 96 kHz) between the pages of one frame: a reader that hands its
# stream's pages out in place from its buffers holds the frame's pages in as
# many buffers while it reads on past the FLAC. Seven layouts, `a` pages and
# 7 pages in turn between a frame's pages (a from 0 to 6): where the frame's
# pages fall in the buffers differs with each.
apart = os.path.join(out, "theora_flac_apart_source.ogg")
noise8 = "|".join(f"random({c})*2-1" for c in range(8))
ffmpeg(apart, "-t", "0.6", "-f", "lavfi", "-i", "nullsrc=s=854x480:r=5,geq=lum='random(1)*255':cb=128:cr=128",
       "-t", "0.6", "-f", "lavfi", "-i", f"aevalsrc=exprs={noise8}:s=96000", "-map", "0", "-map", "1",
       "-c:v", "libtheora", "-q:v", "8", "-g", "5", "-c:a", "flac", "-sample_fmt", "s32", "-frame_size", "2048")
for a in range(7):
    spread_packet_pages(apart, [a, 7], os.path.join(out, f"theora_flac_apart{a}.ogg"))
os.remove(apart)
media("opus.ogg", 2, *sine(440, 48000), "-c:a", "libopus")
# Streams of kinds the library does not read, alone and beside Theora.
media("speex.ogg", 1, *sine(440, 16000), "-c:a", "libspeex")
media("opus_speex.ogg", 1, *sine(440, 48000), *sine(660, 16000), "-map", "0", "-map", "1", "-c:a:0", "libopus",
      "-c:a:1", "libspeex")
media("theora_opus.ogg", 1, *video("32x24", 10), *sine(440, 48000), "-c:v", "libtheora", "-c:a", "libopus")
ten = []
for i in range(10):
    ten += sine(200 + 50 * i, 8000)
maps = []
for i in range(10):
    maps += ["-map", str(i)]
media("ten_vorbis.ogg", 0.5, *ten, *maps, "-c:a", "libvorbis")
# Two links, the second with other serial numbers.
ffmpeg(os.path.join(out, "link1.ogg"), *sine(440, 44100), "-c:a", "libvorbis", "-t", "2")
ffmpeg(os.path.join(out, "link2.ogg"), *sine(880, 44100), "-c:a", "libvorbis", "-serial_offset", "1000",
       "-t", "2")
with open(os.path.join(out, "chained.ogg"), "wb") as f:
    for name in ("link1.ogg", "link2.ogg"):
        with open(os.path.join(out, name), "rb") as part:
            shutil.copyfileobj(part, f)
ogm("xvid_mp3.ogm", 8, *video(), *sine(440, 44100), "-c:v", "mpeg4", "-vtag", "XVID", "-g", "12",
    "-c:a", "libmp3lame", "-ac", "2",
    seed=[*video("32x24", 10), *sine(440, 8000), "-c:v", "mpeg4", "-vtag", "XVID", "-g", "4",
          "-c:a", "libmp3lame", "-b:a", "8k"])
# The seeds may draw an injected fault by their bytes; an OGM seed that
# runs clean keeps the seek's repositioning reached.
for freq in range(450, 1000, 10):
    ogm_file(seeds, "xvid_mp3_clean.ogm", 0.6, [*video("32x24", 10), *sine(freq, 8000), "-c:v", "mpeg4", "-vtag",
                                                 "XVID", "-g", "4", "-c:a", "libmp3lame", "-b:a", "8k", *BITEXACT])
    if fuzz_faults.runs_clean(os.path.join(seeds, "xvid_mp3_clean.ogm")):
        break
ogm("xvid.ogm", 3, *video("176x144", 15), "-c:v", "mpeg4", "-vtag", "XVID", "-g", "10")
for name in sorted(os.listdir(seeds)):
    size = os.path.getsize(os.path.join(seeds, name))
    if size > SEED_CAP:
        raise SystemExit(f"seed {name} has {size} bytes, more than the fuzz target's {SEED_CAP}")
