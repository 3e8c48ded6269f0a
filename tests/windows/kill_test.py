#!/usr/bin/env python3
"""korvane-convert.exe under wine, killed from outside at random moments of a batch: after
every kill each output holds its old bytes or its new ones, no name is empty, and the next
whole run leaves no temporary behind."""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time

PICTURES = 16
KILLS = 6


def main():
    parser = argparse.ArgumentParser()
    for option in ("--windows", "--wine", "--example", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    batch, fresh = os.path.join(args.work, "batch"), os.path.join(args.work, "fresh")
    os.makedirs(batch)
    os.makedirs(fresh)
    with open(args.example, "rb") as f:
        picture = f.read()
    names = [f"room{i:02}.bmp" for i in range(PICTURES)]
    for folder in (batch, fresh):
        for name in names:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(picture)

    def command(seed):
        return [args.wine, os.path.abspath(args.windows), "-q", "--seed", str(seed), "--preview",
                "--tmx", "--tmj"] + names

    def contents(folder):
        found = {}
        for name in os.listdir(folder):
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    found[name] = f.read()
            except FileNotFoundError:
                pass  # a temporary the wine server is deleting now
        return found

    subprocess.run(command(1), cwd=batch, check=True, timeout=120, stderr=subprocess.DEVNULL)
    old = contents(batch)
    start = time.monotonic()
    subprocess.run(command(2), cwd=fresh, check=True, timeout=120, stderr=subprocess.DEVNULL)
    duration = time.monotonic() - start
    new = contents(fresh)
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what)

    rng = random.Random(13)
    for kill in range(KILLS):
        run = subprocess.Popen(command(2), cwd=batch, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            run.wait(timeout=rng.uniform(0.3, duration))
        except subprocess.TimeoutExpired:
            run.send_signal(signal.SIGKILL)
        run.wait(timeout=60)
        now = contents(batch)
        for name in old:
            check(name in now, f"kill {kill}: {name} has no file")
            check(now.get(name) in (old[name], new[name]),
                  f"kill {kill}: {name} holds neither its old bytes nor its new ones")
        print(f"kill {kill}: status {run.returncode},",
              sum(name.startswith(".kv") for name in now), "temporaries left")

    subprocess.run(command(2), cwd=batch, check=True, timeout=120, stderr=subprocess.DEVNULL)
    check(contents(batch) == new, "a whole run after the kills: every file new, nothing else")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
