#!/usr/bin/env bash
# CPU time of tunefold-render decoding a 5-minute FLAC and a 5-minute Opus file through the player's
# chain as fast as it goes (--no-eq --out: the virtual card at full speed, the PCM written to a WAV
# file) against ffmpeg -i X -f null - on the same files, in the same run. Both decode with the same
# FFmpeg decoders; the target is at most 1.15 times ffmpeg's CPU time (user + system) for each kind.
# Usage: bench/codecs_vs_ffmpeg.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-5}
render="$build/tools/tunefold-render"
[ -x "$render" ] || { echo "no $render: build the tunefold-render target first" >&2; exit 2; }
for tool in sox flac opusenc ffmpeg; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work="$build/bench-data"
mkdir -p "$work"
if [ ! -s "$work/five_minutes.flac" ] || [ ! -s "$work/five_minutes.opus" ]; then
    # Five minutes of a chord with a slow sweep and a little noise.
    sox -n -r 48000 -c 2 -b 16 "$work/five_minutes_48k.wav" \
        synth 300 sine 220 sine 330-660 synth 300 pinknoise mix vol 0.4
    sox "$work/five_minutes_48k.wav" -r 44100 "$work/five_minutes_44k.wav"
    flac -s -f -o "$work/five_minutes.flac" "$work/five_minutes_44k.wav"
    opusenc --quiet --bitrate 128 "$work/five_minutes_48k.wav" "$work/five_minutes.opus"
    rm -f "$work/five_minutes_48k.wav" "$work/five_minutes_44k.wav"
fi
out="$work/codecs_out.wav"

# User + system seconds of one command.
cpu() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] + a[2] }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

status=0
for kind in flac opus; do
    file="$work/five_minutes.$kind"
    ours=() theirs=()
    for ((i = 0; i < runs; i++)); do
        rm -f "$out"
        ours+=("$(cpu "$render" --no-eq --out "$out" "$file")")
        theirs+=("$(cpu ffmpeg -nostdin -v error -i "$file" -f null -)")
    done
    rm -f "$out"
    mo=$(median "${ours[@]}")
    mt=$(median "${theirs[@]}")
    ratio=$(awk -v t="$mt" -v o="$mo" 'BEGIN {printf "%.3f", o / t}')
    printf '%s: tunefold-render --no-eq --out: %s s CPU (median of %d: %s)\n' "$kind" "$mo" "$runs" "${ours[*]}"
    printf '%s: ffmpeg -i X -f null -: %s s CPU (median of %d: %s)\n' "$kind" "$mt" "$runs" "${theirs[*]}"
    printf '%s: CPU ratio (our time / ffmpeg time): %s (target <= 1.15)\n' "$kind" "$ratio"
done
exit $status
