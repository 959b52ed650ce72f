#!/bin/sh
# The web build beside the native program on this machine: rounds that each
# play the whole show flat out in headless Chromium under virtual time with
# no waits (bench/web_speed.js), composited as Chromium does by default and
# then in software as the tests run it, and then the native program under
# the ideal clock (bench/show_speed.sh), so that the machine's load falls on
# all alike; each round's ratios, and their medians. Then one more page run
# each way with where the time went (each stretch of the show, the browser's
# threads, the page's profile) and a live run with the limiter; and the
# page's weight, each file gzipped as a web server would send it.
# Usage: bench/web_speed.sh [--rounds N] [BUILD_DIR] (default 3 rounds and
# build/, with intro and tests/fake_clock.so built). Builds the web zip with
# tools/release-web.sh.
set -eu
cd "$(dirname "$0")/.."
. bench/figures.sh
rounds=3
if [ "${1:-}" = "--rounds" ]; then
    rounds=${2:?--rounds needs a number}
    shift 2
fi
build=${1:-build}
zip=$(tools/release-web.sh)
work=$(mktemp -d /tmp/intro-web-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
folder="$work/$(basename "$zip" .zip)"

# The page's frames a second, played flat out: web_fps [--software-compositing]
web_fps() {
    node bench/web_speed.js --flat-only "$@" "$folder" | sed -n 's/^web: .*: \([0-9.]*\) frames\/s$/\1/p'
}

# One round: the page both ways, then the native program; prints all three
# and the ratios, and keeps the ratios.
round() {
    load=$(cut -d' ' -f1 /proc/loadavg)
    default_fps=$(web_fps)
    software_fps=$(web_fps --software-compositing)
    native_fps=$(bench/show_speed.sh "$build" 2>/dev/null | grep -o '[0-9.]* frames/s' | head -n 1 | cut -d' ' -f1)
    if [ -z "$default_fps" ] || [ -z "$software_fps" ] || [ -z "$native_fps" ]; then
        echo "web_speed: round $1 gave no figure (web '$default_fps', '$software_fps', native '$native_fps')" >&2
        exit 1
    fi
    awk -v r="$1" -v g="$default_fps" -v s="$software_fps" -v n="$native_fps" -v load="$load" \
        'BEGIN { printf "round %d: web %.1f frames/s (composited in software %.1f), native %.1f: %.2f (%.2f) (load average before: %s)\n", r, g, s, n, g / n, s / n, load }'
    awk -v g="$default_fps" -v n="$native_fps" 'BEGIN { printf "%.2f\n", g / n }' >>"$work/ratios"
    awk -v s="$software_fps" -v n="$native_fps" 'BEGIN { printf "%.2f\n", s / n }' >>"$work/software_ratios"
}
i=1
while [ "$i" -le "$rounds" ]; do
    round "$i"
    i=$((i + 1))
done
printf 'web / native render-only: median %.2f over %d rounds (%s)\n' "$(median "$work/ratios")" "$rounds" \
    "$(spread "$work/ratios")"
printf 'composited in software: median %.2f (%s)\n' "$(median "$work/software_ratios")" \
    "$(spread "$work/software_ratios")"

echo "composited as Chromium does by default:"
node bench/web_speed.js "$folder" | grep -v '^web: [0-9]* frames in'
echo "composited in software:"
node bench/web_speed.js --software-compositing "$folder" | grep -v '^web: [0-9]* frames in'

total=0
for file in "$folder"/*; do
    size=$(gzip -9 -c "$file" | wc -c)
    total=$((total + size))
    printf 'gzipped: %-12s %8d bytes\n' "$(basename "$file")" "$size"
done
printf 'page weight, gzipped: %d bytes (%.2f MB)\n' "$total" "$(awk -v t="$total" 'BEGIN { print t / 1000000 }')"
