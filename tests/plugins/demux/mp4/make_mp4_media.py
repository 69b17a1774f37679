#!/usr/bin/env python3
"""Makes the MP4 demuxer's test media with ffmpeg, plus what ffmpeg cannot
write directly:

  make_mp4_media.py OUTDIR

- h264_aac.mp4: H.264 with B-frames and AAC, with title, artist, album,
  genre, track and date; h264_aac_faststart.mp4 the same with the movie box first
- frag.mp4 (frag_keyframe+empty_moov) and frag_base.mp4 (+default_base_moof)
- frag_moov.mp4: fragmented with the first samples in the movie box itself
- frag_interleave.mp4: fragments whose "traf" boxes hold several "trun" boxes
- ntsc.mp4 and frag_ntsc.mp4 (frag_keyframe+empty_moov): 30000/1001 frames a
  second with a key frame every 24, so that key frames lie between whole
  milliseconds (800.8 ms, 1601.6 ms, ...)
- intra.mp4: MPEG-4 video of intra frames only and AAC: no sync-sample
  table, so every sample is a sync sample
- text.mp4: H.264, AAC and a 3GPP timed-text track (English)
- pcm.mov: 16-bit PCM in MOV (read per chunk); unlisted.mov the same with a
  sound entry of a code no table lists, of sound description version 1,
  whose "stsz" counts samples (`unlisted_sound`)
- ima_mono.mov, ima_stereo.mov: IMA ADPCM in MOV ("ima4", read per chunk,
  one "stsz" sample per 64-sample block), one chunk each; ima_video.mov: stereo
  IMA ADPCM beside a video track, a chunk to each tenth of a second
- aac_only.mp4: AAC without video
- amr.3gp: H.263 with AMR-NB in 3GP; the AMR frames are made here (ffmpeg has
  no AMR encoder) and muxed by ffmpeg
- co64.mp4: h264_aac.mp4 rewritten by `co64` (below): chunk offsets in "co64"
  and the "mdat" header with a 64-bit size
- h264_aac_mvex.mp4: h264_aac.mp4 with an "mvex" box of zero track defaults
  in its movie box and no fragment, as a phone writes it (`with_mvex`)
- frag_sync_flags.mp4: frag.mp4 with the video sample flags that mark sync
  samples by the non-sync bit and the dependency bits alone (`sync_flags`)
- frag_trex_first.mp4: frag.mp4 as a DASH initialisation lays it out, "mvex"
  before the "trak" boxes, with fragments that take every sample's duration
  and flags from "trex" (`trex_first`)
- motion.mp4: a phone's motion photo: HEVC at 30 frames a second with a key
  frame every 14 (466 ms, 933 ms, ...), AAC, and after them a second HEVC
  track holding one picture at 0
- frag_omit.mp4 (frag_keyframe+empty_moov+omit_tfhd_offset): track fragments
  without a base of their own, the audio's data after the video's;
  frag_omit_runs.mp4 the same with two runs to each track fragment, the
  second without a data offset (`split_runs`)
- frag_cut.mp4: fragments of 100 frames with four key frames each, the
  second cut by the end of the file after 40 frames (`cut_after`)
- meta_dref.mp4: h264_aac.mp4 with a "meta" in each track whose data
  reference names another file (`meta_dref`)
- seeds/: small files for the mutation test (motion.mp4 the shape of the
  motion photo in H.264, mvex.mp4 that of the phone's recording,
  frag_omit_unknown.mp4 track fragments of a track the file does not have
  before the audio's, which follow their data, unlisted_v1.mov and
  unlisted_v0.mov pcm.mov with a sound entry of a code no table lists, whose
  "stsz" counts samples, with and without the bytes they take:
  `unlisted_sound`; ima_video.mov ADPCM read a chunk at a time, its chunks
  between the video's)
"""
import os
import shutil
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import fixture_ffmpeg  # noqa: E402  (the command every fixture is made with)
import probe_cache  # noqa: E402  (ffprobe answers kept for the run)


def ffmpeg(*args):
    fixture_ffmpeg.run(list(args))


def boxes(data, start, end):
    """Yields (type, box start, header length, box end) of the boxes in data[start:end]."""
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header:
            return
        yield kind, pos, header, pos + size
        pos += size


CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}


def rebuild(data, start, end, shift):
    """The boxes of data[start:end] with "stco" made "co64" and every chunk
    offset moved by `shift`."""
    out = b""
    for kind, pos, header, stop in boxes(data, start, end):
        if kind in CONTAINERS:
            body = rebuild(data, pos + header, stop, shift)
            out += struct.pack(">I4s", 8 + len(body), kind) + body
        elif kind == b"stco":
            vf, count = struct.unpack(">II", data[pos + 8:pos + 16])
            offsets = struct.unpack(">%dI" % count, data[pos + 16:pos + 16 + 4 * count])
            body = struct.pack(">II", vf, count) + b"".join(struct.pack(">Q", o + shift) for o in offsets)
            out += struct.pack(">I4s", 8 + len(body), b"co64") + body
        else:
            out += data[pos:stop]
    return out


def co64(src, dst):
    """Rewrites a file whose movie box follows its media data: "stco" becomes
    "co64" and the "mdat" header takes the 64-bit size form (8 bytes longer,
    so every chunk offset moves by 8)."""
    data = open(src, "rb").read()
    out = b""
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        if kind == b"mdat":
            payload = data[pos + header:stop]
            out += struct.pack(">I4sQ", 1, b"mdat", 16 + len(payload)) + payload
        elif kind == b"moov":
            body = rebuild(data, pos + 8, stop, 8)
            out += struct.pack(">I4s", 8 + len(body), b"moov") + body
        else:
            out += data[pos:stop]
    open(dst, "wb").write(out)


def with_mvex(src, dst):
    """A phone's recording: a plain file (movie box after the media data)
    whose movie box ends with an "mvex" of one "trex" of zero defaults per
    track, and no fragment anywhere."""
    data = open(src, "rb").read()
    out = b""
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        if kind != b"moov":
            out += data[pos:stop]
            continue
        trex = b""
        for sub, at, head, end in boxes(data, pos + header, stop):
            if sub == b"trak":
                tkhd = next(b for b in boxes(data, at + head, end) if b[0] == b"tkhd")
                version = data[tkhd[1] + 8]
                track_id = struct.unpack(">I", data[tkhd[1] + (28 if version == 1 else 20):][:4])[0]
                trex += struct.pack(">I4sIIIIII", 32, b"trex", 0, track_id, 1, 0, 0, 0)
        body = data[pos + header:stop] + struct.pack(">I4s", 8 + len(trex), b"mvex") + trex
        out += struct.pack(">I4s", 8 + len(body), b"moov") + body
    open(dst, "wb").write(out)


def sync_flags(src, dst, video_track=1):
    """A fragmented file whose video sample flags take the other forms that
    ISO/IEC 14496-12 gives them: each fragment's first sample 0x00000001 (a
    sync sample with a degradation priority), the others by the fragment's
    default 0x00010000 (non-sync) or 0x01000000 (depends on others), fragment
    by fragment."""
    data = bytearray(open(src, "rb").read())
    fragment = 0
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        if kind != b"moof":
            continue
        for traf, at, head, end in boxes(data, pos + header, stop):
            if traf != b"traf":
                continue
            video = False
            for sub, b, h, e in boxes(data, at + head, end):
                flags = struct.unpack(">I", data[b + h:b + h + 4])[0] & 0xFFFFFF
                if sub == b"tfhd":
                    video = struct.unpack(">I", data[b + h + 4:b + h + 8])[0] == video_track
                    if video and flags & 0x20:
                        word = b + h + 8 + sum(n for bit, n in ((0x1, 8), (0x2, 4), (0x8, 4), (0x10, 4)) if flags & bit)
                        data[word:word + 4] = struct.pack(">I", 0x00010000 if fragment % 2 else 0x01000000)
                elif sub == b"trun" and video and flags & 0x4:
                    word = b + h + 8 + (4 if flags & 0x1 else 0)
                    data[word:word + 4] = struct.pack(">I", 0x00000001)
        fragment += 1
    open(dst, "wb").write(bytes(data))


def box(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind) + body


