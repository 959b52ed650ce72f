#!/bin/sh
# Runs the README's recipes as they are written there, each on a short
# stretch of the show, and checks what each one's comment promises: the live
# program's lines with and without a sound card, the captures' videos (size,
# codecs, and the music cut with the picture), the web page inside the
# iframe of src/web/README.md in headless Chromium, and the build of the
# programs alone. A recipe line this script does not know is a failure, so a
# new recipe comes with its check. Prints a line per check and PASSED or
# FAILED; or SKIPPED and why, with exit status 77, when the tools cannot be
# installed.
#   --budget-from T S skip when more than S seconds have passed since T (a
#                     date +%s): CI's budget for this stage (.ci/run's table)
set -eu
cd "$(dirname "$0")/../.."
. tools/lib/script_helpers.sh
subject="the README's recipes, as written"
if [ "${1:-}" = "--budget-from" ]; then
    skip_over_budget "${2:?--budget-from needs a time}" "${3:?--budget-from needs seconds}"
fi
tools/setup.sh test >&2 && tools/setup.sh web >&2 ||
    skip "the test and web tools cannot be installed from Debian's archive"

# The stretch of the show a capture recipe renders here: a second of the
# textured panels, 26 frames.
from=12
to=13
frames=$(((to - from) * 1000 / frame_ms + 1))
# How long the live program plays before it is stopped.
play_seconds=6

root=$(pwd)
music=$(show_fact music_file '"\([^"\\]*\)"') || exit 1
[ -f build/intro ] && [ -f build/intro-capture ] || skip "build/intro and build/intro-capture are not built"
work=$(mktemp -d /tmp/intro-check-docs.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Recipes that read and write only beside the working directory run in a
# scratch folder that holds the data and the programs where the README has
# them. There build/intro plays for play_seconds and is then stopped with
# SIGTERM, as closing its window would stop it, so that it ends by itself.
mkdir -p "$work/run/build"
ln -s "$root/data" "$work/run/data"
ln -s "$root/build/intro-capture" "$work/run/build/intro-capture"
printf '%s\n' '#!/bin/sh' "\"$root/build/intro\" \"\$@\" &" "sleep $play_seconds" \
    "kill -TERM \$! 2>/dev/null || true" "wait \$!" >"$work/run/build/intro"
chmod +x "$work/run/build/intro"

# The commands of the README's recipe block: the indented lines under
# "## Recipes" that are not comments.
sed -n '/^## Recipes/,/^## [^R]/p' README.md | sed -n 's/^    \([^#].*\)$/\1/p' >"$work/recipes"
[ -s "$work/recipes" ] || { check failed "README.md has a block of recipes under \"## Recipes\""; finish; }

# run_in FOLDER COMMAND: runs a recipe as written in FOLDER, its standard
# output and error into $work/out and $work/err; one that hangs is stopped
# after 20 minutes and fails. A failure's last words go to standard error.
run_in() {
    (cd "$1" && timeout -k 10 1200 sh -c "$2") </dev/null >"$work/out" 2>"$work/err" || {
        run_status=$?
        tail -n 5 "$work/err" >&2
        return "$run_status"
    }
}

# starts_and_reports: standard output is the start-up text, run into the
# first status line (FPS: frames, then Seconds: since start), and the status
# lines keep coming.
starts_and_reports() {
    sed -n 1p "$work/out" | grep -qx "${start_text}FPS: [0-9]*" &&
        [ "$(grep -c '^Seconds: [0-9]*$' "$work/out")" -ge 2 ]
}

# at_most_one_warning: nothing of the program's own on standard error but,
# without a sound device, its one warning (ALSA's own lines may come first).
at_most_one_warning() {
    ours=$(grep -c '^intro:' "$work/err" || true)
    [ "$ours" -eq 0 ] || { [ "$ours" -eq 1 ] && grep -q '^intro: warning: cannot open the audio device' "$work/err"; }
}

# stream_facts FILE STREAM: ffprobe's facts of the file's first video (v) or
# audio (a) stream, a line each, with its frames counted.
stream_facts() {
    ffprobe -v error -select_streams "$2:0" -count_frames -of default=noprint_wrappers=1 \
        -show_entries stream=codec_name,profile,width,height,avg_frame_rate,nb_read_frames "$1"
}

# video_is FILE WIDTH HEIGHT VIDEO_CODEC PROFILE AUDIO_CODEC: the stretch's
# frames at that size, codec and profile (- for any), at the show's rate,
# and the music in that codec beside them for as long.
video_is() {
    stream_facts "$1" v >"$work/video" && stream_facts "$1" a >"$work/audio" || return 1
    for fact in "codec_name=$4" "width=$2" "height=$3" "nb_read_frames=$frames" \
        "avg_frame_rate=$((1000 / frame_ms))/1" "profile=$5"; do
        [ "$fact" = "profile=-" ] || grep -qx "$fact" "$work/video" || return 1
    done
    grep -qx "codec_name=$6" "$work/audio" && music_as_long "$1"
}

# music_as_long FILE: the music ends with the picture, within one frame (from
# its packets: Matroska keeps no stream durations).
music_as_long() {
    ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "$1" |
        awk -F, -v length_s="$(((to - from) * 1000 + frame_ms))" -v frame_ms="$frame_ms" '
            { end = $1 + $2; if (end > last) last = end }
            END { d = last * 1000 - length_s; exit !(last > 0 && d < frame_ms && d > -frame_ms) }'
}

# music_is_the_shows FILE: the video's music is the show's own from `from`
# seconds on, sample for sample (in a lossless video) up to its fall to
# silence over the last music_fade_ms: the music file cut there and put
# through the same FLAC encoder, both decoded alike (two 32-bit channels,
# 44.1 kHz).
music_is_the_shows() {
    ffmpeg -v error -i "$1" -map 0:a:0 -f s32le - >"$work/cut.raw" &&
        ffmpeg -v error -i "$music" -af "atrim=start=$from" -c:a flac -f flac - |
        ffmpeg -v error -f flac -i - -f s32le - >"$work/show.raw" || return 1
    before_fall=$(($(wc -c <"$work/cut.raw") - 44100 * $(show_number music_fade_ms) / 1000 * 8))
    [ "$before_fall" -gt 0 ] &&
        cmp -s -n "$before_fall" "$work/show.raw" "$work/cut.raw"
}

# web_page_plays: the page that tools/release/web.sh made, one HTML file,
# inside the iframe of src/web/README.md, in headless Chromium; each of
# tests/web/embed_test.js's lines is a check.
web_page_plays() {
    page=$(tail -n 1 "$work/out")
    sed -n '/^```html$/,/^```$/p' src/web/README.md | sed '1d;$d' >"$work/snippet.html"
    node tests/web/embed_test.js "$page" "$work/snippet.html" >"$work/embed" 2>&1 || true
    grep -Eq '^(ok|FAILED): ' "$work/embed" || check failed "the page inside the iframe: $(tail -n 1 "$work/embed")"
    while IFS= read -r line; do
        case $line in
        "ok: "*) check ok "the page inside the iframe: ${line#ok: }" ;;
        "FAILED: "*) check failed "the page inside the iframe: ${line#FAILED: }" ;;
        esac
    done <"$work/embed"
}

