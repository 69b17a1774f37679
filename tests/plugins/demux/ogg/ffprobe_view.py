#!/usr/bin/env python3
"""Stands in for ffprobe in compare_ffprobe.py for Ogg files: reads the
packets as the pages hold them (-fflags +nofillin+noparse, so no parser
re-cuts them and no time is made up)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import probe_cache  # noqa: E402  (ffprobe answers kept for the run)

sys.stdout.write(probe_cache.output(["ffprobe", "-fflags", "+nofillin+noparse"] + sys.argv[1:]))