def trex_first(src, dst):
    """A DASH-style initialisation: frag.mp4's movie box with its "mvex"
    ahead of the "trak" boxes, and fragments whose "tfhd" gives no default
    duration or flags: samples without a duration of their own (the video's)
    take the track's "trex" duration, and samples without flags of their own
    its "trex" flags (the video's non-sync flags; each fragment's first
    sample keeps its own sync flags). The "trex" defaults are those the
    fragments carried. Every fragment's base stays its "moof" start, so the
    data offsets shrink by what the "moof" lost."""
    data = open(src, "rb").read()
    defaults = {}  # track ID -> [duration, flags]

    def note(track, duration=None, flags=None):
        d = defaults.setdefault(track, [None, None])
        for i, v in ((0, duration), (1, flags)):
            if v is not None and d[i] is None:
                d[i] = v
            elif v is not None and d[i] != v:
                raise SystemExit(f"track {track}: fragments differ in their default {('duration', 'flags')[i]}")

    def fields(flags, table):
        """The optional fields present, in their order, as (bit, size)."""
        return [(bit, size) for bit, size in table if flags & bit]

    TFHD = ((0x1, 8), (0x2, 4), (0x8, 4), (0x10, 4), (0x20, 4))

    def new_traf(at, head, end, shrink_later):
        out, track, tfhd_duration, tfhd_flags = b"", None, None, None
        for kind, b, h, e in boxes(data, at + head, end):
            body = data[b + h:e]
            if kind == b"tfhd":
                flags = struct.unpack(">I", body[:4])[0]
                track = struct.unpack(">I", body[4:8])[0]
                pos, values = 8, {}
                for bit, size in fields(flags, TFHD):
                    values[bit] = body[pos:pos + size]
                    pos += size
                # The duration counts where the "trun" boxes give none.
                tfhd_duration = struct.unpack(">I", values[0x8])[0] if 0x8 in values else None
                tfhd_flags = struct.unpack(">I", values[0x20])[0] if 0x20 in values else None
                flags &= ~0x28
                rest = b"".join(values[bit] for bit, _ in fields(flags, TFHD))
                out += box(kind, struct.pack(">II", flags, track) + rest)
            elif kind == b"trun":
                flags, count = struct.unpack(">II", body[:8])
                if not flags & 0x100:
                    note(track, duration=tfhd_duration)
                if not flags & 0x400:
                    note(track, flags=tfhd_flags)
                pos, head_out = 8, b""
                if flags & 0x1:
                    offset = struct.unpack(">i", body[pos:pos + 4])[0]
                    head_out += struct.pack(">i", offset - shrink_later[0])
                    pos += 4
                if flags & 0x4:
                    head_out += body[pos:pos + 4]
                    pos += 4
                out += box(kind, struct.pack(">II", flags, count) + head_out + body[pos:])
            else:
                out += data[b:e]
        return box(b"traf", out)

    out = b""
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        if kind != b"moof":
            out += data[pos:stop]
            continue
        # Two passes: the data offsets shrink by what the whole "moof" loses.
        shrink = [0]
        body = b"".join(new_traf(at, head, end, shrink) if sub == b"traf" else data[at:end]
                        for sub, at, head, end in boxes(data, pos + header, stop))
        shrink = [(stop - pos) - (8 + len(body))]
        body = b"".join(new_traf(at, head, end, shrink) if sub == b"traf" else data[at:end]
                        for sub, at, head, end in boxes(data, pos + header, stop))
        moof_start = len(out)
        moof = box(b"moof", body)
        # The explicit base of each "tfhd" is its "moof" start.
        fixed = bytearray(moof)
        for sub, at, head, end in boxes(fixed, 8, len(fixed)):
            for k, b, h, e in boxes(fixed, at + head, end):
                if k == b"tfhd" and struct.unpack(">I", fixed[b + h:b + h + 4])[0] & 0x1:
                    fixed[b + h + 8:b + h + 16] = struct.pack(">Q", moof_start)
        out += bytes(fixed)
    # The movie box: "mvex" (with the defaults) right after "mvhd".
    data, result = out, b""
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        if kind != b"moov":
            result += data[pos:stop]
            continue
        children = list(boxes(data, pos + header, stop))
        mvex = next(c for c in children if c[0] == b"mvex")
        trex = b""
        for sub, at, head, end in boxes(data, mvex[1] + mvex[2], mvex[3]):
            if sub == b"trex":
                vf, track, desc, duration, size, flags = struct.unpack(">IIIIII", data[at + head:end])
                duration, flags = (defaults.get(track, [duration, flags])[i] or v for i, v in ((0, duration), (1, flags)))
                trex += box(b"trex", struct.pack(">IIIIII", vf, track, desc, duration, size, flags))
            else:
                trex += data[at:end]
        ordered = b""
        for sub, at, head, end in children:
            if sub == b"mvex":
                continue
            ordered += data[at:end]
            if sub == b"mvhd":
                ordered += box(b"mvex", trex)
        result += box(b"moov", ordered)
    if len(result) != len(out):
        raise SystemExit("the movie box changed size")
    open(dst, "wb").write(result)


