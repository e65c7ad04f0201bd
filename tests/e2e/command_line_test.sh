#!/bin/bash
# `tunefold --help` and `--version` answer on the terminal and end with 0, and a mistyped option
# ends with 2 and says so on stderr: none of them needs a display, opens a window or reaches a
# running player. Run without any display at all, so a window would end the program with 3.
# Arguments: the program.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$work/out" 2>"$work/err"
}
fail() {
    echo "FAIL: $*"
    echo "--- stdout"; cat "$work/out"
    echo "--- stderr"; cat "$work/err"
    exit 1
}

run --help; rc=$?
[ $rc -eq 0 ] || fail "--help ended with $rc"
grep -q '^Usage: tunefold ' "$work/out" || fail "--help printed no usage"
grep -q -- '--play' "$work/out" || fail "the usage does not name --play"
[ -s "$work/err" ] && fail "--help wrote to stderr"

run --version; rc=$?
[ $rc -eq 0 ] || fail "--version ended with $rc"
grep -Eq '^tunefold [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" || fail "--version printed no version"

run song.mp3 --help; rc=$?
[ $rc -eq 0 ] || fail "a file and --help ended with $rc"

run --bogus song.mp3; rc=$?
[ $rc -eq 2 ] || fail "an unknown option ended with $rc"
grep -q 'unknown option --bogus' "$work/err" || fail "the unknown option is not named on stderr"
[ -s "$work/out" ] && fail "an unknown option wrote to stdout"
echo "ok"
