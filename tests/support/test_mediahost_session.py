#!/usr/bin/env python3
"""Self-test of mediahost_session.py against stand-in servers that speak the
`mediahost serve` protocol and can die in a request or fail at their end.

  test_mediahost_session.py WORKDIR
"""
import os
import shutil
import subprocess
import sys
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mediahost_session  # noqa: E402

WORK = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
# The stand-in is a script, never a 32-bit program: the 32-bit leg's
# emulator stays out of it.
os.environ.pop("HOLVIK_EMULATOR", None)
mediahost_session.EMULATOR = []

# Answers each request by writing its settings and arguments to OUT and
# "said ARGS" to ERR; dies at an argument "die" with a report on its
# standard error; exits with $STANDIN_END_STATUS at the end of the requests.
SERVER = textwrap.dedent("""\
    #!{python}
    import os, sys
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "starts.log"), "a") as f:
        f.write("start\\n")
    assert sys.argv[1:] == ["serve"], sys.argv
    for line in sys.stdin:
        fields = line.rstrip("\\n").split("\\t")
        out, err, rest = fields[0], fields[1], fields[2:]
        settings, args = rest[:rest.index("--")], rest[rest.index("--") + 1:]
        if "die" in args:
            sys.stderr.write("ERROR: the stand-in died in a request\\n")
            sys.exit(1)
        open(out, "w").write(" ".join(settings) + "|" + " ".join(args) + "\\n")
        open(err, "w").write("said " + " ".join(args) + "\\n")
        print("exit", 2 if "refuse" in args else 0, flush=True)
    sys.stderr.write("end of the requests\\n")
    sys.exit(int(os.environ.get("STANDIN_END_STATUS", "0")))
    """).format(python=sys.executable)


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(WORK, self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.server = os.path.join(self.dir, "server")
        with open(self.server, "w") as f:
            f.write(SERVER)
        os.chmod(self.server, 0o755)

    def tearDown(self):
        server = mediahost_session._servers.pop(self.server, None)
        if server:
            server.end()

    def starts(self):
        with open(os.path.join(self.dir, "starts.log")) as f:
            return len(f.read().split())

    def test_requests_share_a_server_and_carry_only_the_hosts_variables(self):
        env = dict(os.environ, MEDIAHOST_B="2", MEDIAHOST_A="x=y", OTHER="no")
        r = mediahost_session.run(self.server, ["dump", "lib", "file", "--seek", 5], env=env)
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (0, "MEDIAHOST_A=x=y MEDIAHOST_B=2|dump lib file --seek 5\n", "said dump lib file --seek 5\n"))
        out = os.path.join(self.dir, "rows.txt")
        r = mediahost_session.run(self.server, ["info", "refuse"], env={}, out_path=out)
        self.assertEqual((r.returncode, r.stdout), (2, None))
        with open(out) as f:
            self.assertEqual(f.read(), "|info refuse\n")
        self.assertEqual(self.starts(), 1)
        with self.assertRaises(ValueError):
            mediahost_session.run(self.server, ["dump", "a\tb"])

    def test_a_server_that_dies_fails_its_request_and_the_next_starts_anew(self):
        mediahost_session.run(self.server, ["info"])
        r = mediahost_session.run(self.server, ["dump", "die"])
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("the stand-in died in a request", r.stderr)
        r = mediahost_session.run(self.server, ["info"])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.starts(), 2)

    def test_a_server_whose_end_fails_fails_the_program(self):
        # The sanitizer's leak check reports at the server's end, after the
        # last answer: the program that used it must not pass.
        program = ("import sys; sys.path.insert(0, %r); import mediahost_session as m; "
                   "r = m.run(%r, ['info']); print('answered', r.returncode)") % (HERE, self.server)
        for status, want in (("0", 0), ("23", 1)):
            p = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=60,
                               env=dict(os.environ, STANDIN_END_STATUS=status))
            self.assertEqual(p.returncode, want, p.stderr)
            self.assertIn("answered 0", p.stdout)
            if want:
                self.assertIn("mediahost serve ended with 23", p.stderr)
                self.assertIn("end of the requests", p.stderr)


if __name__ == "__main__":
    unittest.main()
