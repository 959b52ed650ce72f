#!/bin/sh
# The web build beside the native program on this machine: rounds that each
# play the whole show flat out in headless Chromium under virtual time with
# no waits (bench/web_speed.js), composited as Chromium does by default and
# then in software as the tests run it, and then the native program under
# the ideal clock (bench/show_speed.sh), so that the machine's load falls on
# all alike; each round's ratios, and their medians. Then one more page run
# each way with where the time went (each stretch of the show, the browser's
# threads, the page's profile) and a live run with the limiter; and the
# page's weight, gzipped as a web server would send it. Each round also plays
# the page flat out in Firefox ESR under the page's ideal clock
# (bench/web_speed_firefox.js, headed on a virtual display) when Firefox and
# puppeteer-core are installed. Last, the time from navigation to the start
# control: the one file from disk and from a local web server, against the
# five files of earlier releases (built from the last commit that made them).
# Usage: bench/web_speed.sh [--rounds N] [BUILD_DIR] (default 3 rounds and
# build/, with intro and tests/fake_clock.so built). Builds the page with
# tools/release/web.sh.
set -eu
cd "$(dirname "$0")/.."
. bench/figures.sh
rounds=3
if [ "${1:-}" = "--rounds" ]; then
    rounds=${2:?--rounds needs a number}
    shift 2
fi
build=${1:-build}
page=$(tools/release/web.sh)
work=$(mktemp -d /tmp/intro-web-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The last commit whose web release was five files side by side.
five_files_commit=c4f2fd2

# The page's frames a second, played flat out: web_fps [--software-compositing]
web_fps() {
    node bench/web_speed.js --flat-only "$@" "$page" | sed -n 's/^web: .*: \([0-9.]*\) frames\/s$/\1/p'
}

# The same in Firefox, or nothing where Firefox cannot run here.
firefox_fps() {
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" node bench/web_speed_firefox.js "$page" 2>/dev/null |
        sed -n 's/^firefox: .*: \([0-9.]*\) frames\/s$/\1/p' || true
}

# One round: the page both ways, then the native program; prints all three
# and the ratios, and keeps the ratios.
round() {
    load=$(cut -d' ' -f1 /proc/loadavg)
    default_fps=$(web_fps)
    software_fps=$(web_fps --software-compositing)
    firefox=$(firefox_fps)
    native_fps=$(bench/show_speed.sh "$build" 2>/dev/null | grep -o '[0-9.]* frames/s' | head -n 1 | cut -d' ' -f1)
    if [ -z "$default_fps" ] || [ -z "$software_fps" ] || [ -z "$native_fps" ]; then
        echo "web_speed: round $1 gave no figure (web '$default_fps', '$software_fps', native '$native_fps')" >&2
        exit 1
    fi
    awk -v r="$1" -v g="$default_fps" -v s="$software_fps" -v n="$native_fps" -v load="$load" \
        'BEGIN { printf "round %d: web %.1f frames/s (composited in software %.1f), native %.1f: %.2f (%.2f) (load average before: %s)\n", r, g, s, n, g / n, s / n, load }'
    awk -v g="$default_fps" -v n="$native_fps" 'BEGIN { printf "%.2f\n", g / n }' >>"$work/ratios"
    awk -v s="$software_fps" -v n="$native_fps" 'BEGIN { printf "%.2f\n", s / n }' >>"$work/software_ratios"
    if [ -n "$firefox" ]; then
        awk -v r="$1" -v f="$firefox" -v n="$native_fps" \
            'BEGIN { printf "round %d: Firefox %.1f frames/s: %.2f of native\n", r, f, f / n }'
        awk -v f="$firefox" -v n="$native_fps" 'BEGIN { printf "%.2f\n", f / n }' >>"$work/firefox_ratios"
    else
        echo "round $1: Firefox: not measured (Firefox ESR or puppeteer-core missing: tools/setup.sh web)"
    fi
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
[ ! -s "$work/firefox_ratios" ] ||
    printf 'Firefox / native render-only: median %.2f (%s)\n' "$(median "$work/firefox_ratios")" \
        "$(spread "$work/firefox_ratios")"

echo "composited as Chromium does by default:"
node bench/web_speed.js "$page" | grep -v '^web: [0-9]* frames in'
echo "composited in software:"
node bench/web_speed.js --software-compositing "$page" | grep -v '^web: [0-9]* frames in'

printf 'page weight, gzipped: %d bytes (%.2f MB)\n' "$(gzip -9 -c "$page" | wc -c)" \
    "$(gzip -9 -c "$page" | wc -c | awk '{ print $1 / 1000000 }')"

# The five files of earlier releases, built from their commit, for the load time.
five="$work/five"
if git cat-file -e "$five_files_commit^{commit}" 2>/dev/null; then
    mkdir -p "$five/source" "$five/site"
    git archive "$five_files_commit" | tar -x -C "$five/source"
    export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
    emcmake cmake -S "$five/source" -B "$five/build" -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1
    cmake --build "$five/build" -j 2 --target intro >/dev/null 2>&1
    cp "$five/build/src/web/intro.js" "$five/build/src/web/intro.wasm" "$five/build/src/web/intro.data" \
        "$five/source/src/web/index.html" "$five/source/src/web/page.js" "$five/site/"
    total=0
    for file in "$five/site"/*; do
        total=$((total + $(gzip -9 -c "$file" | wc -c)))
    done
    printf 'the five files of %s, gzipped: %d bytes (%.2f MB)\n' "$five_files_commit" "$total" \
        "$(awk -v t="$total" 'BEGIN { print t / 1000000 }')"
    node bench/web_speed.js --load-time 7 "$page" "$five/site"
else
    echo "the five-file commit $five_files_commit is not in this repository: the one file alone"
    node bench/web_speed.js --load-time 7 "$page"
fi
