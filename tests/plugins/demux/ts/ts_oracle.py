#!/usr/bin/env python3
"""Checks the transport-stream demuxer on one file against ffprobe.

  ts_oracle.py --mediahost BIN --lib LIB --media FILE [--flags F]
               [--program N] [--streams I,J] [--oracle-media FILE] [--kind K]
               [--info] [--frame-rate] [--seeks N] [--each-audio] [--parsed]
               [--all-streams] [--compare ARGS...]

Frames: `mediahost dump` is run with MEDIAHOST_TS_FLAGS=F; our frame times
are relative to the first time stamp of the program (((pts - first) mod 2^33)
/ 90), so they are shifted by the first packet time, in ffprobe's list, of
the streams the library lists (by PID: not another program's, nor a stream
the library does not list) before the dump is handed to compare_ffprobe.py,
which reads ffprobe's packets unparsed (as the container holds them). A frame
that follows a continuity gap comes with kind 0 ("data" in the dump) and its
stream's PID: it is counted in the track of that PID, so a track is followed
across the gap. --kind compares the frames of one kind only.
--program selects that program (op 4) before reading; --streams limits
ffprobe's view to those stream indices; without it, in a file of several
programs, the view is the program whose streams the library lists, each
track mapped to the ffprobe stream of its PID. --oracle-media asks ffprobe
about another file with the same content (packet sizes ffprobe cannot read).

--parsed: the frames are compared with ffprobe's parsed packets instead,
for a file whose container packets ffmpeg cuts where the container does not
end a frame (a video PES read past a 16-bit length that wrapped, which a
player's parser joins again).

--each-audio: the default selection is read, then each further audio track
of the program is selected (op 4) and read in a run of its own; the frames
of every audio track are compared.

--all-streams: every video and audio stream of ffprobe's view must have
frames in the dump, also one the library did not list at open (a stream
that a later PMT version adds: the media host selects it when the read
reports the program changed).

--frame-rate: the video's frame_rate_milli must be ffprobe's r_frame_rate
(for streams whose headers carry no rate, where the demuxer probes it).

Seeks, forward (flags 0x21) and backward (0x11): N targets (4 N with
HOLVIK_TEST_TIER=long) drawn from a fixed seed, one after another; then
each key frame's time, the milliseconds just before and after it and
10 ms before it, forward from the start and backward from the last key
frame; near the end the same targets and one past the last key frame,
each sought first in a file just opened. Key frames are ffprobe's, at the times the demuxer reports for them
(whole milliseconds, truncated); a seek must land on the first at or after the
target (forward) or the last at or before it (backward), and the frames
read after it must be the frames that follow that key frame in a plain
reading (the first few, by time: a seek that lands right and then reads
from elsewhere fails too). Forward targets past the last key frame must
fail with end of file. A file without video is sought by its audio, every
frame of which is a place to land.
"""
import argparse
import json
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
import compare_ffprobe  # noqa: E402
import mediahost_session  # noqa: E402
import probe_cache  # noqa: E402

VIEW = os.path.join(HERE, "ffprobe_view.py")


def oracle_env(a):
    env = dict(os.environ)
    if a.streams:
        env["TS_ORACLE_STREAMS"] = a.streams
    if a.oracle_media:
        env["TS_ORACLE_MEDIA"] = a.oracle_media
    return env


def ffprobe_packets(a, unparsed=False):
    raw = ["-fflags", "+nofillin+noparse"] if unparsed else []
    out = probe_cache.output([sys.executable, VIEW, "-v", "error", "-of", "json"] + raw + ["-show_packets",
                              "-show_streams", a.media], env=oracle_env(a))
    j = json.loads(out)
    return j.get("streams", []), j.get("packets", [])


def compare(a, args):
    args = ["--media", a.media, "--ffprobe", VIEW] + ([] if a.parsed else ["--unparsed"]) + args + a.compare
    return compare_ffprobe.run(args, env=oracle_env(a))


