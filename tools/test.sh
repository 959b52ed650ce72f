#!/bin/sh
# Installs what the tests need, builds, and runs the whole suite under a
# virtual display: once on the release build, once on a build with
# AddressSanitizer and UBSan.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh test
. tools/lib/script_helpers.sh

jobs=$(nproc)
export SDL_AUDIODRIVER=dummy

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
xvfb-run -a -s "$xvfb_screen" ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DINTRO_SANITIZE=ON -DINTRO_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
# The show keeps its surfaces until exit by design, so leak reports are off.
ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a -s "$xvfb_screen" ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
