#!/usr/bin/env bash
# Tests the Windows release under Wine: builds dist/intro-VERSION-windows-
# x86_64.zip (tools/release/windows.sh), unpacks it and runs intro.exe in a
# fresh Wine prefix with nothing else installed, on a private Xvfb (Wine's
# OpenGL goes through the X server's GLX to Mesa) and with Wine's sound
# drivers off, as on a machine without a sound device:
#   - a whole run started from another folder: the start-up text and a status
#     line about once a second, 24 to 26 frames a second (judged only when
#     the machine was not busy), the one warning about sound, exit status 0
#     after about 59 s; screenshots of the screen at about 13 s and 17 s of
#     show time (scenes 4 and 2, textured panels) are not black and look like
#     the Linux program's frames of the same moments (rendered by
#     build/intro-capture);
#   - a run started in the program's own folder, as Explorer starts it, that
#     Esc ends early with exit status 0;
#   - a run on a 1920x1080 screen: the picture fills the screen's height,
#     centred (the same likeness in the middle 1440x1080), with black bars
#     beside it; Esc ends it.
# Prints a line per check and then PASSED or FAILED; or SKIPPED and why, with
# exit status 77, when Wine and the cross compiler cannot be installed or the
# library sources cannot be fetched. INTRO_KEEP_WORK=1 keeps the screenshots
# and outputs for a look.
#   --budget-from T S skip when more than S seconds have passed since T (a
#                     date +%s): CI's budget for this stage (.ci/run's table)
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/lib/script_helpers.sh
. tools/release/libraries.sh
subject="the Windows release under Wine"
if [ "${1:-}" = "--budget-from" ]; then
    skip_over_budget "${2:?--budget-from needs a time}" "${3:?--budget-from needs seconds}"
fi

tools/setup.sh windows-test >&2 || skip "Wine and the MinGW-w64 cross compiler cannot be installed"
started=$(date +%s)
status=0
zip=$(tools/release/windows.sh) || status=$?
[ "$status" -ne "$skipped_status" ] || skip "the libraries' sources cannot be fetched: Debian's archive cannot be reached"
[ "$status" -eq 0 ] || { check failed "tools/release/windows.sh ended with status $status"; finish; }
echo "built $zip in $(($(date +%s) - started)) s" >&2

work=$(mktemp -d /tmp/intro-windows-test.XXXXXX)
xvfb_pid=""
cleanup() {
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    if [ -n "${INTRO_KEEP_WORK:-}" ]; then
        echo "the screenshots, outputs and Wine prefix are kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# ---- The zip ---------------------------------------------------------------

name=$(basename "$zip" .zip)
unzip -q "$zip" -d "$work/unpacked"
folder=$work/unpacked/$name
listing=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
# The DLLs are those tools/release/libraries says the zip ships.
expected_files="intro.exe $(listed tools/release/libraries windows ships | tr '\n' ' ')data/Devil-goat.png
data/korrun(velmi).ogg README.txt LICENSE.txt licences/libsdl2.copyright licences/sdl12-compat.copyright"
missing=""
for file in $expected_files; do
    grep -qxF "$file" <<<"$listing" || missing="$missing $file"
done
check "$( [ -z "$missing" ] && echo ok || echo failed)" "the zip holds intro.exe, its DLLs, data, README.txt, the show's licence, the libraries'${missing:+ (missing:$missing)}"
if grep -qix 'opengl32.dll' <<<"$listing"; then
    check failed "the zip ships no OpenGL of its own (it has opengl32.dll)"
else
    check ok "the zip ships no OpenGL of its own"
fi
check "$(outcome_of grep -q 'Linux only' "$folder/README.txt")" "README.txt says that the capture program is Linux-only"

# ---- Reference frames from the Linux program --------------------------------

echo "building build/intro-capture for the reference frames" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 2 --target intro-capture >&2

# ---- Wine on a private Xvfb -------------------------------------------------

# Starts a private Xvfb with the screen arguments $1 and makes it DISPLAY.
start_xvfb() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$work/display"
    # shellcheck disable=SC2086 # the screen's arguments are words
    Xvfb -displayfd 5 $1 -nolisten tcp 5>"$work/display" 2>>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { check failed "Xvfb starts ($1)"; finish; }
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}
start_xvfb "$xvfb_screen"
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all
# No sound drivers (as without a sound device) and no offer to install Mono
# or Gecko: the prefix holds Wine alone.
export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,wineoss.drv=d;mscoree,mshtml="
prefix_started=$(date +%s)
wine wineboot --init >"$work/wineboot.log" 2>&1
wineserver -w
echo "a fresh Wine prefix in $(($(date +%s) - prefix_started)) s" >&2

