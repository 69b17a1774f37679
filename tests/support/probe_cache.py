#!/usr/bin/env python3
"""Runs ffprobe, or a script that wraps it (a "view"), once per test run.

The same fixture is read by ffprobe many times in one run: by the oracle,
by compare_ffprobe.py, again in every reader mode and seek policy, and again
by the 32-bit leg. Each start costs most of a second of CPU (a view several),
so with HOLVIK_FIXTURE_CACHE naming a folder (test.sh keeps one from run to
run, as for the fixtures of fixture_ffmpeg.py) a successful run's output is
kept there under a key and later runs with the same key are answered from it.
Without the variable every call runs the tool, as before.

The key holds everything the answer can depend on, so a kept answer can
never be stale:
  - the tool: an executable's path and the digest of its bytes and of its
    shared libraries' (tool_identity.py: an upgraded library changes an
    answer as much as the program does); a script's bytes, the
    bytes of the modules it imports from its own folder and the support
    folder, of every file its text names by absolute path, and the value of
    every environment variable its text names (a value that names a file
    stands for that file's bytes too); since a view runs ffprobe from PATH,
    ffprobe's own identity is always in the key;
  - every argument as given, except that an argument naming a file is held
    by its name (ffprobe guesses formats by it) and a hash of its bytes, not
    by its folder or mtime: fixtures are remade and patched in place, and
    each build keeps its fixtures in a folder of its own.
A file argument's name as given in the answer (-show_format prints it) is
kept as a mark and given back as the caller named the file; an answer that
names it otherwise is not kept, nor is a failed run (non-zero exit).

Entries are written whole to a temporary file in the cache folder, flushed to
disk and renamed over the key, so parallel tests and the other build's run
read a complete entry or none; an entry that does not parse, or that holds
another key, is ignored and the tool run again.

As a module: run(cmd, env=None) is subprocess.run(cmd, capture_output=True,
text=True, env=env); output(cmd, env=None) is its stdout, raising
CalledProcessError where the tool fails (as check=True does).
"""
import ast
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_identity  # noqa: E402

SUPPORT = os.path.dirname(os.path.abspath(__file__))
# Bumped when the entry layout or the key's makeup changes.
VERSION = "2"

_PY_ENV_NAME = re.compile(r"""["']([A-Z][A-Z0-9_]{2,})["']""")
_SH_ENV_NAME = re.compile(r"\$\{?([A-Za-z_][A-Za-z0-9_]*)")
_ABS_PATH = re.compile(r"""(/[^\s"'$`;|&<>(){}]+)""")


def _is_python(path, text):
    first = text.split("\n", 1)[0]
    return path.endswith(".py") or (first.startswith("#!") and "python" in first)


# The modules each script text imports, by the text's digest: a test asks
# for many keys that name the same scripts.
_IMPORTS = {}


def _import_names(text, digest):
    """The top-level names of the modules that TEXT imports (absolute imports
    only). An import is a statement, so only statement lists are walked: a
    walk of every expression node was most of a key's time."""
    names = _IMPORTS.get(digest)
    if names is not None:
        return names
    names = set()
    try:
        statements = [ast.parse(text)]
    except SyntaxError:
        statements = []
    while statements:
        node = statements.pop()
        if isinstance(node, ast.Import):
            names.update(a.name.split(".")[0] for a in node.names)
        elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
            names.add(node.module.split(".")[0])
        for field in ("body", "orelse", "finalbody", "handlers", "cases"):
            inner = getattr(node, field, None)
            if isinstance(inner, list):
                statements.extend(inner)
    _IMPORTS[digest] = names
    return names


def _imported_modules(text, digest, folders):
    """The files of the modules that TEXT (of DIGEST) imports, found in FOLDERS."""
    names = _import_names(text, digest)
    found = []
    for name in sorted(names):
        for folder in folders:
            candidate = os.path.join(folder, name + ".py")
            if os.path.isfile(candidate):
                found.append(candidate)
                break
    return found


def _script_part(path, env, seen, out):
    """Adds to OUT what script PATH's answer depends on: its bytes, its
    modules' and named scripts' bytes (a named program by its identity), the
    environment variables it names."""
    path = os.path.realpath(path)
    if path in seen:
        return
    seen.add(path)
    with open(path, "rb") as f:
        data = f.read()
    digest = hashlib.sha256(data).hexdigest()
    out.append(("script", path, digest))
    text = data.decode("utf-8", "replace")
    python = _is_python(path, text)
    if python:
        for module in _imported_modules(text, digest, [os.path.dirname(path), SUPPORT]):
            _script_part(module, env, seen, out)
    names = set(_PY_ENV_NAME.findall(text)) if python else set(_SH_ENV_NAME.findall(text))
    for name in sorted(names):
        value = env.get(name)
        out.append(("env", name, value, tool_identity.file_digest(value) if value and os.path.isfile(value) else None))
    for named in sorted(set(_ABS_PATH.findall(text))):
        if os.path.isfile(named) and _is_text(named):
            _script_part(named, env, seen, out)
        elif os.path.isfile(named):
            out.append(_executable_part(os.path.realpath(named), env))


