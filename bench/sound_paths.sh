#!/bin/sh
# How well each way from the show to the sound server holds, idle and under
# load. The whole show is played, as an unprivileged user as on a desktop,
# through PipeWire (with WirePlumber and pipewire-pulse) to a null sink,
# once per SDL audio driver: PipeWire's own protocol, the PulseAudio
# protocol, ALSA, and SDL's own choice (no driver named). Each under three
# loads: the machine idle; as many busy processes as cores; the same with
# the sound server at real-time priority, as a desktop's rtkit gives it.
# sound_check judges each recording against the track; printed are the
# dropouts (runs of 1 ms or more of silence in the music), the frames of
# its start never heard, how late it began after the start-up text, and
# whose client the server saw. (Whether the recording follows the track
# sample for sample is not: PipeWire resamples the show's stream to its
# 48 kHz and back for the recording, which shifts it by a fraction of a
# sample.)
# ALSA's default device is made the server's: pipewire-alsa's plugin where
# it is installed, as on a PipeWire desktop (Debian 12 will not install it
# beside PulseAudio: measure that on a system of its own, such as a fresh
# Debian with tools/setup.sh sound, then pipewire-alsa), otherwise ALSA's
# pulse plugin (libasound2-plugins), through the PulseAudio protocol.
#
# Usage: bench/sound_paths.sh [--program PATH] [--checker PATH] [--server pipewire|pulseaudio]
#                             [--drivers "pipewire pulseaudio alsa default"]
#                             [--loads "idle busy busy-realtime"] [--rounds N] [--keep DIR]
#   --program PATH  the show (default build/intro, built when missing); the
#                   release's intro, say, from its unpacked archive
#   --server S      the server (default pipewire; pulseaudio has no PipeWire
#                   protocol)
#   --drivers LIST  SDL's names (SDL2's and SDL3's; the classic SDL 1.2 calls
#                   PulseAudio "pulse" and has no PipeWire driver), and
#                   default: no driver named
#   --keep DIR      keep the recordings and what was judged in DIR
# Needs root for the unprivileged user and the real-time priority; as
# another user, the show runs as ourselves and the real-time load is left
# out. About 65 s a run.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
. tools/lib/script_helpers.sh
. tools/lib/sound_session.sh
program=build/intro
checker=build/tests/sound_check
server=pipewire
drivers="pipewire pulseaudio alsa default"
loads="idle busy busy-realtime"
rounds=1
keep=""
usage="usage: $0 [--program PATH] [--checker PATH] [--server S] [--drivers LIST] [--loads LIST] [--rounds N] [--keep DIR]"
while [ $# -gt 0 ]; do
    case $1 in
    --program) program=${2:?--program needs a path}; shift 2 ;;
    --checker) checker=${2:?--checker needs a path}; shift 2 ;;
    --server) server=${2:?--server needs pipewire or pulseaudio}; shift 2 ;;
    --drivers) drivers=${2:?--drivers needs a list}; shift 2 ;;
    --loads) loads=${2:?--loads needs a list}; shift 2 ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
case $server in
pulseaudio | pipewire) ;;
*) echo "$0: --server is pipewire or pulseaudio, not '$server'" >&2; exit 2 ;;
esac
for load in $loads; do
    case $load in
    idle | busy | busy-realtime) ;;
    *) echo "$0: a load is idle, busy or busy-realtime, not '$load'" >&2; exit 2 ;;
    esac
done
for driver in $drivers; do
    case $driver in
    *[!a-z0-9]* | "") echo "$0: '$driver' is no driver name" >&2; exit 2 ;;
    esac
done
# The sound role of the set-up only when a tool is missing: it installs
# PulseAudio, which Debian will not keep beside pipewire-alsa.
tools_needed="pactl parec oggdec xvfb-run setpriv chrt"
if [ "$server" = pipewire ]; then
    tools_needed="$tools_needed pipewire wireplumber pipewire-pulse dbus-daemon"
else
    tools_needed="$tools_needed pulseaudio"
fi
for tool in $tools_needed; do
    command -v "$tool" >/dev/null 2>&1 || { tools/setup.sh sound >&2; break; }
