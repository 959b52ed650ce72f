#!/bin/sh
# How fast intro-capture turns the whole show into a video, against the
# show's own length (59.04 s), and where the time goes. Two runs: the real
# capture to H.264, then the same frames handed to a stand-in encoder that
# only discards them, which is the renderer's own speed.
# Usage: bench/capture_speed.sh [path of intro-capture, default build/intro-capture]
# The machine should be otherwise idle: the load average is printed with
# each run.
set -eu
cd "$(dirname "$0")/.."
capture=${1:-build/intro-capture}
if [ ! -x "$capture" ]; then
    echo "capture_speed: $capture is not built (cmake --build build)" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
show_s=59.04

# Runs one capture to a video; prints the wall time, its ratio to the show's
# length, and the capture's own account of the time.
timed_capture() {
    label=$1
    shift
    load=$(cut -d' ' -f1 /proc/loadavg)
    start=$(date +%s.%N)
    "$@" --timings --video "$scratch/show.mp4" >/dev/null 2>"$scratch/log"
    end=$(date +%s.%N)
    echo "$label (load average before: $load)"
    awk -v s="$start" -v e="$end" -v show="$show_s" \
        'BEGIN { printf "  %.2f s for %.2f s of show: ratio %.2f (%.2fx real time)\n", e - s, show, (e - s) / show, show / (e - s) }'
    grep -E 'main thread|writing thread|processor time' "$scratch/log" | sed 's/^intro-capture: /  /'
}

timed_capture "capture to H.264 with the music" "$capture"
if command -v ffprobe >/dev/null; then
    size=$(stat -c %s "$scratch/show.mp4")
    echo "  video: $((size / 1024)) KiB, $(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames \
        -of default=noprint_wrappers=1:nokey=1 "$scratch/show.mp4") frames"
fi

mkdir "$scratch/stand-in"
printf '#!/bin/sh\nexec cat >/dev/null\n' >"$scratch/stand-in/ffmpeg"
chmod +x "$scratch/stand-in/ffmpeg"
timed_capture "rendering alone (frames discarded, no encoder)" env PATH="$scratch/stand-in:$PATH" "$capture"
