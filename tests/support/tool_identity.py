#!/usr/bin/env python3
"""The identity of a program that makes or reads the media fixtures, for the
keys of the fixture caches (fixture_ffmpeg.py, probe_cache.py), which are
kept from one test run to the next: a digest of the program's bytes and of
the bytes of every shared library it loads. ffmpeg's output is as much its
libraries' (the encoders, the muxers) as its own, and a library can be
upgraded while the program's own file stays as it was.

A program with its libraries is a few hundred MB (ffmpeg loads about 200),
so the digest is made once and kept in the cache folder (tools/) under the
stat identities of the program and of those libraries: device, inode, size,
modification and change time. A file replaced or written in place gets
another inode or change time, which nothing but the clock sets, so a kept
digest is never taken for a changed file. The list of libraries is kept the
same way under the program's identity, and found again (ldd) when one of
them is gone.

As a module: digest(path, cache) -> hex digest. As a script:
  tool_identity.py CACHE PROGRAM...
makes the digests of the programs ahead of a test run (test.sh).
"""
import hashlib
import json
import os
import re
import subprocess
import tempfile

# Bumped when the digest's makeup changes.
VERSION = "1"

_LDD_PATH = re.compile(r"(?:=>\s*)?(/\S+)\s+\(0x[0-9a-f]+\)")


def _stat_identity(path):
    st = os.stat(path)
    return [path, st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns]


def _name(parts):
    return hashlib.sha256(json.dumps([VERSION] + parts).encode()).hexdigest()


def file_digest(path):
    """The SHA-256 of PATH's bytes (hex)."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def _libraries(program):
    """The shared libraries PROGRAM loads, as ldd lists them (none for a
    script or a static program)."""
    try:
        out = subprocess.run(["ldd", program], capture_output=True, text=True, check=False).stdout
    except OSError:
        return []
    return sorted({os.path.realpath(m.group(1)) for m in _LDD_PATH.finditer(out)} - {os.path.realpath(program)})


def _read(entry):
    try:
        with open(entry, encoding="utf-8") as f:
            value = json.load(f)
        os.utime(entry)  # in use: kept by the run's pruning of old entries
        return value
    except (OSError, ValueError):
        return None


def write_json(folder, entry, value):
    """Writes VALUE as JSON to the file ENTRY in FOLDER whole: to a temporary
    file there, flushed to disk and renamed over ENTRY, so that a reader
    beside it finds the whole entry or none."""
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".tmp-")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(value, f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, entry)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def digest(path, cache):
    """The digest of the program PATH with its libraries; kept in CACHE."""
    program = os.path.realpath(path)
    folder = os.path.join(cache, "tools")
    own = _stat_identity(program)
    libs_entry = os.path.join(folder, "libs-" + _name(own))
    libs = _read(libs_entry)
    identities = None
    if isinstance(libs, list):
        try:
            identities = [_stat_identity(lib) for lib in libs]
        except OSError:
            identities = None  # a library is gone: the program loads others now
    if identities is None:
        libs = _libraries(program)
        identities = [_stat_identity(lib) for lib in libs]
        write_json(folder, libs_entry, libs)
    entry = os.path.join(folder, "digest-" + _name([own] + identities))
    kept = _read(entry)
    if isinstance(kept, str):
        return kept
    h = hashlib.sha256()
    for file in [program] + libs:
        h.update(f"{os.path.basename(file)} {file_digest(file)}\n".encode())
    value = h.hexdigest()
    write_json(folder, entry, value)
    return value


def main(argv):
    """tool_identity.py CACHE PROGRAM...: makes the digests of PROGRAMs (found
    in PATH) in CACHE, once, before the tests that need them start side by
    side and would each make them."""
    import shutil
    import sys
    if len(argv) < 2:
        sys.exit(main.__doc__)
    for name in argv[1:]:
        program = shutil.which(name)
        if program:
            digest(program, argv[0])


if __name__ == "__main__":
    import sys
    main(sys.argv[1:])
