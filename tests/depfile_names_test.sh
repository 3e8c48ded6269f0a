#!/usr/bin/env bash
# Names in a depfile as GNU Make and Ninja read them back. For each --depfile-format, one
# picture name per character class is either written so that its reader remakes the map
# when the tileset or the picture changes, and not otherwise, or refused before anything
# is written.
#   depfile_names_test.sh KORVANE_CONVERT TILESET
set -euo pipefail
convert=$(realpath "$1") tileset=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 - "$scratch/picture.bmp" <<'PY'
import struct, sys
row = b"\0" * 6 + b"\0\0"
head = b"BM" + struct.pack("<IHHI", 54 + 2 * len(row), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 2 * len(row), 0, 0, 0, 0)
open(sys.argv[1], "wb").write(head + info + row * 2)
PY
# The cases run side by side, each in a folder of its own; failures are collected.
fail() { echo "$*" >>"$scratch/failures"; }
cases=0

# The outputs' times set so that only what is given after them is newer than the map.
age() { # age NEWER...
    touch -d @1000 -- "$input" tiles.png
    touch -d @2000 -- "$map" "$preview"
    (($# == 0)) || touch -d @3000 -- "$@"
}

# made WHAT WANTED: the conversions the build ran since the last call.
made() {
    local got=""
    [[ -e made ]] && got=$(<made) && rm made
    [[ $got == "$2" ]] || fail "$format, $(printf '%q' "$input"), $1: made [$got], wanted [$2]"
}

# run TOOL: a failed build is said, and the checks go on.
run() { "$1" >/dev/null 2>err || fail "$format, $(printf '%q' "$input"): $1: $(<err)"; }

# check FORMAT INPUT REASON: REASON empty when the name is to be read back right.
check() {
    cases=$((cases + 1))
    while (($(jobs -rp | wc -l) >= 8)); do wait -n; done
    (check_in "$scratch/$cases" "$@" && touch "$scratch/$cases.done") &
}
check_in() { # check_in FOLDER FORMAT INPUT REASON
    format=$2 input=$3
    local reason=$4
    mkdir "$1" && cd "$1"
    cp "$scratch/picture.bmp" "./$input"
    cp "$tileset" tiles.png
    printf '%s' "$input" >input.txt
    local option=""
    [[ $format == default ]] || option="--depfile-format $format"
    cat >convert-case <<EOF
#!/usr/bin/env bash
exec "$convert" -q --seed 1 --preview --tileset tiles.png --depfile case.d $option "\$(<input.txt)"
EOF
    chmod +x convert-case
    map=${input%.*}.bin
    [[ $input == *.* ]] || map=$input.bin
    preview=${map%.bin}.preview.png

    if [[ -n $reason ]]; then
        local status=0 err
        err=$(./convert-case 2>&1) || status=$?
        ((status == 1)) || fail "$format, $(printf '%q' "$input"): exit $status, wanted 1: $err"
        [[ $err == *" cannot go into a depfile: $reason"* ]] ||
            fail "$format, $(printf '%q' "$input"): [$err] does not say [$reason]"
        [[ ! -e $map && ! -e $preview ]] || fail "$format, $(printf '%q' "$input"): a map written"
        return
    fi

    case $format in
    default | make)
        cat >Makefile <<'EOF'
include case.d
%.bin %.preview.png: ; @$(file >>made,$@)./convert-case
EOF
        ./convert-case || fail "$format, $(printf '%q' "$input"): not converted"
        age && run make
        made "unchanged" ""
        age tiles.png && run make
        made "new tileset" "$map"
        age "$input" && run make
        made "new picture" "$map"
        run make
        made "after it" ""
        ;;
    ninja)
        escaped() { LC_ALL=C sed -e 's/\$/$$/g' -e 's/ /$ /g' -e 's/:/$:/g' <<<"$1"; }
        cat >build.ninja <<EOF
rule convert
  command = ./convert-case && echo converted >>made
  depfile = case.d
build $(escaped "$map") $(escaped "$preview"): convert
EOF
        run ninja
        made "first" converted
        age && run ninja
        made "unchanged" ""
        age tiles.png && run ninja
        made "new tileset" converted
        age "$input" && run ninja
        made "new picture" converted
        run ninja
        made "after it" ""
        ;;
    esac
}

