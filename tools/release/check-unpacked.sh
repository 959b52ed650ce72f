#!/usr/bin/env bash
# Runs inside a fresh, minimal Debian (tools/release/test-release.sh brings it there):
# installs only what a desktop has at run time, unpacks the release archive
# and runs its programs, leaving what they did in /root/results for the
# build machine to judge against the ideal clock's script and the reference
# frames. Prints one line per check; exit status 0 when all passed.
#   check-unpacked.sh ARCHIVE FAKE_CLOCK BUILD_MS SIZE WIDE_FRAME FRAME...
# FAKE_CLOCK is the tests' fake_clock.so, BUILD_MS how long it makes the
# picture load take, SIZE the show's frame size (WxH) for the virtual display,
# WIDE_FRAME the frame whose screen is saved on a 1920x1080 display, FRAME
# the numbers of the reference frames to capture. It runs alone on the
# fresh system, so it takes from the build machine what it must know.
set -u
archive=$1 fake_clock=$2 build_ms=$3 size=$4 wide_frame=$5
shift 5
frames=("$@")
results=/root/results
rm -rf "$results"
mkdir -p "$results"
failures=0

# Reports one check's outcome.
check()
{
    if [ "$1" -eq 0 ]; then
        echo "ok: $2"
    else
        echo "FAILED: $2"
        failures=$((failures + 1))
    fi
}

unpack=/opt/release
mkdir -p "$unpack"
tar -xzf "$archive" -C "$unpack"
check $? "the archive unpacks"
dir=$(find "$unpack" -mindepth 1 -maxdepth 1 -type d)

# The libraries the release takes from the system, by the Debian packages its
# README.txt names for them on this release (the column its table heads with
# this release's code name); the X server for the test and Mesa's drivers
# behind libGL and libEGL.
. /etc/os-release
system_packages=$(sed -n '/^It takes these libraries from the system/,/^Everything else/p' "$dir/README.txt" |
    awk -v release="${VERSION_CODENAME:-}" '$1 == "library" { for (i = 2; i <= NF; i++) if ($i == release) column = i; next }
        column && /^  [^ ]/ && NF > 1 { print $column }' | sort -u | tr '\n' ' ')
[ -n "$system_packages" ]
check $? "README.txt names the packages of ${VERSION_CODENAME:-this release} ($system_packages)"
# evilwm, a small window manager, stands for the desktop's: SDL2 makes a
# window full-screen by asking the window manager (_NET_WM_STATE), and a bare
# X server has none.
runtime_packages="${system_packages}xvfb libgl1-mesa-dri libglx-mesa0 libegl-mesa0 evilwm"
echo "installing: $runtime_packages"
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086 # one word a package
apt-get update -qq >"$results/apt.log" 2>&1 &&
    apt-get install -y -qq --no-install-recommends $runtime_packages >>"$results/apt.log" 2>&1
check $? "the runtime packages install (apt.log)"
dpkg-query -W -f='${Package} ${Version}\n' >"$results/packages"
! grep -iE '(sdl|-dev) ' "$results/packages"
check $? "no SDL and no development package on the machine"
grep -E '^(libc6|libgl1-mesa-dri|libpulse0|xvfb) ' "$results/packages"

# Every library in lib/ is loaded from there, and nothing is missing.
for program in intro intro-capture; do
    ldd "$dir/$program" >"$results/ldd-$program" 2>&1
    check $? "ldd $program"
    ! grep -q 'not found' "$results/ldd-$program"
    check $? "$program: no library not found"
done
# Starts a virtual display of our own of size $1 (WxH) and sets DISPLAY and
# xvfb to it. Xvfb picks a free display number itself: a chroot shares the
# machine's abstract X sockets but not its lock files, so xvfb-run's guess
# could meet another server's display.
start_display()
{
    rm -f "$results/display"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -noreset -nolisten tcp 3>"$results/display" 2>>"$results/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$results/display" ] && break
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$results/display")"
    export DISPLAY
    [ "$DISPLAY" != ":" ]
    check $? "Xvfb started ($1, display $DISPLAY)"
}
start_display "$size"

