"""Shared helpers of the soak drivers: the game as an automation session, the service, the ports."""
import json
import os
import select
import socket
import subprocess
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def build_dir():
    return os.environ.get("CORRE_SOAK_BUILD", os.path.join(ROOT, "build", "release"))


def corre_bin():
    return os.path.join(build_dir(), "apps", "corre", "corre")


def scores_bin():
    return os.path.join(build_dir(), "apps", "corre-scores", "corre-scores")


def settings():
    with open(os.path.join(ROOT, "settings.json")) as f:
        return json.load(f)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on 127.0.0.1:%d" % port)


class SessionError(RuntimeError):
    pass


class Game:
    """`corre --headless --automation` with its answers read line by line, each with a time limit."""

    def __init__(self, args, env=None):
        self.proc = subprocess.Popen([corre_bin()] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.buf = b""

    def send(self, command):
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        self.proc.stdin.flush()

    def answer(self, timeout=30.0):
        end = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = end - time.monotonic()
            if left <= 0:
                raise SessionError("no answer within %.0f s" % timeout)
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise SessionError("the game closed its output (exit %s)" % self.proc.poll())
                self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def ok(self, command, timeout=30.0):
        self.send(command)
        a = self.answer(timeout)
        if not a.get("ok"):
            raise SessionError("%s: %s" % (json.dumps(command), a.get("error")))
        return a

    def get(self, component, field):
        return self.ok({"op": "get", "component": component, "field": field})["value"]

    def quit(self, timeout=30.0):
        try:
            self.ok({"op": "quit"})
        finally:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        err = self.proc.stderr.read().decode(errors="replace")
        self.proc.stderr.close()
        self.proc.stdout.close()
        return self.proc.returncode, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except OSError:
                pass


def start_service(store_path, port, extra=()):
    proc = subprocess.Popen([scores_bin(), "--listen", "127.0.0.1:%d" % port, "--store", "sqlite:" + store_path,
                             "--rate-limit", "0"] + list(extra), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_port(port)
    return proc
