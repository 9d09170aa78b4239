#!/usr/bin/python3
"""Fault soak: finished runs sent to corre-scores through the fault proxy, the game relaunched between
runs as a player would, so that held score slots are sent again at each start.

Each of --players players (own data folder, own name) plays --runs runs in turn; each run is one
launch of `corre --headless --automation`: a distinct date (the date-time clock is fixed per run so
that every run is a different run for the service), Play, 100 frames, Die, then frames until no
request is in flight (the run's sending, the version check and any resends of held slots), then quit.
Every frame is its own one-frame `step`; the time from sending it to reading its answer bounds the
frame's work from above (it adds the pipe round trip), and frames over 16.7 ms are counted.

After the last run each player is launched once more directly against the service (faults off) to
send what is still held. The service's store must then hold every run exactly once.

The game's web limits are lowered for the soak (settings file: connect limit and low-speed limit 2 s)
so that black-holed requests end in seconds instead of half a minute; nothing else changes.
"""
import argparse
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timedelta

sys.path.insert(0, os.path.dirname(__file__))
from corre_session import Game, SessionError, free_port, settings, start_service, wait_port  # noqa: E402

BUDGET_MS = 16.7


def run_launch(game_args, name, clock, play, stats, time_limit):
    """One launch; returns the held slots at its end. Adds one-frame timings to stats."""
    g = Game(game_args)
    try:
        if name is not None:
            g.ok({"op": "store", "action": "set", "key": "InstaName", "type": "string", "value": name})

        def frame():
            t0 = time.perf_counter()
            g.ok({"op": "step"})
            ms = (time.perf_counter() - t0) * 1000.0
            stats["frames"] += 1
            stats["max_ms"] = max(stats["max_ms"], ms)
            if ms > BUDGET_MS:
                stats["over"] += 1

        if play:
            g.ok({"op": "clock", "set": clock})
            g.ok({"op": "call", "component": "StartScreen", "method": "Play"})
            for _ in range(100):
                frame()
            g.ok({"op": "call", "component": "Player", "method": "Die"})
            frame()
            frame()
            if g.get("WorldManager", "gameEnded") is not True:
                raise SessionError("the run did not end")
        else:
            frame()
        end = time.monotonic() + time_limit
        while g.get("ScoreAPI", "requestsInFlight") > 0:
            if time.monotonic() > end:
                raise SessionError("requests still in flight after %.0f s" % time_limit)
            frame()
        held = g.get("ScoreAPI", "heldScoreSlots")
        rc, _ = g.quit()
        if rc != 0:
            raise SessionError("exit code %d" % rc)
        return held
    except Exception:
        g.kill()
        raise


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runs", type=int, default=1000, help="finished runs in all")
    p.add_argument("--players", type=int, default=4, help="players playing side by side")
    p.add_argument("--fault-rate", type=float, default=0.3)
    p.add_argument("--max-minutes", type=float, default=30.0, help="stop starting runs after this")
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    args = p.parse_args()

    work = tempfile.mkdtemp(prefix="corre-fault-soak.")
    s = settings()
    s["webConnectTimeoutSeconds"] = 2
    s["webLowSpeedSeconds"] = 2
    settings_file = os.path.join(work, "settings.json")
    with open(settings_file, "w") as f:
        json.dump(s, f)

    service_port, proxy_port = free_port(), free_port()
    store = os.path.join(work, "scores.sqlite")
    service = start_service(store, service_port)
    counts_file = os.path.join(work, "proxy-counts.json")
    proxy = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "faultproxy.py"),
                              "--port", str(proxy_port), "--upstream-port", str(service_port), "--fault-rate",
                              str(args.fault_rate), "--stall-max", "4", "--counts", counts_file,
                              "--max-seconds", str(args.max_minutes * 60 + 600)], stdout=subprocess.DEVNULL)
    wait_port(proxy_port)

    base_clock = datetime(2030, 1, 1)
    expected = set()
    lock = threading.Lock()
    deadline = time.monotonic() + args.max_minutes * 60
    stats = {"frames": 0, "over": 0, "max_ms": 0.0}
    results = {"runs": 0, "failed_launches": 0, "held_after_run": 0, "errors": []}
    per_player = [args.runs // args.players + (1 if i < args.runs % args.players else 0)
                  for i in range(args.players)]

    def player(index):
        data = os.path.join(work, "player%d" % index)
        os.makedirs(data)
        name = "@soak%d" % index
        local = {"frames": 0, "over": 0, "max_ms": 0.0}
        for run in range(per_player[index]):
            if time.monotonic() > deadline:
                break
            clock = (base_clock + timedelta(minutes=index * 100000 + run)).strftime("%Y-%m-%dT%H:%M:%S")
            game_args = ["--headless", "--automation", "--data-dir", data, "--seed", str(run + 1),
                         "--settings", settings_file, "--score-service", "http://127.0.0.1:%d" % proxy_port]
            try:
                held = run_launch(game_args, name if run == 0 else None, clock, True, local, 60.0)
                with lock:
                    expected.add((name, clock))
                    results["runs"] += 1
                    results["held_after_run"] += len(held)
            except Exception as e:  # noqa: BLE001 - counted and reported
                with lock:
                    results["failed_launches"] += 1
                    results["errors"].append("player %d run %d: %s" % (index, run, e))
        # Faults off: one more start sends what is still held.
        drain_args = ["--headless", "--automation", "--data-dir", data, "--settings", settings_file,
                      "--score-service", "http://127.0.0.1:%d" % service_port]
        try:
            held = run_launch(drain_args, None, None, False, {"frames": 0, "over": 0, "max_ms": 0.0}, 60.0)
            if held:
                with lock:
                    results["errors"].append("player %d still holds %s after the last start" % (index, held))
        except Exception as e:  # noqa: BLE001
            with lock:
                results["errors"].append("player %d drain: %s" % (index, e))
        with lock:
            for k in ("frames", "over"):
                stats[k] += local[k]
            stats["max_ms"] = max(stats["max_ms"], local["max_ms"])

    started = time.monotonic()
    threads = [threading.Thread(target=player, args=(i,)) for i in range(args.players)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - started

    proxy.terminate()
    proxy.wait(30)
    service.terminate()
    service.wait(30)

    db = sqlite3.connect(store)
    rows = db.execute("SELECT name, game_started_at, COUNT(*) FROM runs GROUP BY name, game_started_at").fetchall()
    db.close()
    stored = {(n, st): c for n, st, c in rows}
    once = sum(1 for k in expected if stored.get(k) == 1)
    twice = sum(1 for k, c in stored.items() if c > 1)
    missing = sorted(k for k in expected if k not in stored)
    unexpected = sorted(k for k in stored if k not in expected)
    with open(counts_file) as f:
        proxy_counts = json.load(f)

    report = {
        "finished_runs": results["runs"],
        "failed_launches": results["failed_launches"],
        "stored_exactly_once": once,
        "stored_more_than_once": twice,
        "missing": len(missing),
        "unexpected_rows": len(unexpected),
        "slots_held_at_the_end_of_runs": results["held_after_run"],
        "frames": stats["frames"],
        "frames_over_16.7ms": stats["over"],
        "longest_frame_round_trip_ms": round(stats["max_ms"], 2),
        "proxy": proxy_counts,
        "players": args.players,
        "minutes": round(elapsed / 60, 2),
    }
    print(json.dumps(report, indent=1))
    for e in results["errors"][:20]:
        print("error:", e, file=sys.stderr)
    for m in missing[:20]:
        print("missing:", m, file=sys.stderr)
    if not args.keep:
        subprocess.run(["rm", "-rf", work])
    else:
        print("work folder:", work, file=sys.stderr)
    good = (once == len(expected) and twice == 0 and not unexpected and not results["errors"])
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
