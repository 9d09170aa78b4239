#!/usr/bin/python3
"""Fault soak: finished runs sent to corre-scores through the fault proxy, the game relaunched between
runs as a player would, so that held score slots are sent again at each start.

Each of --players players (own data folder, own name) plays --runs runs in turn; each run is one
launch of `corre --headless --automation`: a minute of its own (the date-time clock is set to the
start of a distinct minute per run, so that every run is a different run for the service), Play, 100
frames, Die, then frames until no request is in flight (the run's sending, the version check and any resends of held slots), then quit.
Every frame is its own one-frame `step`, timed three ways, and frames over 16.7 ms are counted for
each: the round trip from sending it to reading its answer (an upper bound of the frame's work: it
adds the pipe, this driver and any wait for a processor on a busy machine); that round trip less the
time the game's main thread and this driver spent waiting for a processor meanwhile (/proc
schedstat); and the
processor time the main thread itself used in the frame (the frame's own work, without the network
thread, which runs beside it).

After the last run each player is launched once more directly against the service (faults off) to
send what is still held. The service's store must then hold every run exactly once. A stored run is
known by its name and the minute of its start: the headless clock moves on with the frames after it
was set, so the run starts a second or two into its minute (100 frames and the start of the scene),
never a whole minute later.

The game's web limits are lowered for the soak (settings file: connect limit and low-speed limit 2 s)
so that black-holed requests end in seconds instead of half a minute; nothing else changes.
"""
import argparse
import concurrent.futures
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta

sys.path.insert(0, os.path.dirname(__file__))
from corre_session import Game, SessionError, free_port, settings, start_service, wait_port  # noqa: E402

BUDGET_MS = 16.7