def split_runs(src, dst):
    """A file whose track fragments hold two runs each, the second without a
    data offset (its data follows the first run's), from a file whose track
    fragments hold one run each. The "moof" grows by the new runs' headers:
    a data offset counted from the "moof" start moves by that much, one
    counted from where the track fragment before it ended does not."""
    data = open(src, "rb").read()

    def runs(body, grow):
        """The run's body split into two: the first half and the rest."""
        flags, count = struct.unpack(">II", body[:8])
        pos, head = 8, b""
        if flags & 0x1:
            head += struct.pack(">i", struct.unpack(">i", body[pos:pos + 4])[0] + grow)
            pos += 4
        if flags & 0x4:
            head += body[pos:pos + 4]
            pos += 4
        per = 4 * bin(flags & 0xF00).count("1")
        half = count // 2
        if half == 0 or not per or not flags & 0x200:
            raise SystemExit("split_runs: a run without per-sample sizes or of one sample")
        first = struct.pack(">II", flags, half) + head + body[pos:pos + per * half]
        second = struct.pack(">II", flags & ~0x5, count - half) + body[pos + per * half:]
        return box(b"trun", first) + box(b"trun", second)

    out = b""
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        if kind != b"moof":
            out += data[pos:stop]
            continue
        trafs = [b for b in boxes(data, pos + header, stop) if b[0] == b"traf"]
        grow = 16 * len(trafs)  # one run header (8) and its flags and count (8) per track fragment
        body, first = b"", True
        for sub, at, head, end in boxes(data, pos + header, stop):
            if sub != b"traf":
                body += data[at:end]
                continue
            traf = b""
            for k, b, h, e in boxes(data, at + head, end):
                if k == b"tfhd" and struct.unpack(">I", data[b + h:b + h + 4])[0] & 0x1:
                    raise SystemExit("split_runs: a track fragment with a base of its own")
                if k == b"trun":
                    # Only the first track fragment's offset counts from the "moof".
                    traf += runs(data[b + h:e], grow if first else 0)
                else:
                    traf += data[b:e]
            first = False
            body += box(b"traf", traf)
        out += box(b"moof", body)
    open(dst, "wb").write(out)


def meta_dref(src, dst):
    """A file of ffmpeg's whose every track also holds a "meta" box, after
    its media box, with a data reference to another file (a URL, without the
    self-contained flag): the references of a "meta" are its items', not the
    track's, whose own data reference names this file."""
    data = open(src, "rb").read()
    url = b"http://example.com/items.mp4\0"
    dref = box(b"dref", struct.pack(">II", 0, 1) + box(b"url ", struct.pack(">I", 0) + url))
    hdlr = box(b"hdlr", struct.pack(">II4s", 0, 0, b"null") + bytes(13))
    meta = box(b"meta", struct.pack(">I", 0) + hdlr + box(b"dinf", dref))
    out, media_seen = b"", False
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        media_seen |= kind == b"mdat"
        if kind != b"moov":
            out += data[pos:stop]
            continue
        if not media_seen:
            raise SystemExit("meta_dref: the movie box comes before the media data, which would move")
        body = b""
        for sub, at, head, end in boxes(data, pos + header, stop):
            body += box(b"trak", data[at + head:end] + meta) if sub == b"trak" else data[at:end]
        out += box(b"moov", body)
    open(dst, "wb").write(out)


