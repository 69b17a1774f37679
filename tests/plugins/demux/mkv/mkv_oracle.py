#!/usr/bin/env python3
"""Checks the Matroska demuxer on one file against ffprobe.

  mkv_oracle.py --mediahost BIN --lib LIB --media FILE [--info] [--no-frames]
                [--seeks N] [--past-end] [--op OP] [--flags F] [--cache BYTES]
                [--index] [--each-audio] [--video-track N] [--intact FILE]
                [--every-mode] [--histories] [--compare ARGS...]

Frames: `mediahost dump` against ffprobe's packets through
compare_ffprobe.py. Our times count from the file's start timecode, and
ffprobe moves the frames of a track with a codec delay (Opus) earlier by that
delay, so ffprobe is asked through mkv_ffprobe_view.py, which shifts each
stream's times by its delay minus the start; frames timed before the start
read as 0, as the library delivers them.

--index runs op 3002 after open (files without Cues).

--cache BYTES sizes the video and audio readers' caches (0: the library's
default, which holds a whole fixture).

--intact FILE: the media is a damaged copy of FILE; see check_damaged.

--video-track N selects the video track numbered N for the seeks, which go
by its frames.

--each-audio selects every audio track in turn (only one is delivered at a
time) and compares the frames of all of them.

--every-mode compares the frames of every reader mode, each on its own: the
kinds read interleaved and one kind at a time, over one host handle (op
3000), without the end-of-file search (open flag 0x1: the file's size is not
known), and through frame readers of 4 KiB.

--info also compares the streams' fields (CodecPrivate size against
extradata among them) and the duration, within 100 ms.

Seeks: N absolute targets drawn from a fixed seed, then targets equal to the
reported (truncated) times of key frames and a millisecond either side, each
sought forward and backward, and backward seeks inside the last group of
pictures; sought one after another on the video track (the audio track of a
file without video). Where each lands is SeekRule's; the first frame read
afterwards carries that time, and the two read after it are the frames that
follow it in the file.

A file without Cues that --index does not index has no cue table: every
seek but one to the start must fail with -265103 (and with a table of a
single point, -265104).

--histories seeks through the table HISTORIES, each history from a fresh
open, reading after each seek the frames it says (none, often): where a
seek lands never depends on what was read before an earlier seek.

--past-end puts among them targets past the last video key frame: just past
it and far beyond the end of the file. Those seeks fail and leave the
demuxer where it was, so the seeks after them still land on ffprobe's key
frames.

Where the first video key frame comes after the start (the audio starts
first), the seeks end with one back to the last key frame and one backward
below the first: that one starts over from the start (it answers 0) and the
first video frame read is the first key frame.
"""
import argparse
import json
import os
import random
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
import compare_ffprobe  # noqa: E402
import mediahost_session  # noqa: E402
import probe_cache  # noqa: E402
sys.path.insert(0, HERE)
import mkv_media  # noqa: E402

VIEW = os.path.join(HERE, "mkv_ffprobe_view.py")


def env_for(a):
    env = dict(os.environ)
    env["MEDIAHOST_MKV_FLAGS"] = a.flags
    env["MEDIAHOST_MKV_OP"] = a.op
    env["MEDIAHOST_MKV_CACHE"] = a.cache
    if a.index:
        env["MEDIAHOST_MKV_INDEX"] = "1"
    return env


def run(a, command, extra, work, name=None):
    out = os.path.join(work, (name or command) + ".txt")
    p = mediahost_session.run(a.mediahost, [command, a.lib, a.media] + extra, env=env_for(a), out_path=out)
    if p.returncode != 0:
        sys.exit(f"mediahost {command} failed ({p.returncode}): {p.stderr[-2000:]}")
    return out


def shifts(a):
    start, delays = mkv_media.time_origin(a.media)
    return ",".join(f"{i}={d - start}" for i, d in enumerate(delays))


def ffprobe_env(a):
    env = dict(os.environ)
    env["MKV_ORACLE_SHIFTS"] = shifts(a)
    return env


