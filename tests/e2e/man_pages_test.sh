#!/usr/bin/env bash
# The manual pages against the programs: every option `tunefold-render --help` names has an entry in
# tunefold-render(1) and the page names no option the help does not (the same for the player and
# tunefold(1) once it prints a usage); both pages format without a warning from man; the AppStream entry validates and lists every MIME type the desktop entry claims.
# Usage: man_pages_test.sh SOURCE_DIR BUILT_RENDERER [BUILT_PLAYER]
set -euo pipefail

source="${1:?source folder}"
render="${2:?tunefold-render}"
player="${3:-}"
pages="$source/docs/man"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT

# The options a text names: --word and --word-word. In troff source a dash is written \-.
options_of_help() { { grep -oE -- '--[a-z0-9]+(-[a-z0-9]+)*' || true; } | sort -u; }
options_of_page() { { grep -oE -- '\\-\\-[a-z0-9]+(\\-[a-z0-9]+)*' || true; } | sed 's/\\//g' | sort -u; }

# Compares the options of a program's usage with its page: the same names, each with an entry.
compare_with_page() {
    local name="$1" help="$2" page="$pages/$1.1"
    options_of_help <"$help" >"$work/$name.help.options"
    options_of_page <"$page" >"$work/$name.page.options"
    [ -s "$work/$name.help.options" ] || fail "$name --help names no option"
    if ! diff "$work/$name.help.options" "$work/$name.page.options" >"$work/$name.diff"; then
        fail "$name --help (<) and $name(1) (>) name different options:"
        cat "$work/$name.diff" >&2
    fi
    # Each option has its own entry in OPTIONS, not just a mention in passing.
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
        awk 'prev == ".TP" || prev == ".TQ" { print } { prev = $1 }' | options_of_page >"$work/$name.entries"
    local missing
    missing="$(comm -23 "$work/$name.help.options" "$work/$name.entries")"
    [ -z "$missing" ] || fail "$name(1) has no OPTIONS entry for: $(echo $missing)"
    echo "$name: $(wc -l <"$work/$name.help.options") options in --help and $name(1)"
}

isolated() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" XDG_CONFIG_HOME="$work/config" \
        XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" TUNEFOLD_PLATFORM=virtual "$@"
}

isolated "$render" --help >"$work/render.help" 2>&1 || fail "tunefold-render --help failed: $(cat "$work/render.help")"
compare_with_page tunefold-render "$work/render.help"

# The player is compared once it prints a usage. One that does not would take --help for a file and
# hand it to a player running for this user, so it is not started then.
if [ -n "$player" ] && [ -x "$player" ]; then
    if grep -qaF 'Usage: tunefold [' "$player"; then
        isolated "$player" --help >"$work/player.help" 2>&1 || fail "tunefold --help failed: $(cat "$work/player.help")"
        compare_with_page tunefold "$work/player.help"
    else
        echo "tunefold prints no usage: tunefold(1) is not compared with it"
    fi
fi

if command -v man >/dev/null 2>&1; then
    for page in "$pages/tunefold.1" "$pages/tunefold-render.1"; do
        messages="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)" ||
            fail "man could not format $(basename "$page")"
        [ -z "$messages" ] || fail "man warns about $(basename "$page"): $messages"
    done
else
    echo "man is missing (apt-get install man-db): the pages' formatting is not checked"
fi

metainfo="$source/resources/desktop/io.github.tunefold.Tunefold.metainfo.xml"
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/appstream.txt")"
else
    echo "appstreamcli is missing (apt-get install appstream): the metainfo is not validated"
fi
# The software centre offers the player for what its desktop entry opens: every MIME type of the
# entry must be among the metainfo's.
desktop="$source/resources/desktop/tunefold.desktop"
sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort -u >"$work/desktop.types"
sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | sort -u >"$work/metainfo.types"
missing="$(comm -23 "$work/desktop.types" "$work/metainfo.types")"
[ -z "$missing" ] || fail "the metainfo lacks MIME types of the desktop entry: $(echo $missing)"
# The launchable is the desktop entry that is installed.
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metainfo's launchable is not $(basename "$desktop")"

if [ "$failures" -ne 0 ]; then
    echo "manual pages test: $failures failures" >&2
    exit 1
fi
echo "manual pages test: the options agree; pages and metainfo valid"