def renumber_first_track(src, dst, track_id):
    """The file with its first track's header naming another track ID: the
    fragments' track fragments of the old ID belong to no track."""
    data = bytearray(open(src, "rb").read())
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        if kind != b"moov":
            continue
        trak = next(b for b in boxes(data, pos + header, stop) if b[0] == b"trak")
        tkhd = next(b for b in boxes(data, trak[1] + trak[2], trak[3]) if b[0] == b"tkhd")
        at = tkhd[1] + (28 if data[tkhd[1] + 8] == 1 else 20)
        data[at:at + 4] = struct.pack(">I", track_id)
    open(dst, "wb").write(bytes(data))


def unlisted_sound(src, dst, version):
    """A PCM file in MOV whose sound entry takes a code no table lists
    ("QDMC") and whose "stsz" counts samples (a constant size of 1), as
    QuickTime writes compressed sound: with version 1 the description says
    a sample takes its frame's bytes (samples per packet 1, bytes per frame
    channels x 2); version 0 says nothing of them."""
    data = open(src, "rb").read()

    def rewrite(start, end):
        out = b""
        for kind, pos, header, stop in boxes(data, start, end):
            body = data[pos + header:stop]
            if kind in CONTAINERS:
                body = rewrite(pos + header, stop)
            elif kind == b"stsd":
                entry = body[8:]
                size, code = struct.unpack(">I4s", entry[:8])
                channels = struct.unpack(">H", entry[24:26])[0]
                sound = entry[:16] + struct.pack(">H", version) + entry[18:36]
                if version == 1:
                    sound += struct.pack(">IIII", 1, 2, 2 * channels, 2)
                rest = entry[36:size]
                sound = struct.pack(">I4s", len(sound) + len(rest), b"QDMC") + sound[8:] + rest
                body = body[:8] + sound + entry[size:]
            elif kind == b"stsz":
                body = body[:4] + struct.pack(">I", 1) + body[8:]
            out += struct.pack(">I4s", 8 + len(body), kind) + body
        return out

    out = b""
    for kind, pos, header, stop in boxes(data, 0, len(data)):
        if kind == b"moov":
            body = rewrite(pos + header, stop)
            out += struct.pack(">I4s", 8 + len(body), kind) + body
        else:
            out += data[pos:stop]
    open(dst, "wb").write(out)


def cut_after(src, dst, frames):
    """The first bytes of a file, up to the end of the frame `frames` (of the
    first stream, in file order) as ffprobe lists it: a fragment cut by the
    end of the file announces frames it does not hold."""
    import json
    listed = probe_cache.output(["ffprobe", "-v", "error", "-show_packets", "-of", "json", src])
    packets = [p for p in json.loads(listed)["packets"] if p["stream_index"] == 0]
    last = packets[frames - 1]
    open(dst, "wb").write(open(src, "rb").read()[:int(last["pos"]) + int(last["size"])])


# AMR-NB storage format: frame type in bits 3-6 of the header byte and the
# frame's size in bytes including that byte.
AMR_SIZES = {0: 13, 1: 14, 2: 16, 3: 18, 4: 20, 5: 21, 6: 27, 7: 32}


def amr_file(path, frames):
    rng = random.Random(7)
    out = bytearray(b"#!AMR\n")
    for n in range(frames):
        mode = 7 if n % 10 else 4
        out.append((mode << 3) | 0x04)
        out += bytes(rng.randrange(256) for _ in range(AMR_SIZES[mode] - 1))
    open(path, "wb").write(bytes(out))


# The fuzz target's input cap (MAX_LEN in CMakeLists.txt).
SEED_CAP = 16384


