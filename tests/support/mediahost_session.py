"""Media host commands of one test, run by one `mediahost serve` process.

A test reads its file in many ways (every reader mode, each audio track,
runs of seeks), and a media host started for each paid the sanitizer's start
and leak check, or the 32-bit emulator's start, every time: most of the
processor time of a small file's check. The commands go to one server per
media host program instead, which runs each as a process of its own would
(see platform/mediahost's cli.h), under the MEDIAHOST_ variables of the
environment the caller gives.

  run(mediahost, args, env=None, out_path=None) -> subprocess.CompletedProcess

is subprocess.run(EMULATOR + [mediahost] + args, capture_output=True,
text=True, env=env) for the media host: its returncode, stdout (None where
out_path names the file the rows were written to) and stderr.
A server that dies (a crash, a sanitizer's report) answers the command it
died in with its exit status and its own error output; the next command
starts a new one. At exit each server is ended, and one whose end fails (the
leak check finds what the commands left) ends the test with status 1 after
printing its output: no command's leak goes unseen.

HOLVIK_EMULATOR (the 32-bit leg's qemu-i386) runs the server under it.
"""
import atexit
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

EMULATOR = shlex.split(os.environ.get("HOLVIK_EMULATOR", ""))
PREFIX = "MEDIAHOST_"


class _Server:
    def __init__(self, mediahost):
        self.folder = tempfile.mkdtemp(prefix="mediahost_session_")
        self.out, self.err = os.path.join(self.folder, "out"), os.path.join(self.folder, "err")
        self.errors = open(os.path.join(self.folder, "server.err"), "w+")
        # Its own MEDIAHOST_ variables come with each request.
        env = {k: v for k, v in os.environ.items() if not k.startswith(PREFIX)}
        self.proc = subprocess.Popen(EMULATOR + [mediahost, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.errors, env=env, text=True)

    def request(self, args, env, out_path):
        """The command's result, or None where the server died in it."""
        settings = sorted(f"{k}={v}" for k, v in env.items() if k.startswith(PREFIX))
        fields = [out_path or self.out, self.err] + settings + ["--"] + [str(a) for a in args]
        if any("\t" in f or "\n" in f for f in fields):
            raise ValueError(f"a media host argument holds a tab or a line break: {fields}")
        try:
            self.proc.stdin.write("\t".join(fields) + "\n")
            self.proc.stdin.flush()
            answer = self.proc.stdout.readline()
        except BrokenPipeError:
            answer = ""
        if not answer.startswith("exit "):
            return None
        return subprocess.CompletedProcess(args, int(answer.split()[1]), None if out_path else _read(self.out),
                                           _read(self.err))

    def end(self):
        """The server's exit status and error output, once it has ended."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:  # it died with a request unread
            pass
        status = self.proc.wait()
        self.proc.stdout.close()
        self.errors.seek(0)
        text = self.errors.read()
        self.errors.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return status, text


def _read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


_servers = {}


def run(mediahost, args, env=None, out_path=None):
    env = os.environ if env is None else env
    server = _servers.get(mediahost)
    if server is None:
        server = _servers[mediahost] = _Server(mediahost)
    result = server.request(args, env, out_path)
    if result is None:
        # It died in this command: the command fails with the server's
        # status and its own error output (the sanitizer's report).
        del _servers[mediahost]
        stdout = None if out_path else _read(server.out)
        status, text = server.end()
        result = subprocess.CompletedProcess(args, status or 1, stdout, text)
    return result


@atexit.register
def _end_all():
    failed = False
    for server in _servers.values():
        status, text = server.end()
        if status != 0:
            print(f"mediahost serve ended with {status}:\n{text[-4000:]}", file=sys.stderr)
            failed = True
    _servers.clear()
    if failed:
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(1)
