#!/usr/bin/env bash
# Checks the party entry as a competition's organisers would, one line a
# rule: unpacked onto a read-only mount; the Linux program on a 1920x1080
# screen without a window manager (a kiosk started with xinit) and with one
# (evilwm), each time its picture whole and centred (the screen saved at
# 12.04 s under the tests' ideal clock against the reference frame scaled,
# black bars beside it), the screen's mode unchanged, the mouse cursor
# hidden over the picture and Esc, held 150 ms as a person holds it, ending
# it with status 0 (the time from the press to the end is printed); a whole
# run that ends by itself within 60 s of its start (judged when the machine
# is not busier than twice its cores); two runs under the ideal clock that
# give the same frames; the Windows program playing the whole show from the
# read-only copy in a fresh Wine prefix with nothing else installed; the
# screenshot a 1920x1080 PNG; the README naming Esc; the web page, when
# there is one, a single file.
#   tools/ci/compo-check.sh [--budget-from T S] [ENTRY.zip]
# Without ENTRY.zip it checks the current commit's, which tools/release.sh
# makes. --budget-from T S skips when more than S seconds have passed since
# T (a date +%s): CI's budget for this stage (.ci/run's table). Needs root
# (the read-only mount); prints PASSED or FAILED, or SKIPPED and why with
# status 77 when it cannot run here.
set -uo pipefail
budget_from=""
budget=""
if [ "${1:-}" = "--budget-from" ]; then
    budget_from=${2:?--budget-from needs a time}
    budget=${3:?--budget-from needs seconds}
    shift 3
fi
# The entry named from where the script was started.
entry=""
[ -z "${1:-}" ] || entry=$(realpath -- "$1")
cd "$(dirname "$0")/../.." || exit 1
. tools/lib/script_helpers.sh
subject="the party entry"
[ -z "$budget_from" ] || skip_over_budget "$budget_from" "$budget"
[ "$(id -u)" -eq 0 ] || skip "the read-only mount needs root"
tools/setup.sh compo >&2 || skip "what the check uses (Xvfb, evilwm, xdotool, Wine) cannot be installed"
if [ -z "$entry" ]; then
    echo "compo-check: making the entry of the current commit (tools/release.sh)" >&2
    status=0
    tools/release.sh >&2 || status=$?
    entry="dist/intro-$(tools/release/version.sh)-entry.zip"
    [ "$status" -ne "$skipped_status" ] || [ -f "$entry" ] ||
        skip "the entry cannot be made here: Debian's archive cannot be reached for the libraries' sources"
    [ "$status" -eq 0 ] || check failed "tools/release.sh ended with status $status"
fi
[ -f "$entry" ] || {
    check failed "the entry $entry is there"
    finish
}

# What runs and judges the program: the tests' ideal clock, the screen's
# judge and the screen probe.
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build -j 2 --target fake_clock release_check screen_probe >/dev/null; }; then
    check failed "building fake_clock.so, release_check and screen_probe"
    finish
fi
here=$(pwd)
fake_clock=$here/build/tests/fake_clock.so

work=$(mktemp -d /tmp/intro-compo-check.XXXXXX)
media=$work/media
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null
    ! mountpoint -q "$media" || umount "$media"
    if mountpoint -q "$media"; then
        echo "left $work in place: $media is still mounted" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# Prints the time from $1 to now (date +%s.%N) in seconds, two decimals.
since() {
    awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'
}

# True when the number $1 is at most $2.
at_most() {
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'
}

