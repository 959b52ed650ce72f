#!/bin/sh
# Tests the web build: first its layer (src/web) built for Linux over the
# real OpenGL, GLU and SDL_image (web_layer_test, and image_stand_in_test,
# which then takes in the web build's IMG_Load); then, in a real browser,
# builds dist/intro-VERSION-web.html (tools/release/web.sh) and runs
# tests/web/show_test.js, which opens it from disk in headless Chromium with
# the network off and checks the page, the console, four frames against
# tests/golden/, the sound, the pointer, Esc, the end, Play again, a frozen
# page, a phone, the drawing buffer at several screens' sizes, a frame at
# 1920x1080 against intro-capture's, a lost WebGL context, damaged copies of
# the file and browsers without Web Audio or WebGL; then the checks of
# tests/web/play_checks.js in Firefox ESR (firefox_test.js) and in WebKitGTK's
# MiniBrowser (webkit_test.js), each headed on a virtual display and said as
# skipped, not failed, where the browser or its driver could not be
# installed. Prints a line per check and PASSED or FAILED; or SKIPPED and
# why, with exit status 77, when emscripten and Chromium cannot be installed. INTRO_KEEP_WORK=1 keeps the screenshots.
#   --budget-from T S skip when more than S seconds have passed since T (a
#                     date +%s): CI's budget for this stage (.ci/run's table)
set -eu
cd "$(dirname "$0")/../.."
. tools/lib/script_helpers.sh
subject="the web page in Chromium, Firefox and WebKit"
if [ "${1:-}" = "--budget-from" ]; then
    skip_over_budget "${2:?--budget-from needs a time}" "${3:?--budget-from needs seconds}"
fi

tools/setup.sh test >&2 && tools/setup.sh web >&2 ||
    skip "emscripten, Chromium and Node.js cannot be installed from Debian's archive"

echo "the web layer over the real OpenGL, GLU and SDL_image:" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 2 --target web_layer_test image_stand_in_test intro-capture >&2
layer_status=0
for test in web_layer_test image_stand_in_test; do
    xvfb-run -a -s "$xvfb_screen" env SDL_AUDIODRIVER=dummy "build/tests/$test" \
        --gtest_brief=1 || layer_status=1
done

html=$(tools/release/web.sh) || { check failed "tools/release/web.sh builds the web page"; finish; }

work=$(mktemp -d /tmp/intro-web-test.XXXXXX)
cleanup() {
    if [ -n "${INTRO_KEEP_WORK:-}" ]; then
        echo "the screenshots are kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
mkdir -p "$work/screenshots" "$work/wide"
# The native capture's frame at 12.04 s at a desktop's full-screen size, for
# the page's frame at that size.
build/intro-capture --seed 1 --size 1920x1080 --frames "$work/wide" --from 12.04 --to 12.04 >/dev/null 2>&1 ||
    { check failed "intro-capture draws the frame at 1920x1080"; finish; }
# Parties take a browser entry of at most this size, gzipped.
limit=1200000
gzipped=$(gzip -9 -c "$html" | wc -c)
check "$([ "$gzipped" -le "$limit" ] && echo ok)" "the page is $gzipped bytes gzipped, at most $limit"
status=0
node tests/web/show_test.js "$html" tests/golden "$work/screenshots" "$work/wide/frame_00301.png" || status=$?
# Firefox, headed on a virtual display (headless it has no WebGL here); a
# screen larger than the page, for the browser's own bars.
firefox_status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" node tests/web/firefox_test.js "$html" tests/golden \
    "$work/screenshots" >"$work/firefox.log" 2>&1 || firefox_status=$?
grep -v '^SKIPPED: ' "$work/firefox.log" || true
# WebKit, headed on a virtual display too: its WebGL is Mesa's there.
webkit_status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" node tests/web/webkit_test.js "$html" tests/golden \
    "$work/screenshots" >"$work/webkit.log" 2>&1 || webkit_status=$?
grep -v '^SKIPPED: ' "$work/webkit.log" || true
check "$layer_status" "the web layer's own tests"
check "$status" "the page in headless Chromium"
if [ "$firefox_status" -eq "$skipped_status" ]; then
    echo "skipped (status $skipped_status): the page in Firefox: $(sed -n 's/^SKIPPED: //p' "$work/firefox.log")"
else
    check "$firefox_status" "the page in Firefox"
fi
if [ "$webkit_status" -eq "$skipped_status" ]; then
    echo "skipped (status $skipped_status): the page in WebKit: $(sed -n 's/^SKIPPED: //p' "$work/webkit.log")"
else
    check "$webkit_status" "the page in WebKit"
fi
finish
