#!/usr/bin/env python3
"""Checks the program-stream demuxer on one file against ffprobe.

  mpg_oracle.py --mediahost BIN --lib LIB --media FILE [--info] [--kind K]
                [--subpictures [--two-readers]] [--seeks N] [--compare ARGS...]

Frames (direct mode): every PES payload of every listed stream against
ffprobe's per-PES packets (-fflags +nofillin+noparse). Our times start at the
smaller of the first video and first audio presentation time (each the
smallest time of its stream, 0 for an absent kind), so they are shifted back by
that time before the comparison.

Key flags (direct mode): ffprobe's unparsed PES packets carry no key flag
(ffmpeg sets one only through its parsers, which re-cut the payloads), so
each video frame's key flag is checked against its payload instead: a key
frame holds a sequence start or an intra picture. A PES packet without a
time of its own carries the time of the packet of its kind before it (not
ffprobe's interpolated time): it is checked for exactly that, and against the
timed packets around it.

--subpictures gathers sub-picture stream 0x20 and compares only it: in
direct mode every PES payload against the per-PES packets, with
--two-readers every whole unit against the units ffprobe's parser puts
together. Sub-picture times start at the first video time.

--two-readers (without --subpictures) reads the video in two-reader mode,
where frames are the pictures cut from the elementary stream (a sequence
header and the picture after it are two frames of one access unit). The
frames, joined, must be ffprobe's parsed video packets, byte for byte; each
frame takes the time of the access unit it belongs to: the packet's PTS,
and for MPEG-1/2 packets that ffprobe leaves without one (pictures that
begin in a PES packet after another picture) the time their temporal
reference gives from a timed picture of the same group of pictures (from
the group before it, read whole, where none of the group has one); in
other codecs, where the stream has no B-pictures, a frame after the unit
before it.

Video whose packets carry no time at all (ffprobe shows none): every frame
comes with -1, in direct mode every PES payload by its size and MD5; a seek
to the start lands on the first frame, one to a time is refused (-4).

Info: the stream fields against ffprobe's, and the duration against the
presentation times ffprobe reads: the span from the first to the last time
of the audio stream with the smallest id (of the video stream with the
smallest id in a file without audio), whole milliseconds, rounded up to the
next second from half a second. ffprobe reads times across a wrap of the
33-bit clock as counting on.

--frame-rate: the first video stream's frame_rate_milli in the info must be
ffprobe's r_frame_rate (within a thousandth of a frame per second).

Seeks: key frames are the PES payloads that ffprobe shows holding a
sequence start or an intra picture, at the time the library reports for
them. The targets are N drawn from a fixed seed (4 N with
HOLVIK_TEST_TIER=long) and each key frame's time, a millisecond before it
and a millisecond after it. A seek runs forward when its target lies after
the last video frame delivered, else backward; each is checked both ways:

- forward (flags 0x1001) after a seek to the start: it lands on the first
  key frame in file order at or after the target;
- backward (flags 0x1002), once after a forward seek to the key frame after
  the target and once from the end of the file after reading every frame
  (targets in the last GOP included): it lands on the last key frame at or
  before the target, or, before the first key frame, on that frame at its
  own time.

The frame read next must be that key frame (time and MD5), and the three
read after it the video PES packets that follow it in the file. A file without
video is sought on its audio (check_audio_seeks): every audio frame starts
playback, and a seek either way lands on the first at or after the target.
"""
import argparse
import hashlib
import json
import os
import random
import re
import sys
import tempfile


HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
import compare_ffprobe  # noqa: E402
import mediahost_session  # noqa: E402
import probe_cache  # noqa: E402
NOPARSE = os.path.join(HERE, "ffprobe_noparse.py")
# A dump holds its header, then frame and seek rows, each a whole line: what
# the library prints goes to standard error.
DUMP_LINE = re.compile(r"kind,track,time_ms,size,key,md5|[a-z]+,\d+,-?\d+,\d+,-?[01],[0-9a-f]{32}|"
                       r"seek,-?\d+,(-?\d+|failed -?\d+)")