def listed_tracks(a):
    """Our tracks as `mediahost info` lists them: track -> (kind, PID)."""
    p = run_info(a)
    if p.returncode != 0:
        sys.exit(f"mediahost info failed with {p.returncode}: {p.stderr[-2000:]}")
    tracks = {}
    for line in p.stdout.splitlines():
        parts = line.split(",")
        fields = dict(f.split("=", 1) for f in parts[2:] if "=" in f)
        if len(parts) >= 2 and "pid" in fields:
            tracks[parts[1]] = (parts[0], int(fields["pid"]))
    return tracks


def follow_gaps(a, lines):
    """A frame after a continuity gap has kind 0 ("data") but its PID's
    track: it is a frame of that track's kind."""
    if not hasattr(a, "tracks"):
        a.tracks = listed_tracks(a)
    out = []
    followed = 0
    for line in lines:
        kind, _, rest = line.partition(",")
        track = rest.split(",", 1)[0]
        if kind == "data" and a.tracks.get(track, ("data",))[0] != "data":
            line = f"{a.tracks[track][0]},{rest}"
            followed += 1
        out.append(line)
    if followed:
        print(f"{followed} frames after a continuity gap followed in their tracks")
    return out


def run_dump(a, extra, kind=None):
    env = dict(os.environ)
    env["MEDIAHOST_TS_FLAGS"] = a.flags
    if a.program:
        env["MEDIAHOST_TS_PROGRAM"] = a.program
    cmd = ["dump", a.lib, a.media] + extra
    # Seeks read one frame of the kind after each; plain reading takes every
    # frame and keeps the kind's here, after the gaps are followed.
    if kind and any(e.startswith("--seek") for e in extra):
        cmd += ["--kind", kind]
    p = mediahost_session.run(a.mediahost, cmd, env=env)
    if p.returncode != 0:
        print(p.stdout[-2000:])
        print(p.stderr[-2000:])
        sys.exit(f"mediahost dump failed with {p.returncode}")
    lines = follow_gaps(a, p.stdout.splitlines())
    if kind:
        lines = lines[:1] + [r for r in lines[1:] if r.startswith(kind + ",") or r.startswith("seek,")]
    return lines


def first_time_ms(a, streams, packets):
    """The program's time origin: the first time stamp of the video and
    audio streams the library lists (matched by PID)."""
    if not hasattr(a, "tracks"):
        a.tracks = listed_tracks(a)
    pids = {pid for _, pid in a.tracks.values()}
    ours = {s["index"] for s in streams if s.get("codec_type") in ("video", "audio")
            and int(str(s.get("id", "-1")), 0) in pids}
    times = [float(p["pts_time"]) for p in packets if p["stream_index"] in ours and "pts_time" in p]
    return min(times) * 1000.0 if times else 0.0


def program_view(a):
    """Without --streams, in a file of several programs: ffprobe's view is
    the program whose streams the library lists, and each track is mapped
    to the ffprobe stream of its PID."""
    if a.streams:
        return
    a.tracks = listed_tracks(a)
    out = probe_cache.output([sys.executable, VIEW, "-v", "error", "-of", "json", "-show_programs", a.media],
                             env=oracle_env(a))
    programs = json.loads(out).get("programs", [])
    if len(programs) < 2:
        return
    pids = {pid for _, pid in a.tracks.values()}
    for prog in programs:
        ids = {int(str(st.get("id", "-1")), 0): st["index"] for st in prog.get("streams", [])}
        if pids & set(ids):
            a.streams = ",".join(str(i) for i in sorted(ids.values()))
            if "--map" not in a.compare:
                for track, (_, pid) in sorted(a.tracks.items()):
                    if pid in ids:
                        a.compare += ["--map", f"{track}={ids[pid]}"]
            print(f"program of PIDs {sorted(pids)}: ffprobe streams {a.streams}")
            return


def run_info(a):
    """The media host's info of the file, under the run's flags and program."""
    env = dict(os.environ)
    env["MEDIAHOST_TS_FLAGS"] = a.flags
    if a.program:
        env["MEDIAHOST_TS_PROGRAM"] = a.program
    return mediahost_session.run(a.mediahost, ["info", a.lib, a.media], env=env)


