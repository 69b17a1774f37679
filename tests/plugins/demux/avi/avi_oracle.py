#!/usr/bin/env python3
"""Checks the AVI demuxer through the media host against ffprobe.

  avi_oracle.py --mediahost M --lib L --media FILE [--flags F]
                [--oracle-media FILE] [--seeks N --rule key|frame]
                [--compare ARGS...]

Frames: `mediahost info` and `mediahost dump` with MEDIAHOST_AVI_FLAGS=F,
then compare_ffprobe.py with ffprobe reading the container's own packets
(no parser, no filled-in time stamps): every announced stream, every
frame, sizes, MD5s and times.

Seeks (--seeks N): N targets forward across the file, then N backward,
then the key frames' reported times with a millisecond before and after each
and the frames after the last key frame, both ways (key_targets); after each
seek the next three frames must be the landed one and the two after
it in the file, and the
landing must be the one the rule gives over ffprobe's video packets:
"key" the first key frame at or after a forward target (a target after
the current time), the last one at or
before a backward target (the start before the first key frame after frame
0); "frame" the first frame at or after a forward target, the frame that
holds a backward target. A file without video is sought by its audio (the
rule does not apply): the first chunk starting at or after a forward
target, the chunk that holds a backward one, a failure past the last; a
target is backward when it lies before the end of the chunk read last, as
the library counts the time reached by the bytes read. That is checked for
PCM audio, whose chunk times ffprobe gives as the library does, in every
reader mode (with one handle, 0x8, by the index kept in memory); other
audio without video says its seeks are skipped.
"""
import argparse
import csv
import json
import os
import sys
import tempfile


HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
import compare_ffprobe  # noqa: E402
import mediahost_session  # noqa: E402
import probe_cache  # noqa: E402
FFPROBE = os.path.join(HERE, "ffprobe_container.sh")


def run_host(a, command, extra, out_path):
    env = dict(os.environ, MEDIAHOST_AVI_FLAGS=a.flags)
    r = mediahost_session.run(a.mediahost, [command, a.lib, a.media] + extra, env=env, out_path=out_path)
    if r.returncode != 0:
        sys.exit(f"mediahost {command} failed ({r.returncode}): {r.stderr}")


def probe(media, stream, *what):
    command = [FFPROBE, "-v", "error", "-of", "json", "-select_streams", stream] + list(what) + [media]
    out = probe_cache.output(command)
    return json.loads(out)


def video_packets(media):
    packets = [p for p in probe(media, "v:0", "-show_packets").get("packets", []) if int(p.get("size", 0)) > 0]
    # Our times are whole milliseconds cut down, as the library gives them.
    return [(int(float(p["dts_time"]) * 1000 + 1e-6), "K" in p.get("flags", "")) for p in packets]


