#!/usr/bin/env bash
# korvane-convert's depfile as GNU Make includes it and as Ninja reads it: a map is
# remade when its picture or the tileset changes, and not otherwise.
#   depfile_test.sh KORVANE_CONVERT TILESET
set -euo pipefail
convert=$(realpath "$1") tileset=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir -p "maps" "art" "build/maps"
cp "$tileset" "art/tiles.png"
# Two small pictures, one with a space in its name.
python3 - <<'PY'
import struct
def bmp(path, w, h, colour):
    row = bytes(colour[::-1]) * w
    row += b"\0" * ((4 - len(row) % 4) % 4)
    data = row * h
    head = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 0, 0, 0, 0)
    open(path, "wb").write(head + info + data)
bmp("maps/town.bmp", 4, 3, (0, 0, 0))
bmp("maps/old cave.bmp", 2, 2, (255, 0, 0))
PY
failed=0
check() { # check WHAT EXPECTED-COUNT OUTPUT
    local made
    made=$(grep -c 'korvane-convert ' <<<"$3" || true)
    if [[ $made != "$2" ]]; then
        echo "$1: $made conversions, wanted $2:"
        echo "$3"
        failed=1
    fi
}
later() { sleep 1.1; } # past the file system's time stamp step

# GNU Make: the rule of docs/integration.md, with the depfile included.
cat >Makefile <<EOF
MAPS := build/maps/town.bin
maps: \$(MAPS)
build/maps/%.bin build/maps/%.preview.png: maps/%.bmp
	$convert -q --seed 1 --preview --tileset art/tiles.png --depfile build/maps/\$*.d -o build/maps/\$*.bin \$<
-include \$(MAPS:.bin=.d)
EOF
check "make, first" 1 "$(make 2>&1)"
check "make, again" 0 "$(make 2>&1)"
later && touch art/tiles.png
check "make, new tileset" 1 "$(make 2>&1)"
check "make, after it" 0 "$(make 2>&1)"

# Ninja: several targets in one depfile, a name with a space in it.
rm -rf build && mkdir -p build/maps
cat >build.ninja <<EOF
rule convert
  command = $convert -q --seed 1 --preview --tileset art/tiles.png --depfile "\$d" -o "\$stem" \$in
  depfile = \$d
build build/maps/old\$ cave.bin build/maps/old\$ cave.preview.png: convert maps/old\$ cave.bmp
  stem = build/maps/old cave
  d = build/maps/old cave.d
EOF
check "ninja, first" 1 "$(ninja -v 2>&1)"
check "ninja, again" 0 "$(ninja -v 2>&1)"
later && touch art/tiles.png
check "ninja, new tileset" 1 "$(ninja -v 2>&1)"
check "ninja, after it" 0 "$(ninja -v 2>&1)"
exit $failed
