#!/usr/bin/env bash
# Plays the show on headless Wayland desktops as a viewer would see it: sway
# (its headless backend and pixman renderer: no GPU needed) at 1920x1080,
# 3840x2160 at scale 2 and 1080x1920, each with the program built here and
# the Linux release, through Xwayland and natively. A screenshot (grim) at a
# lit moment, after 18 s of show, must hold the picture whole, 4:3, centred
# and as large as the screen allows; where the SDL 1.2 cannot scale it (the
# classic SDL 1.2 of Debian 12, through Xwayland), unscaled in the middle,
# never stretched. Esc held 150 ms (wtype) must end the show with status 0
# within a second; one case a path plays the whole 59 s. The classic SDL
# 1.2 natively must end at once with one line. Then the start-up limit: a
# compositor that never shows the window (cage) and one without a seat
# (weston's headless backend) must end start-up within the limit, with a
# line naming what it waited for and status 1, or play. Last, the program
# built on a fresh Debian 14 (sdl12-compat over sdl2-compat over SDL3),
# through ../shared/tools/fresh-debian forky.
#
# sway refuses to run as root: as root the compositors and the programs run
# as the user intro-wayland, made here when missing. Screenshots and logs of
# every case stay in build-wayland-test/.
#   --budget-from T S  skip when more than S seconds have passed since T (a
#                      date +%s): CI's budget for this stage (.ci/run's table)
#   --built-only     only the program built here (what runs inside the
#                    fresh Debian 14)
# Exit status 0 when every check passed, 1 when one failed, 77 when it
# cannot run here (said plainly).
# shellcheck disable=SC2154 # frame_width and frame_height: script_helpers.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
. tools/lib/script_helpers.sh
# shellcheck disable=SC2034 # read by finish (script_helpers.sh)
subject="the show on Wayland desktops"
built_only=""
while [ $# -gt 0 ]; do
    case $1 in
    --budget-from)
        skip_over_budget "${2:?--budget-from needs a time}" "${3:?--budget-from needs seconds}"
        shift 3
        ;;
    --built-only)
        built_only=yes
        shift
        ;;
    *)
        echo "usage: tools/ci/test-wayland.sh [--budget-from T S] [--built-only]" >&2
        exit 2
        ;;
    esac
done

results="build-wayland-test"
# Lit moments, after 18 s of show (the start-up takes up to 1.5 s more):
# screenshots at these milliseconds after the start.
shots_at="19000 19700 20400 21100 21800"
limit_s=$(sed -n 's/^int display_wait_limit_s = \([0-9]*\);$/\1/p' src/main/display_wait.cpp)
[ -n "$limit_s" ] || {
    echo "test-wayland: src/main/display_wait.cpp names no display_wait_limit_s" >&2
    exit 1
}

tools/setup.sh wayland || skip "the Wayland tools cannot be installed (no Debian archive?)"
for tool in sway Xwayland grim wtype setpriv; do
    command -v "$tool" >/dev/null 2>&1 || skip "no $tool"
done
build="build-wayland"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$build" -j 4 --target intro lit_box >/dev/null || {
    check failed "building the program and lit_box"
    finish
}

work=$(mktemp -d "${TMPDIR:-/tmp}/intro-wayland.XXXXXX")
chmod 755 "$work"
session_pids=()
show_settings=()
# Ends what this script started, the compositors last.
clean_up() {
    for pid in "${session_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
    # What an X server of ours left behind when its compositor died (cage
    # aborts on SIGTERM): the lock and socket of each display it held.
    if [ -n "${user:-}" ]; then
        for lock in /tmp/.X*-lock; do
            [ -f "$lock" ] && [ "$(stat -c %U "$lock")" = "$user" ] || continue
            kill -0 "$(tr -d ' \0' <"$lock")" 2>/dev/null && continue
            number=${lock#/tmp/.X}
            rm -f "$lock" "/tmp/.X11-unix/X${number%-lock}"
        done
    fi
}
trap clean_up EXIT

# Who runs the compositors and the programs: this user, or as root a plain one.
user=""
if [ "$(id -u)" -eq 0 ]; then
    user=intro-wayland
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
        skip "cannot make the user $user to run sway, which refuses root"
    as_user=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups)
