#!/usr/bin/env python3
"""Runs `mediahost info` and `mediahost dump` on a file and checks both
against ffprobe with compare_ffprobe.py.

  mediahost_vs_ffprobe.py MEDIAHOST LIB MEDIA WORKDIR [comparer options...]
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import compare_ffprobe  # noqa: E402
import mediahost_session  # noqa: E402

mediahost, lib, media, work = sys.argv[1:5]
extra = sys.argv[5:]
os.makedirs(work, exist_ok=True)
base = os.path.join(work, os.path.basename(media))
for command, suffix in (("info", ".info.txt"), ("dump", ".dump.csv")):
    r = mediahost_session.run(mediahost, [command, lib, media], out_path=base + suffix)
    if r.returncode != 0:
        sys.exit(f"mediahost {command} failed ({r.returncode}): {r.stderr}")
sys.exit(compare_ffprobe.main(["--media", media, "--info", base + ".info.txt", "--dump", base + ".dump.csv"] + extra))
