#!/usr/bin/env bash
# The player as a user runs it, against its floors and two well-known players on the same 5-minute
# MP3, all in one run: each plays under Xvfb into a private PulseAudio null sink, as on a desktop
# (Tunefold straight to the server, or through ALSA's default with TUNEFOLD_AUDIO=alsa in the
# environment, which the script passes on; mpg123 through ALSA's default). For each run: the time from the start of the process to its first
# visible window, the process's CPU time per second of playback (summed over its threads'
# /proc/PID/task/*/schedstat, in nanoseconds), its wake-ups per second (voluntary context switches,
# summed over /proc/PID/task/*/status) and its preemptions per second (the involuntary ones, which
# count how busy the machine is rather than the program), all after a warm-up, and its peak
# resident memory.
#
# Runs: Tunefold with its three windows shown (the scroll spectrum, then the bars), then with every
# window unmapped as a window manager does when it minimizes them (xdotool windowunmap); Qmmp with
# its skinned face; Audacious with its Winamp-classic face (the skins interface enabled in the
# fresh home's plugin registry) and with its GTK face; the floors: tunefold-render (our chain, no
# window) and `mpg123 -o alsa` (the same decoder library, no window), and bench/qt_paint_floor.cpp
# (a bare Qt program repainting the player's three windows without audio); then each player once
# more with nothing to play. Qmmp and Audacious are yardsticks only: the script installs them (and
# its tools) from the distribution's archive when missing, and leaves their runs out when they
# cannot be installed.
#
# Every target is printed as a ratio with "met" or "not met":
#   tunefold-render / mpg123                          <= 1.5
#   Tunefold unmapped / mpg123                        <= 2
#   Tunefold shown / Qmmp                             <= 0.8   (scroll spectrum, and bars)
#   Tunefold shown / (Qt paint floor + mpg123)        <= 1.2   (scroll spectrum, and bars)
#   Tunefold idle / Audacious idle                    <= 1
#   Tunefold unmapped, wake-ups per second            <= 150
#   Tunefold peak RSS                                 <= 40 MB
#   Tunefold first window / Qmmp's                    <= 0.5
#
# Usage: bench/player_vs_peers.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-20}
warmup=5

need=()
for tool in Xvfb:xvfb xdotool:xdotool pulseaudio:pulseaudio pactl:pulseaudio-utils qmmp:qmmp \
    audacious:audacious sox:sox lame:lame mpg123:mpg123; do
    command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "installing the yardsticks and tools: ${need[*]}"
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" \
        libasound2-plugins qt6-qpa-plugins >/dev/null || echo "could not install: ${need[*]}" >&2
fi

# first_program PATH...: the first of the paths that is an executable, or nothing.
first_program() {
    local candidate
    for candidate in "$@"; do
        [ -x "$candidate" ] && { echo "$candidate"; return 0; }
    done
    return 0
}
ours=$(first_program "$build/tunefold" "$build/app/tunefold")
[ -n "$ours" ] || { echo "no tunefold program in $build: build the tunefold target first" >&2; exit 2; }

work=$(mktemp -d /tmp/tunefold-bench-XXXXXX)
cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "${pulse_pid:-}" ] && kill "$pulse_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

data="$build/bench-data"
mkdir -p "$data"
mp3="$data/five_minutes.mp3"
if [ ! -s "$mp3" ]; then
    sox -n -r 44100 -c 2 -b 16 "$data/five_minutes.wav" synth 300 sine 220 sine 330-660 synth 300 pinknoise mix vol 0.4
    lame --quiet -b 192 -m j "$data/five_minutes.wav" "$mp3"
    rm -f "$data/five_minutes.wav"
fi

# A private home: each player starts as on a fresh account, and nothing touches the real one.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$HOME/.asoundrc"
socket="$XDG_RUNTIME_DIR/pulse-native"
cat > "$work/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=bench_sink rate=44100 channels=2 format=s16le
set-default-sink bench_sink
EOF
export PULSE_SERVER="unix:$socket"
root_flag=(); [ "$(id -u)" -eq 0 ] && root_flag=(--system=false)
pulseaudio -n --daemonize=no --exit-idle-time=-1 "${root_flag[@]}" --disallow-exit --disable-shm=yes \
    -F "$work/server.pa" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { echo "PulseAudio did not start: $(tail -3 "$work/pulse.log")" >&2; exit 2; }

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# Each plays alone, on the real sound path (no virtual devices).
unset TUNEFOLD_PLATFORM

now() { date +%s.%N; }