# Waits up to $2 seconds for the process $1 to end; false if it still runs.
wait_end() {
    local deadline=$(($(date +%s) + $2))
    while kill -0 "$1" 2>/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# ---- The entry, on read-only media --------------------------------------------

mkdir -p "$work/unpacked" "$media"
if ! unzip -q "$entry" -d "$work/unpacked"; then
    check failed "the entry unpacks ($entry)"
    finish
fi
mount --bind "$work/unpacked" "$media" && mount -o remount,bind,ro "$media" ||
    skip "no read-only mount can be made here"
tops=("$media"/*)
dir=${tops[0]}
if [ ${#tops[@]} -ne 1 ] || [ ! -d "$dir" ]; then
    check failed "the entry is one folder (it holds ${#tops[@]} entries at the top)"
    finish
fi
! touch "$dir/written" 2>/dev/null
check $? "the entry is unpacked onto a read-only mount ($dir)"
missing=""
for file in intro intro-capture lib intro.exe data README.txt screenshot.png; do
    [ -e "$dir/$file" ] || missing="$missing $file"
done
check "$([ -z "$missing" ] && echo ok || echo failed)" \
    "it holds the Linux and the Windows program, data/, README.txt and the screenshot${missing:+ (missing:$missing)}"

shot=$(identify -format '%m %wx%h' "$dir/screenshot.png" 2>/dev/null)
check "$([ "$shot" = "PNG 1920x1080" ] && echo ok || echo failed)" "screenshot.png is a 1920x1080 PNG (${shot:-not a picture})"
check "$(outcome_of grep -qw Esc "$dir/README.txt")" "README.txt says that Esc ends the show"
long=$(awk 'length > 79' "$dir/README.txt" 2>/dev/null | wc -l)
check "$([ -f "$dir/README.txt" ] && [ "$long" -eq 0 ] && echo ok || echo failed)" \
    "README.txt's lines are under 80 characters ($long longer)"

# The web page, when there is one: one file, which loads nothing from beside
# it (only data: and blob: addresses in its src and href attributes).
pages=("$dir"/*.html)
parts=$(find "$dir" -maxdepth 1 \( -name '*.wasm' -o -name '*.js' -o -name '*.data' \) | wc -l)
if [ ! -e "${pages[0]}" ]; then
    echo "not checked: the web page (the entry has none)"
else
    outside=$(grep -oE '(src|href)="[^"]*"' "${pages[@]}" | grep -vE '"(data:|blob:|#|")' | head -n 3 | tr '\n' ' ')
    check "$([ ${#pages[@]} -eq 1 ] && [ "$parts" -eq 0 ] && [ -z "$outside" ] && echo ok || echo failed)" \
        "the web page is one file (${#pages[@]} pages, $parts program or data files beside them${outside:+; it loads $outside})"
fi

# ---- The Linux program on a 1920x1080 screen -----------------------------------

# Starts a virtual 1920x1080 screen of its own and makes it DISPLAY.
start_display() {
    rm -f "$work/display"
    Xvfb -displayfd 5 -screen 0 1920x1080x24 -noreset -nolisten tcp 5>"$work/display" 2>>"$work/xvfb.log" &
    xvfb=$!
    pids+=("$xvfb")
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

# The frames saved in both ideal-clock runs (2, 12.04 and 18 s: the start,
# textured panels, flat panels over the fountains), and the one after which
# the screen is saved.
ideal_frames="50,301,450" screen_frame=301 last_frame=450
wide_reference=tests/golden/$(frame_file "$screen_frame" png)
other_reference=tests/golden/$(frame_file 500 png)

for setting in bare desktop; do
    case $setting in
    bare) screen_said="on a bare X server (no window manager)" ;;
    desktop) screen_said="with a window manager (evilwm)" ;;
    esac
    start_display
    if [ "$setting" = desktop ]; then
        evilwm -fn fixed 2>"$work/wm.log" &
        wm=$!
        pids+=("$wm")
        sleep 1
        kill -0 "$wm" 2>/dev/null
        check $? "a window manager runs (evilwm)"
    fi
    mode_before=$(build/tests/screen_probe | cut -d' ' -f1)

    # Under the ideal clock, from the entry's own folder: the screen after
    # frame 301, and the frames of the comparison between the two runs.
    out=$work/$setting
    mkdir -p "$out/frames"
    (cd "$dir" && exec env SDL_AUDIODRIVER=dummy LD_PRELOAD="$fake_clock" FAKE_CLOCK_TIME=1 \
        FAKE_CLOCK_LOG="$out/log" FAKE_CLOCK_FRAMES="$ideal_frames" FAKE_CLOCK_DIR="$out/frames" \
        FAKE_CLOCK_SCREEN_AT="$screen_frame" FAKE_CLOCK_SCREEN="$out/screen.ppm" ./intro \
        >"$out/stdout" 2>"$out/stderr") &
    show=$!
    pids+=("$show")
    for _ in $(seq 6000); do
        { [ -f "$out/screen.ppm" ] && [ -f "$out/frames/$(frame_file "$last_frame" ppm)" ]; } ||
            ! kill -0 "$show" 2>/dev/null && break
        sleep 0.1
    done
    kill -TERM "$show" 2>/dev/null
    wait "$show"
    echo $? >"$out/status" # asked to end, it must end with status 0
    if [ -f "$out/screen.ppm" ]; then
        build/tests/release_check screen "$out" "$wide_reference" "$other_reference" >"$out/judged" 2>&1
        status=$?
        sed 's/^/    /' "$out/judged"
        check "$status" "$screen_said: the picture is whole and centred, black beside it"
    else
        check failed "$screen_said: the screen was saved at frame $screen_frame ($(tail -n 1 "$out/stderr"))"
    fi

    # In real time: the mode and the cursor while it plays, then Esc.
    (cd "$dir" && exec env SDL_AUDIODRIVER=dummy ./intro >"$out/live.stdout" 2>"$out/live.stderr") &
    show=$!
    pids+=("$show")
    for _ in $(seq 300); do
        grep -q '^FPS:' "$out/live.stdout" 2>/dev/null || ! kill -0 "$show" 2>/dev/null && break
        sleep 0.1
    done
    xdotool mousemove 960 540
    sleep 0.5
    read -r mode_during cursor_pixels < <(build/tests/screen_probe)
    check "$([ -n "$mode_before" ] && [ "$mode_during" = "$mode_before" ] && echo ok || echo failed)" \
        "$screen_said: the screen's mode stays $mode_before while the show plays ($mode_during)"
    check "$([ "${cursor_pixels:-x}" = 0 ] && echo ok || echo failed)" \
        "$screen_said: the mouse cursor is hidden over the picture (${cursor_pixels:-no} visible pixels)"
    pressed=$(date +%s.%N)
    xdotool keydown Escape
    sleep 0.15
    xdotool keyup Escape
    if wait_end "$show" 10; then
        took=$(since "$pressed")
        wait "$show"
        status=$?
        check "$([ "$status" -eq 0 ] && echo ok || echo failed)" \
            "$screen_said: Esc held 150 ms ends it with status $status, $took s after the press"
    else
        check failed "$screen_said: Esc held 150 ms ends it (still running 10 s after the press)"
        kill -TERM "$show" 2>/dev/null
    fi
    mode_after=$(build/tests/screen_probe | cut -d' ' -f1)
    check "$([ "$mode_after" = "$mode_before" ] && echo ok || echo failed)" \
        "$screen_said: the screen's mode is $mode_before after the show ($mode_after)"

    [ "$setting" != desktop ] || kill "$wm" 2>/dev/null
    kill "$xvfb" 2>/dev/null
done

# The two ideal-clock runs: the same swaps at the same ticks up to the last
# saved frame, and the same saved frames.
same_log=$(head -n $((last_frame + 1)) "$work/bare/log" 2>/dev/null | sha256sum)
[ -s "$work/bare/log" ] && [ "$same_log" = "$(head -n $((last_frame + 1)) "$work/desktop/log" 2>/dev/null | sha256sum)" ]
check $? "two runs under the ideal clock swap the same frames at the same ticks (frames 0 to $last_frame)"
differ=""
for n in ${ideal_frames//,/ }; do
    frame=$(frame_file "$n" ppm)
    [ -s "$work/bare/frames/$frame" ] && cmp -s "$work/bare/frames/$frame" "$work/desktop/frames/$frame" ||
        differ="$differ $n"
done
check "$([ -z "$differ" ] && echo ok || echo failed)" \
    "two runs under the ideal clock give the same frames ($ideal_frames${differ:+; not the same:$differ})"

# A whole run in real time, with a window manager, as the competition shows
# it: it ends by itself, within a minute of its start. The start-up (SDL,
# the window, building the show) comes before the show's 59 s; on a machine
# busier than twice its cores it can take seconds, so the minute is judged
# only on a machine that was not (as the real-time test of the suite does).
start_display
evilwm -fn fixed 2>>"$work/wm.log" &
wm=$!
pids+=("$wm")
load_before=$(cut -d' ' -f1 /proc/loadavg)
started=$(date +%s.%N)
(cd "$dir" && exec env SDL_AUDIODRIVER=dummy ./intro >"$work/whole.stdout" 2>"$work/whole.stderr") &
show=$!
pids+=("$show")
if wait_end "$show" 120; then
    took=$(since "$started")
    load_after=$(cut -d' ' -f1 /proc/loadavg)
    wait "$show"
    status=$?
    check "$([ "$status" -eq 0 ] && echo ok || echo failed)" "the whole show ends by itself with status $status, $took s after its start"
    busiest=$(printf '%s\n%s\n' "$load_before" "$load_after" | sort -g | tail -n 1)
    if at_most "$busiest" $(($(nproc) * 2)); then
        check "$(outcome_of at_most "$took" 60)" "it ends within 60 s of its start ($took s)"
    else
        echo "not judged: whether it ends within 60 s of its start ($took s): the machine was busy (load $busiest on $(nproc) cores)"
    fi
else
    check failed "the whole show ends by itself (still running 120 s after its start)"
    kill -TERM "$show" 2>/dev/null
fi
kill "$wm" "$xvfb" 2>/dev/null

# ---- The Windows program under Wine ---------------------------------------------

# A fresh Wine prefix with nothing installed, no sound drivers (no sound
# device here) and no offer to install Mono or Gecko; intro.exe started in
# the read-only folder, as Explorer starts it.
start_display
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,wineoss.drv=d;mscoree,mshtml="
wine wineboot --init >"$work/wineboot.log" 2>&1
wineserver -w
started=$(date +%s.%N)
(cd "$dir" && exec wine "$dir/intro.exe" >"$work/wine.stdout" 2>"$work/wine.stderr") &
show=$!
pids+=("$show")
if wait_end "$show" 150; then
    took=$(since "$started")
    wait "$show"
    status=$?
    reports=$(grep -c 'FPS:' "$work/wine.stdout")
    check "$([ "$status" -eq 0 ] && [ "$reports" -ge 50 ] && ! at_most "$took" 59 && grep -qF "$start_text" "$work/wine.stdout" &&
        echo ok || echo failed)" \
        "intro.exe plays the whole show from the read-only copy in a fresh Wine prefix ($took s, status $status, $reports status lines)"
else
    check failed "intro.exe plays the whole show from the read-only copy in a fresh Wine prefix (still running after 150 s)"
    kill -TERM "$show" 2>/dev/null
fi
wineserver -k 2>/dev/null
kill "$xvfb" 2>/dev/null

finish
