#!/bin/sh
# Rebuilds the show's two data files from their generators in this directory:
#   data/Devil-goat.png     drawn by make-picture
#   data/korrun(velmi).ogg  synthesised by make-music, encoded with oggenc (vorbis-tools)
# Usage: tools/data/make_data.sh [BUILD_DIR]
# BUILD_DIR is an existing CMake build directory of the whole project to build the generators in.
# Without it the generators are built on their own in build-tools at the top of the project.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ogg_quality=5
ogg_serial=1350 # a fixed stream serial number: oggenc would otherwise pick a random one

if ! command -v oggenc >/dev/null 2>&1; then
    echo "make_data.sh: oggenc not found (install vorbis-tools)" >&2
    exit 1
fi
if [ $# -ge 1 ]; then
    if [ ! -f "$1/CMakeCache.txt" ]; then
        echo "make_data.sh: $1 is not a CMake build directory" >&2
        exit 1
    fi
    build=$1
    tools="$1/tools/data"
else
    build="$root/build-tools"
    tools=$build
    cmake -S "$root/tools/data" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target make-picture make-music -j2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tools/make-picture" "$root/data/Devil-goat.png"
"$tools/make-music" "$work/loop.wav"
oggenc --quiet --quality "$ogg_quality" --serial "$ogg_serial" --output "$work/loop.ogg" "$work/loop.wav"
mv "$work/loop.ogg" "$root/data/korrun(velmi).ogg"
echo "wrote data/Devil-goat.png and data/korrun(velmi).ogg"