def _is_text(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    return b"\0" not in head


def _executable_part(path, env):
    return ("program", path, tool_identity.digest(path, env["HOLVIK_FIXTURE_CACHE"]))


def _tool_part(cmd, env, out):
    """Adds the tool's identity to OUT; returns the index of its first
    argument in CMD, or None when the tool cannot be found."""
    path_var = env.get("PATH", os.defpath)
    program = shutil.which(cmd[0], path=path_var)
    if program is None:
        return None
    program = os.path.realpath(program)
    first = 1
    if os.path.basename(program).startswith("python") and len(cmd) > 1 and os.path.isfile(cmd[1]):
        out.append(_executable_part(program, env))
        script, first = cmd[1], 2
    elif _is_text(program):
        script = program
    else:
        script = None
        out.append(_executable_part(program, env))
    if script is not None:
        _script_part(script, env, set(), out)
    ffprobe = shutil.which("ffprobe", path=path_var)
    out.append(_executable_part(os.path.realpath(ffprobe), env) if ffprobe else ("program", "ffprobe", None))
    return first


def key(cmd, env=None):
    """The cache key of running CMD with ENV (os.environ when None), with
    the paths of CMD's file arguments; None when no key can be made."""
    env = os.environ if env is None else env
    parts = [("version", VERSION)]
    first = _tool_part(cmd, env, parts)
    if first is None:
        return None, []
    files = []
    for arg in cmd[first:]:
        if os.path.isfile(arg):
            files.append(arg)
            parts.append(("file", os.path.basename(arg), tool_identity.file_digest(arg)))
        else:
            parts.append(("arg", arg))
    text = json.dumps(parts)
    return hashlib.sha256(text.encode()).hexdigest(), files


def _mark(n):
    return f"\0probe-cache-file-{n}\0"


def _hold(text, files):
    """TEXT with each file argument's name as given (ffprobe's -show_format
    prints it) replaced by a mark; None where TEXT holds a mark already or
    names a file in another spelling, which a mark could not stand for."""
    for n, f in enumerate(files):
        if _mark(n) in text:
            return None
        text = text.replace(f, _mark(n))
    for f in files:
        for other in {os.path.abspath(f), os.path.realpath(f)} - {f}:
            if other in text:
                return None
    return text


def _restore(text, files):
    for n, f in enumerate(files):
        text = text.replace(_mark(n), f)
    return text


def _read(entry, k):
    try:
        with open(entry, encoding="utf-8") as f:
            kept = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(kept, dict) or kept.get("key") != k or not isinstance(kept.get("stdout"), str) \
            or not isinstance(kept.get("stderr"), str):
        return None
    return kept


def _write(folder, entry, k, stdout, stderr):
    tool_identity.write_json(folder, entry, {"key": k, "stdout": stdout, "stderr": stderr})


def run(cmd, env=None):
    """subprocess.run(CMD, capture_output=True, text=True, env=ENV), answered
    from the run's cache where the same key ran before and succeeded."""
    cmd = [os.fspath(c) for c in cmd]
    cache = (env if env is not None else os.environ).get("HOLVIK_FIXTURE_CACHE")
    if not cache:
        return subprocess.run(cmd, capture_output=True, text=True, env=env)
    k, files = key(cmd, env)
    if k is None:
        return subprocess.run(cmd, capture_output=True, text=True, env=env)
    folder = os.path.join(cache, "ffprobe")
    entry = os.path.join(folder, k + ".json")
    kept = _read(entry, k)
    if kept is not None:
        os.utime(entry)  # in use: kept by the run's pruning of old entries
        return subprocess.CompletedProcess(cmd, 0, _restore(kept["stdout"], files), _restore(kept["stderr"], files))
    result = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if result.returncode == 0:
        held = [_hold(result.stdout, files), _hold(result.stderr, files)]
        if None not in held:
            _write(folder, entry, k, *held)
    return result


def output(cmd, env=None):
    """CMD's stdout (through run()); CalledProcessError where it fails."""
    result = run(cmd, env)
    if result.returncode != 0:
        raise subprocess.CalledProcessError(result.returncode, result.args, result.stdout, result.stderr)
    return result.stdout


def main(argv):
    """As a command: runs ARGV through the cache, passing on its output and
    exit status (for shell scripts and CMake tests)."""
    if not argv:
        sys.exit("usage: probe_cache.py TOOL [ARGS...]")
    result = run(argv)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