done
if [ "$program" = build/intro ] || [ "$checker" = build/tests/sound_check ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j "$(nproc)" --target intro sound_check >&2
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
checker=$(cd "$(dirname "$checker")" && pwd)/$(basename "$checker")

work=$(mktemp -d)
chmod 755 "$work"
busy_pids=""
cleanup() {
    for pid in $busy_pids; do kill "$pid" 2>/dev/null || true; done
    sound_work_end "$work" "$keep"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

listener=nobody
if [ "$(id -u)" -ne 0 ]; then
    listener=$(id -un)
    loads=$(echo "$loads" | sed 's/busy-realtime//')
    echo "note: not root: the show runs as $listener, and without the real-time load"
fi
# shellcheck disable=SC2016 # the inner shell's arguments
if [ "$listener" != "$(id -un)" ] && ! $(as "$listener") sh -c '[ -x "$1" ] && [ -x "$2" ]' - "$program" "$checker"; then
    listener=$(id -un)
    echo "note: nobody cannot run $program or $checker where they lie; the show runs as $listener"
fi

sound_show_folder "$work"
cores=$(nproc)
alsa_device=pulse
if [ "$server" = pipewire ] && ls /usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so >/dev/null 2>&1; then
    alsa_device=pipewire
fi

# measure DRIVER LOAD NAME: one whole show through DRIVER under LOAD, its
# session in $work/NAME; prints one line of figures.
measure() {
    driver=$1 load=$2 name=$3
    dir=$work/$name
    priority=""
    [ "$load" != busy-realtime ] || priority=realtime
    sound_session_start "$listener" "$dir" "$server" $priority
    # ALSA's default device is the sound server's, whatever the system's
    # ALSA says.
    printf 'pcm.!default %s\nctl.!default %s\n' "$alsa_device" "$alsa_device" >"$dir/.asoundrc"
    chmod a+r "$dir/.asoundrc"
    sound_recording_start "$checker"
    busy_pids=""
    if [ "$load" != idle ]; then
        for _ in $(seq "$cores"); do
            sh -c 'while :; do :; done' &
            busy_pids="$busy_pids $!"
        done
    fi
    sleep 0.5
    chosen="SDL_AUDIODRIVER=$driver"
    [ "$driver" != default ] || chosen=""
    cd "$show_dir"
    # shellcheck disable=SC2086 # none or one word
    $(as "$listener") env -u SDL_AUDIODRIVER -u SDL_AUDIO_DRIVER $chosen timeout 240 xvfb-run -a -s "$xvfb_screen" sh -c \
        "(\"$program\" 2>\"$dir/err\"; echo \$? >\"$dir/status\") | \"$checker\" stamp \"$start_text\" \"$dir/stamps\" >\"$dir/out\" &
         sleep 5; pactl list clients >\"$dir/clients\" 2>&1; wait" || true
    cd "$root"
    for pid in $busy_pids; do kill "$pid" 2>/dev/null || true; done
    busy_pids=""
    sleep 1
    sound_session_stop
    "$checker" compare "$dir/recording.raw" "$work/track.raw" "$dir/stamps" whole >"$dir/judged" || true
    # The figures from sound_check's lines.
    gaps=$(sed -n 's/^FAILED: no gap of 1 ms or more in the music://p' "$dir/judged")
    gap_count=$(echo "$gaps" | grep -o '([0-9]* frames)' | wc -l)
    gap_frames=$(echo "$gaps" | grep -o '([0-9]* frames)' | tr -dc '0-9\n' | awk '{ s += $1 } END { print s + 0 }')
    lost=$(sed -n 's/.*heard from its first frame (\([0-9-]*\) frames lost).*/\1/p' "$dir/judged")
    late=$(sed -n 's/.*heard from its start \([0-9.-]*\) s after the start-up text.*/\1/p' "$dir/judged")
    status=$(cat "$dir/status" 2>/dev/null || echo none)
    # Whose client the show was, as the server names it: SDL's PulseAudio
    # driver, ALSA's plug-in, or a PipeWire client of its own.
    client=$(awk '/^Client #/ { name = ""; api = "" }
        /application.name = / { name = $0 } /client.api = / { api = $0 }
        /application.process.binary = "intro/ { sub(/.*= /, "", name); sub(/.*= /, "", api); print name, api; exit }' \
        "$dir/clients" 2>/dev/null || true)
    printf '%-10s %-14s load %5s: %3s gaps, %6s ms in all; start %s frames lost, %s s after the text; status %s%s\n' \
        "$driver" "$load" "$(cut -d' ' -f1 /proc/loadavg)" "$gap_count" \
        "$(awk -v f="$gap_frames" 'BEGIN { printf "%.1f", f * 1000 / 44100 }')" "${lost:-?}" "${late:-?}" \
        "$status" "${client:+; client $client}"
    [ ! -s "$dir/err" ] || sed 's/^/    said: /' "$dir/err" | head -n 3
    echo "$driver $load $gap_count $gap_frames ${lost:-0}" >>"$work/figures"
}

echo "$program through $server ($cores cores), as $listener; ALSA's device: $alsa_device"
run=0
for round in $(seq "$rounds"); do
    for load in $loads; do
        for driver in $drivers; do
            run=$((run + 1))
            measure "$driver" "$load" "run$run"
        done
    done
    [ "$rounds" -eq 1 ] || echo "(round $round of $rounds done)"
done
echo "In all, per driver and load (runs, gaps, ms of gaps, frames of the start lost):"
sort "$work/figures" | awk '{ key = $1 " " $2; n[key]++; g[key] += $3; f[key] += $4; l[key] += $5 }
    END { for (k in n) printf "  %-26s %d runs, %d gaps, %.1f ms, %d frames lost\n", k, n[k], g[k], f[k] * 1000 / 44100, l[k] }' |
    sort
