#!/usr/bin/env bash
# The Debian package end to end: scripts/build-deb builds it from a copy of the tree with
# dpkg-buildpackage (lintian passing, warnings included), then it is listed (dpkg-deb -c) and
# unpacked (dpkg-deb -x), and the unpacked tunefold-render describes and renders a fixture with the
# decoder library it finds where the package put it, never the build tree's. The unpacked metainfo,
# desktop entry and manual pages are validated. Exit 77, which the test runner counts as skipped,
# where dpkg-buildpackage is missing.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR FIXTURE.mp3 [FILE...]
#        (FILE: one file for each further decoder library the package holds, in its kind)
set -euo pipefail

source="${1:?source folder}"
build="${2:?build folder}"
fixture="${3:?an MP3 fixture}"
others=("${@:4}")

for tool in dpkg-buildpackage dh dpkg-deb; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing (apt-get install dpkg-dev debhelper): the package test is skipped"
        exit 77
    fi
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The package is built in a folder of the same name every time: the compiler cache then finds the
# objects of the last build (their command lines hold the folder's path), so a rebuild of an
# unchanged tree costs little. A lock keeps two runs of this test, from any checkout, apart; the
# wait for it is bounded.
base="${TMPDIR:-/tmp}/tunefold-package-test.$(id -u)"
exec 9>"$base.lock"
flock -w 2400 9 || { echo "FAIL: another package test held $base.lock for 40 minutes" >&2; exit 1; }
rm -rf -- "$base"
mkdir -p "$base"
trap 'rm -rf -- "$base"' EXIT

started=$(date +%s)
if ! DEB_BUILD_OPTIONS="noautodbgsym" "$source/scripts/build-deb" "$base/out" "$base/build" 2 >"$base/build-deb.log" 2>&1; then
    cat "$base/build-deb.log" >&2
    echo "FAIL: the package did not build or lintian found faults" >&2
    exit 1
fi
deb="$(tail -n 1 "$base/build-deb.log")"
echo "package built and checked by lintian in $(($(date +%s) - started)) s: $(basename "$deb")"
sed -n '/^[EWI]: /p' "$base/build-deb.log"

# --- the control fields ---------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "tunefold" ] || fail "Package: $(field Package)"
[ "$(field Section)" = "sound" ] || fail "Section: $(field Section)"
[ "$(field Recommends)" = "pulseaudio | pipewire-pulse" ] || fail "Recommends: $(field Recommends)"
depends="$(field Depends)"
echo "Depends: $depends"
# The run-time libraries come from the binaries (shlibs), the decoder library's among them.
for library in libasound2 libmpg123-0 libsoxr0 libcdio-paranoia2 libqt6widgets6 libc6; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# --- what it holds -------------------------------------------------------------------------------
dpkg-deb -c "$deb" >"$base/contents.txt"
triplet="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
for path in usr/bin/tunefold usr/bin/tunefold-render "usr/lib/$triplet/tunefold/libmmmpeg32.so" \
    usr/share/tunefold/Tunefold.html usr/share/applications/tunefold.desktop \
    usr/share/icons/hicolor/scalable/apps/tunefold.svg usr/share/icons/hicolor/48x48/apps/tunefold.png \
    usr/share/metainfo/io.github.tunefold.Tunefold.metainfo.xml \
    usr/share/man/man1/tunefold.1.gz usr/share/man/man1/tunefold-render.1.gz \
    usr/share/doc/tunefold/copyright; do
    grep -qE " \./$path( |$)" "$base/contents.txt" || fail "the package lacks /$path"
done
# Everything the build tree's install rules (make install) put under the prefix is in the package:
# the private libraries among them, whatever their number. The build tree's library folder may be
# lib or lib/<triplet>; the package's manual pages are compressed.
expected_files() {
    find "$1" -name cmake_install.cmake -print0 | xargs -0 cat |
        awk '/file\(INSTALL DESTINATION/ { collecting = 1; buffer = "" }
             collecting { buffer = buffer " " $0 }
             collecting && /\)[ \t]*$/ {
                 collecting = 0
                 if (!match(buffer, /DESTINATION "\$\{CMAKE_INSTALL_PREFIX\}\/[^"]*"/)) next
                 folder = substr(buffer, RSTART + 37, RLENGTH - 38)
                 rest = substr(buffer, index(buffer, " FILES ") + 7)
                 while (match(rest, /"[^"]*"/)) {
                     n = split(substr(rest, RSTART + 1, RLENGTH - 2), parts, "/")
                     print folder "/" parts[n]
                     rest = substr(rest, RSTART + RLENGTH)
                 }
             }'
}
expected_files "$build" | sed -e "s:^lib/$triplet/:lib/:" -e 's:^\(share/man/.*\.[0-9]\)$:\1.gz:' |
    sort -u >"$base/expected.txt"
awk '{ print $6 }' "$base/contents.txt" | sed -n 's:^\./usr/::p' | grep -v '/$' |
    sed "s:^lib/$triplet/:lib/:" | sort -u >"$base/packaged.txt"
grep -q '^lib/tunefold/libmmmpeg32\.so$' "$base/expected.txt" ||
    fail "no install rule for the decoder library was found in $build"
missing="$(comm -23 "$base/expected.txt" "$base/packaged.txt")"
[ -z "$missing" ] || fail "make install installs what the package lacks: $(echo $missing)"

