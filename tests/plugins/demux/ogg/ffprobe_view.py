#!/usr/bin/env python3
"""Stands in for ffprobe in compare_ffprobe.py for Ogg files: reads the
packets as the pages hold them (-fflags +nofillin+noparse, so no parser
re-cuts them and no time is made up). A FLAC packet of no bytes (ffmpeg's
muxer ends the stream with one) is no frame: the library steps over it, and
it is left out of the packets listed here."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import probe_cache  # noqa: E402  (ffprobe answers kept for the run)

out = probe_cache.output(["ffprobe", "-fflags", "+nofillin+noparse"] + sys.argv[1:])
try:
    listing = json.loads(out)
except ValueError:
    listing = None
if isinstance(listing, dict) and listing.get("packets"):
    streams = json.loads(probe_cache.output(["ffprobe", "-v", "error", "-of", "json", "-show_streams",
                                             sys.argv[-1]])).get("streams", [])
    flac = {s["index"] for s in streams if s.get("codec_name") == "flac"}
    listing["packets"] = [p for p in listing["packets"]
                          if not (p.get("stream_index") in flac and str(p.get("size")) == "0")]
    out = json.dumps(listing)
sys.stdout.write(out)
