#!/bin/sh
# The web build beside the native program, in one run on this machine: the
# whole show in headless Chromium under virtual time with no waits
# (bench/web_speed.js, with the page's profile), then the native program's
# render-only speed, the whole show under the ideal clock
# (bench/show_speed.sh); their ratio; and the page's weight, each file
# gzipped as a web server would send it.
# Usage: bench/web_speed.sh [BUILD_DIR] (default build/, with intro and
# tests/fake_clock.so built). Builds the web zip with tools/release-web.sh.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
zip=$(tools/release-web.sh)
work=$(mktemp -d /tmp/intro-web-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
folder="$work/$(basename "$zip" .zip)"

web=$(node bench/web_speed.js "$folder")
echo "$web"
native=$(bench/show_speed.sh "$build" 2>/dev/null)
echo "$native" | sed 's/^/native: /'
web_fps=$(echo "$web" | sed -n 's/^web: .*: \([0-9.]*\) frames\/s$/\1/p')
native_fps=$(echo "$native" | grep -o '[0-9.]* frames/s' | head -n 1 | cut -d' ' -f1)
[ -z "$web_fps" ] || [ -z "$native_fps" ] ||
    awk -v w="$web_fps" -v n="$native_fps" 'BEGIN { printf "web / native render-only: %.2f\n", w / n }'

total=0
for file in "$folder"/*; do
    size=$(gzip -9 -c "$file" | wc -c)
    total=$((total + size))
    printf 'gzipped: %-12s %8d bytes\n' "$(basename "$file")" "$size"
done
printf 'page weight, gzipped: %d bytes (%.2f MB)\n' "$total" "$(awk -v t="$total" 'BEGIN { print t / 1000000 }')"