def pcm_chunks(media):
    """(start, end) of every non-empty chunk of the first audio stream in
    whole milliseconds, from the bytes before and after it; None when the
    audio is not PCM (its times then do not follow its bytes)."""
    streams = probe(media, "a:0", "-show_streams").get("streams", [])
    if not streams or not streams[0].get("codec_name", "").startswith("pcm_"):
        return None
    per_second = int(streams[0]["bit_rate"]) // 8
    chunks, total = [], 0
    for p in probe(media, "a:0", "-show_packets").get("packets", []):
        size = int(p.get("size", 0))
        if size:
            chunks.append((total * 1000 // per_second, (total + size) * 1000 // per_second))
            total += size
    return chunks


def expected_audio(chunks, target, back):
    if target == 0:
        return 0  # the start, as for every file
    for start, end in chunks:
        if (back and end > target) or start >= target:
            return start
    return None


def expected(rule, frames, target, back):
    times = [t for t, _ in frames]
    if rule == "frame":
        if back:
            cand = [t for t in times if t <= target]
            return cand[-1] if cand else times[0]
        cand = [t for t in times if t >= target]
        return cand[0] if cand else None
    keys = [t for t, k in frames if k]
    first_key_after_0 = next((t for t, k in frames[1:] if k), 0)
    if back:
        if target < first_key_after_0:
            return 0
        cand = [t for t in keys if t <= target]
        return cand[-1] if cand else keys[0]
    cand = [t for t in keys if t >= target]
    return cand[0] if cand else None


def key_targets(frames):
    """Targets at the key frames' reported times: each of them in turn
    (forwards from the key frame before), then each with a millisecond
    before and after it upwards (forwards to it, backwards to it from the
    frame after it) and downwards (backwards), and the frames after the last
    key frame, upwards and downwards."""
    keys = [t for t, k in frames if k]
    last_key = max(i for i, (_, k) in enumerate(frames) if k)
    around = sorted({t + d for t in keys for d in (-1, 0, 1) if t + d >= 1})
    tail = sorted({t for t, _ in frames[last_key + 1:]} | {frames[-1][0] + 1})
    return keys + around + tail + tail[::-1] + around[::-1]


def audio_targets(chunks):
    """A chunk's start, a millisecond before and after it, for chunks spread
    over the file, upwards and downwards; the last chunk and past it."""
    step = max(1, len(chunks) // 12)
    around = sorted({s + d for s, _ in chunks[::step] for d in (-1, 0, 1) if s + d >= 1})
    tail = [chunks[-1][0], chunks[-1][1] - 1, chunks[-1][1] + 1]
    return around + tail + tail[::-1] + around[::-1]


FOLLOW = 3


def check_seeks(a, work):
    frames = video_packets(a.media)
    chunks = None
    if not frames:
        chunks = pcm_chunks(a.media)
        if not chunks:
            print("no video and no PCM audio: the seek checks are skipped")
            return True
    end = frames[-1][0] if frames else chunks[-1][0]
    forward = [int(end * (i + 1) / (a.seeks + 2)) for i in range(a.seeks)]
    targets = forward + [t - 7 for t in reversed(forward)] + (key_targets(frames) if frames else audio_targets(chunks))
    # Three frames after each seek: the landing and the two that follow it
    # in the file, not a restart elsewhere.
    extra = ["--kind", "video" if frames else "audio", "--frames", str(FOLLOW)]
    for t in targets:
        extra += ["--seek", f"{t}:0"]
    path = os.path.join(work, "seeks.csv")
    run_host(a, "dump", extra, path)
    rows = list(csv.reader(open(path)))[1:]
    results = []
    for n, r in enumerate(rows):
        if r[0] == "seek":
            after = []
            for row in rows[n + 1:]:
                if row[0] == "seek":
                    break
                after.append(row)
            results.append((r, after))
    ok = len(results) == len(targets)
    if not ok:
        print(f"{len(results)} seek lines for {len(targets)} seeks")
    # The time reached: of the last video frame read, or the end of the last
    # audio chunk (the dump reads the first one before its seeks).
    ends = dict(chunks or [])
    starts = [t for t, _ in frames] if frames else [start for start, _ in chunks]
    # The time reached by what the dump read before its first seek.
    current = starts[FOLLOW - 1] if frames else chunks[FOLLOW - 1][1]
    for t, (seek, after) in zip(targets, results):
        # A target before the current time is a backward seek.
        back = t < current
        want = expected(a.rule, frames, t, back) if frames else expected_audio(chunks, t, back)
        got = None if seek[2].startswith("failed") else int(seek[2])
        if after:
            current = int(after[-1][2]) if frames else ends.get(int(after[-1][2]), current)
        if got != want:
            print(f"seek {t} ({'back' if back else 'forward'}): landed {seek[2]}, want {want}")
            ok = False
        elif got is not None:
            at = starts.index(got)
            follow = starts[at:at + FOLLOW]
            if [int(r[2]) for r in after] != follow:
                print(f"seek {t}: frames {[r[2] for r in after]} after it, want {follow}")
                ok = False
    if ok and frames:
        print(f"{len(targets)} seeks land where the rule '{a.rule}' says")
    elif ok:
        print(f"no video: {len(targets)} seeks land on the audio chunks they should")
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mediahost", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--media", required=True)
    ap.add_argument("--flags", default="0")
    ap.add_argument("--oracle-media")
    ap.add_argument("--no-frames", action="store_true")
    ap.add_argument("--seeks", type=int, default=0)
    ap.add_argument("--rule", choices=("key", "frame"), default="key")
    ap.add_argument("--compare", nargs=argparse.REMAINDER, default=[])
    a = ap.parse_args()
    ok = True
    with tempfile.TemporaryDirectory(prefix="avi_oracle_") as work:
        if not a.no_frames:
            info, dump = os.path.join(work, "info.txt"), os.path.join(work, "dump.csv")
            run_host(a, "info", [], info)
            run_host(a, "dump", [], dump)
            r = compare_ffprobe.run(["--media", a.oracle_media or a.media, "--info", info, "--dump", dump,
                                     "--ffprobe", FFPROBE] + a.compare)
            print(r.stdout, end="")
            print(r.stderr, end="", file=sys.stderr)
            ok &= r.returncode == 0
        if a.seeks:
            ok &= check_seeks(a, work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
