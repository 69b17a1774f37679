#!/usr/bin/env python3
"""Makes the media fixtures of a build tree once per CPU set and compares them.

  fixture_digests.py --build DIR [--ctest CTEST] [-R REGEX] [--cores N ...] [--keep]

Every fixture test of DIR (ctest label "fixture") whose command is a Python
maker or fixture_ffmpeg.py writing to its last argument is run again with that
argument moved into a scratch folder, once on the first N allowed cores for
each N of --cores (0 means all of them; default 1 2 3 0). Each file made is
hashed; a file whose digest differs between the CPU sets is reported, and the
exit status is 1, as when no fixture was compared. Fixture tests of another
shape are listed as not compared. Exit status 77: fewer than two CPU sets to
compare (a machine that allows one core).
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile


def fixture_tests(ctest, build, regex):
    # Asked from a folder of its own that names the build's tests: any ctest
    # run, a listing too, replaces its folder's Testing/Temporary/LastTest.log,
    # and this script runs as a test of the build, whose run writes that log.
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "CTestTestfile.cmake"), "w") as f:
            f.write('subdirs("%s")\n' % os.path.abspath(build).replace("\\", "/"))
        out = subprocess.run([ctest, "--test-dir", scratch, "-L", "fixture", "--show-only=json-v1"] +
                             (["-R", regex] if regex else []), check=True, stdout=subprocess.PIPE).stdout
    return [(t["name"], t.get("command", [])) for t in json.loads(out)["tests"]]


def comparable(command, build):
    """The command with its output moved out, or None when its output is not its last argument."""
    if len(command) < 3 or not os.path.basename(command[0]).startswith("python"):
        return None
    if not command[1].endswith(".py") or not os.path.abspath(command[-1]).startswith(os.path.abspath(build)):
        return None
    return command[:-1]


def digests(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return found


def run_on(cpus, command, out):
    # Each CPU set makes its own bytes: nothing comes from the run's fixture cache.
    env = {k: v for k, v in os.environ.items() if k != "HOLVIK_FIXTURE_CACHE"}
    subprocess.run(command + [out], check=True, preexec_fn=lambda: os.sched_setaffinity(0, cpus),
                   stdout=subprocess.DEVNULL, env=env)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--ctest", default="ctest")
    ap.add_argument("-R", dest="regex")
    ap.add_argument("--cores", type=int, nargs="+", default=[1, 2, 3, 0])
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    a = ap.parse_args()

    allowed = sorted(os.sched_getaffinity(0))
    sets = []
    for n in a.cores:
        cpus = set(allowed if n == 0 or n >= len(allowed) else allowed[:n])
        if cpus not in sets:
            sets.append(cpus)
    if len(sets) < 2:
        print(f"only {len(allowed)} core(s) allowed: nothing to compare")
        return 77

    scratch = tempfile.mkdtemp(prefix="fixture-digests-")
    failed, compared = 0, 0
    try:
        for name, command in fixture_tests(a.ctest, a.build, a.regex):
            base = comparable(command, a.build)
            if base is None:
                print(f"not compared: {name}")
                continue
            compared += 1
            seen = []
            # The same path each time: some files name the others by path.
            folder = os.path.join(scratch, name)
            for cpus in sets:
                os.makedirs(folder)
                run_on(cpus, base, os.path.join(folder, os.path.basename(command[-1])))
                seen.append(digests(folder))
                if not a.keep:
                    shutil.rmtree(folder)
                else:
                    os.rename(folder, f"{folder}.{len(seen)}")
            files = sorted(set().union(*seen))
            differ = [f for f in files if len({s.get(f) for s in seen}) > 1]
            label = " vs ".join(f"{len(s)} core(s)" for s in sets)
            if differ:
                failed = 1
                for f in differ:
                    print(f"DIFFERS {name}: {f} ({label})")
            print(f"{'FAIL' if differ else 'same'}: {name}: {len(files) - len(differ)} of {len(files)} files "
                  f"the same on {label}")
            sys.stdout.flush()
    finally:
        if a.keep:
            print(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    if not compared:
        print("no fixture compared")
        return 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
