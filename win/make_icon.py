#!/usr/bin/env python3
"""Writes korvane.exe's icon file (.ico, one 32 x 32 image of 32 bits) from the XPM
picture the Qt face shows: usage make_icon.py KORVANE.XPM OUT.ICO."""
import re
import struct
import sys


def main():
    source, target = sys.argv[1:3]
    rows = re.findall(r'"([^"]*)"', open(source).read())
    width, height, colours, per_pixel = map(int, rows[0].split()[:4])
    assert per_pixel == 1
    table = {}
    for entry in rows[1:1 + colours]:
        table[entry[0]] = int(entry.split("#")[1][:6], 16)
    pixels = rows[1 + colours:1 + colours + height]
    # The image as an icon holds it: BGRA rows bottom up, then an all-clear AND mask.
    image = bytearray()
    for row in reversed(pixels):
        for c in row[:width]:
            rgb = table[c]
            image += bytes((rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, 0xFF))
    image += bytes(((width + 31) // 32) * 4 * height)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(image), 0, 0, 0, 0)
    data = header + image
    with open(target, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(data), 6 + 16))
        f.write(data)


if __name__ == "__main__":
    main()
