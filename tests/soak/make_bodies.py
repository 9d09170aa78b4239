#!/usr/bin/python3
"""Writes new-score bodies for the load soak, one per line, each a distinct run with a distinct game
id (a name of its own), built with the game id chain and the separator of the build's settings.

    make_bodies.py COUNT FILES PREFIX   -> PREFIX1.txt .. PREFIX<FILES>.txt, COUNT lines in all
"""
import hashlib
import json
import os
import sys
from datetime import datetime, timedelta

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def sha(text):
    return hashlib.sha256(text.encode()).hexdigest()


def game_id(score, name, separator):
    one = sha(score + separator + name)
    two = sha(one + name + score)
    return sha(score + two + name)


def main():
    count, files, prefix = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    with open(os.path.join(ROOT, "settings.json")) as f:
        separator = json.load(f)["gameIdSeparator"]
    outs = [open("%s%d.txt" % (prefix, i + 1), "w") for i in range(files)]
    base = datetime(2031, 1, 1)
    for i in range(count):
        score = str((i * 7919) % 100000)
        name = "@carga%d" % i
        start = (base + timedelta(seconds=i)).strftime("%Y-%m-%dT%H:%M:%S")
        end = (base + timedelta(seconds=i + 90)).strftime("%Y-%m-%dT%H:%M:%S")
        body = ('{ "score" : "%s",  "name" : "%s","game_started_at" : "%s","game_ended_at" : "%s",'
                '"game_id" : "%s","auth" : "pendiente no implementanda en el backend" }'
                % (score, name, start, end, game_id(score, name, separator)))
        outs[i % files].write(body + "\n")
    for o in outs:
        o.close()


if __name__ == "__main__":
    main()
