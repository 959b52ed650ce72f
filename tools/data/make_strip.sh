#!/bin/sh
# Makes docs/show-strip.png, the README's picture strip: plays the real
# program under the ideal clock of fake_clock.so (frame n is drawn at show
# time 40n ms, the random seed fixed), saves the frames of a few moments and
# puts them side by side, scaled down, with their show times.
#
# Usage: tools/data/make_strip.sh [build-dir]   (default: build; it must hold
# intro and tests/fake_clock.so). Needs xvfb-run and ImageMagick.
set -eu
cd "$(dirname "$0")/../.."
. tools/lib/script_helpers.sh
build=${1:-build}
program=$build/intro
clock=$(pwd)/$build/tests/fake_clock.so
for file in "$program" "$clock"; do
    if [ ! -e "$file" ]; then
        echo "make_strip: $file is missing; build first (cmake --build $build)" >&2
        exit 1
    fi
done

# Show times in ms; the frame drawn at t is frame t / frame_ms.
moments="5000 11000 12040 16000 19000 30000 46000"
frames=""
for t in $moments; do
    frames="$frames${frames:+,}$((t / frame_ms))"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "$xvfb_screen" \
    env SDL_AUDIODRIVER=dummy FAKE_CLOCK_TIME=1000 FAKE_CLOCK_FRAMES="$frames" FAKE_CLOCK_DIR="$work" \
    ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 LD_PRELOAD="$clock" "$program" >/dev/null

# Each frame scaled to 256x192 and labelled with its show time; a palette
# of 128 colours keeps the noisy canvas textures small.
set --
for t in $moments; do
    frame=$work/$(frame_file $((t / frame_ms)) ppm)
    label=$(echo "$t" | awk '{ printf "%g s", $1 / 1000 }')
    set -- "$@" -label "$label" "$frame"
done
mkdir -p docs
montage "$@" -tile x1 -geometry 256x192+2+2 -background black -fill white -pointsize 14 "$work/strip.png"
convert "$work/strip.png" +dither -colors 128 PNG8:docs/show-strip.png
echo "wrote docs/show-strip.png ($(wc -c <docs/show-strip.png) bytes)"
