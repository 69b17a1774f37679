#!/usr/bin/env python3
"""ffprobe with `-fflags +nofillin+noparse`: packets as the container holds
them (one per PES payload), without times filled in by ffmpeg's parsers.
Stands in for ffprobe wherever the comparer calls it."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import probe_cache  # noqa: E402  (ffprobe answers kept for the run)

sys.exit(probe_cache.main(["ffprobe", "-fflags", "+nofillin+noparse"] + sys.argv[1:]))