def audio_tracks(a):
    p = run_info(a)
    if p.returncode != 0:
        sys.exit(f"mediahost info failed with {p.returncode}: {p.stderr[-2000:]}")
    return [line.split(",")[1] for line in p.stdout.splitlines() if line.startswith("audio,")]


def dump_every_audio(a, kind):
    """One audio track is read at a time: the first dump has the default
    selection, each other audio track is selected (op 4) in a dump of its
    own, and its frames join the first dump, so that every audio track is
    compared, every frame of it. A track listed but never sent gives no
    frames, which the comparison then checks against ffprobe's."""
    lines = run_dump(a, [], kind)
    default = {r.split(",")[1] for r in lines[1:] if r.startswith("audio,")}
    for track in audio_tracks(a):
        if track in default:
            continue
        other = run_dump(a, ["--select", f"audio:{track}"], kind)
        lines += [r for r in other[1:] if r.startswith(f"audio,{track},")]
    return lines


def check_frames(a, streams, packets):
    lines = dump_every_audio(a, a.kind) if a.each_audio else run_dump(a, [], a.kind)
    first = first_time_ms(a, streams, packets)
    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
        f.write(lines[0] + "\n")
        for line in lines[1:]:
            kind, track, t, rest = line.split(",", 3)
            f.write(f"{kind},{track},{int(t) + first:.3f},{rest}\n".replace(".000,", ","))
        name = f.name
    # The comparer reads integer times: round the shifted time.
    fixed = []
    with open(name) as f:
        for n, line in enumerate(f):
            if n == 0:
                fixed.append(line)
                continue
            kind, track, t, rest = line.split(",", 3)
            fixed.append(f"{kind},{track},{int(round(float(t)))},{rest}")
    with open(name, "w") as f:
        f.writelines(fixed)
    r = compare(a, ["--dump", name, "--time-tolerance-ms", "1.5"])
    os.unlink(name)
    print(r.stdout, end="")
    print(r.stderr, end="", file=sys.stderr)
    ok = r.returncode == 0
    if a.all_streams:
        view = set(int(i) for i in a.streams.split(",")) if a.streams else None
        for kind in ("video", "audio"):
            want = sum(1 for s in streams if s.get("codec_type") == kind and (view is None or s["index"] in view))
            have = len({line.split(",")[1] for line in lines[1:] if line.startswith(kind + ",")})
            if have < want:
                print(f"dump: {have} {kind} tracks with frames, ffprobe lists {want}")
                ok = False
    return ok


def check_info(a):
    p = run_info(a)
    if p.returncode != 0:
        print(p.stderr)
        return False
    p_out = p.stdout
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(p.stdout)
        name = f.name
    r = compare(a, ["--info", name])
    os.unlink(name)
    print(r.stdout, end="")
    ok = r.returncode == 0
    # The program's duration: from the first time stamp of the program to the
    # last one of any of its streams, as the container's own packets carry them.
    streams, packets = ffprobe_packets(a, unparsed=True)
    kinds = {s["index"]: s.get("codec_type") for s in streams}
    times = [float(k["pts_time"]) * 1000.0 for k in packets
             if kinds.get(k["stream_index"]) in ("video", "audio") and "pts_time" in k]
    want = max(times) - min(times)
    for line in p_out.splitlines():
        for field in line.split(",")[2:]:
            key, _, value = field.partition("=")
            if key == "program_duration_ms" and abs(int(value) - want) > 2:
                print(f"info: program duration {value} ms, packet list {want:.1f} ms")
                ok = False
    print(r.stderr, end="", file=sys.stderr)
    return ok


