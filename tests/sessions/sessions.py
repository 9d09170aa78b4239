#!/usr/bin/python3
"""Recorded automation sessions: the same inputs played again must give the same answers.

Each session is a seed and a list of commands made up in advance from a driver seed of its own
(frame times, "Jump" presses, touches, pauses with Escape, reads of the score, the player, the
nearest obstacles, the log, the saved state, the ad network), so that the commands never depend on
the answers. `record` plays every session with a build of the game and writes the commands and the
answers; `compare` plays the recorded commands with another build and reports every answer that
differs. Fields that name the build (its version and the hash of its rules) are left out of the
comparison, as are log lines that quote them.

    tests/sessions/sessions.py record  --corre build/dev/apps/corre/corre --out tests/sessions/recorded.json
    tests/sessions/sessions.py compare --corre build/dev/apps/corre/corre --recording tests/sessions/recorded.json
"""
import argparse
import json
import random
import subprocess
import sys

IGNORED_KEYS = {"version", "rulesHash", "rules_hash", "rulesVersion"}
SEEDS = [1, 7, 42, 1234, 90210, 314159]
FRAME_TIMES = [1.0 / 60, 1.0 / 30, 1.0 / 144, 1.0 / 10, 0.02]


def make_commands(seed):
    """The inputs of one session, from its own driver seed."""
    rng = random.Random(seed * 7919 + 13)
    cmds = [
        {"op": "clock", "set": "2026-05-04T12:00:00"},
        {"op": "store", "action": "set", "key": "InstaName", "value": "@sesion_%d" % seed},
        {"op": "step", "frames": 5},
        {"op": "ads", "state": True},
        {"op": "call", "component": "MenuManager", "method": "StartGame"},
        {"op": "step", "frames": 3},
        {"op": "find", "component": "WorldManager"},
        {"op": "get", "component": "WorldManager", "field": "instance"},
    ]
    paused = False
    for block in range(70):
        dt = rng.choice(FRAME_TIMES)
        if rng.random() < 0.3:
            dt *= rng.uniform(0.5, 1.5)
        if rng.random() < 0.35:
            cmds.append({"op": "press", "button": "Jump"})
        if rng.random() < 0.1:
            cmds.append({"op": "touches", "count": rng.choice([0, 1])})
        if rng.random() < 0.06 or (paused and rng.random() < 0.5):
            cmds.append({"op": "press", "key": "Escape"})
            paused = not paused
        cmds.append({"op": "step", "frames": rng.randint(1, 40), "dt": round(dt, 6)})
        cmds.append({"op": "get", "component": "WorldManager", "field": "score"})
        cmds.append({"op": "get", "component": "WorldManager", "field": "gameTime"})
        cmds.append({"op": "time"})
        if block % 3 == 0:
            cmds.append({"op": "find", "component": "Player"})
            cmds.append({"op": "call", "component": "WorldManager", "method": "GetClosestObstacles"})
        if block % 10 == 9:
            cmds.append({"op": "log"})
            cmds.append({"op": "ads", "state": True})
    if seed % 2 == 0:
        # The end of a run: the player dies and the second-chance offer comes.
        cmds.append({"op": "call", "component": "Player", "method": "Die"})
        cmds.append({"op": "step", "frames": 120})
        cmds.append({"op": "find", "component": "SecondChance"})
        cmds.append({"op": "log"})
    cmds.append({"op": "store", "action": "get", "key": "InstaName"})
    cmds.append({"op": "load", "scene": 0})
    cmds.append({"op": "step", "frames": 30})
    cmds.append({"op": "find", "component": "MenuManager"})
    cmds.append({"op": "get", "component": "MusicManager", "field": "instance"})
    cmds.append({"op": "log"})
    cmds.append({"op": "quit"})
    return cmds


def play(corre, seed, cmds):
    proc = subprocess.Popen([corre, "--headless", "--automation", "--seed", str(seed), "--memory-store"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out, _ = proc.communicate("".join(json.dumps(c) + "\n" for c in cmds).encode(), timeout=600)
    answers = [json.loads(line) for line in out.decode().splitlines() if line.strip()]
    if len(answers) != len(cmds):
        raise RuntimeError("seed %d: %d answers to %d commands" % (seed, len(answers), len(cmds)))
    return answers


def scrub(value):
    """The answer without the fields that name the build."""
    if isinstance(value, dict):
        return {k: scrub(v) for k, v in value.items() if k not in IGNORED_KEYS}
    if isinstance(value, list):
        return [scrub(v) for v in value
                if not (isinstance(v, dict) and isinstance(v.get("text"), str)
                        and ("version" in v["text"] or "rules hash" in v["text"]))]
    return value


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["record", "compare"])
    ap.add_argument("--corre", required=True)
    ap.add_argument("--out")
    ap.add_argument("--recording")
    args = ap.parse_args()
    if args.mode == "record":
        sessions = []
        for seed in SEEDS:
            cmds = make_commands(seed)
            sessions.append({"seed": seed, "commands": cmds, "answers": play(args.corre, seed, cmds)})
        with open(args.out, "w") as f:
            json.dump({"sessions": sessions}, f, indent=None, separators=(",", ":"))
            f.write("\n")
        print("recorded %d sessions, %d commands" % (len(sessions), sum(len(s["commands"]) for s in sessions)))
        return 0
    with open(args.recording) as f:
        sessions = json.load(f)["sessions"]
    differences = 0
    for s in sessions:
        answers = play(args.corre, s["seed"], s["commands"])
        for i, (cmd, before, now) in enumerate(zip(s["commands"], s["answers"], answers)):
            if scrub(before) != scrub(now):
                differences += 1
                if differences <= 20:
                    print("seed %d, command %d %s:\n  recorded %s\n  now      %s"
                          % (s["seed"], i, json.dumps(cmd), json.dumps(before)[:400], json.dumps(now)[:400]))
        last = [a for a in answers if "frame" in a][-1]
        print("seed %d: %d commands, last frame %s" % (s["seed"], len(answers), last.get("frame")))
    print("%d answers differ" % differences)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
