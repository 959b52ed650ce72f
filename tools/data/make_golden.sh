#!/bin/sh
# Renders the reference frames that the capture's tests
# (tests/capture_frames_test.cpp, capture_video_test.cpp) and the web build's
# browser test (tests/web/show_test.js) compare against: seed 1, show times 5, 12.04, 20 and 45 s, written to
# tests/golden/frame_NNNNN.png. Run it again after a deliberate change to the
# show's look or to its data files, and look at the frames before committing.
# Usage: tools/data/make_golden.sh [path of intro-capture, default build/intro-capture]
set -eu
cd "$(dirname "$0")/../.."
capture=${1:-build/intro-capture}
if [ ! -x "$capture" ]; then
    echo "make_golden: $capture is not built (cmake --build build)" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for at in 5 12.04 20 45; do
    "$capture" --seed 1 --frames "$scratch" --from "$at" --to "$at" >/dev/null
done
mkdir -p tests/golden
cp "$scratch"/frame_*.png tests/golden/
ls -l tests/golden