def main():
    out = sys.argv[1]
    # Seeds an earlier version of this maker left would be fed to the fuzz target too.
    shutil.rmtree(os.path.join(out, "seeds"), ignore_errors=True)
    os.makedirs(os.path.join(out, "seeds"), exist_ok=True)
    p = lambda name: os.path.join(out, name)
    video = ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"]
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"]
    meta = ["-metadata", "title=A Title", "-metadata", "artist=Some Artist", "-metadata", "album=The Album",
            "-metadata", "genre=Jazz", "-metadata", "track=3/12", "-metadata", "date=2020"]
    h264 = ["-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "25", "-pix_fmt", "yuv420p"]
    ffmpeg(*video, *tone, "-t", "8", *h264, "-c:a", "aac", "-b:a", "64k", *meta, p("h264_aac.mp4"))
    ffmpeg("-i", p("h264_aac.mp4"), "-c", "copy", "-movflags", "+faststart", p("h264_aac_faststart.mp4"))
    ffmpeg(*video, *tone, "-t", "6", *h264, "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", p("frag.mp4"))
    ffmpeg(*video, *tone, "-t", "6", *h264, "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+default_base_moof",
           p("frag_base.mp4"))
    # The movie box holds the first fragment's samples (no empty_moov).
    ffmpeg(*video, *tone, "-t", "6", *h264, "-c:a", "aac", "-movflags", "+faststart+frag_keyframe", p("frag_moov.mp4"))
    # Track fragments without a base of their own: the first starts at its
    # "moof", the audio one where the video's data ended; then each holding
    # two runs, the second without a data offset.
    ffmpeg(*video, *tone, "-t", "6", *h264, "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+omit_tfhd_offset",
           p("frag_omit.mp4"))
    split_runs(p("frag_omit.mp4"), p("frag_omit_runs.mp4"))
    # Fragments of 100 frames, each with four key frames, the second cut by
    # the end of the file after 40 of its frames: its third and fourth key
    # frames are announced and not held.
    ffmpeg(*video, "-t", "8", *h264, "-movflags", "empty_moov", "-frag_duration", "4000000", p("frag_long.mp4"))
    cut_after(p("frag_long.mp4"), p("frag_cut.mp4"), 140)
    os.remove(p("frag_long.mp4"))
    # One "trun" per run of samples, several to a "traf".
    ffmpeg(*video, *tone, "-t", "4", *h264, "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov",
           "-frag_interleave", "1", p("frag_interleave.mp4"))
    ntsc = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=30000/1001", *tone, "-t", "5", *h264, "-g", "24",
            "-c:a", "aac"]
    ffmpeg(*ntsc, p("ntsc.mp4"))
    ffmpeg(*ntsc, "-movflags", "frag_keyframe+empty_moov", p("frag_ntsc.mp4"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", *tone, "-t", "3", "-c:v", "mpeg4", "-g", "1",
           "-c:a", "aac", p("intra.mp4"))
    with open(p("text.srt"), "w") as f:
        f.write("1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:03,000\nWorld\n")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", *tone, "-i", p("text.srt"), "-t", "4", *h264,
           "-c:a", "aac", "-c:s", "mov_text", "-metadata:s:s:0", "language=eng", p("text.mp4"))
    os.remove(p("text.srt"))
    ffmpeg(*tone, "-t", "3", "-ac", "2", "-c:a", "pcm_s16le", p("pcm.mov"))
    unlisted_sound(p("pcm.mov"), p("unlisted.mov"), 1)
    ffmpeg(*tone, "-t", "3", "-c:a", "aac", p("aac_only.mp4"))
    ima_tone = ["-f", "lavfi", "-i", "sine=sample_rate=22050"]
    ffmpeg(*ima_tone, "-t", "1", "-c:a", "adpcm_ima_qt", p("ima_mono.mov"))
    ffmpeg(*ima_tone, "-t", "1", "-ac", "2", "-c:a", "adpcm_ima_qt", p("ima_stereo.mov"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", *ima_tone, "-t", "2", "-ac", "2", "-c:v", "mpeg4",
           "-c:a", "adpcm_ima_qt", p("ima_video.mov"))
    amr_file(p("tone.amr"), 250)
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=176x144:rate=10", "-i", p("tone.amr"), "-t", "5",
           "-c:v", "h263", "-g", "10", "-c:a", "copy", p("amr.3gp"))
    os.remove(p("tone.amr"))
    co64(p("h264_aac.mp4"), p("co64.mp4"))
    meta_dref(p("h264_aac.mp4"), p("meta_dref.mp4"))
    with_mvex(p("h264_aac.mp4"), p("h264_aac_mvex.mp4"))
    sync_flags(p("frag.mp4"), p("frag_sync_flags.mp4"))
    trex_first(p("frag.mp4"), p("frag_trex_first.mp4"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=30", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30",
           *tone, "-t", "3", "-map", "0:v", "-map", "2:a", "-map", "1:v", "-frames:v:1", "1", "-c:v", "libx265",
           "-tag:v", "hvc1", "-x265-params", "log-level=error:keyint=14:min-keyint=14:bframes=0", "-c:a", "aac",
           "-b:a", "32k", p("motion.mp4"))
    # Seeds: one second of each shape, small enough that every seed is a
    # whole file within the fuzz target's input cap (SEED_CAP): the movie box
    # after the media data and the last fragments are read from the first run.
    s_video = ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10"]
    s_tone = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000"]
    small = ["-t", "1"]
    s_h264 = h264 + ["-g", "5"]
    s_aac = ["-c:a", "aac", "-b:a", "12k", "-ac", "1"]
    ffmpeg(*s_video, *s_tone, *small, *s_h264, *s_aac, *meta, p("seeds/plain.mp4"))
    ffmpeg(*s_video, *s_tone, *small, *s_h264, *s_aac, "-movflags", "frag_keyframe+empty_moov", p("seeds/frag.mp4"))
    ffmpeg(*s_tone, "-t", "0.3", "-ac", "2", "-c:a", "pcm_s16le", p("seeds/pcm.mov"))
    # Its sound entry of a code no table lists: sized by its description, or
    # left out.
    unlisted_sound(p("seeds/pcm.mov"), p("seeds/unlisted_v1.mov"), 1)
    unlisted_sound(p("seeds/pcm.mov"), p("seeds/unlisted_v0.mov"), 0)
    # ADPCM read a chunk at a time, its chunks between the video's.
    ffmpeg(*s_video, *s_tone, *small, "-c:v", "mpeg4", "-c:a", "adpcm_ima_qt", p("seeds/ima_video.mov"))
    co64(p("seeds/plain.mp4"), p("seeds/co64.mp4"))
    with_mvex(p("seeds/plain.mp4"), p("seeds/mvex.mp4"))
    ffmpeg("-i", p("seeds/plain.mp4"), "-c", "copy", "-movflags", "+faststart", p("seeds/faststart.mp4"))
    ffmpeg(*s_video, *s_tone, *small, *s_h264, *s_aac, "-movflags", "frag_keyframe+empty_moov+default_base_moof",
           p("seeds/frag_base.mp4"))
    # Track fragments without a base of their own, with a second run without
    # a data offset, and with the video's of a track ID no track has.
    ffmpeg(*s_video, *s_tone, *small, *s_h264, *s_aac, "-movflags", "frag_keyframe+empty_moov+omit_tfhd_offset",
           p("seeds/frag_omit.mp4"))
    split_runs(p("seeds/frag_omit.mp4"), p("seeds/frag_omit_runs.mp4"))
    renumber_first_track(p("seeds/frag_omit_runs.mp4"), p("seeds/frag_omit_unknown.mp4"), 9)
    # Samples in the movie box and in fragments with several "trun" boxes.
    ffmpeg(*s_video, *s_tone, *small, *s_h264, "-g", "3", *s_aac, "-movflags", "+frag_keyframe",
           "-frag_interleave", "1", p("seeds/frag_moov.mp4"))
    # A second video track of one picture, after the audio.
    ffmpeg(*s_video, "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", *s_tone, *small, "-map", "0:v", "-map", "2:a",
           "-map", "1:v", "-frames:v:1", "1", *s_h264, *s_aac, p("seeds/motion.mp4"))
    amr_file(p("seeds/tone.amr"), 50)
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-i", p("seeds/tone.amr"), "-t", "1",
           "-c:v", "h263", "-s", "128x96", "-c:a", "copy", p("seeds/amr.3gp"))
    os.remove(p("seeds/tone.amr"))
    for name in sorted(os.listdir(p("seeds"))):
        size = os.path.getsize(p("seeds/" + name))
        if size > SEED_CAP:
            raise SystemExit(f"seed {name} has {size} bytes, more than the fuzz target's {SEED_CAP}")


if __name__ == "__main__":
    main()
