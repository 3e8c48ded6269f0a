#!/usr/bin/env bash
# The bash completion, run as bash would run it: options from korvane-convert's --help,
# pictures for the inputs, files after -o, the choices of an option that names them and
# nothing after an option that takes a number.
#   completion_test.sh COMPLETION_FILE KORVANE_CONVERT
set -uo pipefail
completion=$(realpath "$1") convert=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch a.bmp b.PNG c.txt && mkdir sub
# shellcheck source=/dev/null
source "$completion"
failed=0

expect() { # expect "WANTED WORDS" WORD...: completes the last word
    local wanted=$1
    shift
    COMP_WORDS=("$convert" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _korvane_convert
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [[ $got != "$wanted" ]]; then
        echo "completing [$*]: got [$got], wanted [$wanted]"
        failed=1
    fi
}

expect "a.bmp b.PNG sub" ""
expect "a.bmp" a
expect "--seed" --se
expect "" --seed ""
expect "a.bmp b.PNG c.txt sub" -o ""
expect "a.bmp b.PNG sub" -q ""
expect "b.PNG sub" --tileset ""
expect "" --scale ""
expect "a.bmp b.PNG c.txt sub" --output ""
expect "sub" --output-dir ""
expect "make ninja" --depfile d --depfile-format ""
expect "ninja" --depfile-format n
expect "local scan" --variants ""
expect "--explain" --expl
expect "all" --explain ""
expect "a.bmp" --explain 1,2 a

# The options are read off --help.
options=$(printf '%s\n' "${_korvane_convert_options[@]}" | sort | xargs)
for option in -o --output -d --output-dir -q --quiet --depfile --depfile-format -h --seed --variants --strict --strict-shapes --preview --tmx --tmj --tileset --tile-size --numbered-tileset --scale --watch --help --version; do
    [[ " $options " == *" $option "* ]] || { echo "$option not offered: $options"; failed=1; }
done
exit $failed
