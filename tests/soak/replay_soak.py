#!/usr/bin/python3
"""Replay soak: randomized headless runs, each run's log replayed with `corre --replay-run`.

Every run is one launch of `corre --headless --automation` with a data folder of its own and a
random seed. The driver plays it as a player would, through the automation ops that a run log holds
(frame times, "Jump" presses, Escape, button clicks) plus the ad network's outcomes and deliveries:

- frame times: a rate of 4 to 240 frames a second (evenly spread over the logarithm), steady or with
  jitter of up to +/-60 % on every frame (capped at the engine's 1/3 s);
- jumps pressed at random moments, at a random rate, or (half of the runs, for longer ones) when the
  nearest obstacle on the ground comes within a random distance, seen every 1 to 4 frames; after a
  random run length (20 to 100 s of game time) the player stops jumping, so every run ends;
- pauses: the pause button or Escape, some frames later the resume button or Escape;
- at the second-chance offer: declined ("No, gracias", then "Sí"), or taken ("Ver anuncio") with the
  rewarded ad rewarded, failing to load, closed early (no reward) or not showable; an offer that
  stays after an ad that gave nothing is declined or taken once more;
- the ad network delivering in lockstep with the frames (auto) or held and delivered some frames
  later (late);
- a scene load while a grant is on its way: the offer taken, the run ended from the offer before
  the ad's outcome came, and the game scene loaded again ("Otra vez"); the outcome then comes during
  the second run, whose offer is declined. Both runs are checked.

When the launch's runs have ended (WorldManager's gameEnded) the driver reads their logs from the
data folder's `runs/` and replays each. The replay must give the run's score (the game's own, from the log's file
name), its frames (from the game scene's first frame to the frame that ended the run), its end
("death") and its game time. A run whose replay differs is a divergence: its log and a description
of the run (the choices, the live figures, the replay's line) are kept in the diverged folder.

The summary counts runs and divergences by kind of run (the offer and the ad's outcome, the
delivery, pauses, scene loads, frame-rate band and jitter). The soak stops at --runs runs or after
--max-minutes, whichever comes first.
"""
import argparse
import concurrent.futures
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from corre_session import Game, SessionError, corre_bin  # noqa: E402

MAX_DT = 1.0 / 3.0  # the engine's cap of a frame
MIN_DT = 1.0 / 1000.0

AD_OUTCOMES = {
    "reward": {"watch": "reward"},
    "fail": {"load": "fail"},
    "close_early": {"watch": "close_early"},
    "cannot_show": {"show": "cannot_show"},
}


def draw_plan(rng, index):
    """The random choices of one run."""
    fps = math.exp(rng.uniform(math.log(4), math.log(240)))
    take = rng.random() < 0.7
    return {
        "index": index,
        "seed": rng.randrange(1, 2**31),
        "fps": round(fps, 2),
        "jitter": round(rng.uniform(0.05, 0.6), 2) if rng.random() < 0.5 else 0.0,
        "jumps_per_second": round(rng.uniform(0.2, 2.5), 2),
        "jump_distance": round(rng.uniform(1.0, 4.0), 2) if rng.random() < 0.5 else None,
        "jump_until": round(rng.uniform(20, 100), 1),
        "pauses": rng.choice([0, 0, 1, 2]),
        "offer": "take" if take else "decline",
        "ad": rng.choice(list(AD_OUTCOMES)) if take else None,
        "retry": rng.random() < 0.5,
        "delivery": rng.choice(["auto", "late"]),
        "reload": take and rng.random() < 0.2,
        "reaction_frames": rng.randint(0, 40),
        "driver_seed": rng.randrange(2**32),
    }


def kinds(plan):
    """The kinds a run counts under in the summary."""
    offer = "declined" if plan["offer"] == "decline" else "ad " + plan["ad"]
    if plan["offer"] == "take" and plan["ad"] in ("close_early", "cannot_show") and not plan["reload"]:
        offer += ", then ad reward" if plan["retry"] else ", then declined"
    fps = plan["fps"]
    band = "4-10 fps" if fps < 10 else "10-30 fps" if fps < 30 else "30-60 fps" if fps < 60 else \
        "60-144 fps" if fps < 144 else "144-240 fps"
    out = {
        "offer": offer,
        "delivery": plan["delivery"] if plan["offer"] == "take" else "no ad",
        "frame rate": band,
        "frame times": "jitter" if plan["jitter"] else "steady",
        "jumps": "at random" if plan["jump_distance"] is None else "at the nearest obstacle",
        "pauses": "paused" if plan["pauses"] else "no pause",
        "scene load": "scene load while the grant was on its way" if plan["reload"] else "no scene load",
    }
    out["offer and delivery"] = offer + ("" if plan["offer"] == "decline" else ", " + plan["delivery"])
    if plan["offer"] == "decline":
        out["frame rate, runs without an ad"] = band
    return out


