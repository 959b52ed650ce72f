#!/bin/sh
# The show as a listener hears it, through a real sound server with no sound
# card: PulseAudio, started here with a null sink, once as root and once as
# an unprivileged user (both as ourselves when not root). The sink's monitor is recorded while the show plays
# on a virtual display, and tests/sound_check compares the recording with the
# track as oggdec decodes it: heard from its start with the start-up text, no
# gap anywhere (each repeat on its own), the fall to silence at the end,
# nothing after the exit; then the same with Esc in the middle of the show.
# That the gap check finds a gap is shown on the clean recording itself,
# with 1 ms of it silenced. Last, the music of a whole captured video
# (intro-capture, lossless): the track repeated, falling to silence at its end.
#
# Usage: tools/ci/test-sound.sh [--program PATH] [--music FILE] [--capture PATH] [--checker PATH]
#                               [--server pulseaudio|pipewire] [--keep DIR] [--budget-from T S]
#   --program PATH    the show to play (default build/intro, built when missing);
#                     paths are taken from the repository root
#   --music FILE      play this track instead of the show's (the show's picture
#                     beside it in a data/ folder of the test's own)
#   --capture PATH    intro-capture (default build/intro-capture)
#   --checker PATH    sound_check (default build/tests/sound_check)
#   --server S        pulseaudio (default), or pipewire: PipeWire 0.3 with
#                     WirePlumber and pipewire-pulse, the null sink made and
#                     recorded through its PulseAudio server (resampled there
#                     to 48 kHz and back, so near the track, not bit-exact)
#   --keep DIR        keep the recordings and what was judged in DIR
#   --budget-from T S skip when more than S seconds have passed since T (a
#                     date +%s): CI's budget for this stage (.ci/run's table);
#                     two runs of the show take about 2.5 minutes
# Each check prints ok/FAILED; the last line is PASSED, FAILED or SKIPPED.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
. tools/lib/script_helpers.sh
. tools/lib/sound_session.sh
subject="the show through a sound server"
program=build/intro
capture=build/intro-capture
checker=build/tests/sound_check
music=""
server=pulseaudio
keep=""
while [ $# -gt 0 ]; do
    case $1 in
    --program) program=${2:?--program needs a path}; shift 2 ;;
    --capture) capture=${2:?--capture needs a path}; shift 2 ;;
    --checker) checker=${2:?--checker needs a path}; shift 2 ;;
    --music) music=${2:?--music needs a file}; shift 2 ;;
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    --server) server=${2:?--server needs pulseaudio or pipewire}; shift 2 ;;
    --budget-from) skip_over_budget "${2:?--budget-from needs a time}" "${3:?--budget-from needs seconds}"; shift 3 ;;
    *) echo "usage: $0 [--program PATH] [--music FILE] [--capture PATH] [--checker PATH] [--server S] [--keep DIR] [--budget-from T S]" >&2; exit 2 ;;
    esac
