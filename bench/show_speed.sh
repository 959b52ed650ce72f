#!/bin/sh
# The whole show as the real program draws it, for one build or several side
# by side (say, before and after a change), runs interleaved so that the
# machine's load falls on each alike.
#
#   ideal (the default): under the ideal clock of fake_clock.so, which moves
#     only when the program waits, so the frames follow one another with no
#     waits: 1476 frames, and the frames a second this machine draws.
#   live: in real time, as it plays (59 s a run): the status lines' frame
#     counts, the lowest after the first and how many fall below 24.
#
# Usage: bench/show_speed.sh [--live] [--rounds N] [BUILD_DIR...]
#   (default: one round, build/). Each build directory must hold intro and,
#   for ideal runs, tests/fake_clock.so. Runs each under its own xvfb-run.
# Prints each run, then per build the median and the ratio of its median
# to the first build's (above 1: faster than the first build).
set -eu
cd "$(dirname "$0")/.."
. tools/lib/script_helpers.sh
. bench/figures.sh
mode=ideal
rounds=1
while [ $# -gt 0 ]; do
    case $1 in
    --live) mode=live ;;
    --rounds) rounds=$2; shift ;;
    -*) echo "usage: $0 [--live] [--rounds N] [BUILD_DIR...]" >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
[ $# -gt 0 ] || set -- build
for build in "$@"; do
    for file in "$build/intro" "$build/tests/fake_clock.so"; do
        if [ ! -e "$file" ]; then
            echo "show_speed: $file is missing (cmake --build $build)" >&2
            exit 1
        fi
    done
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Processor time, user and system, of the script's finished children so far,
# in seconds (times runs in this shell: in a subshell it would count none).
children_cpu() {
    times >"$scratch/times"
    awk 'NR == 2 { split($0, t, /[ ms]+/); print t[1] * 60 + t[2] + t[3] * 60 + t[4] }' "$scratch/times"
}

# Plays the show once with build number I; prints one line and appends the
# run's figure (frames a second, or the lowest status line) to its file.
play() {
    build=$1
    label=build$2
    load=$(cut -d' ' -f1 /proc/loadavg)
    children_cpu >"$scratch/cpu_before"
    start=$(date +%s.%N)
    case $build in
    /*) clock=$build/tests/fake_clock.so ;;
    *) clock=$(pwd)/$build/tests/fake_clock.so ;;
    esac
    if [ "$mode" = ideal ]; then
        xvfb-run -a -s "$xvfb_screen" env SDL_AUDIODRIVER=dummy FAKE_CLOCK_TIME=1000 \
            FAKE_CLOCK_LOG="$scratch/swaps" LD_PRELOAD="$clock" \
            "$build/intro" >"$scratch/out" 2>"$scratch/err"
    else
        xvfb-run -a -s "$xvfb_screen" env SDL_AUDIODRIVER=dummy \
            "$build/intro" >"$scratch/out" 2>"$scratch/err"
    fi
    end=$(date +%s.%N)
    children_cpu >"$scratch/cpu_after"
    cpu=$(cat "$scratch/cpu_before" "$scratch/cpu_after" | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }')
    if [ "$mode" = ideal ]; then
        if [ ! -s "$scratch/swaps" ]; then
            echo "show_speed: $build/intro did not run under the ideal clock:" >&2
            cat "$scratch/err" >&2
            exit 1
        fi
        frames=$(wc -l <"$scratch/swaps")
        rm -f "$scratch/swaps"
        awk -v s="$start" -v e="$end" -v f="$frames" -v load="$load" -v b="$build" -v cpu="$cpu" \
            'BEGIN { printf "%-28s %5d frames in %6.2f s: %6.2f frames/s; processor %6.2f s: %6.2f frames/s (load average before: %s)\n",
                     b, f, e - s, f / (e - s), cpu, f / cpu, load }'
        awk -v s="$start" -v e="$end" -v f="$frames" 'BEGIN { printf "%.3f\n", f / (e - s) }' >>"$scratch/$label"
        awk -v f="$frames" -v cpu="$cpu" 'BEGIN { printf "%.3f\n", f / cpu }' >>"$scratch/$label.cpu"
    else
        grep -o 'FPS: [0-9]*' "$scratch/out" | cut -d' ' -f2 >"$scratch/lines"
        awk -v load="$load" -v b="$build" '
            { n += 1; if (n > 1) { if (low == "" || $1 < low) low = $1; if ($1 < 24) below += 1 } }
            END { printf "%-28s %d status lines; after the first: lowest %s, below 24: %d (load average before: %s)\n",
                  b, n, low, below + 0, load }' "$scratch/lines"
        awk 'NR > 1 { if (low == "" || $1 < low) low = $1 } END { print low }' "$scratch/lines" >>"$scratch/$label"
    fi
}

echo "show_speed: $mode runs, $rounds round(s), builds in turn: $*"
in_rounds "$rounds" play "$@"

echo
if [ "$mode" = ideal ]; then
    echo "median frames/s under the ideal clock, and the ratio to the first build's:"
else
    echo "median over the runs of the lowest status line after the first:"
fi
compare_items "$scratch/build#" this/first "$@"
if [ "$mode" = ideal ]; then
    echo "median frames per second of processor time (the program's and its X server's, all threads):"
    compare_items "$scratch/build#.cpu" this/first "$@"
fi