while IFS= read -r recipe <&3; do
    case $recipe in
    build/intro)
        # It needs a display: here a virtual one. The machine has no sound card.
        check "$(outcome_of run_in "$work/run" "env -u SDL_AUDIODRIVER xvfb-run -a -s '$xvfb_screen' $recipe")" \
            "$recipe: plays until stopped, then ends with status 0"
        check "$(outcome_of starts_and_reports)" "$recipe: the start-up text, then a status line a second"
        check "$(outcome_of at_most_one_warning)" "$recipe: without a sound card, one warning of its own"
        ;;
    "xvfb-run "*build/intro)
        check "$(outcome_of run_in "$work/run" "$recipe")" "$recipe: plays until stopped, then ends with status 0"
        check "$(outcome_of starts_and_reports)" "$recipe: the start-up text, then a status line a second"
        check "$([ -s "$work/err" ] && echo failed || echo ok)" "$recipe: nothing on standard error"
        ;;
    "build/intro-capture "*)
        file=$(echo "$recipe" | sed -n 's/.*--video \([^ ]*\).*/\1/p')
        check "$(outcome_of run_in "$work/run" "$recipe --from $from --to $to")" "$recipe --from $from --to $to"
        size=$(echo "$recipe" | sed -n 's/.*--size \([0-9]*x[0-9]*\).*/\1/p')
        size=${size:-${frame_width}x${frame_height}}
        case $recipe in
        *"--quality archive"*) expected="h264 High aac" ;;
        *"--quality lossless"*) expected="ffv1 - flac" ;;
        *) expected="h264 - aac" ;;
        esac
        # shellcheck disable=SC2086 # the three words are three arguments
        check "$(outcome_of video_is "$work/run/$file" "${size%x*}" "${size#*x}" $expected)" \
            "$file: $frames frames of $size, $expected, the music as long"
        case $recipe in
        *"--quality lossless"*)
            check "$(outcome_of music_is_the_shows "$work/run/$file")" \
                "$file: its music is the show's own from $from s on, sample for sample up to its fall"
            ;;
        esac
        rm -f "$work/run/$file"
        ;;
    tools/release/web.sh)
        status=0
        run_in "$root" "$recipe" || status=$?
        check "$status" "$recipe: made $(tail -n 1 "$work/out")"
        [ "$status" -ne 0 ] || web_page_plays
        ;;
    "cmake "*"--target intro intro-capture")
        rm -f build/intro build/intro-capture
        check "$(outcome_of run_in "$root" "$recipe")" "$recipe"
        check "$([ -x build/intro ] && [ -x build/intro-capture ] && echo ok)" "$recipe: both programs built"
        ;;
    *)
        check failed "$recipe: a recipe this script has no check for"
        ;;
    esac
done 3<"$work/recipes"
finish
