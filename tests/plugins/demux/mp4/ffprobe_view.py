#!/usr/bin/env python3
"""Stands in for ffprobe in compare_ffprobe.py for MP4 files: packets as the
container holds them (edit lists ignored, no parser re-splitting them), with
the decoding time in place of the presentation time, since the demuxer's
packet times are decoding times.

A sound track whose samples last under 10 ms on average (PCM, IMA ADPCM) is
delivered a chunk at a time: ffprobe's packets of each of its chunks become
one packet of the chunk's bytes (their sizes summed, the MD5 of their bytes
read from the file in order), with the first packet's time and flags. The
chunks come from the track's own chunk offsets; a packet that ffprobe shows
outside every chunk of its track fails the view."""
import hashlib
import json
import os
import struct
import sys

import make_mp4_media
import probe_cache  # (its folder is on the path through make_mp4_media)

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}


def boxes(data, start, end):
    """(type, payload start, box end) of the whole boxes in data[start:end]."""
    for kind, pos, header, stop in make_mp4_media.boxes(data, start, end):
        if stop > end:
            return
        yield kind, pos + header, stop


def tables(data, start, end, found):
    """The boxes below `start` that the chunk view needs, by type."""
    for kind, body, stop in boxes(data, start, end):
        if kind in CONTAINERS:
            tables(data, body, stop, found)
        else:
            found.setdefault(kind, (body, stop))
    return found


def chunked_tracks(data):
    """For each track in file order: its chunk offsets when it is a sound
    track read a chunk at a time, else None."""
    out = []
    for kind, body, stop in boxes(data, 0, len(data)):
        if kind != b"moov":
            continue
        for tkind, tbody, tstop in boxes(data, body, stop):
            if tkind != b"trak":
                continue
            t = tables(data, tbody, tstop, {})
            out.append(chunk_offsets(data, t))
    return out


def chunk_offsets(data, t):
    if b"hdlr" not in t or data[t[b"hdlr"][0] + 8:t[b"hdlr"][0] + 12] != b"soun" or b"mdhd" not in t:
        return None
    mdhd = t[b"mdhd"][0]
    scale = struct.unpack(">I", data[mdhd + (20 if data[mdhd] == 1 else 12):][:4])[0]
    if b"stts" not in t:
        return None
    stts = t[b"stts"][0]
    count = struct.unpack(">I", data[stts + 4:stts + 8])[0]
    runs = [struct.unpack(">II", data[stts + 8 + 8 * i:stts + 16 + 8 * i]) for i in range(count)]
    if not runs:
        return None
    # The mean sample duration over the runs up to the one that passes the
    # hundredth sample.
    if len(runs) < 2:
        mean = runs[0][1]
    else:
        samples = total = 0
        for n, delta in runs:
            samples += n
            total += n * delta
            if samples > 100:
                break
        mean = total // samples if samples else 0
    if mean * 100 >= scale:
        return None
    if b"stco" in t:
        body, wide = t[b"stco"][0], False
    elif b"co64" in t:
        body, wide = t[b"co64"][0], True
    else:
        return None
    n = struct.unpack(">I", data[body + 4:body + 8])[0]
    fmt, step = (">Q", 8) if wide else (">I", 4)
    return [struct.unpack(fmt, data[body + 8 + step * i:body + 8 + step * (i + 1)])[0] for i in range(n)]


def merge(packets, offsets, data, hashed):
    """One packet per chunk of the packets of one stream."""
    out = []
    chunk_of = None
    for p in packets:
        pos, size = int(p["pos"]), int(p["size"])
        at = max((i for i, o in enumerate(offsets) if o <= pos), default=None, key=lambda i: offsets[i])
        if at is None:
            raise SystemExit(f"ffprobe_view: a packet at {pos} lies before every chunk of stream {p['stream_index']}")
        piece = data[pos:pos + size]
        if hashed and "data_hash" in p and hashlib.md5(piece).hexdigest() != p["data_hash"].split(":", 1)[-1]:
            raise SystemExit(f"ffprobe_view: the packet at {pos} is not the file's bytes there")
        if at != chunk_of:
            chunk_of = at
            q = dict(p)
            q["_md5"] = hashlib.md5()
            out.append(q)
            q["size"] = "0"
            if q.get("duration") not in (None, "N/A"):
                q["duration"] = "0"
        q = out[-1]
        q["size"] = str(int(q["size"]) + size)
        if p.get("duration") not in (None, "N/A") and "duration" in q:
            q["duration"] = str(int(q["duration"]) + int(p["duration"]))
        q["_md5"].update(piece)
    for q in out:
        digest = q.pop("_md5").hexdigest()
        if hashed:
            q["data_hash"] = "MD5:" + digest
        q.pop("duration_time", None)
    return out


args = sys.argv[1:]
cmd = ["ffprobe", "-ignore_editlist", "1", "-fflags", "+nofillin+noparse"] + args
out = probe_cache.output(cmd)
j = json.loads(out)
for p in j.get("packets", []):
    if "dts_time" in p:
        p["pts_time"] = p["dts_time"]
    else:
        p.pop("pts_time", None)
if j.get("packets"):
    media = args[-1]
    data = open(media, "rb").read() if os.path.isfile(media) else b""
    chunked = chunked_tracks(data)
    if any(chunked):
        hashed = "-show_data_hash" in args
        merged = {i: merge([p for p in j["packets"] if p["stream_index"] == i], offsets, data, hashed)
                  for i, offsets in enumerate(chunked) if offsets}
        # Each chunked stream's packets where its first packet was.
        packets = []
        for p in j["packets"]:
            i = p["stream_index"]
            if i not in merged:
                packets.append(p)
            elif merged[i] is not None:
                packets += merged[i]
                merged[i] = None
        j["packets"] = packets
sys.stdout.write(json.dumps(j))
