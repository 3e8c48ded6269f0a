#!/usr/bin/env python3
"""korvane-convert.exe under wine, end to end: what Windows changes (names outside the
ANSI code page, both separators, binary standard input and output, --watch refused,
calls on one folder kept apart)."""
import argparse
import os
import shutil
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    for option in ("--windows", "--wine", "--example", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    program = [args.wine, os.path.abspath(args.windows)]
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    failures = []

    def run(arguments, **kwargs):
        return subprocess.run(program + arguments, cwd=args.work, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, **kwargs)

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what)

    with open(args.example, "rb") as f:
        picture = f.read()
    reference = run(["-q", "--seed", "3", "-o", "-", os.path.abspath(args.example)]).stdout
    check(len(reference) > 0, "the map on standard output")

    # A UTF-8 name outside any ANSI code page, in and out, through a backslashed path.
    os.makedirs(os.path.join(args.work, "d\u00e9j\u00e0"))
    name = "d\u00e9j\u00e0/\u65e5\u672c.bmp"
    with open(os.path.join(args.work, name), "wb") as f:
        f.write(picture)
    made = run(["-q", "--seed", "3", name.replace("/", "\\")])
    check(made.returncode == 0, f"a UTF-8 name converts: {made.stderr!r}")
    out = os.path.join(args.work, "d\u00e9j\u00e0", "\u65e5\u672c.bin")
    check(os.path.exists(out) and open(out, "rb").read() == reference,
          "the map beside the UTF-8 name, the bytes of standard output")
    check(sorted(os.listdir(os.path.join(args.work, "d\u00e9j\u00e0"))) ==
          ["\u65e5\u672c.bin", "\u65e5\u672c.bmp"], "no temporary left")

    # --output-dir takes the INPUT's file name after a backslash too.
    os.makedirs(os.path.join(args.work, "into"))
    made = run(["-q", "--seed", "3", "-d", "into", name.replace("/", "\\")])
    check(made.returncode == 0 and
          os.listdir(os.path.join(args.work, "into")) == ["\u65e5\u672c.bin"],
          f"--output-dir with a backslashed INPUT: {made.stderr!r}")

    # Standard input read in binary: the picture's CR LF and 0x1A bytes intact.
    piped = run(["-q", "--seed", "3", "-o", "-", "-"], input=picture)
    check(piped.returncode == 0 and piped.stdout == reference, "a picture on standard input")

    watch = run(["--watch", "--seed", "1", name])
    check(watch.returncode == 2 and b"--watch is not available on Windows yet" in watch.stderr,
          f"--watch is a usage error: {watch.stderr!r}")
    check(b"not available on Windows yet" in run(["--help"]).stdout, "--help says so")

    missing = run(["-q", "missing.bmp"])
    check(missing.returncode == 1 and
          b"Cannot open missing.bmp: No such file or directory" in missing.stderr,
          f"a missing picture: {missing.stderr!r}")
    # Two calls on one folder: the second waits for the first's lock and then writes its
    # own set whole. The first stands at its test-only pause, holding the lock, meanwhile.
    example = os.path.abspath(args.example)
    pause = os.path.join(args.work, "pause")
    paused_env = dict(os.environ, KORVANE_TEST_PAUSE="pause")

    def start(arguments, env=None):
        return subprocess.Popen(program + arguments, cwd=args.work, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=env)

    def paused(call):
        deadline = time.monotonic() + 60  # ends a test that would hang, no more
        while not os.path.exists(pause) and call.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        return os.path.exists(pause)

    for folder in ("locked", "ref"):
        os.makedirs(os.path.join(args.work, folder))
    made = run(["-q", "--seed", "2", "--preview", "--tmx", "-d", "ref", example])
    check(made.returncode == 0, f"the second call's set alone: {made.stderr!r}")
    first = start(["-q", "--seed", "1", "--preview", "--tmx", "-d", "locked", example], paused_env)
    check(paused(first), "the first call stops at its pause")
    second = start(["-q", "--seed", "2", "--preview", "--tmx", "-d", "locked", example])
    said = b""
    for line in second.stderr:
        said += line.replace(b"\r\n", b"\n")  # standard error is a text stream there
        if b"waiting for another Korvane call" in line:
            break
    check(said.endswith(b"korvane-convert: waiting for another Korvane call writing in locked\n"),
          f"the second call says it waits: {said!r}")
    check(second.poll() is None and os.listdir(os.path.join(args.work, "locked")) == [],
          "nothing is written while the first call holds the folder")
    os.remove(pause)
    first.communicate()
    said += second.communicate()[1]
    check(first.returncode == 0 and second.returncode == 0, f"both convert: {said!r}")
    check(said.count(b"waiting") == 1, f"the wait is said once: {said!r}")
    ref = sorted(os.listdir(os.path.join(args.work, "ref")))
    check(sorted(os.listdir(os.path.join(args.work, "locked"))) == ref and
          all(open(os.path.join(args.work, "locked", name), "rb").read() ==
              open(os.path.join(args.work, "ref", name), "rb").read() for name in ref),
          "the folder holds the second call's set, whole")

    # The folder renamed away and made anew at the pause: the INPUT fails, naming the
    # folder, and neither folder gets a file.
    os.makedirs(os.path.join(args.work, "moved"))
    call = start(["-q", "--seed", "1", "--tmx", "-d", "moved", example], paused_env)
    if paused(call):
        os.rename(os.path.join(args.work, "moved"), os.path.join(args.work, "moved-away"))
        os.makedirs(os.path.join(args.work, "moved"))
        os.remove(pause)
    said = call.communicate()[1]
    check(call.returncode == 1 and
          b"korvane-convert: Cannot write into moved: the folder was moved or replaced while "
          b"the call ran" in said, f"a folder replaced mid-call: {said!r}")
    check(os.listdir(os.path.join(args.work, "moved")) == [] and
          os.listdir(os.path.join(args.work, "moved-away")) == [],
          "neither folder gets a file")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