# stats PID: "CPU-nanoseconds wake-ups preemptions" of the process's threads so far.
stats() {
    local pid=$1 cpu switches
    cpu=$(cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f", s}')
    switches=$(cat /proc/"$pid"/task/*/status 2>/dev/null | awk '
        /^voluntary_ctxt_switches/ {v += $2}
        /^nonvoluntary_ctxt_switches/ {n += $2}
        END {print v + 0, n + 0}')
    echo "$cpu $switches"
}

# sample PID: after the warm-up, "cpu-ms-per-s wake-ups-per-s preemptions-per-s" over the measured
# seconds.
sample() {
    local pid=$1 a b t0 t1
    sleep "$warmup"
    a=$(stats "$pid")
    t0=$(now)
    sleep "$seconds"
    kill -0 "$pid" 2>/dev/null || return 1
    b=$(stats "$pid")
    t1=$(now)
    awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        s = t1 - t0
        printf "%.2f %.0f %.0f", (y[1] - x[1]) / 1e6 / s, (y[2] - x[2]) / s, (y[3] - x[3]) / s
    }'
}

peak_rss_mb() { awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# launch NAME COMMAND...: starts the program and waits for its first visible window; sets `pid` and
# `shown_ms`. Fails when no window comes.
launch() {
    local name=$1 t0 t1
    shift
    t0=$(now)
    "$@" >"$work/$name.log" 2>&1 &
    pid=$!
    for _ in $(seq 400); do
        if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
            t1=$(now)
            shown_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.0f", (b - a) * 1000}')
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.025
    done
    echo "$name showed no window: $(tail -3 "$work/$name.log")" >&2
    finish "$pid"
    return 1
}

finish() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Rows: "name first-window-ms cpu-ms-per-s wake-ups-per-s preemptions-per-s peak-rss-mb"; "-" where
# not measured.
rows=()
row() { rows+=("$1 ${2:--} ${3:--} ${4:--} ${5:--} ${6:--}"); }

# measure_player NAME COMMAND...: one row, the program playing with its windows shown.
measure_player() {
    local name=$1 s
    shift
    launch "$name" "$@" || return 0
    if s=$(sample "$pid"); then
        row "$name" "$shown_ms" $s "$(peak_rss_mb "$pid")"
    else
        echo "$name ended early: $(tail -3 "$work/$name.log")" >&2
    fi
    finish "$pid"
}

# measure_idle NAME COMMAND...: one row, the program open with nothing to play.
measure_idle() { measure_player "$@"; }

# measure_headless NAME COMMAND...: one row, a program without a window.
measure_headless() {
    local name=$1 s
    shift
    "$@" >"$work/$name.log" 2>&1 &
    pid=$!
    if s=$(sample "$pid"); then
        row "$name" - $s "$(peak_rss_mb "$pid")"
    else
        echo "$name ended early: $(tail -3 "$work/$name.log")" >&2
    fi
    finish "$pid"
}

# ---- Tunefold: shown (scroll spectrum, then bars), then every window unmapped ----
if launch tunefold "$ours" --play "$mp3"; then
    first_ms=$shown_ms
    eq=""
    for _ in $(seq 200); do
        eq=$(xdotool search --onlyvisible --name '^Tunefold Equalizer$' 2>/dev/null | head -1) && [ -n "$eq" ] && break
        sleep 0.025
    done
    if s=$(sample "$pid"); then row tunefold-scroll "$first_ms" $s "$(peak_rss_mb "$pid")"; fi
    if [ -n "$eq" ]; then
        # The equalizer window's "Spectrum" key: the scroll picture turns to bars.
        xdotool mousemove --window "$eq" 53 163 click 1
        if s=$(sample "$pid"); then row tunefold-bars - $s "$(peak_rss_mb "$pid")"; fi
    fi
    for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        xdotool windowunmap "$window" 2>/dev/null || true
    done
    if s=$(sample "$pid"); then row tunefold-unmapped - $s "$(peak_rss_mb "$pid")"; fi
    heard=$(pactl list short sink-inputs 2>/dev/null | wc -l)
    [ "$heard" -ge 1 ] || echo "warning: no stream of Tunefold reached the sound server" >&2
    finish "$pid"
fi

# ---- the yardsticks ----
command -v qmmp >/dev/null && measure_player qmmp qmmp "$mp3"

# Audacious keeps its interfaces in the plugin registry of its configuration: a first headless
# start writes it, then the Winamp-classic interface (skins) is enabled in place of the GTK one.
audacious_face() {
    local face=$1 registry="$XDG_CONFIG_HOME/audacious/plugin-registry"
    if [ ! -s "$registry" ]; then
        audacious -H >"$work/audacious-scan.log" 2>&1 &
        local scan=$!
        for _ in $(seq 100); do [ -s "$registry" ] && break; sleep 0.1; done
        finish "$scan"
        for _ in $(seq 50); do [ -s "$registry" ] && break; sleep 0.1; done
    fi
    [ -s "$registry" ] || return 1
    # The registry lists each plugin's path on a line of its own ("iface PATH", "general PATH",
    # ...), then its fields; "enabled N" switches it.
    awk -v face="$face" '
        NF == 2 && $2 ~ /\.so$/ { plugin = $2 }
        $1 == "enabled" && plugin ~ /\/(skins|skins-qt)\.so$/ { $0 = "enabled " (face == "classic" ? 1 : 0) }
        $1 == "enabled" && plugin ~ /\/(gtkui|qtui)\.so$/ { $0 = "enabled " (face == "classic" ? 0 : 1) }
        { print }' "$registry" >"$registry.new" && mv "$registry.new" "$registry"
}
if command -v audacious >/dev/null; then
    if audacious_face classic; then
        measure_player audacious-classic audacious -p "$mp3"
        audacious_face gtk && measure_player audacious-gtk audacious -p "$mp3"
    else
        echo "Audacious wrote no plugin registry: its faces are not measured" >&2
    fi
fi

# ---- the floors ----
render=$(first_program "$build/tools/tunefold-render" "$build/tunefold-render")
[ -n "$render" ] && measure_headless tunefold-render "$render" "$mp3"
command -v mpg123 >/dev/null && measure_headless mpg123 mpg123 -q -o alsa "$mp3"
qtfloor=$(first_program "$build/bench/qt_paint_floor" "$build/qt_paint_floor")
[ -n "$qtfloor" ] && measure_player qt-paint-floor "$qtfloor"

# ---- idle: open, nothing to play ----
measure_idle tunefold-idle "$ours"
command -v qmmp >/dev/null && measure_idle qmmp-idle qmmp
# Audacious as it starts out of the box: the GTK face.
command -v audacious >/dev/null && audacious_face gtk && measure_idle audacious-idle audacious

printf '%-18s %10s %10s %11s %12s %12s\n' run "window ms" "CPU ms/s" "wake-ups/s" "preempted/s" "peak RSS MB"
for line in "${rows[@]}"; do
    printf '%-18s %10s %10s %11s %12s %12s\n' $line
done

# pick NAME FIELD: field FIELD (2 window, 3 CPU, 4 wake-ups, 5 preemptions, 6 RSS) of the run NAME,
# or nothing.
pick() {
    printf '%s\n' "${rows[@]}" | awk -v n="$1" -v f="$2" '$1 == n && $f != "-" {print $f}'
}
# target TEXT VALUE LIMIT [DENOMINATOR]: VALUE (over DENOMINATOR when given) against LIMIT.
target() {
    local text=$1 value=$2 limit=$3 denominator=${4:-}
    if [ -z "$value" ] || { [ $# -ge 4 ] && [ -z "$denominator" ]; }; then
        printf '%-58s %s\n' "$text" "not measured"
        return
    fi
    awk -v t="$text" -v v="$value" -v l="$limit" -v d="$denominator" 'BEGIN {
        r = (d == "") ? v : ((d > 0) ? v / d : 1e9)
        printf "%-58s %8.2f (<= %s) %s\n", t, r, l, (r <= l) ? "met" : "not met"
    }'
}
mpg=$(pick mpg123 3)
qmmp=$(pick qmmp 3)
floor=""
qt=$(pick qt-paint-floor 3)
[ -n "$qt" ] && [ -n "$mpg" ] && floor=$(awk -v a="$qt" -v b="$mpg" 'BEGIN {print a + b}')
echo
echo "targets (a ratio of CPU per second of playback unless said otherwise):"
target "tunefold-render / mpg123" "$(pick tunefold-render 3)" 1.5 "$mpg"
target "unmapped player / mpg123" "$(pick tunefold-unmapped 3)" 2 "$mpg"
for kind in scroll bars; do
    target "shown player ($kind) / Qmmp" "$(pick "tunefold-$kind" 3)" 0.8 "$qmmp"
    target "shown player ($kind) / (Qt paint floor + mpg123)" "$(pick "tunefold-$kind" 3)" 1.2 "$floor"
done
target "idle player / Audacious idle" "$(pick tunefold-idle 3)" 1 "$(pick audacious-idle 3)"
target "unmapped player, wake-ups per second" "$(pick tunefold-unmapped 4)" 150
target "peak RSS, MB" "$(printf '%s\n' "${rows[@]}" | awk '$1 ~ /^tunefold-(scroll|bars|unmapped)$/ && $6 > m {m = $6} END {if (m) print m}')" 40
target "first window / Qmmp's" "$(pick tunefold-scroll 2)" 0.5 "$(pick qmmp 2)"
