#!/usr/bin/env python3
"""Self-test of probe_cache.py: a kept answer is served only where nothing it
depends on changed.

  test_probe_cache.py WORKDIR

A stand-in view (a script that answers with the hash of the file's bytes, its
arguments, an environment variable it names and a module it imports, and
counts its runs) shows which calls ran and which were served; ffprobe itself
shows the same for a file changed in place, same size and mtime.
"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import probe_cache  # noqa: E402
import tool_identity  # noqa: E402

WORK = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

VIEW = """import hashlib, os, sys
import view_part
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "runs.log"), "a") as f:
    f.write("run\\n")
args = sys.argv[1:]
if "--fail" in args:
    sys.exit(3)
media = args[-1]
digest = hashlib.md5(open(media, "rb").read()).hexdigest()
print(f"{digest} {' '.join(args[:-1])} {os.environ.get('PROBE_TEST_SHIFT')} {view_part.PART}")
if "--name" in args:
    print(f"file {media}")
"""


def wav(samples):
    """A mono 8-bit PCM WAV file of SAMPLES (bytes)."""
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 8000, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


class ProbeCache(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The digests of ffprobe and python with their libraries, made once
        # and given to each test's cache (a few seconds each to make).
        cls.tools = os.path.join(WORK, "tool-digests")
        shutil.rmtree(cls.tools, ignore_errors=True)
        for program in (shutil.which("ffprobe"), sys.executable):
            if program:
                tool_identity.digest(program, cls.tools)

    def setUp(self):
        self.dir = os.path.join(WORK, self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.cache = os.path.join(self.dir, "cache")
        shutil.copytree(os.path.join(self.tools, "tools"), os.path.join(self.cache, "tools"))
        os.environ["HOLVIK_FIXTURE_CACHE"] = self.cache
        os.environ.pop("PROBE_TEST_SHIFT", None)
        self.view = os.path.join(self.dir, "view.py")
        self.write(self.view, VIEW)
        self.write(os.path.join(self.dir, "view_part.py"), "PART = 1\n")
        self.media = os.path.join(self.dir, "clip.bin")
        self.write(self.media, "a" * 64)

    def write(self, path, text, keep_mtime=False):
        st = os.stat(path) if keep_mtime else None
        with open(path, "w") as f:
            f.write(text)
        if st:
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))

    def runs(self):
        with open(os.path.join(self.dir, "runs.log")) as f:
            return len(f.read().splitlines())

    def probe(self, *args, media=None):
        return probe_cache.run([sys.executable, self.view] + list(args) + [media or self.media])

    def test_served_once_then_rerun_on_any_change(self):
        first = self.probe("-show_packets")
        self.assertEqual((first.returncode, self.runs()), (0, 1))
        again = self.probe("-show_packets")
        self.assertEqual((again.stdout, again.stderr, self.runs()), (first.stdout, first.stderr, 1))

        # Each change leaves the entries before it in place, and must run the
        # view anew with an answer of its own.
        changes = [
            ("media bytes, same size and mtime", lambda: self.write(self.media, "b" * 64, keep_mtime=True)),
            ("an argument", None),
            ("the view's bytes", lambda: self.write(self.view, VIEW.replace("PART}", "PART} v2"))),
            ("a module the view imports", lambda: self.write(os.path.join(self.dir, "view_part.py"), "PART = 2\n")),
            ("a variable the view names", lambda: os.environ.__setitem__("PROBE_TEST_SHIFT", "40")),
        ]
        args, seen, expected_runs = ["-show_packets"], {first.stdout}, 1
        for what, change in changes:
            with self.subTest(change=what):
                if change:
                    change()
                else:
                    args = ["-show_streams"]
                r = self.probe(*args)
                expected_runs += 1
                self.assertEqual(self.runs(), expected_runs, "the view did not run")
                self.assertNotIn(r.stdout, seen, "an older answer was served")
                seen.add(r.stdout)
                self.probe(*args)
                self.assertEqual(self.runs(), expected_runs, "the new answer was not kept")

    def test_an_import_at_any_depth_is_in_the_key(self):
        # Only statement lists are walked for imports: one nested in each
        # kind of block must still be found, and nothing but imports.
        text = """import top_a, pkg.top_b as b