def check_frame_rate(a, streams):
    env = dict(os.environ)
    env["MEDIAHOST_TS_FLAGS"] = a.flags
    p = mediahost_session.run(a.mediahost, ["info", a.lib, a.media], env=env)
    ours = None
    for line in p.stdout.splitlines():
        fields = dict(f.split("=", 1) for f in line.split(",")[2:] if "=" in f)
        if line.startswith("video,") and "frame_rate_milli" in fields:
            ours = int(fields["frame_rate_milli"])
            break
    video = [s for s in streams if s.get("codec_type") == "video"]
    if ours is None or not video:
        print(f"no video frame rate: {p.stdout}{p.stderr}")
        return False
    num, den = (int(x) for x in video[0]["r_frame_rate"].split("/"))
    want = num * 1000.0 / den if den else 0.0
    if abs(ours - want) > 1:
        print(f"frame rate {ours / 1000.0} per second, ffprobe {video[0]['r_frame_rate']}")
        return False
    print(f"frame rate {ours / 1000.0} per second as ffprobe's {video[0]['r_frame_rate']}")
    return True


def reported_key_times(a, streams, packets, kind):
    """The times the demuxer itself reports for ffprobe's key frames of the
    kind the seeks go by (whole milliseconds, truncated; every audio frame
    is one), and its frames' times of that kind in file order: each key
    frame is the frame of the media host's dump within the frame check's
    tolerance of ffprobe's time. None when a key frame has no such frame."""
    first = first_time_ms(a, streams, packets)
    pids = {pid for k, pid in a.tracks.values() if k == kind}
    # The first listed stream of the kind that carries packets: a PMT may
    # list streams that never come.
    sent = {p["stream_index"] for p in packets}
    index = [s["index"] for s in streams if s.get("codec_type") == kind
             and int(str(s.get("id", "-1")), 0) in pids and s["index"] in sent][0]
    keys = sorted(float(p["pts_time"]) * 1000.0 - first for p in packets
                  if p["stream_index"] == index and (kind == "audio" or "K" in p.get("flags", ""))
                  and "pts_time" in p)
    ours = [int(r.split(",")[2]) for r in run_dump(a, [], kind)[1:] if r.startswith(kind + ",")]
    reported = []
    for k in keys:
        near = min(ours, key=lambda t: abs(t - k), default=None)
        if near is None or abs(near - k) > 1.5:
            print(f"no frame of the dump at ffprobe's key frame {k:.3f} ms")
            return None, None
        reported.append(near)
    return reported, ours


# Frames of the kind read and checked after each seek.
FRAMES_AFTER_SEEK = 4


def run_seeks(a, steps, kind):
    """Runs the seeks (target, flags) of `steps` in one dump, a few frames of
    the kind read after each; gives per seek its line and the frames read
    after it."""
    extra = ["--frames", str(FRAMES_AFTER_SEEK)]
    for t, flags in steps:
        extra += ["--seek", f"{t}:{flags}"]
    rows = [r.split(",") for r in run_dump(a, extra, kind)[1:]]
    results = []
    for r in rows:
        if r[0] == "seek":
            results.append((r, []))
        elif results:
            results[-1][1].append(r)
    return results


