#!/usr/bin/env python3
"""korvane-convert.exe under wine, end to end: what Windows changes (names outside the
ANSI code page, both separators, binary standard input and output, --watch refused), and
that its own drawn files are skipped when given again."""
import argparse
import os
import shutil
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    for option in ("--windows", "--wine", "--example", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    program = [args.wine, os.path.abspath(args.windows)]
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    failures = []

    def run(arguments, cwd=args.work, **kwargs):
        return subprocess.run(program + arguments, cwd=cwd, stdout=subprocess.PIPE,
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
    # The files the Windows program draws carry the mark: given again, they are skipped.
    again = os.path.join(args.work, "again")
    os.makedirs(again)
    shutil.copy(args.example, os.path.join(again, "town.bmp"))
    first = run(["-q", "--seed", "3", "--preview", "--tmx", "town.bmp"], cwd=again)
    second = run(["-q", "--seed", "3", "--preview", "--tmx", "town.bmp", "town.preview.png",
                  "korvane-tileset.png"], cwd=again)
    check(first.returncode == 0 and second.returncode == 0 and
          b"town.preview.png is a preview Korvane drew; skipped" in second.stderr and
          b"korvane-tileset.png is a tileset Korvane drew; skipped" in second.stderr and
          not os.path.exists(os.path.join(again, "town.preview.bin")),
          f"Korvane's own files are skipped: {second.stderr!r}")
    with open(os.path.join(again, "town.preview.png"), "rb") as f:
        preview = f.read()
    report = run(["-q", "--report", "town.preview.png", "town.bmp"], cwd=again)
    with open(os.path.join(again, "town.preview.png"), "rb") as f:
        kept = f.read() == preview
    check(report.returncode == 1 and kept and
          b"the report town.preview.png is a PNG picture; nothing is converted" in report.stderr,
          f"the report never replaces a picture: {report.stderr!r}")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