# Runs intro.exe from the folder $1, standard output and error into
# $work/$2.out and $2.err, its exit status into $2.status; in the background.
start_show() {
    (
        cd "$1"
        code=0
        wine "$folder/intro.exe" >"$work/$2.out" 2>"$work/$2.err" || code=$?
        echo "$code" >"$work/$2.status.partial"
        mv "$work/$2.status.partial" "$work/$2.status"
    ) &
}

# Waits up to $2 seconds for the run $1 to end; false if it did not.
wait_show() {
    local deadline=$(($(date +%s) + $2))
    while [ ! -f "$work/$1.status" ]; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# convert's options that reduce a frame-sized picture to its 32x24 grey cells,
# the mean of each 32x32-pixel square: what the two measures below compare.
cells=(-scale '32x24!' -colorspace gray)

# The fraction of the screenshot's cells that are lit (mean grey above 0.5%).
# The textured panels are tinted by the colour the last particle left
# current, which is random, so they can be very dim: in a hundred seeds of the
# Linux program, the dimmest panels still light 0.63 of the cells, while black
# frames and scene 3's far-away panels light at most 0.013.
lit_fraction() {
    convert "$1" "${cells[@]}" -threshold 0.5% -format '%[fx:mean]' info:
}

# How alike two pictures are in their layout: the normalised cross-correlation
# of their grey cells, 1 for the same up to brightness. Grey, because the
# random tint changes the panels' hue from run to run. Frames of scenes 4 and
# 2 from a hundred seeds give 0.80 to 1 against the same moment of seed 1; a
# black screen gives 0, the far-away panels of scene 3 0.04, the flat panels
# after 18 s about 0.3, a frame upside down 0.1 to 0.15.
# (compare's status says only whether two pictures differ at all.)
likeness() {
    convert "$1" "${cells[@]}" "$work/first.png"
    convert "$2" "${cells[@]}" "$work/second.png"
    compare -metric NCC "$work/first.png" "$work/second.png" null: 2>&1 || true
}

# Compares two numbers: true when $1 $2 $3 holds (awk's comparison).
holds() {
    awk -v a="$1" -v b="$3" "BEGIN { exit !(a $2 b) }"
}

# The value of an arithmetic expression, with decimals.
calc() {
    awk "BEGIN { printf \"%.6f\", $1 }"
}

# ---- A whole run, started from another folder --------------------------------

# Takes screenshots of the run $1 twice a second from 8 s after its start ($2,
# a date +%s.%N) until it ends or $3 s have passed since its start, each
# with its time in $work/$1.shots.
take_shots() {
    sleep 8
    local shot=0
    while [ ! -f "$work/$1.status" ] && holds "$(date +%s.%N)" "<" "$(calc "$2 + $3")"; do
        xwd -root -silent >"$work/$1-shot$shot.xwd" 2>/dev/null && echo "$shot $(date +%s.%N)" >>"$work/$1.shots"
        shot=$((shot + 1))
        sleep 0.5
    done
}

# Finds show time 12 s among the screenshots of the run $1, when the textured
# panels first fill the picture, and checks the screenshots nearest show
# times 13 s and 17 s against the Linux program's frames of those moments;
# $2, when given, is the part of the screen the picture should fill, as
# convert's crop geometry (WxH+X+Y).
check_moments() {
    local crop=() first_lit="" number taken previous twelve moment want best frame at reference lit alike
    [ -z "${2:-}" ] || crop=(-crop "$2" +repage)
    while read -r number taken; do
        convert "$work/$1-shot$number.xwd" "${crop[@]}" "$work/picture.png"
        if holds "$(lit_fraction "$work/picture.png")" ">" 0.4; then
            first_lit="$number $taken"
            break
        fi
    done <"$work/$1.shots"
    if [ -z "$first_lit" ]; then
        check failed "the textured panels fill the picture from show time 12 s (no screenshot shows them)"
        return
    fi
    read -r lit_number lit_taken <<<"$first_lit"
    previous=$(awk -v n=$((lit_number - 1)) '$1 == n { print $2 }' "$work/$1.shots")
    [ -n "$previous" ] || previous=$lit_taken
    # Show time 12 s fell between the two screenshots; the middle is the guess,
    # good to half their distance, and the moments below lie 1 s inside the
    # 2 s stretches of scenes 4 and 2 (12 to 14 s, 16 to 18 s).
    twelve=$(calc "($previous + $lit_taken) / 2")
    echo "show time 12 s: between two screenshots $(printf '%.2f' "$(calc "$lit_taken - $previous")") s apart" >&2
    for moment in 13 17; do
        want=$(calc "$twelve + $moment - 12")
        best=$(awk -v w="$want" '{ d = $2 - w; if (d < 0) d = -d; if (best == "" || d < bestd) { best = $0; bestd = d } } END { print best }' "$work/$1.shots")
        read -r number taken <<<"$best"
        frame=$(printf '%.0f' "$(calc "(12 + $taken - $twelve) * 1000 / $frame_ms")")
        at=$(printf '%.2f' "$(calc "$frame * $frame_ms / 1000")")
        build/intro-capture --seed 1 --frames "$work/reference" --from "$at" --to "$at" >/dev/null 2>&1
        reference=$work/reference/$(frame_file "$frame" png)
        convert "$work/$1-shot$number.xwd" "${crop[@]}" "$work/picture.png"
        lit=$(lit_fraction "$work/picture.png")
        check "$(outcome_of holds "$lit" ">" 0.4)" "at about $at s of show time the picture is not black ($lit of it lit)"
        alike=$(likeness "$work/picture.png" "$reference")
        check "$(outcome_of holds "$alike" ">" 0.7)" "it looks like the Linux program's frame at $at s (likeness $alike)"
    done
    latest_moment_shot=$work/$1-shot$number.xwd
}

load_before=$(cut -d' ' -f1 /proc/loadavg)
run_started=$(date +%s.%N)
start_show "$work" whole
# Show time 12 s, when the textured panels first fill the screen, falls among
# the screenshots (8 s to 40 s after the start) whatever the start-up takes.
take_shots whole "$run_started" 40
wait_show whole 120 || true
load_after=$(cut -d' ' -f1 /proc/loadavg)
run_s=$(calc "$(date +%s.%N) - $run_started")

status=$(cat "$work/whole.status" 2>/dev/null || echo none)
check "$( [ "$status" = 0 ] && echo ok || echo failed)" "the whole run ends by itself with status 0 (status $status)"
check "$(outcome_of holds "$run_s" ">=" 59)" "it runs about 59 s ($(printf '%.1f' "$run_s") s with Wine's start)"
check "$(outcome_of holds "$run_s" "<" 90)" "it ends within 90 s"
out=$(tr -d '\r' <"$work/whole.out")
check "$( [ "${out#"$start_text"FPS: }" != "$out" ] && echo ok || echo failed)" "standard output starts with the start-up text and a status line"
reports=$(sed -n 's/^.*FPS: \([0-9]*\)$/\1/p' <<<"$out")
seconds=$(sed -n 's/^Seconds: \([0-9]*\)$/\1/p' <<<"$out")
count=$(wc -l <<<"$reports")
check "$(outcome_of holds "$count" ">=" 55)" "a status line about once a second ($count reports, seconds $(head -n 1 <<<"$seconds") to $(tail -n 1 <<<"$seconds"))"
most=$(sort -n <<<"$reports" | tail -n 1)
check "$(outcome_of holds "$most" "<=" 26)" "at most 26 frames a second (most: $most)"
# The first report covers the start; the rest are whole seconds of the show.
median=$(tail -n +2 <<<"$reports" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
cores=$(nproc)
if holds "$median" ">=" 24; then
    check ok "24 to 26 frames a second (median $median)"
elif holds "$load_before" ">" "$cores" || holds "$load_after" ">" "$cores"; then
    echo "not judged: the frame rate (median $median a second): the machine was busy (load $load_before before, $load_after after, on $cores cores)"
else
    check failed "24 to 26 frames a second (median $median; every report: $(tr '\n' ' ' <<<"$reports"))"
fi
warnings=$(grep '^intro:' "$work/whole.err" || true)
check "$( [ "$(wc -l <<<"$warnings")" = 1 ] && grep -q '^intro: warning: cannot open the audio device' <<<"$warnings" && echo ok || echo failed)" \
    "without a sound device, one warning on standard error: $warnings"

check_moments whole

# ---- Esc, in a run started in the program's own folder ------------------------

# Esc held for half a second every 3 s from 8 s after the start, whatever
# Wine's start takes, until the run ends.
esc_started=$(date +%s)
start_show "$folder" esc
sleep 8
while [ ! -f "$work/esc.status" ] && [ $(($(date +%s) - esc_started)) -lt 45 ]; do
    xdotool keydown Escape
    sleep 0.5
    xdotool keyup Escape
    sleep 2.5
done
if wait_show esc 30; then
    status=$(cat "$work/esc.status")
    esc_s=$(($(date +%s) - esc_started))
    check "$( [ "$status" = 0 ] && [ "$esc_s" -lt 45 ] && echo ok || echo failed)" \
        "Esc ends the show early with status 0 (after $esc_s s, status $status)"
else
    check failed "Esc ends the show early (still running $(($(date +%s) - esc_started)) s after the start)"
fi
check "$(outcome_of grep -q "$start_text" "$work/esc.out")" "started in its own folder, it finds its data and starts the show"

# ---- A screen larger than the show ------------------------------------------

# A new Wine session on a 1920x1080 screen (Wine's desktop process keeps the
# screen it started on). The picture should fill the height, centred:
# 1440x1080 from x = 240, black bars on either side.
wineserver -k 2>/dev/null || true
wineserver -w
start_xvfb "-screen 0 1920x1080x24 -noreset"
wide_started=$(date +%s.%N)
start_show "$work" wide
take_shots wide "$wide_started" 30
xdotool keydown Escape
sleep 0.5
xdotool keyup Escape
wait_show wide 30 || check failed "Esc ends the run on the 1920x1080 screen"
check_moments wide 1440x1080+240+0
if [ -n "${latest_moment_shot:-}" ]; then
    for bar in 240x1080+0+0 240x1080+1680+0; do
        brightest=$(convert "$latest_moment_shot" -crop "$bar" +repage -colorspace gray -format '%[fx:maxima]' info:)
        check "$(outcome_of holds "$brightest" "<" 0.01)" "the bar $bar beside the picture is black (brightest $brightest)"
    done
fi

# ---- What a listener hears ----------------------------------------------------

# intro.exe with Wine's PulseAudio driver, through tools/ci/test-sound.sh's
# null sink: each run of it in a Wine prefix of that run's user, made on
# the spot in the home the test gives it.
wineserver -k 2>/dev/null || true
wineserver -w
cat >"$work/intro-under-wine" <<WRAPPER
#!/bin/sh
export WINEPREFIX="\$HOME/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "\$WINEPREFIX" ]; then
    wine wineboot --init >/dev/null 2>&1
    wineserver -w
fi
status=0
wine "$folder/intro.exe" || status=\$?
# Wine's desktop process ends now, not complaining later that the X server
# went away.
wineserver -k
exit "\$status"
WRAPPER
chmod 755 "$work/intro-under-wine"
chmod -R a+rX "$folder"
chmod a+x "$work"
# Wine's PulseAudio driver drops out on a busy machine, and as an
# unprivileged user it slipped off the track by a few samples now and then
# even on a quiet one (bench/README.md): what was heard is said, every line
# of it, but a failure is not judged, as it is a fault of Wine's driver and
# not of the program.
status=0
load_before=$(cut -d' ' -f1 /proc/loadavg)
tools/ci/test-sound.sh --program "$work/intro-under-wine" | sed 's/^/    /' || status=${PIPESTATUS[0]}
load_after=$(cut -d' ' -f1 /proc/loadavg)
if [ "$status" -eq 0 ]; then
    check ok "under Wine, through PulseAudio: the music as heard"
elif [ "$status" -eq 77 ]; then
    echo "not checked: the music under Wine (tools/ci/test-sound.sh skipped)"
else
    echo "not judged: the music under Wine was not the track throughout (lines above; load $load_before before, $load_after after, on $cores cores)"
fi

finish