class Run:
    """One launch played to the end of its (last) run. Commands are sent in batches and their
    answers read afterwards, so that a frame costs no round trip."""

    def __init__(self, plan, data_dir, time_limit):
        self.plan = plan
        self.rng = random.Random(plan["driver_seed"])
        self.data = data_dir
        self.deadline = time.monotonic() + time_limit
        self.g = Game(["--headless", "--automation", "--data-dir", data_dir, "--seed", str(plan["seed"])])
        self.frame = 0
        self.pending = []  # kinds of the answers still to read, in order
        self.world_id = None
        self.scene_first_frame = None
        self.ended_frame = None
        self.game_time = None
        self.base_dt = 1.0 / plan["fps"]
        self.jump_p = 0.0
        self.events = []
        self.finished = []  # the runs played to their end, in order: live frames and game time
        self.reloaded = False

    # -- sending and reading ------------------------------------------------------------------
    def send(self, command, kind="ok"):
        self.g.send(command)
        self.pending.append(kind)

    def flush(self):
        """Reads every pending answer; the per-frame queries update what the driver knows."""
        for kind in self.pending:
            a = self.g.answer(max(1.0, self.deadline - time.monotonic()))
            if kind == "step":
                if not a.get("ok"):
                    raise SessionError("step: %s" % a.get("error"))
                self.frame = a["frame"]
            elif kind == "world":
                # WorldManager of the scene after this frame: a new id is a new game scene.
                objs = a.get("objects") or []
                wid = objs[0]["id"] if objs else None
                if wid is not None and wid != self.world_id:
                    self.world_id = wid
                    self.scene_first_frame = self.frame + 1
                    self.ended_frame = None
            elif kind == "ended":
                if a.get("ok") and a["value"] is True and self.ended_frame is None:
                    self.ended_frame = self.frame
                    self.finished.append({"frames": self.ended_frame - self.scene_first_frame + 1})
            elif kind == "ok":
                if not a.get("ok"):
                    raise SessionError(a.get("error"))
            else:
                kind(a)
        self.pending = []
        if time.monotonic() > self.deadline:
            raise SessionError("the run took longer than its time limit")

    def dt(self):
        j = self.plan["jitter"]
        d = self.base_dt * (1.0 + self.rng.uniform(-j, j)) if j else self.base_dt
        return min(MAX_DT, max(MIN_DT, d))

    def frames(self, n, jumping=False, flush=True):
        """n frames, each its own step, with the queries that find the scene and the run's end."""
        for _ in range(n):
            if jumping and self.rng.random() < self.jump_p:
                self.send({"op": "press", "button": "Jump"})
            self.send({"op": "step", "dt": self.dt()}, "step")
            self.send({"op": "find", "component": "WorldManager"}, "world")
            self.send({"op": "get", "component": "WorldManager", "field": "gameEnded"}, "ended")
        if flush:
            self.flush()

    def click(self, path):
        self.send({"op": "call", "object": path, "component": "Button", "method": "Click"})
        self.events.append((self.frame, "click " + path))

    def deliver(self):
        self.send({"op": "ads", "deliver": True})
        self.events.append((self.frame, "deliver"))

    # -- playing --------------------------------------------------------------------------------
    def look(self, obstacles=False):
        """One round trip: the answers still pending, then what the player sees now."""
        seen = {}

        def keep(name, pick):
            def take(a):
                seen[name] = pick(a) if a.get("ok") else None
            return take

        self.send({"op": "get", "component": "WorldManager", "field": "gameTime"}, keep("time", lambda a: a["value"]))
        for path in ("addDeathPanel", "pausePanel", "loading"):
            self.send({"op": "object", "path": path}, keep(path, lambda a: a["object"]["active"]))
        if obstacles:
            self.send({"op": "call", "component": "WorldManager", "method": "GetClosestObstacles"},
                      keep("obstacles", lambda a: a.get("value") or []))
            self.send({"op": "object", "path": "player"}, keep("player", lambda a: a["object"]["position"]))
        self.flush()
        # The game time stands still once the run has ended: the first look after the end reads it.
        if self.finished and "gameTime" not in self.finished[-1] and self.ended_frame is not None:
            self.finished[-1]["gameTime"] = seen.get("time")
        return seen

    def obstacle_near(self, seen):
        """Whether a ground obstacle lies within the run's jump distance ahead of the player."""
        px = seen.get("player")
        if not px:
            return False
        for o in seen.get("obstacles") or []:
            x, y = o["position"][0], o["position"][1]
            if y < 2.0 and 0.0 < x - px[0] < self.plan["jump_distance"]:
                return True
        return False

    def escape_or_click(self, path):
        if self.rng.random() < 0.5:
            self.click(path)
        else:
            self.send({"op": "press", "key": "Escape"})
            self.events.append((self.frame, "Escape"))

    def play_until_offer_or_end(self, pauses):
        """Runs (jumping, pausing) until the offer is shown or the run has ended. A run whose game
        time stands still for 5,000 frames outside the offer and a pause is stuck: an error."""
        pause_at = sorted(self.rng.uniform(2, self.plan["jump_until"]) for _ in range(pauses))
        bot = self.plan["jump_distance"] is not None
        last_time, still_since = None, self.frame
        while True:
            seen = self.look(obstacles=bot)
            if self.ended_frame is not None:
                return False
            if seen.get("addDeathPanel"):
                return True
            gt = seen.get("time") or 0.0
            if gt != last_time:
                last_time, still_since = gt, self.frame
            elif self.frame - still_since > 5000:
                raise SessionError("stuck: the game time stood at %s for 5,000 frames" % gt)
            jumping = gt < self.plan["jump_until"]
            self.jump_p = self.plan["jumps_per_second"] * self.base_dt if jumping else 0.0
            if pause_at and gt >= pause_at[0]:
                pause_at.pop(0)
                self.escape_or_click("hud/pauseButton")
                self.frames(self.rng.randint(1, 60), flush=False)
                if self.look().get("pausePanel"):
                    self.escape_or_click("pausePanel/resumeButton")
                continue
            if bot:
                if jumping and self.obstacle_near(seen):
                    self.send({"op": "press", "button": "Jump"})
                self.frames(self.rng.randint(1, 4), flush=False)
            else:
                self.frames(self.rng.randint(1, 30), jumping=True, flush=False)

    def wait_for_the_ad(self):
        """Frames until the loading overlay of the ad is gone (auto delivery: the ad's own time)."""
        for _ in range(20000):
            if not self.look().get("loading"):
                return
            self.frames(self.rng.randint(1, 10), flush=False)
        raise SessionError("the ad's overlay stayed for 20,000 frames")

    def take_ad(self, outcome, grant_on_its_way=False):
        """Takes the offer. With grant_on_its_way, returns while the ad's outcome is still to come."""
        self.send({"op": "ads", "queue": [AD_OUTCOMES[outcome]]})
        self.click("addDeathPanel/watchAdButton")
        if self.plan["delivery"] == "late":
            self.frames(self.rng.randint(1, 90))
            self.deliver()  # the load completes and the ad is shown (a failed load grants at once)
            self.frames(self.rng.randint(1, 90))
            if grant_on_its_way:
                return
            self.deliver()  # the reward (or not) and the close
            self.frames(self.rng.randint(1, 5))
        elif not grant_on_its_way:
            self.wait_for_the_ad()

    def decline(self):
        self.click("addDeathPanel/declineButton")
        self.frames(1)
        self.click("adQuestionPanel/yesButton")

    def to_the_end(self):
        """Plays the rest of the run; an offer that comes (none after a grant) is declined."""
        while self.ended_frame is None:
            if self.play_until_offer_or_end(0):
                self.decline()
        self.look()

    def at_offer(self, first_run):
        self.frames(self.plan["reaction_frames"])
        if self.plan["offer"] == "decline":
            self.decline()
            return
        if first_run and self.plan["reload"]:
            # The offer taken, then the run ended from the offer and the game scene loaded again by
            # "Otra vez" while the ad's outcome is still on its way.
            self.reloaded = True
            self.take_ad(self.plan["ad"], grant_on_its_way=True)
            self.decline()
            self.to_the_end()
            self.frames(self.rng.randint(1, 30))
            self.click("gameOverPanel/restartButton")
            self.frames(self.rng.randint(1, 10))
            if self.plan["delivery"] == "late":
                self.deliver()
            return
        self.take_ad(self.plan["ad"])
        if self.ended_frame is None and self.look().get("addDeathPanel"):
            # The ad gave nothing: decline, or take the offer once more with a rewarding ad.
            self.frames(self.rng.randint(0, 30))
            if self.plan["retry"]:
                self.take_ad("reward")
            else:
                self.decline()

    def play(self):
        self.send({"op": "store", "action": "set", "key": "InstaName", "type": "string", "value": "@soak"})
        if self.plan["delivery"] == "auto":
            self.send({"op": "ads", "mode": "auto"})
        self.frames(1)
        self.click("startScreen/playButton")
        self.frames(2)
        if self.plan["delivery"] == "late":
            self.deliver()  # the screen's own calls: initialisation, banners, interstitial preload
        if self.play_until_offer_or_end(self.plan["pauses"]):
            self.at_offer(True)
        if self.reloaded:
            # The second run, which the grant of the first may reach; its offer is declined.
            self.to_the_end()
        self.to_the_end()
        self.frames(2)

    def finish(self):
        try:
            self.g.quit()
        except Exception:  # noqa: BLE001 - the run's figures are already read
            self.g.kill()


