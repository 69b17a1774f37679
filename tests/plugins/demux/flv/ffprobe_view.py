#!/usr/bin/env python3
"""Stands in for ffprobe in compare_ffprobe.py for FLV files: reads the
packets as the container holds them (-fflags +nofillin+noparse, so no parser
re-cuts them and no time is made up) and gives each packet its decoding time
as its time, since an FLV tag's timestamp is the decoding time."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import probe_cache  # noqa: E402  (ffprobe answers kept for the run)

args = sys.argv[1:]
out = probe_cache.output(["ffprobe", "-fflags", "+nofillin+noparse"] + args)
j = json.loads(out)
for p in j.get("packets", []):
    if "dts_time" in p:
        p["pts_time"] = p["dts_time"]
sys.stdout.write(json.dumps(j))
