#!/usr/bin/env python3
"""Self-test of the fixture cache that test.sh keeps from run to run
(fixture_ffmpeg.py, with tool_identity.py for the program): a kept fixture
is served only where the command, its input files and ffmpeg with its
libraries are the same, and nothing is kept without a cache folder.

  test_fixture_cache.py WORKDIR

A stand-in ffmpeg (a script first in PATH that writes its input and its own
version to the output, and counts its runs) shows which calls ran.
"""
import os
import shutil
import stat
import subprocess
import sys
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fixture_ffmpeg  # noqa: E402
import tool_identity  # noqa: E402

WORK = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

STAND_IN = """#!%s
import os, sys
args = sys.argv[1:]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs.log"), "a") as f:
    f.write("run\\n")
with open(args[args.index("-i") + 1]) as f:
    source = f.read()
with open(args[-1], "w") as f:
    f.write(source + " made by VERSION-1\\n")
""" % sys.executable


def rewrite(path, text):
    """Writes TEXT (as long as PATH's bytes) over PATH and sets its
    modification time back: only the bytes (and the change time, which
    nothing sets back) tell the new file from the old."""
    st = os.stat(path)
    with open(path, "w") as f:
        f.write(text)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


class FixtureCache(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(WORK, self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.cache = os.path.join(self.dir, "cache")
        tools = os.path.join(self.dir, "tools")
        os.makedirs(tools)
        self.ffmpeg = os.path.join(tools, "ffmpeg")
        with open(self.ffmpeg, "w") as f:
            f.write(STAND_IN)
        os.chmod(self.ffmpeg, os.stat(self.ffmpeg).st_mode | stat.S_IXUSR)
        self.runs_log = os.path.join(tools, "runs.log")
        self.source = os.path.join(self.dir, "source.txt")
        with open(self.source, "w") as f:
            f.write("A")
        env = {"PATH": tools + os.pathsep + os.environ.get("PATH", ""), "HOLVIK_FIXTURE_CACHE": self.cache}
        patcher = mock.patch.dict(os.environ, env)
        patcher.start()
        self.addCleanup(patcher.stop)

    def runs(self):
        if not os.path.exists(self.runs_log):
            return 0
        with open(self.runs_log) as f:
            return len(f.read().splitlines())

    def make(self, run_folder):
        """The fixture made as a test run in RUN_FOLDER makes it: its bytes."""
        out = os.path.join(self.dir, run_folder, "fixture.out")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        fixture_ffmpeg.run(["-i", self.source, out])
        with open(out) as f:
            return f.read()

    def test_kept_across_runs_and_made_again_on_any_change(self):
        self.assertEqual((self.make("run1"), self.runs()), ("A made by VERSION-1\n", 1))
        self.assertEqual((self.make("run2"), self.runs()), ("A made by VERSION-1\n", 1), "a later run made it again")

        changes = [
            ("the input's bytes, same size and mtime", lambda: rewrite(self.source, "B"),
             "B made by VERSION-1\n"),
            ("ffmpeg's bytes, same size and mtime",
             lambda: rewrite(self.ffmpeg, STAND_IN.replace("VERSION-1", "VERSION-2")), "B made by VERSION-2\n"),
        ]
        expected_runs = 1
        for n, (what, change, made) in enumerate(changes):
            with self.subTest(change=what):
                change()
                expected_runs += 1
                self.assertEqual((self.make(f"changed{n}"), self.runs()), (made, expected_runs),
                                 "a stale fixture was served")
                self.assertEqual((self.make(f"again{n}"), self.runs()), (made, expected_runs),
                                 "the new fixture was not kept")

    def test_a_library_of_ffmpeg_changed_alone_is_a_new_tool(self):
        # ffmpeg's own file unchanged, one of the libraries it loads upgraded
        # in place: what ldd would list is stood in for.
        library = os.path.join(self.dir, "libencoder.so")
        with open(library, "w") as f:
            f.write("encoder 1")
        with mock.patch.object(tool_identity, "_libraries", return_value=[library]):
            first = tool_identity.digest(self.ffmpeg, self.cache)
            self.assertEqual(tool_identity.digest(self.ffmpeg, self.cache), first)
            rewrite(library, "encoder 2")
            second = tool_identity.digest(self.ffmpeg, self.cache)
            self.assertNotEqual(second, first, "a library's new bytes kept the old digest")
        # The library gone: the list is found again (here: no libraries).
        os.unlink(library)
        self.assertNotIn(tool_identity.digest(self.ffmpeg, self.cache), (first, second))

    def test_without_a_cache_folder_every_call_runs_and_nothing_is_kept(self):
        del os.environ["HOLVIK_FIXTURE_CACHE"]
        self.make("run1")
        out = os.path.join(self.dir, "run2", "fixture.out")
        os.makedirs(os.path.dirname(out))
        # As the CMake fixtures call it: the script itself.
        subprocess.run([sys.executable, os.path.join(HERE, "fixture_ffmpeg.py"), "-i", self.source, out], check=True)
        self.assertEqual(self.runs(), 2)
        self.assertFalse(os.path.exists(self.cache))


if __name__ == "__main__":
    if WORK is None:
        sys.exit(__doc__)
    unittest.main()