def run_logs(data):
    """The logs in runs/, in the order they were written (one at each run's end)."""
    folder = os.path.join(data, "runs")
    if not os.path.isdir(folder):
        return []
    logs = [os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".crun")]
    return sorted(logs, key=lambda f: os.stat(f).st_mtime_ns)


def replay(log, time_limit):
    try:
        p = subprocess.run([corre_bin(), "--headless", "--replay-run", log], capture_output=True, text=True,
                           timeout=time_limit)
    except subprocess.TimeoutExpired:
        return {"error": "the replay took longer than %.0f s" % time_limit}
    try:
        return json.loads(p.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"error": p.stderr.strip()[-500:], "exit": p.returncode}


def differs(live, got):
    """How a replay differs from its run, for the summary (None when it does not)."""
    if "error" in got:
        return "no replay: " + got["error"].splitlines()[-1][:100] if got["error"] else "no replay"
    if got.get("end") != live["end"]:
        return "the replay ends %s" % got.get("end")
    if got.get("frames") != live["frames"]:
        return "other frames"
    if got.get("score") != live.get("score") or got.get("gameTime") != live.get("gameTime"):
        return "ends in the same frame with another score or game time"
    return None


def one_run(plan, work, diverged_dir, time_limit):
    """Plays one launch; checks the log of each run it played to the end (two after a scene load)."""
    data = tempfile.mkdtemp(prefix="run%d." % plan["index"], dir=work)
    r = Run(plan, data, time_limit)
    out = {"plan": plan, "kinds": kinds(plan)}
    try:
        r.play()
    except Exception as e:  # noqa: BLE001 - counted and reported
        r.g.kill()
        out["status"] = "unfinished"
        out["error"] = str(e)
        shutil.rmtree(data, ignore_errors=True)
        return out
    r.finish()
    logs = run_logs(data)
    checks = []
    for i, live in enumerate(r.finished):
        live = dict(live, end="death")
        log = logs[i] if len(logs) == len(r.finished) else None
        if log is not None:
            # <yyyyMMdd-HHmmss>-<score>[-n].crun: the score the game itself took for the run.
            live["score"] = int(os.path.basename(log).split("-")[2].split(".")[0])
        got = replay(log, time_limit) if log is not None else {"error": "%d logs for %d finished runs"
                                                                        % (len(logs), len(r.finished))}
        same = all(got.get(k) == live.get(k) for k in ("score", "frames", "end", "gameTime"))
        checks.append({"log": log, "live": live, "replay": got, "same": same, "how": differs(live, got)})
    out["checks"] = [{k: c[k] for k in ("live", "replay", "same", "how")} for c in checks]
    same = bool(checks) and all(c["same"] for c in checks)
    out["status"] = "same" if same else "diverged"
    if not same:
        keep = os.path.join(diverged_dir, "run%05d" % plan["index"])
        os.makedirs(keep, exist_ok=True)
        for c in checks:
            if c["log"] is not None:
                shutil.copy(c["log"], keep)
        out["events"] = r.events
        with open(os.path.join(keep, "run.json"), "w") as f:
            json.dump(out, f, indent=1)
    shutil.rmtree(data, ignore_errors=True)
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runs", type=int, default=500)
    p.add_argument("--workers", type=int, default=3, help="game processes side by side")
    p.add_argument("--seed", type=int, default=1, help="the soak's own seed (the runs' choices)")
    p.add_argument("--max-minutes", type=float, default=60.0, help="start no run after this")
    p.add_argument("--run-seconds", type=float, default=300.0, help="time limit of one run")
    p.add_argument("--diverged", default=os.path.join(tempfile.gettempdir(), "corre-replay-soak-diverged"),
                   help="where the logs of diverged runs are kept (a folder per soak, named by its start)")
    args = p.parse_args()
    if not 1 <= args.workers <= 64:
        p.error("--workers must be from 1 to 64")

    work = tempfile.mkdtemp(prefix="corre-replay-soak.")
    args.diverged = os.path.join(os.path.abspath(args.diverged), time.strftime("%Y%m%d-%H%M%S"))
    os.makedirs(args.diverged, exist_ok=True)
    rng = random.Random(args.seed)
    plans = [draw_plan(rng, i) for i in range(args.runs)]
    deadline = time.monotonic() + args.max_minutes * 60
    started = time.monotonic()
    results = []
    with concurrent.futures.ProcessPoolExecutor(args.workers) as pool:
        futures = {}
        it = iter(plans)
        for plan in it:
            futures[pool.submit(one_run, plan, work, args.diverged, args.run_seconds)] = plan
            if len(futures) >= args.workers * 2:
                break
        while futures:
            done, _ = concurrent.futures.wait(futures, return_when=concurrent.futures.FIRST_COMPLETED)
            for f in done:
                del futures[f]
                results.append(f.result())
                if time.monotonic() < deadline:
                    nxt = next(it, None)
                    if nxt is not None:
                        futures[pool.submit(one_run, nxt, work, args.diverged, args.run_seconds)] = nxt
    shutil.rmtree(work, ignore_errors=True)

    finished = [r for r in results if r["status"] != "unfinished"]
    diverged = [r for r in finished if r["status"] == "diverged"]
    by_kind = {}
    for r in finished:
        for dim, kind in r["kinds"].items():
            row = by_kind.setdefault(dim, {}).setdefault(kind, {"runs": 0, "diverged": 0})
            row["runs"] += 1
            row["diverged"] += r["status"] == "diverged"
    print("replay soak: %d runs played to their end, %d diverged, %d unfinished, %.1f min, %d workers, seed %d"
          % (len(finished), len(diverged), len(results) - len(finished), (time.monotonic() - started) / 60,
             args.workers, args.seed))
    hows = {}
    for r in finished:
        for i, c in enumerate(r["checks"]):
            if not c["same"]:
                which = ("" if len(r["checks"]) == 1 else
                         " (the run ended before the scene load)" if i == 0 else " (the run after the scene load)")
                hows[c["how"] + which] = hows.get(c["how"] + which, 0) + 1
    for dim in sorted(by_kind):
        print("by %s:" % dim)
        for kind, row in sorted(by_kind[dim].items()):
            print("  %-60s %5d runs %5d diverged" % (kind, row["runs"], row["diverged"]))
    if hows:
        print("how the %d diverged replays differ from their runs:" % sum(hows.values()))
        for how, n in sorted(hows.items()):
            print("  %-78s %5d" % (how, n))
    for r in results:
        if r["status"] == "unfinished":
            print("unfinished: run %d: %s" % (r["plan"]["index"], r["error"]), file=sys.stderr)
    if diverged:
        print("logs of the diverged runs: %s" % args.diverged)
    else:
        os.rmdir(args.diverged)
    return 0 if not diverged and len(finished) == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