def main_thread_schedstat(pid):
    """(processor time, time waiting for a processor) of the process's main thread, nanoseconds."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        on_cpu, waiting, _ = f.read().split()
    return int(on_cpu), int(waiting)


def new_stats():
    stats = {"frames": 0}
    for key in ("", "_less_ready", "_cpu"):
        stats["over" + key] = 0
        stats["max_ms" + key] = 0.0
    return stats


def run_launch(game_args, name, clock, play, stats, time_limit):
    """One launch; returns the held slots at its end. Adds one-frame timings to stats."""
    g = Game(game_args)
    try:

        def frame():
            before, own_before = main_thread_schedstat(g.proc.pid), main_thread_schedstat(os.getpid())
            t0 = time.perf_counter()
            g.ok({"op": "step"})
            ms = (time.perf_counter() - t0) * 1000.0
            after, own_after = main_thread_schedstat(g.proc.pid), main_thread_schedstat(os.getpid())
            cpu_ms = (after[0] - before[0]) / 1e6
            ready_ms = (after[1] - before[1] + own_after[1] - own_before[1]) / 1e6
            stats["frames"] += 1
            for key, value in (("", ms), ("_less_ready", ms - ready_ms), ("_cpu", cpu_ms)):
                stats["max_ms" + key] = max(stats["max_ms" + key], value)
                if value > BUDGET_MS:
                    stats["over" + key] += 1

        if play:
            g.ok({"op": "clock", "set": clock})
            # The menu's "Jugar" asks a new player for a name first: the player's own, so that each
            # player's runs are stored under its name.
            g.ok({"op": "store", "action": "set", "key": "InstaName", "type": "string", "value": name})
            g.ok({"op": "call", "component": "MenuManager", "method": "StartGame"})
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


def player(index, runs, work, settings_file, proxy_port, service_port, deadline):
    """One player's runs, in a process of its own (so that no driver thread waits for another's
    turn while it times a frame). Returns what it did."""
    data = os.path.join(work, "player%d" % index)
    os.makedirs(data)
    name = "@soak%d" % index
    out = {"expected": [], "runs": 0, "failed_launches": 0, "held_after_run": 0, "errors": [],
           "stats": new_stats()}
    base_clock = datetime(2030, 1, 1)
    for run in range(runs):
        if time.time() > deadline:
            break
        clock = (base_clock + timedelta(minutes=index * 100000 + run)).strftime("%Y-%m-%dT%H:%M:%S")
        game_args = ["--headless", "--automation", "--data-dir", data, "--seed", str(run + 1),
                     "--settings", settings_file, "--score-service", "http://127.0.0.1:%d" % proxy_port]
        try:
            held = run_launch(game_args, name, clock, True, out["stats"], 60.0)
            out["expected"].append((name, clock[:16]))
            out["runs"] += 1
            out["held_after_run"] += len(held)
        except Exception as e:  # noqa: BLE001 - counted and reported
            out["failed_launches"] += 1
            out["errors"].append("player %d run %d: %s" % (index, run, e))
    # Faults off: one more start sends what is still held.
    drain_args = ["--headless", "--automation", "--data-dir", data, "--settings", settings_file,
                  "--score-service", "http://127.0.0.1:%d" % service_port]
    try:
        held = run_launch(drain_args, None, None, False, new_stats(), 60.0)
        if held:
            out["errors"].append("player %d still holds %s after the last start" % (index, held))
    except Exception as e:  # noqa: BLE001
        out["errors"].append("player %d drain: %s" % (index, e))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runs", type=int, default=1000, help="finished runs in all")
    p.add_argument("--players", type=int, default=4, help="players playing side by side")
    p.add_argument("--fault-rate", type=float, default=0.3)
    p.add_argument("--max-minutes", type=float, default=30.0, help="stop starting runs after this")
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    p.add_argument("--work-root", help="where the work folder (data folders, service store) goes "
                   "(default: the temporary folder; /dev/shm takes the disk's syncs out of the frames)")
    args = p.parse_args()

    work = tempfile.mkdtemp(prefix="corre-fault-soak.", dir=args.work_root)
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

    deadline = time.time() + args.max_minutes * 60
    per_player = [args.runs // args.players + (1 if i < args.runs % args.players else 0)
                  for i in range(args.players)]
    started = time.monotonic()
    with concurrent.futures.ProcessPoolExecutor(args.players) as pool:
        done = [f.result() for f in [pool.submit(player, i, per_player[i], work, settings_file, proxy_port,
                                                 service_port, deadline) for i in range(args.players)]]
    expected = set()
    stats = new_stats()
    results = {"runs": 0, "failed_launches": 0, "held_after_run": 0, "errors": []}
    for out in done:
        expected.update(tuple(k) for k in out["expected"])
        for k in results:
            results[k] += out[k]
        for k, v in out["stats"].items():
            stats[k] = max(stats[k], v) if k.startswith("max") else stats[k] + v
    elapsed = time.monotonic() - started

    proxy.terminate()
    proxy.wait(30)
    service.terminate()
    service.wait(30)

    db = sqlite3.connect(store)
    # Each run's start falls in the minute that its clock was set to (yyyy-MM-ddTHH:mm).
    rows = db.execute("SELECT name, substr(game_started_at, 1, 16) AS minute, COUNT(*) FROM runs "
                      "GROUP BY name, minute").fetchall()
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
        "frames_over_16.7ms_round_trip": stats["over"],
        "frames_over_16.7ms_round_trip_less_processor_wait": stats["over_less_ready"],
        "frames_over_16.7ms_main_thread_cpu": stats["over_cpu"],
        "longest_frame_round_trip_ms": round(stats["max_ms"], 2),
        "longest_frame_round_trip_less_processor_wait_ms": round(stats["max_ms_less_ready"], 2),
        "longest_frame_main_thread_cpu_ms": round(stats["max_ms_cpu"], 2),
        "proxy": proxy_counts,
        "players": args.players,
        "minutes": round(elapsed / 60, 2),
    }
    print(json.dumps(report, indent=1))
    for e in results["errors"][:20]:
        print("error:", e, file=sys.stderr)
    for m in missing[:20]:
        print("missing:", m, file=sys.stderr)
    for u in unexpected[:20]:
        print("unexpected:", u, file=sys.stderr)
    if not args.keep:
        subprocess.run(["rm", "-rf", work])
    else:
        print("work folder:", work, file=sys.stderr)
    good = (once == len(expected) and twice == 0 and not unexpected and not results["errors"])
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
