#!/bin/sh
# Rebuilds the show's two data files from their generators in this directory:
#   data/Devil-goat.png     drawn by make-picture
#   data/korrun(velmi).ogg  synthesised by make-music, encoded with oggenc (vorbis-tools)
# Usage: tools/make_data.sh [BUILD_DIR]
# BUILD_DIR is a CMake build directory of this project to build the generators in; by default
# build-tools at the top of the project, configured here if it does not exist yet.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-tools"}
ogg_quality=5
ogg_serial=1350 # a fixed stream serial number: oggenc would otherwise pick a random one

if ! command -v oggenc >/dev/null 2>&1; then
    echo "make_data.sh: oggenc not found (install vorbis-tools)" >&2
    exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DINTRO_BENCH=OFF
fi
cmake --build "$build" --target make-picture make-music -j2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/make-picture" "$root/data/Devil-goat.png"
"$build/tools/make-music" "$work/loop.wav"
oggenc --quiet --quality "$ogg_quality" --serial "$ogg_serial" --output "$work/loop.ogg" "$work/loop.wav"
mv "$work/loop.ogg" "$root/data/korrun(velmi).ogg"
echo "wrote data/Devil-goat.png and data/korrun(velmi).ogg"
