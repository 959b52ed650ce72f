#!/bin/sh
# Installs what the show needs, builds it and plays it from the repository
# root. On a machine without a display it records the show to a video instead.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >&2
# Only the two programs: the tests and benchmarks are for those who change the show.
cmake --build build -j "$(nproc)" --target intro intro-capture >&2
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/intro
fi
echo "no display: recording the show to $(pwd)/show.mp4 instead" >&2
build/intro-capture --video show.mp4
echo "the show is in $(pwd)/show.mp4" >&2
