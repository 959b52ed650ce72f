#!/bin/sh
# Renders the reference frames that the capture's tests
# (tests/capture_frames_test.cpp, capture_video_test.cpp) and the web build's
# browser tests (tests/web/) compare against: seed 1, at the moments below,
# written to tests/golden/frame_NNNNN.png in place of the frames there. The
# tests take whatever frames that folder holds. Run it again after a
# deliberate change to the show's look or to its data files, and look at the
# frames before committing.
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
# The reference moments, seconds of show time: the black opening (5 s, all
# beyond the far plane), the first frame of scenes 4 and 2 (12.04 s), their
# third stretch (20 s) and late in the show (45 s).
moments="5 12.04 20 45"
for at in $moments; do
    "$capture" --seed 1 --frames "$scratch" --from "$at" --to "$at" >/dev/null
done
mkdir -p tests/golden
rm -f tests/golden/frame_*.png
cp "$scratch"/frame_*.png tests/golden/
ls -l tests/golden