# Nothing of the build or the tests: only /usr.
if grep -vE ' \./(usr(/.*)?)?$' "$base/contents.txt" | grep -q .; then
    fail "the package holds files outside /usr: $(grep -vE ' \./(usr(/.*)?)?$' "$base/contents.txt")"
fi

root="$base/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"

# --- the unpacked renderer, with the decoder library where the package put it ---------------------
home="$base/home"
mkdir -p "$home"
run_render() {
    env -u LD_LIBRARY_PATH -u LD_PRELOAD -u TUNEFOLD_HOME HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" TUNEFOLD_PLATFORM=virtual \
        "$usr/bin/tunefold-render" "$@"
}
version="$(run_render --version 2>&1)" || fail "tunefold-render --version failed: $version"
[ "$version" = "tunefold-render $(field Version)" ] ||
    fail "the package's version $(field Version) is not the program's: $version"

# The dynamic loader's trace names every library it initializes, with its path.
if LD_DEBUG=libs run_render --info "$fixture" >"$base/info.out" 2>"$base/info.trace"; then
    grep -q 'Layer III' "$base/info.out" || fail "tunefold-render --info said: $(cat "$base/info.out")"
    grep -q "length_ms=" "$base/info.out" || fail "tunefold-render --info gave no length: $(cat "$base/info.out")"
else
    fail "the unpacked tunefold-render --info failed: $(cat "$base/info.out")"
fi
# The other decoder libraries' files, one each.
n=0
for other in "${others[@]}"; do
    [ -n "$other" ] || continue
    n=$((n + 1))
    LD_DEBUG=libs run_render --info "$other" >"$base/info$n.out" 2>"$base/info$n.trace" ||
        fail "the unpacked tunefold-render --info $(basename "$other") failed: $(cat "$base/info$n.out")"
done
cat "$base"/info*.trace | sed -n 's/.*calling init: //p' | sort -u >"$base/loaded.txt"
# Each private library of the package was loaded, and from where the package put it; no library
# came from the build or the source tree.
private="$(realpath "$usr/lib/$triplet/tunefold")"
for library in "$private"/*.so; do
    [ -e "$library" ] || continue
    name="$(basename "$library")"
    loaded="$(grep "/$name\$" "$base/loaded.txt" | head -n 1 || true)"
    if [ -z "$loaded" ]; then
        fail "no fixture made tunefold-render load $name (give package_test.sh a file it decodes)"
    elif [ "$(realpath "$loaded")" != "$library" ]; then
        fail "$name was loaded from $loaded, not from the package's /usr/lib/$triplet/tunefold"
    fi
done
grep -q '/libmmmpeg32\.so$' "$base/loaded.txt" || fail "the MPEG decoder library was never loaded"
while IFS= read -r library; do
    case "$(realpath "$library" 2>/dev/null || echo "$library")" in
        "$(realpath "$build")"/* | "$(realpath "$source")"/*) fail "a library came from the build or source tree: $library" ;;
    esac
done <"$base/loaded.txt"

if run_render --out "$base/rendered.wav" "$fixture" >"$base/out.log" 2>&1; then
    [ "$(head -c 4 "$base/rendered.wav" 2>/dev/null)" = "RIFF" ] || fail "--out wrote no WAVE file"
    size=$(stat -c %s "$base/rendered.wav" 2>/dev/null || echo 0)
    [ "$size" -gt 100000 ] || fail "--out wrote only $size bytes"
else
    fail "the unpacked tunefold-render --out failed: $(cat "$base/out.log")"
fi

# --- the desktop's files --------------------------------------------------------------------------
metainfo="$usr/share/metainfo/io.github.tunefold.Tunefold.metainfo.xml"
desktop="$usr/share/applications/tunefold.desktop"
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$metainfo" >"$base/appstream.txt" 2>&1 ||
        fail "appstreamcli validate: $(cat "$base/appstream.txt")"
else
    fail "appstreamcli is missing (apt-get install appstream)"
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
    messages="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate failed: $messages"
    [ -z "$messages" ] || fail "desktop-file-validate: $messages"
else
    echo "desktop-file-validate is missing (apt-get install desktop-file-utils): the entry is not validated"
fi
for binary in tunefold tunefold-render; do
    grep -q "<binary>$binary</binary>" "$metainfo" || fail "the metainfo does not provide $binary"
    [ -x "$usr/bin/$binary" ] || fail "/usr/bin/$binary is not a program"
done
sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort -u >"$base/desktop.types"
sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | sort -u >"$base/metainfo.types"
missing="$(comm -23 "$base/desktop.types" "$base/metainfo.types")"
[ -z "$missing" ] || fail "the metainfo lacks MIME types of the desktop entry: $(echo $missing)"

head -n 1 "$usr/share/doc/tunefold/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "/usr/share/doc/tunefold/copyright is not in the machine-readable format"

# --- the manual pages, as installed ----------------------------------------------------------------
for page in tunefold tunefold-render; do
    file="$usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || continue
    messages="$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)" || fail "man could not format $page(1)"
    [ -z "$messages" ] || fail "man warns about $page(1): $messages"
done

if [ "$failures" -ne 0 ]; then
    echo "package test: $failures failures" >&2
    exit 1
fi
echo "package test: $(basename "$deb") built, unpacked and run"