done
case $server in
pulseaudio | pipewire) ;;
*) echo "$0: --server is pulseaudio or pipewire, not '$server'" >&2; exit 2 ;;
esac
tools/setup.sh sound >&2 || skip "the sound servers and the test tools cannot be installed from Debian's archive"
if [ "$program" = build/intro ] || [ "$capture" = build/intro-capture ] ||
    [ "$checker" = build/tests/sound_check ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j "$(nproc)" --target intro intro-capture sound_check >&2
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
capture=$(cd "$(dirname "$capture")" && pwd)/$(basename "$capture")
checker=$(cd "$(dirname "$checker")" && pwd)/$(basename "$checker")

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    sound_work_end "$work" "$keep"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

sound_show_folder "$work" "$music"
track_frames=$(($(wc -c <"$work/track.raw") / 4))

# listen USER KIND NAME: the sound server and the show as USER, the monitor
# recorded into $work/NAME/; KIND "whole" plays the show to its end, "early"
# holds Esc 10 s into it. The recording goes on for a second after the exit.
listen() {
    user=$1 kind=$2 name=$3
    dir=$work/$name
    sound_session_start "$user" "$dir" "$server"
    echo "    $session_name"
    user_is=$(as "$user")
    sound_recording_start "$checker"
    # The show starts half a second after the recording.
    sleep 0.5
    esc=""
    # Esc is held 10 s after the start-up text (a program under Wine first
    # makes its prefix), looked for a minute at most.
    [ "$kind" = whole ] || esc="for i in \$(seq 600); do grep -q '^text' \"$dir/stamps\" 2>/dev/null && break; sleep 0.1; done;
        sleep 10; xdotool keydown Escape; sleep 0.3; xdotool keyup Escape;"
    # The show's output through the stamper, which notes when the start-up
    # text came and when the program closed its output at its exit.
    cd "$show_dir"
    $user_is timeout 240 xvfb-run -a -s "$xvfb_screen" sh -c \
        "(\"$program\" 2>\"$dir/err\"; echo \$? >\"$dir/status\") | \"$checker\" stamp \"$start_text\" \"$dir/stamps\" >\"$dir/out\" & $esc wait" ||
        true
    cd "$root"
    sleep 1
    sound_session_stop
    said=""
    [ ! -s "$dir/err" ] || said=" (it said: $(head -n 3 "$dir/err" | tr '\n' ' '))"
    check "$( [ "$(cat "$dir/status" 2>/dev/null)" = 0 ] && [ -z "$said" ] && echo ok)" \
        "$name: the show ran and ended with status 0, nothing on standard error$said"
}

# judge NAME KIND [--plant-gap S]: sound_check's lines, each counted as a check.
judge() {
    dir=$work/$1
    status=0
    "$checker" compare "$dir/recording.raw" "$work/track.raw" "$dir/stamps" "$2" ${3:+"$3" "$4"} >"$dir/judged" ||
        status=$?
    sed 's/^/    /' "$dir/judged"
    return "$status"
}

# Root plays the whole show, an unprivileged user the short one; without
# root, we play both.
me=$(id -un)
other=nobody
[ "$(id -u)" -eq 0 ] || other=$me
# shellcheck disable=SC2016 # the inner shell's arguments
if [ "$other" != "$me" ] && ! $(as "$other") sh -c '[ -x "$1" ] && [ -x "$2" ]' - "$program" "$checker"; then
    echo "note: $other cannot run $program or $checker where they lie; the short run is ours too"
    other=$me
fi
for run in "$me whole whole-show" "$other early esc-at-10s"; do
    # shellcheck disable=SC2086 # three words
    set -- $run
    echo "$3: $server and the show as $1, $2"
    listen "$1" "$2" "$3"
    judge "$3" "$2" && outcome=ok || outcome=failed
    check "$outcome" "$3: what the listener heard is the track, as it should be ($2)"
done

# The clean recording with 1 ms silenced just after the first repeat: the
# gap must be found there, and only there.
plant_s=$(awk -v f="$track_frames" 'BEGIN { printf "%.4f", f / 44100 + 0.01 }')
if judge whole-show whole --plant-gap "$plant_s" >/dev/null; then
    check failed "a planted gap of 1 ms is found"
else
    grep -q "^FAILED: no gap of 1 ms or more in the music: [0-9.]* s (44 frames)$" "$work/whole-show/judged" &&
        outcome=ok || outcome=failed
    check "$outcome" "a planted gap of 1 ms is found, and only it"
fi

# The whole show captured, as small and as exact as it comes: every frame
# the capture draws lasts frame_ms, and the last is the first that ends
# after show_length_ms.
echo "capture: the music of a whole video"
video_s=$(awk -v l="$(show_number show_length_ms)" -v f="$frame_ms" 'BEGIN { printf "%.3f", (int(l / f) + 1) * f / 1000 }')
if (cd "$show_dir" && "$capture" --video "$work/capture.mkv" --quality lossless --size 64x48) >/dev/null \
    2>"$work/capture.err" && ffmpeg -v error -i "$work/capture.mkv" -map 0:a -f s16le "$work/capture.raw"; then
    "$checker" video "$work/capture.raw" "$work/track.raw" "$video_s" >"$work/capture.judged" &&
        outcome=ok || outcome=failed
    sed 's/^/    /' "$work/capture.judged"
else
    cat "$work/capture.err"
    outcome=failed
fi
check "$outcome" "capture: the video's music is the track repeated, falling to silence at its end"
finish
