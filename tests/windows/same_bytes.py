#!/usr/bin/env python3
"""The Windows korvane-convert.exe (under wine) and the Linux korvane-convert write the
same bytes: for the example and for generated BMP and PNG pictures, with several seeds (and
local variants), and
with the map written to standard output (binary there, no CR LF) and the Tiled exports;
the same exit status and message for damaged PNG files; previews and tilesets with the
same pixels and the same text chunks (their PNG bytes may differ)."""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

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


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_file(width, height, depth, colour_type, rows, palette=b"", trns=None, interlace=0):
    """A PNG whose rows are already the stored bytes of each row (filter None added here);
    interlaced, rows are the list of Adam7 passes' rows."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\0" + row for row in rows)
    body = chunk(b"IHDR", ihdr)
    if palette:
        body += chunk(b"PLTE", palette)
    if trns is not None:
        body += chunk(b"tRNS", trns)
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def png_pictures(work):
    """Each colour type the reader maps differently, as the class colours in blocks."""
    rng = random.Random(7)
    width, height = 23, 17
    grid = [[COLOURS[(x // 4 + y // 3) % 6] for x in range(width)] for y in range(height)]
    for _ in range(30):
        grid[rng.randrange(height)][rng.randrange(width)] = rng.choice(COLOURS)
    palette = sorted(set(c for row in grid for c in row))
    index = {c: i for i, c in enumerate(palette)}
    made = {
        "palette.png": png_file(width, height, 8, 3,
                                [bytes(index[c] for c in row) for row in grid],
                                b"".join(bytes(c) for c in palette), trns=b"\xff\x80"),
        "rgba.png": png_file(width, height, 8, 6,
                             [b"".join(bytes(c) + bytes([255 if x % 7 else 0])
                                       for x, c in enumerate(row)) for row in grid]),
        "exact16.png": png_file(width, height, 16, 2,
                                [b"".join(bytes(v for ch in c for v in (ch, ch)) for c in row)
                                 for row in grid]),
        "interlaced.png": png_file(width, height, 8, 2, [
            b"".join(bytes(grid[y][x]) for x in range(x0, width, dx))
            for x0, y0, dx, dy in ADAM7 if x0 < width
            for y in range(y0, height, dy)], interlace=1),
    }
    # Grey at 2 bits: black, two greys and white, one of them transparent through tRNS.
    grey = [[(x // 3 + y) % 4 for x in range(width)] for y in range(height)]
    made["grey2.png"] = png_file(width, height, 2, 0, [
        bytes(sum(row[x + i] << (6 - 2 * i) if x + i < width else 0 for i in range(4))
              for x in range(0, width, 4)) for row in grey], trns=b"\0\2")
    paths = []
    for name, data in made.items():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths, made


def damaged_pngs(work, good):
    """Files each with one fault, which both programs must refuse in the same words."""
    palette, rgba = good["palette.png"], good["rgba.png"]
    idat = rgba.index(b"IDAT") - 4
    flip = lambda data, at: data[:at] + bytes([data[at] ^ 0x40]) + data[at + 1:]
    ihdr = lambda data, **fields: data[:16] + struct.pack(">IIBBBBB", *(
        fields.get(k, v) for k, v in zip(("width", "height", "depth", "type", "c", "f", "i"),
                                         struct.unpack(">IIBBBBB", data[16:29])))) + data[29:]
    recrc = lambda data: data[:29] + struct.pack(">I", zlib.crc32(data[12:29])) + data[33:]
    n = len(rgba)
    cases = {
        "crc.png": flip(rgba, idat + 20),
        "cut.png": rgba[:n - 30],
        "no-iend.png": rgba[:n - 12],
        "wide.png": recrc(ihdr(rgba, width=300)),
        "depth.png": recrc(ihdr(rgba, depth=5)),
        "signature.png": b"\x89PNG\r\n\x1a\x0b" + rgba[8:],
        "index.png": png_file(2, 1, 8, 3, [b"\0\5"], b"\0\0\0\xff\xff\xff"),
        "no-plte.png": png_file(2, 1, 8, 3, [b"\0\0"]),
        "trns-grey.png": png_file(2, 1, 8, 0, [b"\0\0"], trns=b"\0"),
        "short.png": png_file(2, 3, 8, 0, [b"\0\0"]),
        "inexact16.png": png_file(1, 1, 16, 0, [b"\x12\x34"]),
    }
    # The zlib stream damaged, then its Adler-32 alone, each chunk's CRC right.
    length = struct.unpack(">I", rgba[idat:idat + 4])[0]
    data = rgba[idat + 8:idat + 8 + length]
    rechunk = lambda new: rgba[:idat] + chunk(b"IDAT", new) + rgba[idat + 12 + length:]
    cases["zlib.png"] = rechunk(data[:2] + b"\xff" * 6 + data[8:])
    cases["adler.png"] = rechunk(data[:-1] + bytes([data[-1] ^ 1]))
    # PLTE moved after the pixel data.
    at = palette.index(b"PLTE") - 4
    plte = palette[at:at + 12 + struct.unpack(">I", palette[at:at + 4])[0]]
    rest = palette[:at] + palette[at + len(plte):]
    end = rest.index(b"IEND") - 4
    cases["plte-late.png"] = rest[:end] + plte + rest[end:]
    trns = rest.index(b"tRNS") - 4
    cases["trns-early.png"] = rest[:trns + 14] + plte + rest[trns + 14:]
    paths = []
    for name, data in cases.items():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths


def decoded(path):
    """A PNG's pixels as RGBA, for the 8-bit colour types without interlacing the
    programs write, and its text chunks."""
    with open(path, "rb") as f:
        data = f.read()
    at, chunks, idat, texts = 8, {}, b"", []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            idat += body
        elif kind == b"tEXt":
            texts.append(body)
        else:
            chunks[kind] = body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert depth == 8 and interlace == 0 and colour_type in (3, 6), (path, depth, colour_type)
    channels = 1 if colour_type == 3 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prior[i], prior[i - channels] if i >= channels else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            predictor = [0, a, b, (a + b) // 2,
                         a if pa <= pb and pa <= pc else b if pb <= pc else c][kind]
            line[i] = (line[i] + predictor) & 255
        rows.append(bytes(line))
        prior = line
    if colour_type == 6:
        return width, height, b"".join(rows), texts
    plte, trns = chunks[b"PLTE"], chunks.get(b"tRNS", b"")
    colour = lambda i: plte[3 * i:3 * i + 3] + bytes([trns[i] if i < len(trns) else 255])
    return width, height, b"".join(colour(i) for row in rows for i in row), texts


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
    pngs, good = png_pictures(args.work)
    inputs = [args.example] + pictures(args.work) + pngs
    failures = 0
    runs = 0
    for picture in damaged_pngs(args.work, good):
        outputs = {}
        for system, command in (("linux", [args.linux]), ("windows", [args.wine, args.windows])):
            made = run(command + ["-q", "-o", "-", picture])
            outputs[system] = (made.returncode, made.stdout,
                               made.stderr.replace(b"\r\n", b"\n").replace(b"\\", b"/"))
        runs += 1
        if outputs["linux"][0] == 0:
            failures += 1
            print(f"the Linux program took the damaged {picture}")
        elif outputs["linux"] != outputs["windows"]:
            failures += 1
            print(f"refused differently: {picture}\n  linux:   {outputs['linux']}\n"
                  f"  windows: {outputs['windows']}")
    # The third run draws with the tileset the first one wrote, read back from its PNG.
    tileset = os.path.join(args.work, "tileset.png")
    for extra in (["--preview", "--tmx", "--tmj"], ["--preview", "--numbered-tileset"],
                  ["--preview", "--tileset", tileset]):
        outputs = {}
        for system, command in (("linux", [args.linux]), ("windows", [args.wine, args.windows])):
            folder = os.path.join(args.work, system + "-previews")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            made = run(command + ["-q", "--seed", "3", "-o", "out"] + extra + [args.example],
                       cwd=folder)
            files = {}
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if name.endswith(".png"):
                    files[name] = decoded(path)
                else:
                    with open(path, "rb") as f:
                        files[name] = f.read()
            outputs[system] = (made.returncode, files)
            if system == "linux" and not os.path.exists(tileset):
                shutil.copy(os.path.join(folder, "korvane-tileset.png"), tileset)
        runs += 1
        if outputs["linux"][0] != 0 or len(outputs["linux"][1]) < 2:
            failures += 1
            print(f"no preview from the Linux program: {extra}")
        elif outputs["linux"] != outputs["windows"]:
            failures += 1
            print(f"differ: {extra}: {sorted(outputs['linux'][1])} {sorted(outputs['windows'][1])}")
    runs_of = [(picture, seed, []) for picture in inputs for seed in (1, 4294967295)]
    # Local variants hash each block's origin: a few pictures show the hash is the same.
    runs_of += [(picture, 4294967295, ["--variants", "local"]) for picture in inputs[:4]]
    for picture, seed, variants in runs_of:
        outputs = {}
        for system, command in (("linux", [args.linux]),
                                ("windows", [args.wine, args.windows])):
            folder = os.path.join(args.work, system)
            os.makedirs(folder, exist_ok=True)
            # The same relative output path, so that the logs may be compared too.
            made = run(command + ["--seed", str(seed)] + variants + ["-o", "out", picture],
                       cwd=folder)
            stdout = run(command + ["-q", "--seed", str(seed)] + variants + ["-o", "-", picture])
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
            print(f"no map from the Linux program: {picture} --seed {seed} {' '.join(variants)}")
        elif outputs["linux"] != outputs["windows"]:
            failures += 1
            print(f"differ: {picture} --seed {seed} {' '.join(variants)}")
    print(f"{runs - failures} of {runs} runs gave the same bytes")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
