#!/bin/sh
# What a higher frame rate costs: the whole show captured to a 1920x1080
# video at 25 frames a second (the show's own) and at 60 (each show frame
# drawn once and handed to the encoder three, two, three, two... times), in
# turn round by round, so that the machine's load falls on each alike.
# Usage: bench/capture_rates.sh [--rounds N] [--quality Q] [--rates "25 60"] [CAPTURE]
#   (default: one round, fast quality, rates 25 and 60, build/intro-capture)
# Prints each run's wall time, its video's size and frame count and its own
# account (--timings), then per rate the median wall time and its ratio to
# the first rate's.
set -eu
cd "$(dirname "$0")/.."
. bench/figures.sh
rounds=1
quality=fast
rates="25 60"
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift ;;
    --quality) quality=$2; shift ;;
    --rates) rates=$2; shift ;;
    -*) echo "usage: $0 [--rounds N] [--quality Q] [--rates \"25 60\"] [CAPTURE]" >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
capture=${1:-build/intro-capture}
[ -x "$capture" ] || { echo "capture_rates: $capture is not built (cmake --build build)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
size=1920x1080

# One capture of the whole show at RATE frames a second, number I; prints
# what it made and its account, and keeps its wall time.
capture_at() {
    load=$(cut -d' ' -f1 /proc/loadavg)
    start=$(date +%s.%N)
    "$capture" --timings --video "$scratch/show.mp4" --quality "$quality" --size "$size" --fps "$1" \
        >/dev/null 2>"$scratch/log"
    end=$(date +%s.%N)
    echo "$size at $1 frames a second (load average before: $load)"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "  %.2f s\n", e - s }'
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >>"$scratch/rate$2"
    echo "  video: $(($(stat -c %s "$scratch/show.mp4") / 1024)) KiB, $(ffprobe -v error -select_streams v:0 \
        -count_packets -show_entries stream=nb_read_packets,r_frame_rate -of compact=p=0 "$scratch/show.mp4")"
    grep -E 'rendered|main thread|writing thread|processor time|memory' "$scratch/log" | sed 's/^intro-capture: /  /'
}

# shellcheck disable=SC2086 # the rates are words
in_rounds "$rounds" capture_at $rates

echo
echo "median wall time in seconds over $rounds round(s) (the whole show at $size, $quality"
echo "quality), and its ratio to the first rate's:"
# shellcheck disable=SC2086
compare_items "$scratch/rate#" this/first $rates
