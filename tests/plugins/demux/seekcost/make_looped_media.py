#!/usr/bin/env python3
"""Long media files for the seek-cost test and the demux benchmarks.

A ten-second clip is encoded once (through fixture_ffmpeg.py, so the bytes
are the same on every machine) and looped by stream copy to the length
asked for; a copy costs the writing only, so an hour takes seconds.

  make_looped_media.py --rate RATE --minutes N OUT...

RATE is "low" (320x240, about 0.27 Mb/s), "1M" (640x360, about 1 Mb/s) or
"20M" (1280x720 with grain, about 20 Mb/s). The extension of each OUT picks
the container and the codecs: .ts, .flv, .mkv, .mp4 H.264 and AAC; .vob
MPEG-2 and AC-3; .avi MPEG-4 and MP3; .ogg Theora and Vorbis; .ape a
built APE file of that rate (no encoder exists for it) without an APE tag
(libavformat reads a tag at the end into its last frame, which the
benchmark's check of equal work would refuse). Each OUT is written
under a temporary name and renamed when whole; an OUT newer than the
scripts that make it is kept as it is.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(TESTS, "support"))
import fixture_ffmpeg  # noqa: E402

CLIP_SECONDS = 10

# Picture, grain (a strength for the noise filter: without it a synthetic
# picture cannot use 20 Mb/s), video and audio bit rates, and the program
# stream's multiplex rate (below the streams' peaks the muxer reports
# buffer underflows; 10.08 Mb/s is a DVD's).
RATES = {
    "low": ("320x240", 0, "200k", "64k", "10080000"),
    "1M": ("640x360", 0, "850k", "128k", "10080000"),
    "20M": ("1280x720", 12, "19M", "192k", "30000000"),
}

# The codecs of each family and the extension its clip is written in.
FAMILIES = {
    "h264": ("mkv", ["-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-pix_fmt", "yuv420p",
                     "-c:a", "aac"]),
    "mpeg2": ("vob", ["-c:v", "mpeg2video", "-bf", "2", "-c:a", "ac3", "-f", "vob"]),
    "mpeg4": ("avi", ["-c:v", "mpeg4", "-bf", "2", "-c:a", "libmp3lame"]),
    "theora": ("ogg", ["-c:v", "libtheora", "-c:a", "libvorbis", "-ac", "2"]),
}
CONTAINERS = {"ts": "h264", "flv": "h264", "mkv": "h264", "mp4": "h264", "vob": "mpeg2",
              "avi": "mpeg4", "ogg": "theora"}

# APE frames of 73728 blocks at 44.1 kHz: 1.67 s each.
APE_BLOCKS = 73728
APE_RATE = 44100


def make_clip(family, rate, path):
    size, grain, video, audio, _ = RATES[rate]
    picture = "testsrc2=size=%s:rate=25" % size
    if grain:
        picture += ",noise=alls=%d:allf=t" % grain
    ext, codecs = FAMILIES[family]
    args = ["-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
            "-t", str(CLIP_SECONDS), "-g", "50"] + codecs + ["-b:v", video, "-b:a", audio]
    if family == "h264":
        # x264 keeps to the rate only with a buffer model.
        args += ["-maxrate", video, "-bufsize", video]
    elif family == "mpeg2":
        args += ["-maxrate", video, "-bufsize", "1835k", "-muxrate", RATES[rate][4]]
    fixture_ffmpeg.run(args + [path])


def loop(clip, rate, minutes, out):
    loops = max(1, minutes * 60 // CLIP_SECONDS)
    args = ["-stream_loop", str(loops - 1), "-i", clip, "-map", "0", "-c", "copy"]
    if out.endswith(".vob"):
        # By its extension alone ffmpeg would write a Super VCD stream.
        args += ["-f", "vob", "-muxrate", RATES[rate][4]]
    fixture_ffmpeg.run(args + [out])


def make_ape(rate, minutes, out):
    bits = {"low": 270000, "1M": 1000000, "20M": 20000000}[rate]
    seconds_per_frame = APE_BLOCKS / APE_RATE
    frames = int(minutes * 60 / seconds_per_frame) + 1
    frame_bytes = int(bits / 8 * seconds_per_frame)
    subprocess.run([sys.executable, os.path.join(TESTS, "plugins", "demux", "ape", "make_ape.py"), out,
                    "--frames", str(frames), "--blocks-per-frame", str(APE_BLOCKS),
                    "--frame-bytes", str(frame_bytes)], check=True)


def up_to_date(path):
    makers = [os.path.abspath(__file__), fixture_ffmpeg.__file__,
              os.path.join(TESTS, "plugins", "demux", "ape", "make_ape.py")]
    try:
        made = os.stat(path).st_mtime
        return all(os.stat(m).st_mtime <= made for m in makers)
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", choices=sorted(RATES), required=True)
    ap.add_argument("--minutes", type=int, required=True)
    ap.add_argument("out", nargs="+")
    a = ap.parse_args()
    outs = [os.path.abspath(o) for o in a.out if not up_to_date(os.path.abspath(o))]
    if not outs:
        return
    print("making " + " ".join(outs), file=sys.stderr)
    work = tempfile.mkdtemp(prefix=".looped-", dir=os.path.dirname(outs[0]))
    clips = {}
    try:
        for out in outs:
            ext = os.path.splitext(out)[1][1:]
            part = os.path.join(work, os.path.basename(out))
            if ext == "ape":
                make_ape(a.rate, a.minutes, part)
            else:
                family = CONTAINERS[ext]
                if family not in clips:
                    clips[family] = os.path.join(work, "clip-%s.%s" % (family, FAMILIES[family][0]))
                    make_clip(family, a.rate, clips[family])
                loop(clips[family], a.rate, a.minutes, part)
            os.replace(part, out)
    finally:
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
