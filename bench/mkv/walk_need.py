#!/usr/bin/env python3
"""What the seek's walk from its cue point needs of a benchmark file.

  walk_need.py FILE [--minutes N] [--each]

For the seeks on one open that bench_mkv_demux measures (a seek to the
middle, then the 20 targets of mediahost::seekTargets, each a seek and the
video frame after it), the bytes of the file from the cue point's cluster
that the library's walk must have parsed, and read, before it can land:
  backward (the target lies before the frame the seek before landed on):
    up to the header of the first video frame timed after the target (the
    walk ends there with the last key frame before it, which lies behind);
  forward: up to the end of the first video key frame at or after the
    target and after that landing, the frame the seek hands out.
Where the frames lie further apart than a read costs, the library passes
over them by their headers instead, one read each (the 20 Mb/s file).
Written for the benchmark's files (ffmpeg's: SimpleBlocks without lacing,
the video track first, one cue point per key frame); not a demuxer.
"""
import argparse
import bisect


def vint(b, p, marker=False):
    x = b[p]
    length, mask = 1, 0x80
    while length <= 8 and not x & mask:
        length += 1
        mask >>= 1
    v = x if marker else x & (mask - 1)
    for i in range(1, length):
        v = v << 8 | b[p + i]
    return v, length


def header(b, p):
    ident, il = vint(b, p, True)
    size, sl = vint(b, p + il)
    return ident, size, p + il + sl


def structure(path):
    with open(path, "rb") as f:
        data = f.read()
    _, size, body = header(data, 0)
    _, _, seg = header(data, body + size)
    p, clusters, cues = seg, [], None
    while p + 4 <= len(data):
        ident, size, body = header(data, p)
        if ident == 0x1F43B675:
            clusters.append((body, size))
        elif ident == 0x1C53BB6B:
            cues = (body, size)
        p = body + size
    points = []
    q = cues[0]
    while q < cues[0] + cues[1]:
        ident, size, body = header(data, q)
        if ident == 0xBB:
            r, t, pos = body, 0, 0
            while r < body + size:
                i2, s2, b2 = header(data, r)
                if i2 == 0xB3:
                    t = int.from_bytes(data[b2:b2 + s2], "big")
                elif i2 == 0xB7:
                    u = b2
                    while u < b2 + s2:
                        i3, s3, b3 = header(data, u)
                        if i3 == 0xF1:
                            pos = int.from_bytes(data[b3:b3 + s3], "big")
                        u = b3 + s3
                r = b2 + s2
            points.append((t, seg + pos))
        q = body + size
    blocks = []  # (position, end, track, time, key)
    for body, size in clusters:
        q, tc = body, 0
        while q < body + size:
            ident, s, b = header(data, q)
            if ident == 0xE7:
                tc = int.from_bytes(data[b:b + s], "big")
            elif ident == 0xA3:
                track, tl = vint(data, b)
                rel = int.from_bytes(data[b + tl:b + tl + 2], "big", signed=True)
                blocks.append((q, b + s, track, tc + rel, bool(data[b + tl + 2] & 0x80)))
            q = b + s
    return points, blocks


def seek_targets(duration_ms, count=20):
    """mediahost::seekTargets: splitmix64 from 64, the last 10 s left out."""
    mask = (1 << 64) - 1
    span, state, out = duration_ms - 10000, 64, []
    for _ in range(count):
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        out.append((z ^ (z >> 31)) % span)
    return out


def walk(points, blocks, start, target, current):
    """(backward, landing ms, bytes needed, blocks passed, landing frame's
    bytes) of a seek to `target` from `current`."""
    video = blocks[0][2]
    times = [t for t, _ in points]
    cluster = points[max(0, bisect.bisect_right(times, target) - 1)][1]
    first = k = next(i for i, b in enumerate(blocks) if b[0] >= cluster)
    if current > target:
        landing = None
        while True:
            pos, end, track, t, key = blocks[k]
            if track == video and t - start > target:
                return True, landing[0], pos + 16 - cluster, k - first + 1, landing[1]
            if track == video and key:
                landing = (t - start, end - pos)
            k += 1
    while True:
        pos, end, track, t, key = blocks[k]
        if track == video and key and t - start >= target and t - start > current:
            return False, t - start, end - cluster, k - first + 1, end - pos
        k += 1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("file")
    ap.add_argument("--minutes", type=int, default=10)
    ap.add_argument("--each", action="store_true", help="print every seek")
    args = ap.parse_args()
    points, blocks = structure(args.file)
    start = blocks[0][3]
    duration = args.minutes * 60000
    current = walk(points, blocks, start, duration // 2, 0)[1]
    need = {True: [], False: []}
    for target in seek_targets(duration):
        backward, landing, n, passed, frame = walk(points, blocks, start, target, current)
        if args.each:
            print("%-8s target %7d from %7d landing %7d: %7.1f KB, %3d blocks, landing frame %6.1f KB" %
                  ("backward" if backward else "forward", target, current, landing, n / 1e3, passed, frame / 1e3))
        need[backward].append((n, passed, frame))
        current = landing
    for backward in (True, False):
        v = need[backward]
        print("%s: %d seeks; the walk reads through %.1f KB a seek, or passes %.1f blocks by their headers"
              " and reads the landing frame, %.1f KB" %
              ("backward" if backward else "forward", len(v), sum(x[0] for x in v) / len(v) / 1e3,
               sum(x[1] for x in v) / len(v), sum(x[2] for x in v) / len(v) / 1e3))


if __name__ == "__main__":
    main()