from from_c.sub import d
from . import relative_e
def f():
    import in_function
class K:
    import in_class
if b:
    import in_if
else:
    import in_else
while b:
    import in_while
for x in b:
    import in_for
with open(b):
    import in_with
try:
    import in_try
except ImportError:
    import in_except
else:
    import in_try_else
finally:
    import in_finally
match b:
    case 1:
        import in_case
g = lambda: __import__("dynamic_is_not_seen")
print("import not_a_statement")
"""
        want = {"top_a", "pkg", "from_c", "in_function", "in_class", "in_if", "in_else", "in_while", "in_for",
                "in_with", "in_try", "in_except", "in_try_else", "in_finally", "in_case"}
        self.assertEqual(probe_cache._import_names(text, "a digest of its own"), want)

    def test_failure_is_not_kept(self):
        for n in (1, 2):
            r = self.probe("--fail")
            self.assertEqual((r.returncode, self.runs()), (3, n))
        with self.assertRaises(subprocess.CalledProcessError) as e:
            probe_cache.output([sys.executable, self.view, "--fail", self.media])
        self.assertEqual(e.exception.returncode, 3)

    def test_damaged_entry_is_run_again(self):
        good = self.probe().stdout
        (entry,) = [os.path.join(self.cache, "ffprobe", n) for n in os.listdir(os.path.join(self.cache, "ffprobe"))]
        for damage in (lambda t: t[:len(t) // 2], lambda t: json.dumps({"key": "other", "stdout": "x", "stderr": ""})):
            with open(entry) as f:
                text = f.read()
            with open(entry, "w") as f:
                f.write(damage(text))
            before = self.runs()
            self.assertEqual(self.probe().stdout, good)
            self.assertEqual(self.runs(), before + 1)
        self.assertEqual([n for n in os.listdir(os.path.join(self.cache, "ffprobe")) if n.startswith(".tmp")], [])

    def test_answer_naming_the_file_names_the_callers_copy(self):
        other_dir = os.path.join(self.dir, "other")
        os.makedirs(other_dir)
        other = os.path.join(other_dir, "clip.bin")
        shutil.copyfile(self.media, other)
        mine = self.probe("--name")
        theirs = self.probe("--name", media=other)
        self.assertEqual(self.runs(), 1, "the same name and bytes elsewhere ran the view again")
        self.assertIn(f"file {other}\n", theirs.stdout)
        self.assertEqual(theirs.stdout.replace(other, self.media), mine.stdout)

    def test_without_cache_every_call_runs(self):
        del os.environ["HOLVIK_FIXTURE_CACHE"]
        shutil.rmtree(self.cache)  # the tool digests given to it
        self.probe()
        self.probe()
        self.assertEqual(self.runs(), 2)
        self.assertFalse(os.path.exists(self.cache))

    def test_ffprobe_sees_a_file_changed_in_place(self):
        media = os.path.join(self.dir, "tone.wav")
        cmd = ["ffprobe", "-v", "error", "-of", "json", "-show_packets", "-show_data_hash", "MD5", media]
        with open(media, "wb") as f:
            f.write(wav(bytes(range(0, 250, 1)) * 4))
        before = probe_cache.output(cmd)
        self.assertEqual(probe_cache.output(cmd), before)
        st = os.stat(media)
        with open(media, "r+b") as f:
            f.seek(-1, os.SEEK_END)
            f.write(b"\x00")
        os.utime(media, ns=(st.st_atime_ns, st.st_mtime_ns))
        after = probe_cache.output(cmd)
        self.assertNotEqual(after, before)
        self.assertEqual(after, subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)


if __name__ == "__main__":
    if WORK is None:
        sys.exit("usage: test_probe_cache.py WORKDIR")
    unittest.main()
