#!/bin/sh
# How fast intro-capture turns the whole show into a video, against the
# show's own length (59.04 s), and where the time goes; for one build or
# several side by side (say, before and after a change), in turn, so that
# the machine's load falls on each alike. Per build and round, three runs:
# the real capture to H.264, then the same frames handed to a stand-in
# encoder that only discards them, which is the renderer's own speed, then
# ten seconds of the show as PNG frames, in frames written a second.
# Usage: bench/capture_speed.sh [--rounds N] [CAPTURE...]
#   (default: one round of build/intro-capture)
# Prints each run with the load average before it and the capture's own
# account of its time, then per build the median wall time of each kind of
# run (for the PNG frames, the median frames a second) and how many times
# faster than the first build's it is.
set -eu
cd "$(dirname "$0")/.."
. tools/lib/script_helpers.sh
. bench/figures.sh
rounds=1
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift ;;
    -*) echo "usage: $0 [--rounds N] [CAPTURE...]" >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
[ $# -gt 0 ] || set -- build/intro-capture
for capture in "$@"; do
    if [ ! -x "$capture" ]; then
        echo "capture_speed: $capture is not built (cmake --build build)" >&2
        exit 1
    fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The whole show: frames 0 to the last one the live program draws.
frames=$(($(show_number show_length_ms) / frame_ms + 1))
show_s=$(awk -v n="$frames" -v ms="$frame_ms" 'BEGIN { printf "%.2f", n * ms / 1000 }')

# The stand-in encoder discards the frames; its companion prober then says
# that the video the capture asked for is there, which the capture checks
# before it puts a video in place.
mkdir "$scratch/stand-in"
printf '#!/bin/sh\nexec cat >/dev/null\n' >"$scratch/stand-in/ffmpeg"
printf '#!/bin/sh\ncase "$*" in *-version*) exit 0 ;; esac
echo "codec_type=video|width=%s|height=%s|r_frame_rate=%s/1|nb_read_packets=%s"
echo "codec_type=audio|duration=%s"\n' "$frame_width" "$frame_height" $((1000 / frame_ms)) "$frames" "$show_s" \
    >"$scratch/stand-in/ffprobe"
chmod +x "$scratch/stand-in/ffmpeg" "$scratch/stand-in/ffprobe"

# --timings for a capture that has it (older builds, such as those before
# the capture said where its time went, run without it).
timings_of() {
    if "$1" --help 2>/dev/null | grep -q -- --timings; then echo --timings; fi
}

# Runs one capture to a video; prints the wall time, its ratio to the show's
# length, and the capture's own account of the time; keeps the wall time in
# the file named by the second argument.
timed_capture() {
    label=$1
    times=$2
    shift 2
    load=$(cut -d' ' -f1 /proc/loadavg)
    start=$(date +%s.%N)
    # shellcheck disable=SC2046 # no word, or one
    "$@" $(timings_of "$capture") --video "$scratch/show.mp4" >/dev/null 2>"$scratch/log"
    end=$(date +%s.%N)
    echo "$label (load average before: $load)"
    awk -v s="$start" -v e="$end" -v show="$show_s" \
        'BEGIN { printf "  %.2f s for %.2f s of show: ratio %.2f (%.2fx real time)\n", e - s, show, (e - s) / show, show / (e - s) }'
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >>"$times"
    grep -E 'main thread|writing thread|processor time' "$scratch/log" | sed 's/^intro-capture: /  /'
}

# PNG frames of show time 12 to 22 s (251 frames, the 300 before them drawn
# into one pixel); prints the frames written a second, its ratio to the show's
# rate, and the capture's own account of the time; keeps the frames a second
# in the file named by the second argument.
png_from=12 png_to=22
png_frames=$(((png_to - png_from) * 1000 / frame_ms + 1))
png_capture() {
    capture=$1
    rates=$2
    load=$(cut -d' ' -f1 /proc/loadavg)
    rm -rf "$scratch/frames"
    start=$(date +%s.%N)
    # shellcheck disable=SC2046 # no word, or one
    "$capture" $(timings_of "$capture") --frames "$scratch/frames" --from "$png_from" --to "$png_to" >/dev/null 2>"$scratch/log"
    end=$(date +%s.%N)
    echo "$capture: PNG frames of $png_from to $png_to s (load average before: $load)"
    awk -v s="$start" -v e="$end" -v n="$png_frames" -v ms="$frame_ms" \
        'BEGIN { printf "  %d frames in %.2f s: %.1f frames a second (%.2fx the show'"'"'s rate)\n", n, e - s, n / (e - s), n / (e - s) * ms / 1000 }'
    awk -v s="$start" -v e="$end" -v n="$png_frames" 'BEGIN { printf "%.3f\n", n / (e - s) }' >>"$rates"
    echo "  frames: $(($(du -sk "$scratch/frames" | cut -f1) / 1024)) MiB"
    grep -E 'main thread|writing thread|processor time' "$scratch/log" | sed 's/^intro-capture: /  /'
    rm -rf "$scratch/frames"
}

# The three runs of one build, number I, in a round.
capture_thrice() {
    capture=$1
    i=$2
    timed_capture "$capture: capture to H.264 with the music" "$scratch/video$i" "$capture"
    size=$(stat -c %s "$scratch/show.mp4")
    echo "  video: $((size / 1024)) KiB, $(ffprobe -v error -select_streams v:0 -show_entries \
        stream=nb_frames -of default=noprint_wrappers=1:nokey=1 "$scratch/show.mp4") frames"
    timed_capture "$capture: rendering alone (frames discarded, no encoder)" "$scratch/alone$i" \
        env PATH="$scratch/stand-in:$PATH" "$capture"
    png_capture "$capture" "$scratch/png$i"
}

in_rounds "$rounds" capture_thrice "$@"

echo
echo "median wall time in seconds over $rounds round(s) ($show_s s of show), and how many times"
echo "faster than the first build:"
echo "capture to H.264:"
compare_items "$scratch/video#" first/this "$@"
echo "rendering alone:"
compare_items "$scratch/alone#" first/this "$@"
echo "PNG frames of $png_from to $png_to s, median frames a second, and how many times the first build's:"
compare_items "$scratch/png#" this/first "$@"
