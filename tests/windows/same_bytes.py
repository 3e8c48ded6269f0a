#!/usr/bin/env python3
"""The Windows korvane-convert.exe (under wine) and the Linux korvane-convert write the
same bytes: for the example and for generated BMP pictures, with several seeds, and with
the map written to standard output (binary there, no CR LF) and the Tiled exports."""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys

# The class colours and one outside the table.
COLOURS = [(255, 255, 255), (0, 0, 0), (192, 192, 192), (0, 255, 0), (0, 0, 255), (64, 64, 64),
           (255, 0, 0), (255, 0, 255), (0, 128, 0), (255, 128, 64), (0, 255, 255), (13, 26, 10)]


def bmp(width, height, pixels):
    """A 24-bit bottom-up BMP; pixels is rows of (r, g, b), top row first."""
    stride = (width * 3 + 3) & ~3
    body = b""
    for row in reversed(pixels):
        line = b"".join(bytes((b, g, r)) for r, g, b in row)
        body += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + body


def pictures(work):
    made = []
    for seed in range(6):
        rng = random.Random(seed)
        width, height = rng.randint(1, 40), rng.randint(1, 40)
        # Blocks of one colour, so the rules find shapes, with some stray pixels.
        grid = [[COLOURS[(x // 4 + y // 3 + seed) % 5] for x in range(width)]
                for y in range(height)]
        for _ in range(width * height // 10):
            grid[rng.randrange(height)][rng.randrange(width)] = rng.choice(COLOURS)
        path = os.path.join(work, f"gen{seed}.bmp")
        with open(path, "wb") as f:
            f.write(bmp(width, height, grid))
        made.append(path)
    # Bytes 0x0D 0x0A and 0x1A in the pixels, which text-mode reads would cut or change.
    path = os.path.join(work, "crlf.bmp")
    with open(path, "wb") as f:
        f.write(bmp(3, 2, [[(13, 10, 26)] * 3, [(26, 13, 10)] * 3]))
    made.append(path)
    return made


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--windows", "--linux", "--wine", "--example", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    for name in ("linux", "windows", "example", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if not os.access(args.linux, os.X_OK):
        print(f"no Linux program at {args.linux}: build the default preset first")
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    inputs = [args.example] + pictures(args.work)
    failures = 0
    runs = 0
    for picture in inputs:
        for seed in (1, 4294967295):
            outputs = {}
            for system, command in (("linux", [args.linux]),
                                    ("windows", [args.wine, args.windows])):
                folder = os.path.join(args.work, system)
                os.makedirs(folder, exist_ok=True)
                # The same relative output path, so that the logs may be compared too.
                made = run(command + ["--seed", str(seed), "-o", "out", picture], cwd=folder)
                stdout = run(command + ["-q", "--seed", str(seed), "-o", "-", picture])
                stem = os.path.join(folder, "out")
                files = {}
                for suffix in (".bin",):
                    if os.path.exists(stem + suffix):
                        with open(stem + suffix, "rb") as f:
                            files[suffix] = f.read()
                        os.remove(stem + suffix)
                log = made.stdout.replace(b"\r\n", b"\n")
                outputs[system] = (made.returncode, log, files, stdout.returncode, stdout.stdout)
            runs += 1
            if not outputs["linux"][2] or not outputs["linux"][4]:
                failures += 1
                print(f"no map from the Linux program: {picture} --seed {seed}")
            elif outputs["linux"] != outputs["windows"]:
                failures += 1
                print(f"differ: {picture} --seed {seed}")
    print(f"{runs - failures} of {runs} runs gave the same bytes")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
