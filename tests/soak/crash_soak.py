#!/usr/bin/python3
"""Crash soak: SIGKILLs of `corre --headless --automation --data-dir DIR` at random moments while it
writes its saved state, each followed by a relaunch that checks every acknowledged write.

Each of --workers workers has its own data folder and repeats: launch; check the saved state against
what was acknowledged before the last kill (every key through the automation `store` op, and the
file itself with SQLite's integrity_check, read-only beside the running game; a file the game moved
aside as corrupt counts too); arm a SIGKILL at a random moment 0..--max-delay seconds later; write
until killed. The writes are a mix of `store` bursts (set and delete of integers and strings on
twenty keys of the soak's own) and real end-of-run writes: a run played to its end, whose high
score ("HighScore", set back to 0 first so that every run beats it) and whose kept score body (a
"Score<n>" slot, since the session has no score service) the game writes itself.

A write counts as acknowledged once its answer was read: a `store` answer, or for the end of a run
the answer of the step in which it ended. A write whose answer was not read when the kill came may
be there or not; either is right. Lost: an acknowledged value missing or different after relaunch.
"""
import argparse
import json
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from corre_session import Game, SessionError  # noqa: E402

FILE = "saved-state.sqlite3"
KEYS = ["soak_k%d" % i for i in range(20)]
ABSENT = object()


def show(value):
    return "nothing" if value is ABSENT else repr(value)[:60]


def integrity(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=10)
    try:
        return db.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        db.close()


def read_key(g, key, kind):
    a = g.ok({"op": "store", "action": "has", "key": key})
    if not a["exists"]:
        return ABSENT
    return g.ok({"op": "store", "action": "get", "key": key, "type": kind})["value"]


