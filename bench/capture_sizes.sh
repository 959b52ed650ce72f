#!/bin/sh
# How the capture's time and memory grow with the frame size and with
# supersampling: one stretch of the show (12 to 16 s by default: textured
# panels, then the flat ones) captured to H.264 at the show's own 1024x768, 1920x1080 and
# 3840x2160, each plain and with --supersample 2, in turn round by round.
# Usage: bench/capture_sizes.sh [--rounds N] [--quality Q] [CAPTURE]
#   (default: one round, fast quality, build/intro-capture)
# Prints each run's own account (--timings: where the time went, the most
# memory taken), then per setting the median time per written frame and its
# ratio to the plain 1024x768 capture's.
set -eu
cd "$(dirname "$0")/.."
. tools/lib/script_helpers.sh
. bench/figures.sh
rounds=1
quality=fast
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift ;;
    --quality) quality=$2; shift ;;
    -*) echo "usage: $0 [--rounds N] [--quality Q] [CAPTURE]" >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
capture=${1:-build/intro-capture}
[ -x "$capture" ] || { echo "capture_sizes: $capture is not built (cmake --build build)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
from=12 to=16
written=$(((to - from) * 1000 / frame_ms + 1))

# One capture of the stretch at a setting, "SIZE SUPERSAMPLE", number I;
# prints its account and keeps its time per written frame in ms.
capture_at() {
    # shellcheck disable=SC2086 # the setting's two words
    set -- $1 "$2"
    load=$(cut -d' ' -f1 /proc/loadavg)
    start=$(date +%s.%N)
    "$capture" --timings --video "$scratch/show.mp4" --quality "$quality" --from "$from" --to "$to" \
        --size "$1" --supersample "$2" >/dev/null 2>"$scratch/log"
    end=$(date +%s.%N)
    echo "$1, --supersample $2 (load average before: $load)"
    awk -v s="$start" -v e="$end" -v n="$written" 'BEGIN { printf "  %.2f s for %d frames: %.1f ms a frame\n", e - s, n, (e - s) * 1000 / n }'
    awk -v s="$start" -v e="$end" -v n="$written" 'BEGIN { printf "%.3f\n", (e - s) * 1000 / n }' >>"$scratch/setting$3"
    grep -E 'main thread|writing thread|processor time|memory' "$scratch/log" | sed 's/^intro-capture: /  /'
}

# The settings as single words for the rounds: SIZE:SUPERSAMPLE.
# The first, the show's own frame size.
live="${frame_width}x$frame_height"
settings="$live:1 1920x1080:1 3840x2160:1 $live:2 1920x1080:2 3840x2160:2"
each_setting() {
    capture_at "$(echo "$1" | tr ':' ' ')" "$2"
}
# shellcheck disable=SC2086 # the settings are words
in_rounds "$rounds" each_setting $settings

echo
echo "median ms per written frame over $rounds round(s) ($quality quality), and its ratio to the"
echo "plain $live capture's:"
# shellcheck disable=SC2086
compare_items "$scratch/setting#" this/first $settings