def check_duration(a, info, dump):
    """Our duration (the latest frame end, from the start timecode) against
    the container's, within a frame or two; and never before a frame that
    the dump delivered."""
    start, _ = mkv_media.time_origin(a.media)
    text = probe_cache.output(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                               a.media]).strip()
    if text != "N/A":
        theirs = float(text) * 1000.0
    else:
        # A live file carries no duration: the latest end of ffprobe's
        # packets stands for it.
        ends = probe_cache.output(["ffprobe", "-v", "error", "-show_entries", "packet=pts_time,duration_time", "-of",
                                   "csv=p=0", a.media]).split()
        theirs = max(sum(float(v) for v in line.split(",") if v not in ("", "N/A")) for line in ends) * 1000.0
        print(f"info: the file carries no duration; ours is checked against the end of ffprobe's last packet, "
              f"{theirs:.0f} ms")
    latest = max((int(r.split(",")[2]) for r in open(dump).read().splitlines()[1:]), default=0)
    for line in open(info).read().splitlines():
        for field in line.split(",")[2:]:
            key, _, value = field.partition("=")
            if key != "duration_ms":
                continue
            if abs(int(value) + start - theirs) > 100:
                print(f"info: duration {value} ms from the start at {start} ms, ffprobe {theirs:.0f} ms")
                return False
            if int(value) < latest:
                print(f"info: duration {value} ms ends before the frame delivered at {latest} ms")
                return False
    return True


def audio_tracks(info):
    return [line.split(",")[1] for line in open(info).read().splitlines() if line.startswith("audio,")]


def dump_every_audio(a, work, info):
    """One audio track is delivered at a time: the first dump has the
    default selection, each further audio track is selected in a dump of
    its own, and its frames join the first dump, so that every announced
    stream is compared, every frame of it."""
    first = run(a, "dump", [], work)
    lines = open(first).read().splitlines()
    for n, track in enumerate(audio_tracks(info)[1:]):
        other = run(a, "dump", ["--select", f"audio:{track}"], work, f"dump_audio{n}")
        lines += [r for r in open(other).read().splitlines()[1:] if r.startswith(f"audio,{track},")]
    merged = os.path.join(work, "dump_merged.txt")
    with open(merged, "w") as f:
        f.write("\n".join(lines) + "\n")
    return merged


def dump_each_kind(a, work, info):
    """The frames of each kind read on their own (op 2 asked for one kind at
    a time), in one dump."""
    lines = ["kind,track,time_ms,size,key,md5"]
    for kind in ("video", "audio", "subtitle"):
        if any(line.startswith(kind + ",") for line in open(info).read().splitlines()):
            lines += open(run(a, "dump", ["--kind", kind], work, "dump_" + kind)).read().splitlines()[1:]
    merged = os.path.join(work, "dump_kinds.txt")
    with open(merged, "w") as f:
        f.write("\n".join(lines) + "\n")
    return merged


# The reader modes of --every-mode: (name, kinds apart, op, open flags, frame cache).
READER_MODES = (("interleaved", False, "0", "0", "0"), ("each kind apart", True, "0", "0", "0"),
                ("one host handle", False, "3000", "0", "0"), ("no end search", False, "0", "1", "0"),
                ("4 KiB frame readers", False, "0", "0", "4096"))


def check_every_mode(a, work):
    ok = True
    for name, apart, op, flags, cache in READER_MODES:
        mode = argparse.Namespace(**vars(a))
        mode.op, mode.flags, mode.cache, mode.info, mode.each_audio = op, flags, cache, False, False
        print(f"reader mode: {name}")
        dumper = (lambda: dump_each_kind(mode, work, run(mode, "info", [], work))) if apart else None
        ok &= check_frames(mode, work, dumper)
    return ok


def check_frames(a, work, dumper=None):
    info = run(a, "info", [], work) if a.info or a.each_audio else None
    dump = dumper() if dumper else dump_every_audio(a, work, info) if a.each_audio else run(a, "dump", [], work)
    args = ["--media", a.media, "--ffprobe", VIEW, "--dump", dump]
    duration_ok = True
    if a.info:
        args += ["--info", info]
        duration_ok = check_duration(a, info, dump)
    # Attachments are files carried beside the streams, not streams the
    # library lists.
    r = compare_ffprobe.run(["--unlisted", "attachment"] + args + a.compare, env=ffprobe_env(a))
    print(r.stdout, end="")
    print(r.stderr, end="", file=sys.stderr)
    return r.returncode == 0 and duration_ok