class Worker:
    def __init__(self, index, work, args, deadline, totals, lock):
        self.index = index
        self.data = os.path.join(work, "w%d" % index)
        os.makedirs(self.data)
        self.args = args
        self.deadline = deadline
        self.totals = totals
        self.lock = lock
        self.rng = random.Random(1000 + index)
        self.model = {}  # key -> (kind, acknowledged value or ABSENT)
        self.uncertain = {}  # key -> kind: written without an acknowledgement when the kill came
        self.counter = 0

    def add(self, name, n=1):
        with self.lock:
            self.totals[name] = self.totals.get(name, 0) + n

    def note(self, text):
        with self.lock:
            self.totals.setdefault("notes", []).append("worker %d: %s" % (self.index, text))

    def check(self, g):
        g.ok({"op": "time"})  # the game is up and its saved state open
        lost = 0
        for key, (kind, value) in list(self.model.items()):
            if key in self.uncertain:
                continue
            got = read_key(g, key, kind)
            if got is not value and got != value:
                lost += 1
                self.note("lost %s: acknowledged %s, found %s" % (key, show(value), show(got)))
                self.model[key] = (kind, got)
        for key, kind in self.uncertain.items():
            self.model[key] = (kind, read_key(g, key, kind))
        self.uncertain = {}
        self.add("lost_acknowledged_writes", lost)
        self.add("checked_values", len(self.model))
        result = integrity(os.path.join(self.data, FILE))
        moved = [n for n in os.listdir(self.data) if ".corrupt-" in n]
        if result != "ok" or moved:
            self.add("corrupt_files")
            self.note("integrity_check %r, moved aside %s" % (result, moved))
            for n in moved:
                os.rename(os.path.join(self.data, n), os.path.join(self.data, "seen-" + n))

    def store_burst(self, g):
        for _ in range(self.rng.randint(1, 30)):
            key = self.rng.choice(KEYS)
            self.counter += 1
            if self.rng.random() < 0.1:
                command = {"op": "store", "action": "delete", "key": key}
                kind = self.model.get(key, ("int", None))[0]
                new = (kind, ABSENT)
            elif self.rng.random() < 0.5:
                value = self.counter
                command = {"op": "store", "action": "set", "key": key, "type": "int", "value": value}
                new = ("int", value)
            else:
                value = "valor %d %s" % (self.counter, "x" * self.rng.randint(0, 400))
                command = {"op": "store", "action": "set", "key": key, "type": "string", "value": value}
                new = ("string", value)
            self.uncertain[key] = new[0]
            g.ok(command)
            self.uncertain.pop(key, None)
            self.model[key] = new
            self.add("acknowledged_writes")

    def held_slots(self):
        return {k for k, (kind, v) in self.model.items() if k.startswith("Score") and v is not ABSENT}

    def finished_run(self, g):
        held = self.held_slots()
        if len(held) >= 90:  # keep room for more: a player's slots are emptied by a later start
            for key in sorted(held):
                self.uncertain[key] = "string"
                g.ok({"op": "store", "action": "delete", "key": key})
                self.uncertain.pop(key)
                self.model[key] = ("string", ABSENT)
                self.add("acknowledged_writes")
            held = set()  # the run may write any of them again
        self.uncertain["HighScore"] = "int"
        g.ok({"op": "store", "action": "set", "key": "HighScore", "type": "int", "value": 0})
        self.uncertain.pop("HighScore")
        self.model["HighScore"] = ("int", 0)
        self.add("acknowledged_writes")
        # From here the run's own writes may happen in any frame until the end is acknowledged.
        self.uncertain["HighScore"] = "int"
        for i in range(100):
            if "Score%d" % i not in held:
                self.uncertain["Score%d" % i] = "string"
        # The menu's "Jugar" asks a new player for a name first.
        g.ok({"op": "store", "action": "set", "key": "InstaName", "type": "string", "value": "@soak"})
        self.model["InstaName"] = ("string", "@soak")
        g.ok({"op": "call", "component": "MenuManager", "method": "StartGame"})
        g.ok({"op": "step", "frames": 2})  # the menu's first frame, then the game scene's
        g.ok({"op": "set", "component": "Player", "field": "invencible", "value": True})
        g.ok({"op": "step", "frames": self.rng.randint(60, 400)})
        g.ok({"op": "call", "component": "Player", "method": "Die"})
        g.ok({"op": "step", "frames": 2})
        for _ in range(100):
            if g.get("ScoreAPI", "requestsInFlight") == 0:
                break
            g.ok({"op": "step"})
        # Acknowledged: read back what the game wrote.
        now_held = {"Score%d" % i for i in g.get("ScoreAPI", "heldScoreSlots")}
        for key in now_held - held:
            self.model[key] = ("string", read_key(g, key, "string"))
            self.add("acknowledged_writes")
        self.model["HighScore"] = ("int", read_key(g, "HighScore", "int"))
        for key in list(self.uncertain):
            if key.startswith("Score") and key not in now_held:
                self.model[key] = ("string", ABSENT)
        self.uncertain = {}
        self.add("finished_runs")
        g.ok({"op": "load", "scene": 0})
        g.ok({"op": "step"})

    def iteration(self, n):
        g = Game(["--headless", "--automation", "--data-dir", self.data, "--seed", str(n + 1)])
        try:
            self.check(g)
            killed = threading.Event()

            def kill():
                killed.set()
                g.proc.kill()

            timer = threading.Timer(self.rng.uniform(0.0, self.args.max_delay), kill)
            timer.start()
            try:
                while True:
                    if self.rng.random() < 0.7:
                        self.store_burst(g)
                    else:
                        self.finished_run(g)
            except (SessionError, BrokenPipeError, OSError, ValueError) as e:
                if not killed.is_set():
                    timer.cancel()
                    self.note("iteration %d ended before the kill: %s" % (n, e))
                    self.add("unexpected_exits")
            timer.cancel()
            g.proc.wait(30)
            if killed.is_set():
                self.add("kills")
                if self.uncertain:  # a store command unanswered, or a run not yet acknowledged
                    self.add("kills_before_a_write_was_acknowledged")
        finally:
            g.kill()

    def run(self):
        try:
            self.loop()
        except Exception as e:  # noqa: BLE001 - counted and reported
            self.add("driver_errors")
            self.note("stopped by %r" % e)

    def loop(self):
        for n in range(self.args.iterations):
            if time.monotonic() > self.deadline:
                self.note("time limit reached after %d iterations" % n)
                break
            self.iteration(n)
        # A last launch checks what the last kill left.
        g = Game(["--headless", "--automation", "--data-dir", self.data])
        try:
            self.check(g)
            g.quit()
        finally:
            g.kill()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--kills", type=int, default=1000, help="SIGKILLs in all")
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--max-delay", type=float, default=0.5, help="latest kill after the check, seconds")
    p.add_argument("--max-minutes", type=float, default=20.0)
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="corre-crash-soak.")
    deadline = time.monotonic() + args.max_minutes * 60
    totals, lock = {}, threading.Lock()
    started = time.monotonic()
    workers = []
    for i in range(args.workers):
        wargs = argparse.Namespace(**vars(args))
        wargs.iterations = args.kills // args.workers + (1 if i < args.kills % args.workers else 0)
        workers.append(Worker(i, work, wargs, deadline, totals, lock))
    threads = [threading.Thread(target=w.run) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    notes = totals.pop("notes", [])
    totals.setdefault("corrupt_files", 0)
    totals.setdefault("lost_acknowledged_writes", 0)
    totals.setdefault("unexpected_exits", 0)
    totals.setdefault("kills_before_a_write_was_acknowledged", 0)
    totals.setdefault("driver_errors", 0)
    totals["minutes"] = round((time.monotonic() - started) / 60, 2)
    print(json.dumps(totals, indent=1, sort_keys=True))
    for n in notes[:30]:
        print("note:", n, file=sys.stderr)
    subprocess.run(["rm", "-rf", work])
    bad = totals["corrupt_files"] or totals["lost_acknowledged_writes"] or totals["unexpected_exits"] or totals["driver_errors"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