def lift(packets):
    """ffprobe gives the times before a wrap of the 33-bit clock as negative;
    the library counts on past the wrap instead. Lifted by the whole circle,
    ffprobe's times lie on the library's scale, where whole milliseconds of
    each time come out the same (the frame comparison allows for the one
    millisecond they may differ; a seek lands on a key frame's exact time)."""
    if any(int(p["pts"]) < 0 for p in packets if p.get("pts") not in (None, "N/A")):
        for p in packets:
            if p.get("pts") not in (None, "N/A"):
                p["pts"] = str(int(p["pts"]) + (1 << 33))
    return packets


def probe(media, noparse=True):
    tool = [sys.executable, NOPARSE] if noparse else ["ffprobe"]
    out = probe_cache.output(tool + ["-v", "error", "-of", "json", "-show_packets", "-show_streams", media])
    j = json.loads(out)
    return j.get("streams", []), j.get("packets", [])


def base_ms(streams, packets, kinds=("video", "audio")):
    """Our time origin: min(first video, first audio) in whole milliseconds."""
    firsts = []
    for kind in kinds:
        index = [s["index"] for s in streams if s.get("codec_type") == kind]
        if not index:
            firsts.append(0)
            continue
        pts = [int(p["pts"]) for p in packets if p["stream_index"] == index[0] and p.get("pts") not in (None, "N/A")]
        firsts.append(min(pts) // 90 if pts else 0)
    return min(firsts)


def run(a, args):
    env = dict(os.environ)
    env["MEDIAHOST_MPG_MODE"] = "1" if a.two_readers else "0"
    if a.subpictures:
        env["MEDIAHOST_MPG_SUBPICTURE"] = "0x20"
    p = mediahost_session.run(a.mediahost, args, env=env)
    if p.returncode != 0:
        print(p.stdout[-2000:])
        print(p.stderr[-2000:])
        sys.exit(f"mediahost {args[0]} failed with {p.returncode}")
    if args[0] == "dump":
        broken = [l for l in p.stdout.splitlines() if not DUMP_LINE.fullmatch(l)]
        if broken or not p.stdout.endswith("\n"):
            print("\n".join(repr(l) for l in broken[:5]))
            sys.exit(f"mediahost dump: {len(broken)} lines are not whole rows")
    return p.stdout


def compare(a, extra):
    tool = "ffprobe" if a.two_readers else NOPARSE
    r = compare_ffprobe.run(["--media", a.media, "--ffprobe", tool] + extra + a.compare)
    print(r.stdout, end="")
    print(r.stderr, end="", file=sys.stderr)
    return r.returncode == 0


def check_frames(a, streams, packets, work):
    args = ["dump", a.lib, a.media]
    if a.kind or a.subpictures:
        args += ["--kind", "subtitle" if a.subpictures else a.kind]
    lines = run(a, args).splitlines()
    base = base_ms(streams, packets, ("video",) if a.subpictures else ("video", "audio"))
    untimed = None if a.subpictures else untimed_video(streams, packets)
    name = os.path.join(work, "dump.csv")
    with open(name, "w") as f:
        f.write(lines[0] + "\n")
        for line in lines[1:]:
            kind, track, t, rest = line.split(",", 3)
            # video without times is checked here: the comparer wants a time
            if kind != "video" or untimed is None:
                f.write(f"{kind},{track},{int(t) + base},{rest}\n")
    ok = True
    if untimed is not None:
        ok = check_untimed_video(a, untimed, [l for l in lines[1:] if l.startswith("video,")])
    if untimed is None or any(not l.startswith("video,") for l in lines[1:]):
        ok = compare(a, ["--dump", name, "--time-tolerance-ms", "1.5", "--no-key"]) and ok
    if not a.two_readers:
        ok = check_carried_times(streams, packets, lines) and ok
    if not a.subpictures:
        ok = check_keys(a, lines) and ok
    return ok


def untimed_video(streams, packets):
    """The index of the first video stream when none of its packets carries
    a time, else None."""
    video = [s["index"] for s in streams if s.get("codec_type") == "video"]
    if not video:
        return None
    own = [p for p in packets if p["stream_index"] == video[0]]
    if not own or any(p.get(k) not in (None, "N/A") for p in own for k in ("pts", "dts")):
        return None
    return video[0]


def check_untimed_video(a, index, rows):
    """Video that carries no time: every PES payload comes, in order, with
    its bytes and the time that says none is known (-1)."""
    j = json.loads(probe_cache.output([sys.executable, NOPARSE, "-v", "error", "-of", "json", "-show_packets",
                                       "-show_data_hash", "MD5", a.media]))
    theirs = [p for p in j.get("packets", []) if p["stream_index"] == index]
    problems = [] if len(rows) == len(theirs) else [f"untimed video: {len(rows)} frames, ffprobe {len(theirs)}"]
    for n, (row, p) in enumerate(zip(rows, theirs)):
        _, _, t, size, _, md5 = row.split(",")
        if int(size) != int(p["size"]) or md5 != p["data_hash"].split(":", 1)[-1]:
            problems.append(f"untimed video frame {n}: {size} bytes {md5}, ffprobe {p['size']} {p['data_hash']}")
        if int(t) != -1:
            problems.append(f"untimed video frame {n}: time {t} ms, want -1 (none)")
    for p in problems[:20]:
        print(p)
    if not problems:
        print(f"{len(rows)} video frames without a time are ffprobe's packets, each with time -1")
    return not problems


def check_carried_times(streams, packets, lines):
    """Each frame whose PES ffprobe shows without a time has the time of the
    frame of its kind before it. Our tracks and ffprobe's streams of a kind
    pair up in order of appearance, as the comparer pairs them."""
    kinds = {s["index"]: s.get("codec_type") for s in streams}
    theirs = {}
    for p in packets:
        theirs.setdefault(p["stream_index"], []).append(p)
    unpaired = {}
    for index in theirs:
        unpaired.setdefault(kinds.get(index), []).append(index)
    stream_of, count, last, problems = {}, {}, {}, []
    for line in lines[1:]:
        kind, track, t = line.split(",")[:3]
        key = (kind, track)
        if key not in stream_of:
            free = unpaired.get(kind, [])
            stream_of[key] = free.pop(0) if free else None
        n = count.get(key, 0)
        count[key] = n + 1
        pk = theirs.get(stream_of[key], [])
        if n < len(pk) and pk[n].get("pts") in (None, "N/A") and kind in last and int(t) != last[kind]:
            problems.append(f"{kind} track {track} frame {n}: time {t} ms, but its PES has no time: "
                            f"the {kind} time before it is {last[kind]} ms")
        last[kind] = int(t)
    for p in problems[:20]:
        print(p)
    return not problems


def check_keys(a, lines):
    """Each video frame's key flag against its PES payload (ffprobe's packet
    in the same place; the counts are the comparer's to check)."""
    j = json.loads(probe_cache.output([sys.executable, NOPARSE, "-v", "error", "-of", "json", "-show_packets",
                                       "-show_data", "-show_streams", a.media]))
    video = [s for s in j.get("streams", []) if s.get("codec_type") == "video"]
    ours = {}
    for line in lines[1:]:
        row = line.split(",")
        if row[0] == "video":
            ours.setdefault(row[1], []).append(int(row[4]))
    problems = []
    for track, stream in zip(sorted(ours, key=int), video):
        payloads = [pes_data(p) for p in j.get("packets", []) if p["stream_index"] == stream["index"]]
        for n, (key, data) in enumerate(zip(ours[track], payloads)):
            want = 1 if holds_key(stream["codec_name"], data) else 0
            if key != want:
                problems.append(f"video track {track} frame {n}: key {key}, payload {'holds' if want else 'lacks'} "
                                f"a sequence start or intra picture")
    for p in problems[:20]:
        print(p)
    return not problems


def check_info(a, streams, packets, work):
    name = os.path.join(work, "info.txt")
    text = run(a, ["info", a.lib, a.media])
    with open(name, "w") as f:
        f.write(text)
    # The library describes the video and audio streams only: neither the DVD
    # navigation packets nor the sub-picture streams (read by their id).
    ok = compare(a, ["--info", name, "--unlisted", "dvd_nav_packet", "--unlisted", "subtitle"])
    return check_duration(streams, packets, text) and ok


def check_frame_rate(a):
    """The reported rate of the first video stream against ffprobe's."""
    ours = None
    for line in run(a, ["info", a.lib, a.media]).splitlines():
        fields = dict(f.split("=", 1) for f in line.split(",")[2:] if "=" in f)
        if line.startswith("video,") and "frame_rate_milli" in fields:
            ours = int(fields["frame_rate_milli"])
            break
    streams = probe(a.media, noparse=False)[0]
    video = [s for s in streams if s.get("codec_type") == "video"]
    if ours is None or not video:
        print("no video frame rate to compare")
        return False
    num, den = (int(x) for x in video[0]["r_frame_rate"].split("/"))
    want = num * 1000.0 / den if den else 0.0
    if abs(ours - want) > 1:
        print(f"frame rate {ours / 1000.0} per second, ffprobe {video[0]['r_frame_rate']}")
        return False
    print(f"frame rate {ours / 1000.0} per second as ffprobe's {video[0]['r_frame_rate']}")
    return True


def rounded_duration(ms):
    return ms - ms % 1000 + 1000 if ms % 1000 > 499 else ms


def check_duration(streams, packets, info):
    """The info's duration against the time span ffprobe reads for the
    stream the library times the file by."""
    ours = {int(v) for v in re.findall(r"duration_ms=(-?\d+)", info)}
    if len(ours) != 1:
        print(f"info: one duration wanted, found {sorted(ours)}")
        return False
    ours = ours.pop()
    for kind in ("audio", "video"):
        # Stream ids as the library keeps them: the PES stream id, or the
        # private stream's sub-stream id.
        listed = sorted((int(s["id"], 16) & 0xFF, s["index"]) for s in streams
                        if s.get("codec_type") == kind and s.get("id"))
        times = [int(p["pts"]) for p in packets
                 if listed and p["stream_index"] == listed[0][1] and p.get("pts") not in (None, "N/A")]
        if len(times) < 2:
            continue
        # The library counts whole milliseconds of each end: a millisecond
        # either way.
        span = (max(times) - min(times)) // 90
        wanted = {rounded_duration(ms) for ms in (span - 1, span, span + 1)}
        if ours not in wanted:
            print(f"info: duration {ours} ms, ffprobe's {kind} times span {span} ms: want {min(wanted)}")
            return False
        print(f"duration {ours} ms agrees with ffprobe's {kind} times")
        return True
    print("info: ffprobe shows no stream with times to check the duration against")
    return False


def starts(data):
    """(code byte, following bytes) of every 00 00 01 start code in data."""
    i = data.find(b"\x00\x00\x01")
    while 0 <= i and i + 3 < len(data):
        yield data[i + 3], data[i + 4:i + 6]
        i = data.find(b"\x00\x00\x01", i + 3)


def holds_key(codec, data):
    """A PES payload that holds a sequence start or an intra picture, by the
    video standards' own syntax."""
    for code, after in starts(data):
        if codec in ("mpeg1video", "mpeg2video"):
            if code == 0xB3 or (code == 0 and len(after) == 2 and (after[1] >> 3) & 7 == 1):
                return True
        elif codec == "mpeg4":
            if code == 0xB0 or (code == 0xB6 and after and after[0] < 0x40):
                return True
        elif codec == "h264" and code & 0x1D == 5:
            return True
    return False


def pes_data(p):
    """The payload bytes of a packet from ffprobe's -show_data hex dump."""
    out = bytearray()
    for line in p.get("data", "").splitlines():
        hexpart = line.split(":", 1)[1][:40] if ":" in line else ""
        out += bytes.fromhex(hexpart.replace(" ", ""))
    return bytes(out)


def video_keys(a, kind="video"):
    """(time, MD5) of every video key frame in file order, with the time the
    library reports for it, the time of the last video PES in the file, and
    (time, MD5) of every video PES from the first timed one on, each key
    frame's place in it being the third field of its entry. With kind
    "audio": every PES payload of the first audio stream, each of which
    starts playback in a file without video."""
    j = json.loads(probe_cache.output([sys.executable, NOPARSE, "-v", "error", "-of", "json", "-show_packets",
                                       "-show_data", "-show_streams", a.media]))
    streams, packets = j.get("streams", []), lift(j.get("packets", []))
    lead = [s for s in streams if s.get("codec_type") == kind]
    if not lead:
        return [], None, []
    base = base_ms(streams, packets)
    # Direct mode delivers PES payloads: a key frame is a payload holding a
    # sequence start or an intra picture, at the time of its PES (the last
    # time given when the PES has none), in whole milliseconds as the library
    # counts them.
    keys, last, frames = [], None, []
    for p in packets:
        if p["stream_index"] != lead[0]["index"]:
            continue
        if p.get("pts") not in (None, "N/A"):
            last = int(p["pts"]) // 90 - base
        data = pes_data(p)
        if last is None:
            continue
        frames.append((last, hashlib.md5(data).hexdigest()))
        if kind == "audio" or holds_key(lead[0]["codec_name"], data):
            keys.append((last, frames[-1][1], len(frames) - 1))
    return keys, last, frames


def parsed_video(media):
    """ffprobe's parsed packets of the first video stream (the access units
    its parser cuts, with their times and bytes) and that stream."""
    j = json.loads(probe_cache.output(["ffprobe", "-v", "error", "-of", "json", "-show_packets", "-show_data",
                                       "-show_streams", "-select_streams", "v:0", media]))
    streams = j.get("streams", [])
    return (streams[0] if streams else None), lift(j.get("packets", []))


def temporal_reference(data):
    """(temporal reference, whether a group header comes first) of the first
    MPEG-1/2 picture header in an access unit, or None."""
    i = data.find(b"\x00\x00\x01\x00")
    if i < 0 or i + 6 > len(data):
        return None
    return (data[i + 4] << 2) | (data[i + 5] >> 6), data.find(b"\x00\x00\x01\xb8", 0, i) >= 0


def unit_times(stream, packets, payloads):
    """The PTS of each access unit (90 kHz); for MPEG-1/2 units without one,
    the time of their temporal reference counted from a timed unit of their
    group of pictures (from the group before, read whole, where none of the
    group has one). None where nothing tells it."""
    times = [int(p["pts"]) if p.get("pts") not in (None, "N/A") else None for p in packets]
    num, den = (int(x) for x in stream["r_frame_rate"].split("/"))
    ticks = lambda frames: frames * 90000 * den // num  # noqa: E731
    if stream.get("codec_name") not in ("mpeg1video", "mpeg2video"):
        if int(stream.get("has_b_frames", 1)) == 0:
            # Without B-pictures units are shown in the order they come:
            # one without a time lies a frame after the unit before it.
            for n in range(1, len(times)):
                if times[n] is None and times[n - 1] is not None:
                    times[n] = times[n - 1] + ticks(1)
        return times
    groups, current = [], None
    for n, data in enumerate(payloads):
        tr = temporal_reference(data)
        if tr is None:
            continue
        if tr[1] or current is None:
            current = []
            groups.append(current)
        current.append((n, tr[0]))
    base_before, count_before = None, None
    for group in groups:
        base = next((times[n] - ticks(tr) for n, tr in group if times[n] is not None), None)
        if base is None and base_before is not None:
            base = base_before + ticks(count_before)
        for n, tr in group:
            if times[n] is None and base is not None:
                times[n] = base + ticks(tr)
        base_before, count_before = base, max(tr for _, tr in group) + 1
    return times


def two_reader_frames(a):
    """Our video frames of a whole two-reader reading: (time, size, key, MD5)."""
    rows = [r.split(",") for r in run(a, ["dump", a.lib, a.media, "--kind", "video"]).splitlines()[1:] if r]
    return [(int(r[2]), int(r[3]), int(r[4]), r[5]) for r in rows if r[0] == "video"]


def check_two_reader_video(a, streams, packets):
    """Our two-reader video frames against ffprobe's parsed packets: joined
    they are the same bytes, and each has the time of the access unit in
    which it begins, on the time base of the direct mode."""
    stream, units = parsed_video(a.media)
    if stream is None:
        print("ffprobe shows no video stream")
        return False
    payloads = [pes_data(p) for p in units]
    starts, es = [], b""
    for data in payloads:
        starts.append(len(es))
        es += data
    times = unit_times(stream, units, payloads)
    # a stream that carries no time: every frame says so (-1)
    none = all(t is None for t in times)
    base = base_ms(streams, lift([dict(p) for p in packets]))
    ours = two_reader_frames(a)
    if not ours:
        print("two readers: no video frame")
        return False
    # Our first frame begins at the first start code of the stream.
    at = next((i for i in range(min(len(es), 64))
               if hashlib.md5(es[i:i + ours[0][1]]).hexdigest() == ours[0][3]), None)
    if at is None:
        print("two readers: the first frame is not where the elementary stream begins")
        return False
    problems, unit, untimed = [], 0, 0
    for n, (time, size, key, md5) in enumerate(ours):
        data = es[at:at + size]
        if len(data) != size or hashlib.md5(data).hexdigest() != md5:
            problems.append(f"frame {n}: {size} bytes at {at} of the elementary stream are not ffprobe's")
            break
        while unit + 1 < len(starts) and starts[unit + 1] <= at:
            unit += 1
        want = times[unit]
        if want is None:
            untimed += 1
            if none and time != -1:
                problems.append(f"frame {n} ({size} bytes): time {time} ms in a stream without times, want -1")
        elif abs(time - (want // 90 - base)) > 1:
            problems.append(f"frame {n} ({size} bytes, access unit {unit}): time {time} ms, "
                            f"want {want // 90 - base} ms")
        if key != (1 if holds_key(stream["codec_name"], data) else 0):
            problems.append(f"frame {n}: key flag {key} against its payload")
        at += size
    if not problems and at != len(es):
        problems.append(f"two readers: the frames end at byte {at} of the {len(es)} of the elementary stream")
    for p in problems[:20]:
        print(p)
    if not problems:
        print(f"{len(ours)} two-reader video frames are ffprobe's access units with their times"
              + (" (a stream without times: each at -1)" if none else
               f" ({untimed} with no time to check)" if untimed else ""))
    return not problems


def two_reader_keys(a):
    """As video_keys, from a whole two-reader reading: (time, MD5, place) of
    every key frame that begins an access unit (a sequence header and the
    intra picture after it are two key frames of one time: the first is
    where a seek lands), the time of the last frame and (time, MD5) of every
    frame."""
    read = two_reader_frames(a)
    frames = [(t, md5) for t, _, _, md5 in read]
    keys, before = [], None
    for n, (t, size, key, md5) in enumerate(read):
        if key and not (before and before[2] and before[0] == t):
            keys.append((t, md5, n))
        before = (t, size, key)
    return keys, (frames[-1][0] if frames else None), frames


# Frames compared after each landing: the key frame and those that follow
# it, so that a seek which delivers the right key frame and then reads on
# from somewhere else is caught.
AFTER_LANDING = 4


def seek_results(a, args, kind="video"):
    """(seek row, rows read after it) of each seek, in the order asked, from
    a dump with the given seeks. The seeks to the start that set a run up are
    the caller's to leave out, by place: a seek row shows its target, and a
    target of 0 is also a key frame's time where the video starts first."""
    rows = [r.split(",") for r in run(a, ["dump", a.lib, a.media, "--kind", kind] + args).splitlines()[1:] if r]
    out = []
    for r in rows:
        if r[0] == "seek":
            out.append((r, []))
        elif out:
            out[-1][1].append(r)
    return out


def landing_fault(seek, rows, time, md5, after):
    """What is wrong with a seek that should land on the frame (time, MD5)
    and read on with the frames `after` ((time, MD5) each, up to
    AFTER_LANDING - 1 of them, fewer near the end of the file), or None."""
    if seek[2].startswith("failed") or int(seek[2]) != time:
        return f"{seek[2]}, want the key frame {md5} at {time}"
    if not rows or int(rows[0][2]) != time or rows[0][5] != md5:
        return f"next frame {rows[0] if rows else None}, want the key frame {md5} at {time}"
    got = [(int(r[2]), r[5]) for r in rows[1:len(after) + 1]]
    if got != list(after):
        n = next((i for i, (g, w) in enumerate(zip(got, after)) if g != w), len(got))
        return (f"frame {n + 1} after the landing: {got[n] if n < len(got) else None}, "
                f"want {after[n]} (frames read after it: {[g[0] for g in got]})")
    return None


def check_landings(how, targets, results, want, frames):
    """Each seek landed where want(target) says (the key frame's time, MD5
    and place in `frames`), and the frames read after it follow it in the
    file."""
    ok = len(results) == len(targets)
    if not ok:
        print(f"{how}: {len(targets)} seeks asked, {len(results)} answered")
    for t, (seek, rows) in zip(targets, results):
        time, md5, at = want(t)
        fault = landing_fault(seek, rows, time, md5, frames[at + 1:at + AFTER_LANDING])
        if fault:
            print(f"{how} seek {t}: {fault}")
            ok = False
    if ok:
        print(f"{len(targets)} {how} seeks land where they should, with the {AFTER_LANDING - 1} frames after them")
    return ok


def check_audio_seeks(a):
    """A file without video: every audio PES starts playback, and a seek in
    either direction lands on the first one in file order at or after the
    target (its time is the one the library reports, the time before it for
    a PES without one); after the last one the seek fails. Targets: N drawn
    from a fixed seed, each frame's time and a millisecond either side,
    and two after the end; forward ones after a seek to the start, backward
    ones from the frame after the target and from the end of the file."""
    _, last, frames = video_keys(a, "audio")
    if not frames:
        print("no video and no audio frame to seek to")
        return False
    print("no video: the seeks are checked on audio")
    times = [f[0] for f in frames]
    rng = random.Random(11)
    n = a.seeks * (4 if os.environ.get("HOLVIK_TEST_TIER") == "long" else 1)
    around = sorted({t + d for t in times for d in (-1, 0, 1) if t + d >= 1})
    targets = [rng.randint(1, last) for _ in range(n)] + around + [last + 1, last + 5000]

    def landing(t):
        return next((n for n, f in enumerate(frames) if f[0] >= t), None)

    def check(how, results):
        ok = len(results) == len(targets)
        if not ok:
            print(f"{how}: {len(targets)} seeks asked, {len(results)} answered")
        for t, (seek, rows) in zip(targets, results):
            at = landing(t)
            if at is None:
                if not seek[2].startswith("failed"):
                    print(f"{how} seek {t}: {seek[2]}, past the last frame: want a failure")
                    ok = False
                continue
            fault = landing_fault(seek, rows, *frames[at], frames[at + 1:at + AFTER_LANDING])
            if fault:
                print(f"{how} seek {t}: {fault}")
                ok = False
        if ok:
            print(f"{len(targets)} {how} seeks land where they should, with the {AFTER_LANDING - 1} frames after them")
        return ok

    args = ["--frames", str(AFTER_LANDING)]
    for t in targets:
        args += ["--seek", "0:0:1", "--seek", f"{t}:{0x1001}"]
    ok = check("forward", seek_results(a, args, "audio")[1::2])
    args = ["--frames", str(AFTER_LANDING)]
    for t in targets:
        args += ["--seek", f"{last}:{0x1001}", "--seek", f"{t}:{0x1002}"]
    ok &= check("backward", seek_results(a, args, "audio")[1::2])
    args = []
    for t in targets:
        args += ["--seek", f"{t}:{0x1002}"]
    ok &= check("backward from the end", seek_results(a, args, "audio"))
    return ok


def check_untimed_seeks(a):
    """Video without times: a seek to the start lands on the first frame
    and reads on as a whole reading does; a seek to a time has no time to
    find it by and is refused (-4) either way."""
    rows = [r.split(",") for r in run(a, ["dump", a.lib, a.media, "--kind", "video"]).splitlines()[1:] if r]
    first = [(int(r[2]), r[5]) for r in rows[:AFTER_LANDING]]
    results = seek_results(a, ["--frames", str(AFTER_LANDING), "--seek", "0:0", "--seek", f"500:{0x1001}",
                               "--seek", "0:0", "--seek", f"500:{0x1002}"])
    ok = len(results) == 4
    if ok:
        fault = landing_fault(results[0][0], results[0][1], first[0][0], first[0][1], first[1:])
        if fault:
            print(f"untimed video, seek to the start: {fault}")
            ok = False
        for seek, _ in results[1::2]:
            if seek[2] != "failed -4":
                print(f"untimed video, seek to {seek[1]} ms: {seek[2]}, want failed -4")
                ok = False
    else:
        print(f"untimed video: 4 seeks asked, {len(results)} answered")
    if ok:
        print("untimed video: the seek to the start lands on the first frame, seeks to a time are refused")
    return ok


def check_seeks(a, work):
    streams, packets = probe(a.media)
    if untimed_video(streams, packets) is not None:
        return check_untimed_seeks(a)
    keys, tail, frames = two_reader_keys(a) if a.two_readers else video_keys(a)
    if not keys:
        if not [s for s in probe(a.media)[0] if s.get("codec_type") == "video"]:
            return check_audio_seeks(a)
        print("no video key frame to seek to")
        return False
    times = [k[0] for k in keys]
    first, last = min(times), max(times)
    rng = random.Random(11)
    n = a.seeks * (4 if os.environ.get("HOLVIK_TEST_TIER") == "long" else 1)
    at_keys = sorted({k + d for k in times for d in (-1, 0, 1)})

    def forward(t):
        return next(k for k in keys if k[0] >= t)

    def backward(t):
        before = [k for k in keys if k[0] <= t]
        return before[-1] if before else keys[0]

    # Forward, each after a seek to the start, which delivers the first key
    # frame: a target before it runs backward.
    def draw(how, low, high):
        """n random targets in [low, high]; none, said so, where the file's
        key frames leave that range empty (a single key frame)."""
        if low > high:
            print(f"{how}: no time between key frames to draw targets from: random targets skipped")
            return []
        return [rng.randint(low, high) for _ in range(n)]

    ahead = draw("forward", first + 1, last) + [t for t in at_keys if first <= t <= last]
    args = ["--frames", str(AFTER_LANDING)]
    for t in ahead:
        args += ["--seek", "0:0:1", "--seek", f"{t}:{0x1001}"]
    ok = check_landings("forward", ahead, seek_results(a, args)[1::2], forward, frames)
    # Backward from the key frame after the target.
    back = draw("backward", 1, last - 1) + [t for t in at_keys if 0 < t < last]
    args = ["--frames", str(AFTER_LANDING)]
    for t in back:
        args += ["--seek", "0:0:1", "--seek", f"{forward(t + 1)[0]}:{0x1001}", "--seek", f"{t}:{0x1002}"]
    runs = seek_results(a, args)
    ok &= check_landings("forward (before a backward seek)", back, runs[1::3], lambda t: forward(t + 1), frames)
    # Pictures come in decoding order: where a B-picture read after the key
    # frame lies before the target, the seek from there runs forward.
    after = {t: int(rows[-1][2]) if rows else None for t, (_, rows) in zip(back, runs[1::3])}
    ok &= check_landings("backward", back, runs[2::3],
                         lambda t: forward(t) if after[t] is not None and after[t] < t else backward(t), frames)
    # Backward from the end: every frame is read after each seek. Times
    # after the last key frame, up to that of the last video PES, lie in the
    # last GOP.
    last_gop = [rng.randint(last, tail) for _ in range(n)] if tail > last else []
    from_end = draw("backward from the end", 1, tail) + last_gop + [t for t in at_keys if 0 < t <= tail] + [tail]
    args = []
    for t in from_end:
        args += ["--seek", f"{t}:{0x1002}"]
    ok &= check_landings("backward from the end", from_end, seek_results(a, args), backward, frames)
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mediahost", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--media", required=True)
    ap.add_argument("--info", action="store_true")
    ap.add_argument("--frame-rate", action="store_true")
    ap.add_argument("--no-frames", action="store_true")
    ap.add_argument("--kind")
    ap.add_argument("--subpictures", action="store_true")
    ap.add_argument("--two-readers", action="store_true")
    ap.add_argument("--seeks", type=int, default=0)
    ap.add_argument("--compare", nargs=argparse.REMAINDER, default=[])
    a = ap.parse_args()
    streams, packets = probe(a.media)
    ok = True
    with tempfile.TemporaryDirectory(prefix="mpg-oracle-") as work:
        if not a.no_frames:
            if a.two_readers and not a.subpictures:
                ok &= check_two_reader_video(a, streams, packets)
            else:
                ok &= check_frames(a, streams, packets, work)
        if a.info:
            ok &= check_info(a, streams, packets, work)
        if a.frame_rate:
            ok &= check_frame_rate(a)
        if a.seeks:
            ok &= check_seeks(a, work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