# GNU Make: read alike by Ninja (a space, '#', '$'); for Make only; misread by Make.
for format in default make; do
    check $format "bob's cave #1 \$2.bmp" ""
    check $format 'say "hi" `now`.bmp' ""
    check $format 'a&b<c>^d!@{},+-.bmp' ""
    check $format 'a(b c)d.bmp' ""
    check $format 'm]1 m[2.bmp' ""
    check $format 'a~b.bmp' ""
    check $format $'caf\xc3\xa9 \x80\x01\r.bmp' ""
done
check default 'a=b.bmp' "Make reads a line holding '=' as a variable assignment, escaped or not"
rule="its name holds one of ':', ';', '%', '\\', a tab or a newline"
for input in 'a:b.bmp' 'a;b.bmp' 'a%b.bmp' 'a\b.bmp' $'a\tb.bmp' $'a\nb.bmp'; do
    check make "$input" "$rule"
done
check make $'town\r' "Make reads a carriage return at the end of a line as part of the line's end"
check make 'a=b.bmp' "Make reads a line holding '=' as a variable assignment, escaped or not"
check make 'a|b.bmp' "Make reads '|' as the start of order-only prerequisites"
check make 'a*b.bmp' "Make expands '*' as a wildcard"
check make 'a?b.bmp' "Make expands '?' as a wildcard"
check make 'm[1].bmp' "Make expands '[...]' as a wildcard"
check make 'town(1)' "Make reads a name ending in ')' as an archive member"
check make '~town.bmp' "Make expands a leading '~' to a home folder"

# Ninja: what Make cannot hold, backslashes before what Ninja unescapes; what Ninja splits at.
check ninja "a b #1 \$2.bmp" ""
check ninja 'a=b%c:d.bmp' ""
check ninja 'm[1] town(1)' ""
check ninja '~a~b!@{},+-.bmp' ""
check ninja 'a\b\\c\ d\#e\:f.bmp' ""
check ninja $'caf\xc3\xa9 \x80.bmp' ""
for c in "'" '"' '`' '*' '?' '|' '&' '<' '>' '^' ';'; do
    check ninja "a${c}b.bmp" "Ninja ends a name at '$c'"
done
for input in $'a\tb.bmp' $'a\nb.bmp' $'a\x01b.bmp' $'a\x7fb.bmp'; do
    check ninja "$input" "Ninja ends a name at a control character"
done
check ninja 'town\' "Ninja reads a '\\' at the end of a name as an escape"
check ninja 'town:' "Ninja reads a name ending in ':' as a target"
check ninja 'a\$b.bmp' "Ninja reads '\\' before '\$' as the end of a name"

# A tileset the depfile's reader would misread is a usage error: nothing is written.
tileset_refused() { # tileset_refused FORMAT TILESET MESSAGE
    cases=$((cases + 1))
    mkdir "$scratch/$cases" && cd "$scratch/$cases"
    cp "$scratch/picture.bmp" town.bmp
    cp "$tileset" "./$2"
    local status=0 err
    err=$("$convert" -q --preview --tileset "./$2" --depfile case.d --depfile-format "$1" town.bmp 2>&1) ||
        status=$?
    [[ $status == 2 && $err == "korvane-convert: --depfile cannot name the tileset ./$2: $3"* ]] ||
        fail "$1, tileset $2: exit $status: $err"
    [[ ! -e town.bin && ! -e case.d ]] || fail "$1, tileset $2: something written"
}
tileset_refused make 'tiles=1.png' "Make reads a line holding '=' as a variable assignment, escaped or not"
tileset_refused ninja "bob's tiles.png" "Ninja ends a name at '''"

wait
for ((i = 1; i <= cases; ++i)); do
    [[ -e $scratch/$i.done || ! -e $scratch/$i/input.txt ]] || fail "case $i, $(<"$scratch/$i/input.txt"): stopped"
done
echo "$cases cases"
[[ ! -e $scratch/failures ]] || { cat "$scratch/failures" && exit 1; }
