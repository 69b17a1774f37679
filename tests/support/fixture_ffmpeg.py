#!/usr/bin/env python3
"""The ffmpeg command line every media fixture is made with.

Left to itself, ffmpeg chooses by the machine: encoders split pictures into
one slice per thread and take as many threads as there are cores, x264 and
x265 time their lookahead and frame threads to the cores, the MPEG video
encoders and x264 put an extra I-picture where they see a scene change
(judged on those slices), and muxers write random serial numbers and UIDs,
dates and library versions. A fixture then differs with the cores the test
run sees, and a test tuned to its GOP grid fails on one machine only. Here
each output is encoded by one thread with scene-change pictures off and
written bit-exact, so a fixture is the same bytes on every machine.

As a module: command(args) and run(args), ARGS being ffmpeg's arguments
after -y: the inputs, the output options and one output, last. As a script:
  fixture_ffmpeg.py [--loglevel LEVEL] ARGS...
runs that command (the CMake fixtures call it so).
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_identity  # noqa: E402

# Before the inputs: the filter graphs ffmpeg builds for the outputs run on
# one thread too (only slices are split there, but nothing is left to the cores).
GLOBAL = ["-filter_threads", "1", "-filter_complex_threads", "1"]

# Before the output. -bitexact sets the encoders' and the muxer's bit-exact
# flags without replacing a -flags or -fflags of the caller. ffmpeg hands
# sc_threshold only to the encoders that know it (the MPEG video family);
# for the others it stays unused.
OUTPUT = ["-threads", "1", "-bitexact", "-sc_threshold:v", "1000000000"]

# x264 takes -threads but cuts scenes by its own parameter; x265 takes
# neither. Merged into the caller's own parameter string where it has one
# (a second one would replace it).
PARAMS = {
    "-x264-params": "scenecut=0",
    "-x265-params": "pools=none:frame-threads=1:lookahead-slices=0:scenecut=0",
}


def output_options(args):
    """The options that go right before the output, given the caller's ARGS
    (whose own encoder parameter strings get the fixed ones appended)."""
    args = list(args)
    extra = list(OUTPUT)
    for option, fixed in PARAMS.items():
        if option in args:
            at = args.index(option) + 1
            args[at] = args[at] + ":" + fixed
        else:
            extra += [option, fixed]
    return args, extra


def command(args, loglevel="error", program="ffmpeg"):
    """The full command line for ffmpeg ARGS (the output last)."""
    args, extra = output_options(args)
    if not args:
        raise ValueError("ffmpeg needs an output")
    return ([program, "-nostdin", "-hide_banner", "-loglevel", loglevel, "-y"] + GLOBAL +
            args[:-1] + extra + args[-1:])


def _own_digest():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def _cache_key(cmd, cache):
    """The key of CMD's output in the fixture cache: this script's bytes (it
    makes the command line), the command, the digest of the ffmpeg program
    with its libraries (tool_identity.py) and the bytes of every file the
    command names; None when it names an input the key cannot hold (a
    numbered file pattern)."""
    h = hashlib.sha256()
    program = shutil.which(cmd[0])
    if program is None:
        return None
    h.update(f"{_own_digest()} {os.path.basename(program)} {tool_identity.digest(program, cache)}\n".encode())
    # A file is known by its name and bytes, not its folder: each build's
    # fixtures lie in folders of their own.
    for arg in cmd[:-1]:
        if "%" in arg:
            return None
        if os.path.isfile(arg):
            h.update(os.path.basename(arg).encode() + b"\0")
            with open(arg, "rb") as f:
                h.update(hashlib.sha256(f.read()).digest())
        else:
            h.update(arg.encode() + b"\0")
    h.update(os.path.basename(cmd[-1]).encode())
    return h.hexdigest()


def _run_cached(cmd, cache):
    """Runs CMD (whose last argument is its one output file) through the
    fixture cache in the folder CACHE: a command made before with the same
    inputs and the same ffmpeg gets its output copied; one made now leaves a
    copy there."""
    key = _cache_key(cmd, cache)
    if key is None:
        return subprocess.run(cmd, check=True)
    out = cmd[-1]
    kept = os.path.join(cache, key)
    if os.path.isfile(kept):
        shutil.copyfile(kept, out)
        os.utime(kept)  # in use: kept by the run's pruning of old entries
        return subprocess.CompletedProcess(cmd, 0)
    # Arguments that name no file yet: were one of them (other than the last)
    # made by the command, it had another output, and is not kept.
    absent = [arg for arg in cmd[1:-1] if not arg.startswith("-") and not os.path.exists(arg)]
    done = subprocess.run(cmd, check=True)
    if os.path.isfile(out) and not any(os.path.exists(arg) for arg in absent):
        os.makedirs(cache, exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=cache)
        os.close(fd)
        shutil.copyfile(out, tmp)
        os.replace(tmp, kept)
    return done


def run(args, loglevel="error", **kwargs):
    """Runs ffmpeg ARGS; fails the caller when ffmpeg fails.

    With HOLVIK_FIXTURE_CACHE naming a folder (test.sh keeps one from run to
    run), an output is made once: the builds' test runs and later runs take
    the same bytes, which every fixture is (see above), from there, for as
    long as the command, its input files and ffmpeg are the same."""
    kwargs.setdefault("check", True)
    cmd = command(args, loglevel)
    cache = os.environ.get("HOLVIK_FIXTURE_CACHE")
    if cache and kwargs == {"check": True}:
        return _run_cached(cmd, cache)
    return subprocess.run(cmd, **kwargs)


def main(argv):
    loglevel = "error"
    if len(argv) >= 2 and argv[0] == "--loglevel":
        loglevel, argv = argv[1], argv[2:]
    if os.environ.get("HOLVIK_FIXTURE_CACHE"):
        try:
            run(argv, loglevel)
        except subprocess.CalledProcessError as e:
            sys.exit(e.returncode)
        return
    cmd = command(argv, loglevel)
    os.execvp(cmd[0], cmd)


if __name__ == "__main__":
    main(sys.argv[1:])