class SeekRule:
    """Where a seek lands, by the library's rules over ffprobe's frames.

    Times handed out are truncated to whole milliseconds, while the frames
    lie at exact times (microseconds here); a time scale other than 1 ms puts
    them between the milliseconds. On a video file a seek to T at or after
    the current time lands on the first key frame at or after T, one before
    it on the last key frame reported at or before T; a file without video is
    sought by audio and lands on the first audio frame at or after T. A
    target equal to the current time is current + 100; a target of 0 or less
    starts over, and so does a backward one below the first key frame, or
    below the lowest time sought to while that lies under a second (it
    starts as the second seek point's). Any other seek fails without a cue
    table (a file without Cues that op 3002 has not indexed) with -265103,
    and with a table of one point with -265104: the start over below the
    first key frame is the search's, which needs a table of points.

    `refusal` is the code the last seek that must fail fails with (None
    where the rule does not say: a target past the last key frame)."""

    def __init__(self, frames, video, points, table=True):
        self.video = video
        self.frames = frames
        self.first = frames[0][0] // 1000 if frames else 0
        self.keys = sorted(us for us, key in frames if key or not video)
        self.lowest = points[1] if len(points) > 1 else 0
        self.table = table
        self.seekable = len(points) > 1
        self.refusal = None

    def landing(self, t, current):
        """(seek result, time of the first frame read after it), or None
        where the seek must fail."""
        self.refusal = None
        if t <= 0:
            return 0, self.first
        if t == current:
            t = current + 100
        if t < current and t < self.lowest < 1000:
            return 0, self.first
        if not self.seekable:
            self.refusal = -265104 if self.table else -265103
            return None
        if t < current and self.video and t < self.keys[0] // 1000:
            return 0, self.first
        if t >= current or not self.video:
            us = next((k for k in self.keys if k >= t * 1000), None)
        else:
            us = max(k for k in self.keys if k // 1000 <= t)
        if us is None:
            return None
        if 0 < us // 1000 < self.lowest:
            self.lowest = us // 1000
        return us // 1000, us // 1000


def lead_frames(a):
    """The frames of the track that seeks go by (the first video track, else
    the first audio track) in file order as (exact time in µs, key), and
    whether it is video."""
    probe = json.loads(probe_cache.output([VIEW, "-v", "error", "-of", "json", "-show_packets", "-show_streams", a.media],
                                          env=ffprobe_env(a)))
    kinds = [s["codec_type"] for s in probe["streams"]]
    video = "video" in kinds
    lead = probe["streams"][kinds.index("video" if video else "audio")]["index"]
    if a.video_track:
        lead = [s["index"] for s in probe["streams"] if s["codec_type"] == "video"][a.video_track - 1]
    return [(round(float(p["pts_time"]) * 1e6), "K" in p.get("flags", "")) for p in probe["packets"]
            if p["stream_index"] == lead and "pts_time" in p], video


def edge_targets(keys, last_key):
    """Each key frame's reported time and the milliseconds either side of it
    (for up to 24 key frames spread over the file, the last two always among
    them), each sought forward from the start and backward from a key frame
    two further on; those in the last group of pictures are sought backward
    by the run that reads it whole."""
    chosen = sorted(set(keys[::max(1, len(keys) // 22)] + keys[-2:]))
    targets = []
    for i, k in enumerate(chosen):
        later = [x for x in keys if x > k + 1]
        for t in (k - 1, k, k + 1):
            if t < 1:
                continue
            targets += [0, t]
            if k < last_key and len(later) > 1:
                targets += [later[1], t]
    return targets


def check_run(a, work, rule, targets, frames, name):
    """Seeks one dump run through `targets`, reading `frames` frames of the
    lead kind after each (a target given as (ms, n) reads n instead; none
    are read before the first seek then), and checks every landing against
    the rule."""
    steps = [t if isinstance(t, tuple) else (t, None) for t in targets]
    targets = [t for t, _ in steps]
    extra = ["--kind", "video" if rule.video else "audio",
             "--frames", str(0 if any(n is not None for _, n in steps) else frames)]
    if a.video_track:
        extra += ["--select", f"video:{a.video_track}"]
    for t, n in steps:
        extra += ["--seek", str(t) if n is None else f"{t}:0:{n}"]
    rows = [r.split(",") for r in open(run(a, "dump", extra, work, name)).read().splitlines()[1:]]
    runs, before = [], []
    for r in rows:
        if r[0] == "seek":
            runs.append((r, []))
        elif runs:
            runs[-1][1].append(r)
        else:
            before.append(r)
    ok = len(runs) == len(targets)
    if not ok:
        print(f"{name}: {len(runs)} seek lines for {len(targets)} seeks")
    current = int(before[-1][2]) if before else 0
    wrong = []
    for (t, n), (seek, after) in zip(steps, runs):
        want = rule.landing(t, current)
        if want is None:
            if not seek[2].startswith("failed"):
                wrong.append(f"seek {t} from {current}: landed {seek[2]}, want a failure")
            elif rule.refusal is not None and seek[2] != f"failed {rule.refusal}":
                wrong.append(f"seek {t} from {current}: {seek[2]}, want failed {rule.refusal}")
            continue
        landed, first = want
        if seek[2].startswith("failed") or abs(int(seek[2]) - landed) > 1:
            wrong.append(f"seek {t} from {current}: {seek[2]}, want {landed}")
        elif n == 0:
            pass
        elif not after or abs(int(after[0][2]) - first) > 1 or after[0][4] != "1":
            wrong.append(f"seek {t} from {current}: next frame {after[0] if after else None}, want the key frame at "
                         f"{first}")
        else:
            # The frames after the landing are the ones that follow it in
            # the file, not a restart elsewhere.
            at = next(i for i, (us, key) in enumerate(rule.frames)
                      if abs(us // 1000 - first) <= 1 and (key or not rule.video))
            follow = [us // 1000 for us, _ in rule.frames[at:at + len(after)]]
            got = [int(r[2]) for r in after]
            if len(follow) != len(got) or any(abs(x - y) > 1 for x, y in zip(got, follow)):
                wrong.append(f"seek {t} from {current}: frames {got} after the landing, want {follow}")
        if not seek[2].startswith("failed"):
            # Where the library stands, right or wrong, for the next seek.
            current = int(after[-1][2]) if after else int(seek[2])
    for w in wrong[:20]:
        print(f"{name}: {w}")
    if len(wrong) > 20:
        print(f"{name}: ... {len(wrong) - 20} more")
    return ok and not wrong


def check_seeks(a, work):
    """Random targets, targets at and around the reported times of key
    frames in both directions, and backward targets inside the last group of
    pictures from its end."""
    frames, video = lead_frames(a)
    # Op 3002 leaves a table of one point at least.
    table = a.index or bool(mkv_media.segment_times(a.media)[1])
    if not table:
        print("no Cues and no index built: every seek but one to the start must fail with -265103")
    rule = SeekRule(frames, video, mkv_media.seek_points(a.media, a.index), table)
    keys = sorted({us // 1000 for us in rule.keys})
    rng = random.Random(11)
    if keys[-1] >= 1:
        targets = [rng.randint(1, keys[-1]) for _ in range(a.seeks)]
    else:
        print("a single key frame at the start: no time between key frames to draw targets from: random targets skipped")
        targets = []
    if a.past_end:
        targets.insert(2 * len(targets) // 3, keys[-1] + 600000)
        targets.insert(len(targets) // 3, keys[-1] + 1)
    if keys[0] > 1:
        targets += [keys[-1], keys[0] // 2]
    targets += edge_targets(keys, keys[-1])
    ok = check_run(a, work, rule, targets, 3, "seeks")
    if video:
        # The last group of pictures read whole after each seek, so that the
        # current time lies past its targets: the seeks into it go backward.
        rule = SeekRule(frames, video, mkv_media.seek_points(a.media, a.index), table)
        last = max(us for us, key in frames if key)
        whole = len(frames) - [us for us, _ in frames].index(last)
        k, end = last // 1000, max(us for us, _ in frames) // 1000
        ok &= check_run(a, work, rule, [k - 1, k + 1, k, (k + end) // 2, k + 1, k - 1, k], whole, "last_gop")
    if ok:
        print(f"{len(targets)} seeks{' and the last group of pictures' if video else ''} land where ffprobe's frames "
              f"say")
    return ok


# Seek histories for a file with a video key frame every 5 s over a minute,
# each from a fresh open: (target ms, frames of the lead kind read after
# the seek). Where a seek lands depends on the current time only, never on
# a frame read before an earlier seek: a forward seek after a seek that
# nothing was read after (a player scrubbing, or one that reads audio
# first), after a start over, after a seek that failed past the end, and
# backward seeks among them.
HISTORIES = (
    ((1502, 1),),
    ((4006, 1), (0, 0), (1502, 1)),
    ((60000, 1), (0, 0), (1502, 1)),
    ((52449, 1), (3278, 0), (19668, 1)),
    ((40000, 5), (12000, 0), (12500, 1)),
    ((50000, 1), (70000, 0), (0, 0), (2000, 1)),
    ((30000, 0), (31000, 0), (24000, 0), (26000, 1)),
    ((57000, 3), (21000, 0), (20007, 0), (20007, 1), (9000, 1)),
)


def check_histories(a, work):
    frames, video = lead_frames(a)
    points = mkv_media.seek_points(a.media, a.index)
    ok = True
    for n, history in enumerate(HISTORIES):
        ok &= check_run(a, work, SeekRule(frames, video, points), list(history), 0, f"history{n}")
    if ok:
        print(f"{len(HISTORIES)} seek histories land where ffprobe's frames say")
    return ok


def check_damaged(a, work):
    """A damaged copy of an intact file (--intact) is read to its end with
    success, and every frame of every cluster that the damage left alone
    comes through: parsing finds the next cluster after each damaged stretch.
    Of the intact file's frames, ours are at least as many as ffprobe reads."""
    import collections
    import hashlib
    damaged, intact = open(a.media, "rb").read(), open(a.intact, "rb").read()
    frames = [r.split(",") for r in open(run(a, "dump", [], work)).read().splitlines()[1:]]
    got = collections.Counter(r[5] for r in frames)
    whole, needed = collections.Counter(), collections.Counter()
    for start, end, payloads in mkv_media.clusters(a.intact):
        for data in payloads:
            digest = hashlib.md5(data).hexdigest()
            whole[digest] += 1
            if damaged[start:end] == intact[start:end]:
                needed[digest] += 1
    missing = needed - got
    ok = not missing
    if missing:
        print(f"{sum(missing.values())} of {sum(needed.values())} frames of clusters the damage left alone are missing")
    probe = json.loads(probe_cache.output(["ffprobe", "-v", "error", "-of", "json", "-show_packets", "-show_data_hash",
                                           "MD5", a.media]))
    theirs = sum(whole[p["data_hash"].split(":")[1]] > 0 for p in probe["packets"])
    ours = sum(c for digest, c in got.items() if whole[digest])
    print(f"damaged copy: {len(frames)} frames, {ours} of them intact; ffprobe {len(probe['packets'])}, "
          f"{theirs} intact")
    if ours < theirs:
        ok = False
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mediahost", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--media", required=True)
    ap.add_argument("--flags", default="0")
    ap.add_argument("--op", default="0")
    ap.add_argument("--cache", default="0")
    ap.add_argument("--info", action="store_true")
    ap.add_argument("--index", action="store_true")
    ap.add_argument("--each-audio", action="store_true")
    ap.add_argument("--video-track", type=int, default=0)
    ap.add_argument("--no-frames", action="store_true")
    ap.add_argument("--seeks", type=int, default=0)
    ap.add_argument("--past-end", action="store_true")
    ap.add_argument("--histories", action="store_true")
    ap.add_argument("--intact")
    ap.add_argument("--every-mode", action="store_true")
    ap.add_argument("--compare", nargs=argparse.REMAINDER, default=[])
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="mkv_oracle_")
    try:
        ok = True
        if a.intact:
            ok &= check_damaged(a, work)
        elif a.every_mode:
            ok &= check_every_mode(a, work)
        elif not a.no_frames:
            ok &= check_frames(a, work)
        if a.seeks:
            ok &= check_seeks(a, work)
        if a.histories:
            ok &= check_histories(a, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