def check_seeks(a, streams, packets):
    if not hasattr(a, "tracks"):
        a.tracks = listed_tracks(a)
    listed = {k for k, _ in a.tracks.values()}
    kind = "video" if "video" in listed else "audio"
    if kind not in listed:
        print("no video or audio stream to seek on")
        return False
    if kind == "audio":
        print("no video: the seeks go by the audio")
    keys, order = reported_key_times(a, streams, packets, kind)
    if not keys or len(order) < 2:
        print("no key frames to seek to")
        return False
    last = max(order)
    rng = random.Random(7)
    ok = True
    count = 0
    for flags, forward in ((0x21, True), (0x11, False)):
        def wanted(t):
            """Where a seek to t lands and the time of the frame read next;
            None when it must fail (forward past the last key frame)."""
            if forward:
                later = [k for k in keys if k >= t]
                return (min(later), min(later)) if later else None
            before = [k for k in keys if k <= t]
            # No key frame before the target: the start of the file,
            # reported as 0, and its first picture comes next.
            return (max(before), max(before)) if before else (0, order[0])
        # Steps: (target, flags, checked); the unchecked ones place the
        # reader for the next.
        steps = []
        # Random targets, one seek after another.
        # With a single key frame at the start a forward seek past it fails,
        # so no random target would do.
        drawable = last > 1 and (not forward or keys[-1] >= 1)
        if not drawable:
            print(f"{'forward' if forward else 'backward'}: no time a seek can land from: random targets skipped")
        while drawable and len(steps) < a.seeks:
            t = rng.randint(1, last - 1)
            if wanted(t) is not None:
                steps.append((t, flags, True))
        # Each key frame's own time and the milliseconds just before and
        # after it: forward from the start, where a byte estimate can land
        # between an open GOP's key frame and the pictures that show before
        # it; backward from the last key frame.
        near = sorted({k + d for k in keys for d in (-10, -1, 0, 1) if 1 <= k + d < last})
        for t in near:
            if forward and wanted(t) is None:
                continue
            steps += [(0, 0x21, False) if forward else (keys[-1], 0x21, False), (t, flags, True)]
        # Forward from the start past the last key frame: the seek fails.
        if forward:
            for t in sorted({keys[-1] + 1, last}):
                if t > keys[-1]:
                    steps += [(0, 0x21, False), (t, flags, True)]
        results = run_seeks(a, [(t, f) for t, f, _ in steps], kind)
        if len(results) != len(steps):
            print(f"{len(results)} seek lines for {len(steps)} seeks")
            ok = False
        # Near the end, each the first seek of a file just opened, which
        # knows of the stream only what the open read: the last key frame,
        # 1 and 10 ms before it, and a target past it.
        for t in sorted({keys[-1] - 10, keys[-1] - 1, keys[-1], keys[-1] + 1}):
            if t >= 1 and (not forward or t < last):
                steps.append((t, flags, True))
                results += run_seeks(a, [(t, flags)], kind)
        for (t, _, checked), (seek, frames) in zip(steps, results):
            if not checked:
                continue
            count += 1
            want = wanted(t)
            if want is None:
                if seek[2] != "failed -2001":
                    print(f"seek {t} flags {flags:#x}: {seek[2]}, want failed -2001")
                    ok = False
                continue
            if seek[2].startswith("failed"):
                print(f"seek {t} flags {flags:#x}: {seek[2]}, want {want[0]}")
                ok = False
                continue
            if int(seek[2]) != want[0]:
                print(f"seek {t} flags {flags:#x}: landed {seek[2]}, want {want[0]}")
                ok = False
            # The frames that follow the landing in a plain reading.
            at = order.index(want[1])
            follow = order[at:at + FRAMES_AFTER_SEEK]
            got = [int(f[2]) for f in frames if f[0] == kind]
            if len(frames) != len(got) or got != follow:
                print(f"seek {t} flags {flags:#x}: frames read next {[f[:3] for f in frames]}, "
                      f"want times {follow}")
                ok = False
    if ok:
        print(f"{count} seeks land where ffprobe's key frames say")
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mediahost", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--media", required=True)
    ap.add_argument("--flags", default="0")
    ap.add_argument("--info", action="store_true")
    ap.add_argument("--frame-rate", action="store_true")
    ap.add_argument("--no-frames", action="store_true")
    ap.add_argument("--kind")
    ap.add_argument("--program")
    ap.add_argument("--streams")
    ap.add_argument("--oracle-media")
    ap.add_argument("--seeks", type=int, default=0)
    ap.add_argument("--each-audio", action="store_true")
    ap.add_argument("--parsed", action="store_true")
    ap.add_argument("--all-streams", action="store_true")
    ap.add_argument("--compare", nargs=argparse.REMAINDER, default=[])
    a = ap.parse_args()
    # The deeper round on demand: four times the seeks.
    if os.environ.get("HOLVIK_TEST_TIER") == "long":
        a.seeks *= 4
    program_view(a)
    streams, packets = ffprobe_packets(a)
    ok = True
    if not a.no_frames:
        ok &= check_frames(a, streams, packets)
    if a.info:
        ok &= check_info(a)
    if a.frame_rate:
        ok &= check_frame_rate(a, streams)
    if a.seeks:
        ok &= check_seeks(a, streams, packets)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