else
    as_user=()
fi
# run_as_user COMMAND...: in a clean environment, with the session's.
run_as_user() {
    "${as_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        "${session_env[@]}" "$@"
}
# start_as_user LOG COMMAND...: run_as_user in the background, output to LOG;
# its process id goes into session_pids.
start_as_user() {
    log=$1
    shift
    "${as_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        "${session_env[@]}" "$@" >"$log" 2>&1 &
    session_pids+=($!)
}
mkdir -p "$work/home" "$work/run" "$work/out"
chmod 700 "$work/run"
chmod 777 "$work/out"
[ "$(id -u)" -ne 0 ] || chown "$user" "$work/home" "$work/run"

# The programs, in folders the user can read: the one built here, and the
# release (its archive made from this commit).
mkdir -p "$work/built"
cp "$build/intro" "$work/built/" && cp -R data "$work/built/"
programs="built"
if [ -z "$built_only" ]; then
    if archive=$(tools/release/linux.sh 2>"$work/release.log" | tail -n 1) && [ -f "$archive" ]; then
        mkdir -p "$work/release"
        tar -xzf "$archive" -C "$work/release" --strip-components=1
        programs="built release"
    else
        tail -n 20 "$work/release.log"
        check failed "tools/release/linux.sh made no archive"
    fi
fi
chmod -R a+rX "$work/built" "$work/release" 2>/dev/null

# Whether the program built here runs on sdl12-compat (it scales), which
# loads SDL2 only at run time, or on the classic SDL 1.2 (it cannot, and has
# no Wayland driver).
built_sdl=classic
sdl_library=$(ldd "$build/intro" | awk '/libSDL-1.2/ { print $3 }')
if [ -n "$sdl_library" ] && grep -q 'SDL12COMPAT' "$sdl_library"; then
    built_sdl=compat
fi
echo "the program built here runs on the $built_sdl SDL 1.2" >&2

printf '#!/bin/sh\nexec Xwayland "$@" -ac\n' >"$work/xwayland"
chmod 755 "$work/xwayland"

# start_sway NAME OUTPUT_LINE: a headless sway with one output, as the user;
# session_env then holds what its clients need.
start_sway() {
    session_env=()
    printf 'output HEADLESS-1 %s\nxwayland enable\n' "$2" >"$work/$1.conf"
    chmod 644 "$work/$1.conf"
    rm -f "$work/run/"wayland-* "$work/out/env"
    start_as_user "$results/$1.sway.log" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_XWAYLAND="$work/xwayland" sway -c "$work/$1.conf"
    for _ in $(seq 50); do
        socket=$(cd "$work/run" && ls sway-ipc.*.sock 2>/dev/null | head -n 1)
        [ -n "$socket" ] && break
        sleep 0.2
    done
    [ -n "$socket" ] || return 1
    session_env=(SWAYSOCK="$work/run/$socket")
    run_as_user swaymsg exec 'env > '"$work/out/env" >/dev/null 2>&1
    for _ in $(seq 50); do
        [ -s "$work/out/env" ] && break
        sleep 0.2
    done
    wayland=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$work/out/env" 2>/dev/null)
    x_display=$(sed -n 's/^DISPLAY=//p' "$work/out/env" 2>/dev/null)
    session_env+=(WAYLAND_DISPLAY="$wayland")
    [ -n "$wayland" ] && [ -n "$x_display" ]
}

