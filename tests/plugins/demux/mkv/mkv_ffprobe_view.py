#!/usr/bin/env python3
"""ffprobe as the Matroska demuxer counts time: runs ffprobe with the given
arguments and moves each stream's packet times by the shift that
MKV_ORACLE_SHIFTS gives ("INDEX=MS,..."), reading times before 0 as 0."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import probe_cache  # noqa: E402  (ffprobe answers kept for the run)

shifts = {}
for part in filter(None, os.environ.get("MKV_ORACLE_SHIFTS", "").split(",")):
    index, ms = part.split("=", 1)
    shifts[int(index)] = float(ms)
p = probe_cache.run(["ffprobe"] + sys.argv[1:])
if p.returncode != 0 or "-show_packets" not in sys.argv:
    sys.stdout.write(p.stdout)
    sys.stderr.write(p.stderr)
    sys.exit(p.returncode)
data = json.loads(p.stdout)
for packet in data.get("packets", []):
    for field in ("pts_time", "dts_time"):
        if field in packet:
            ms = float(packet[field]) * 1000.0 + shifts.get(packet["stream_index"], 0.0)
            packet[field] = f"{max(0.0, ms) / 1000.0:.6f}"
json.dump(data, sys.stdout)