# The whole show under the ideal clock: once from the release's folder with
# SDL's dummy sound, once from another folder with the machine's own (no
# sound card: the show must go on without sound).
run_show()
{
    local name=$1 folder=$2
    shift 2
    mkdir -p "$results/$name"
    (cd "$folder" && timeout 900 env "$@" LD_PRELOAD="$fake_clock" FAKE_CLOCK_BUILD_MS="$build_ms" \
        FAKE_CLOCK_LOG="$results/$name/frames" "$dir/intro" >"$results/$name/stdout" 2>"$results/$name/stderr")
    echo $? >"$results/$name/status"
    check "$(cat "$results/$name/status")" "intro from $folder ended with status 0 ($(wc -l 2>/dev/null <"$results/$name/frames") frames)"
}
elsewhere=$(mktemp -d)
run_show show-here "$dir" SDL_AUDIODRIVER=dummy
run_show show-elsewhere "$elsewhere" -u SDL_AUDIODRIVER

# The reference frames captured, from another folder, and what the capture
# says without ffmpeg.
mkdir -p "$results/frames"
for n in "${frames[@]}"; do
    at=$(printf '%d.%02d' $((n / 25)) $((n % 25 * 4)))
    (cd "$elsewhere" && timeout 900 "$dir/intro-capture" --seed 1 --frames "$results/frames" --from "$at" --to "$at" \
        >"$results/frames/stdout-$n" 2>"$results/frames/stderr-$n")
    check $? "intro-capture --frames, frame $n ($at s)"
done
(cd "$elsewhere" && "$dir/intro-capture" --video show.mp4 --to 0.2 >/dev/null 2>"$results/no-ffmpeg")
status=$?
[ "$status" -eq 1 ] && grep -q ffmpeg "$results/no-ffmpeg"
check $? "intro-capture --video without ffmpeg: status $status, \"$(grep -m 1 ffmpeg "$results/no-ffmpeg")\""
[ -z "$(ls -A "$elsewhere")" ]
check $? "nothing left in the working folder"

kill "$xvfb"
wait "$xvfb" 2>/dev/null

# A screen larger than the show, with a window manager as on a desktop
# (results in wide/) and without one, as a kiosk started with xinit (in
# bare/): the picture fills its height, centred, and the screen's mode stays.
# The whole screen is saved after frame WIDE_FRAME's swap; then the show is
# asked to end, as the desktop would at log-out.
save_wide_screen()
{
    local name=$1 said=$2 wm=""
    start_display 1920x1080
    if [ "$name" = wide ]; then
        evilwm -fn fixed 2>"$results/wm.log" &
        wm=$!
        sleep 1
        kill -0 "$wm"
        check $? "a window manager runs (evilwm)"
    fi
    mkdir -p "$results/$name"
    (cd "$dir" && exec timeout 900 env SDL_AUDIODRIVER=dummy LD_PRELOAD="$fake_clock" FAKE_CLOCK_TIME=1 \
        LD_DEBUG=libs LD_DEBUG_OUTPUT="$results/$name/loader" \
        FAKE_CLOCK_SCREEN_AT="$wide_frame" FAKE_CLOCK_SCREEN="$results/$name/screen.ppm" ./intro \
        >"$results/$name/stdout" 2>"$results/$name/stderr") &
    local show=$!
    for _ in $(seq 1800); do
        [ -f "$results/$name/screen.ppm" ] || ! kill -0 "$show" 2>/dev/null && break
        sleep 0.5
    done
    kill -TERM "$show" 2>/dev/null
    wait "$show"
    echo $? >"$results/$name/status"
    [ -f "$results/$name/screen.ppm" ]
    check $? "intro on a 1920x1080 screen $said: the screen saved after frame $wide_frame (status $(cat "$results/$name/status"))"
    [ -z "$wm" ] || kill "$wm"
    kill "$xvfb"
    wait $wm "$xvfb" 2>/dev/null
}
save_wide_screen wide "with a window manager"
save_wide_screen bare "without a window manager"

# Every library in lib/ is loaded from there: as ldd finds the programs'
# needs, or (SDL2, which sdl12-compat opens itself) as the loader reported
# while the show ran.
for library in "$dir"/lib/*; do
    soname=${library##*/}
    resolved=$(sed -n "s|^\t$soname => \([^ ]*\) .*|\1|p" "$results/ldd-intro" "$results/ldd-intro-capture" | sort -u)
    [ -n "$resolved" ] || resolved=$(sed -n "s|.*calling init: \(.*/$soname\)\$|\1|p" "$results"/wide/loader.* | head -n 1)
    [ -n "$resolved" ] && [ "$(readlink -f "$resolved")" = "$(readlink -f "$library")" ]
    check $? "lib/$soname loaded from lib/ (${resolved:-not loaded})"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