# stop_session: ends the compositor started last.
stop_session() {
    last=${session_pids[${#session_pids[@]} - 1]}
    kill "$last" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$last" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$last" 2>/dev/null
    wait "$last" 2>/dev/null
}

# expected_box PROGRAM PATH WIDTH HEIGHT SCALE: where the picture must be on
# an output of WIDTHxHEIGHT pixels at SCALE, as "LEFT RIGHT WIDTH HEIGHT":
# as large as the screen allows in 4:3, or, from the classic SDL 1.2
# through Xwayland, 1024x768 as Xwayland draws it (at the scale), centred.
expected_box() {
    if [ "$1" = built ] && [ "$built_sdl" = classic ]; then
        w=$((frame_width * $5)) h=$((frame_height * $5))
    elif [ $(($3 * frame_height)) -le $(($4 * frame_width)) ]; then
        w=$3 h=$(($3 * frame_height / frame_width))
    else
        h=$4 w=$(($4 * frame_width / frame_height))
    fi
    echo "$((($3 - w) / 2)) $((($3 - w) / 2 + w - 1)) $w $h"
}

# near A B: within two pixels.
near() {
    [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ]
}

# launch OUT DIR SETTING...: the show of DIR as the user, in the background,
# with those settings; OUT.out, OUT.err, OUT.pid and, once it ended,
# OUT.status.
launch() {
    local out=$1 dir=$2
    shift 2
    (
        cd "$dir" || exit 1
        # Not through run_as_user: $! is the show's own process then.
        "${as_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
            "${session_env[@]}" "$@" SDL_AUDIODRIVER=dummy ./intro >"$out.out" 2>"$out.err" &
        echo $! >"$out.pid"
        wait $!
        echo $? >"$out.status"
    ) &
    runner=$!
    for _ in $(seq 50); do
        [ -s "$out.pid" ] && break
        sleep 0.1
    done
}

# end_launched OUT: ends the show launched as OUT if it still runs, as a
# stop signal does (SIGKILL when that does not end it within 3 s).
end_launched() {
    if [ ! -s "$1.status" ]; then
        kill -TERM "$(cat "$1.pid")" 2>/dev/null
        wait_for_status "$1.status" 3 || kill -KILL "$(cat "$1.pid")" 2>/dev/null
    fi
    wait "$runner" 2>/dev/null
}

# placed_right: whether the lit box (left, top, right, bottom of a shot of
# shot_w x shot_h) is the picture where it belongs (want_left, want_right,
# want_h on an output of width x height): as wide, centred both ways, no
# taller.
placed_right() {
    case "$left$top$right$bottom" in
    *[!0-9]* | "") return 1 ;;
    esac
    [ "$shot_w" = "$width" ] && [ "$shot_h" = "$height" ] && near "$left" "$want_left" &&
        near "$right" "$want_right" && near $((top + bottom)) $((height - 1)) &&
        [ $((bottom - top + 1)) -le $((want_h + 2)) ]
}

# wait_for_status FILE SECONDS: until the program's status file appears.
wait_for_status() {
    for _ in $(seq $(($2 * 10))); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# play CASE PROGRAM PATH WIDTH HEIGHT SCALE whole|esc: one run of the show.
play() {
    local name=$1 program=$2 path=$3 width=$4 height=$5 scale=$6 ending=$7
    dir=$work/$program
    out=$work/out/$name
    display_env=(DISPLAY="$x_display")
    [ "$path" = native ] && display_env=()
    what="$program, $path, ${width}x$height at scale $scale"
    read -r want_left want_right want_w want_h < <(expected_box "$program" "$path" "$width" "$height" "$scale")
    started=$(date +%s%N)
    launch "$out" "$dir" "${display_env[@]}"
    if [ "$program" = built ] && [ "$built_sdl" = classic ] && [ "$path" = native ]; then
        wait_for_status "$out.status" 10
        status=$(cat "$out.status" 2>/dev/null)
        lines=$(wc -l <"$out.err")
        check "$(outcome_of test "$status" = 1 -a "$lines" -eq 1)" \
            "$what: the classic SDL 1.2 ends at once, status $status, with one line: $(cat "$out.err")"
        cp "$out.err" "$results/$name.err"
        end_launched "$out"
        return
    fi
    # The first shot at which the picture is where it belongs counts, else
    # the one lit widest, for the report.
    local widest=-1 shot placed=failed
    for shot in $shots_at; do
        wait_ms=$((started / 1000000 + shot - $(date +%s%N) / 1000000))
        [ "$wait_ms" -le 0 ] || sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
        run_as_user grim -t ppm "$out.ppm" || continue
        read -r shot_w shot_h left top right bottom < <("$build/tests/lit_box" "$out.ppm" 2>/dev/null) || continue
        if placed_right; then
            placed=ok
            cp "$out.ppm" "$results/$name.ppm"
            break
        elif [ $((right - left)) -gt "$widest" ]; then
            widest=$((right - left))
            cp "$out.ppm" "$results/$name.ppm"
        fi
    done
    if [ -s "$out.status" ]; then
        check failed "$what: ended before a lit moment, status $(cat "$out.status"): $(head -n 3 "$out.err")"
        end_launched "$out"
        return
    fi
    read -r shot_w shot_h left top right bottom < <("$build/tests/lit_box" "$results/$name.ppm" 2>&1)
    check "$placed" "$what: lit x $left-$right, y $top-$bottom of ${shot_w}x$shot_h; the picture" \
        "${want_w}x$want_h, centred: x $want_left-$want_right"
    if [ "$ending" = esc ]; then
        # wtype's keyboard is the seat's first: SDL takes a second to bind it.
        pressed=$(($(date +%s%N) + 1000000000))
        run_as_user wtype -s 1000 -P Escape -s 150 -p Escape
        wait_for_status "$out.status" 5
        took=$((($(date +%s%N) - pressed) / 1000000))
        status=$(cat "$out.status" 2>/dev/null)
        check "$(outcome_of test "${status:-none}" = 0 -a "$took" -le 1200)" \
            "$what: Esc held 150 ms ended it in $took ms, status ${status:-none (still running)}"
    else
        wait_for_status "$out.status" 60
        took=$((($(date +%s%N) - started) / 1000000))
        status=$(cat "$out.status" 2>/dev/null)
        check "$(outcome_of test "${status:-none}" = 0 -a "$took" -ge 59000 -a "$took" -le 63000)" \
            "$what: played the whole show, ended by itself after $took ms, status ${status:-none}"
        last=$(grep -c '^Seconds: ' "$out.out")
        check "$(outcome_of test "$last" -ge 55)" "$what: $last status reports"
    fi
    end_launched "$out"
    cp "$out.out" "$out.err" "$results/" 2>/dev/null
}

rm -rf "${results:?}"
mkdir -p "$results"
outputs="1920x1080:1 3840x2160:2 1080x1920:1"
whole_native="" whole_xwayland=""
for output in $outputs; do
    size=${output%:*} scale=${output#*:}
    width=${size%x*} height=${size#*x}
    name=sway-${size}-$scale
    if ! start_sway "$name" "resolution $size scale $scale"; then
        check failed "sway at $size, scale $scale, with Xwayland, did not start (see $results/$name.sway.log)"
        stop_session
        continue
    fi
    for program in $programs; do
        for path in xwayland native; do
            ending=esc
            # The whole show once a path, by the first program that draws there.
            if [ "$path" = native ] && [ -z "$whole_native" ] &&
                { [ "$program" = release ] || [ "$built_sdl" = compat ]; }; then
                ending=whole whole_native=yes
            elif [ "$path" = xwayland ] && [ -z "$whole_xwayland" ]; then
                ending=whole whole_xwayland=yes
            fi
            play "$name-$program-$path" "$program" "$path" "$width" "$height" "$scale" "$ending"
        done
    done
    stop_session
done

# limit_case NAME PROGRAM WHAT COMPOSITOR...: the program natively on a
# compositor that may never show its window, with show_settings: it plays,
# or it ends within the limit with one line that says what it waited for,
# and status 1.
limit_case() {
    local name=$1 program=$2 what=$3
    shift 3
    rm -f "$work/run/"wayland-*
    session_env=()
    start_as_user "$results/$name.log" "$@"
    for _ in $(seq 50); do
        wayland=$(cd "$work/run" && ls wayland-? 2>/dev/null | head -n 1)
        [ -n "$wayland" ] && break
        sleep 0.2
    done
    out=$work/out/$name
    started=$(date +%s%N)
    launch "$out" "$work/$program" WAYLAND_DISPLAY="$wayland" "${show_settings[@]}"
    wait_for_status "$out.status" $((limit_s + 5))
    took=$((($(date +%s%N) - started) / 1000000))
    status=$(cat "$out.status" 2>/dev/null)
    if [ -z "$status" ] && grep -q '^Seconds: ' "$out.out"; then
        check ok "$program on $what: it plays"
        run_as_user WAYLAND_DISPLAY="$wayland" wtype -s 1000 -P Escape -s 150 -p Escape 2>/dev/null
        wait_for_status "$out.status" 3
    else
        check "$(outcome_of test "${status:-none}" = 1 -a "$took" -le $(((limit_s + 2) * 1000)) \
            -a "$(grep -c '^intro: ' "$out.err")" -eq 1 -a -n "$(grep '^intro: .*waiting for the Wayland display' "$out.err")")" \
            "$program on $what: ended after $took ms, status ${status:-none (still running)}: $(grep '^intro: ' "$out.err")"
    fi
    end_launched "$out"
    cp "$out.out" "$out.err" "$results/" 2>/dev/null
    stop_session
}

for program in $programs; do
    [ "$program" = built ] && [ "$built_sdl" = classic ] && continue
    if command -v cage >/dev/null; then
        show_settings=()
        limit_case "cage-$program" "$program" "cage (a kiosk compositor), natively" \
            env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 cage -- sleep 120
        # libdecor without a plugin to draw with wraps the window in a frame
        # that cage never shows.
        show_settings=(SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=1)
        limit_case "cage-libdecor-$program" "$program" "cage, natively, libdecor allowed" \
            env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 cage -- sleep 120
    fi
    show_settings=()
    if command -v weston >/dev/null; then
        limit_case "weston-$program" "$program" "weston's headless backend (no seat), natively" \
            weston --backend=headless-backend.so --use-gl
    fi
done

# The program as Debian 14 builds it, in a fresh system of that release.
fresh=${FRESH_DEBIAN:-../shared/tools/fresh-debian}
if [ -z "$built_only" ]; then
    if [ "$(id -u)" -ne 0 ] || [ ! -x "$fresh" ]; then
        echo "not checked: the program built on Debian 14 (needs root and $fresh)"
    else
        clone=$work/clone
        git clone -q --no-checkout . "$clone" && git -C "$clone" checkout -q -B main "$(git rev-parse HEAD)"
        log=$results/forky.log
        # sway needs a /dev/shm of its own there; a mount namespace keeps
        # it away from this machine's.
        "$fresh" forky "$clone" "unshare --mount --propagation unchanged sh -c 'mount --make-private /dev &&
            mount -t tmpfs tmpfs /dev/shm && tools/ci/test-wayland.sh --built-only'" >"$log" 2>&1
        status=$?
        grep -E '^(ok|FAILED|SKIPPED|PASSED)' "$log" | sed 's/^/  forky: /'
        if grep -q '^PASSED: ' "$log"; then
            check ok "the program built on a fresh Debian 14 (see $log)"
        elif grep -q '^FAILED: ' "$log"; then
            check failed "the program built on a fresh Debian 14 (see $log)"
        elif grep -q '^SKIPPED: ' "$log"; then
            echo "not checked: the program built on Debian 14: $(grep '^SKIPPED: ' "$log" | head -n 1)"
        else
            echo "not checked: the program built on Debian 14: no fresh system (status $status, see $log)"
        fi
    fi
fi
finish
