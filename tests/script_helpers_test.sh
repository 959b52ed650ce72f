#!/bin/sh
# The show's facts as tools/lib/script_helpers.sh reads them from
# src/common/show_facts.h, on copies of the header written in other ways: a
# comment after a fact changes nothing, and a fact the helper cannot find, or
# finds twice, stops the sourcing script with a message naming it, rather than
# giving it an empty or doubled value (an Xvfb screen of "x768", say).
# Run from the repository root (ctest does).
set -eu
. tools/lib/script_helpers.sh
# shellcheck disable=SC2034 # read by finish (script_helpers.sh)
subject="the show's facts as the scripts read them"
repo=$PWD
header=src/common/show_facts.h
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# read_facts EDIT: sources the helper over a copy of the header changed by the
# sed script EDIT; prints its screen, frame time and start-up text, or its
# stderr and "status N" when it stopped.
read_facts() {
    mkdir -p "$scratch/src/common"
    sed "$1" "$header" >"$scratch/$header"
    (cd "$scratch" && sh -c '. "$1/tools/lib/script_helpers.sh" && echo "$xvfb_screen|$frame_ms|$start_text"' sh "$repo" 2>&1) ||
        echo "status $?"
}

# shellcheck disable=SC2154 # set by script_helpers.sh
as_written="$xvfb_screen|$frame_ms|$start_text"
# shellcheck disable=SC2254 # a pattern
check "$(case $as_written in "-screen 0 "[1-9]*x[1-9]*"x24 -noreset|"[1-9]*"|"?*) echo ok ;; esac)" \
    "the header as it is: $as_written"

# Each case: a sed script applied to the header, and what reading it must give:
# "=" the same as the header as it is, else a pattern of the shell's case.
while IFS=: read -r edit want what; do
    got=$(read_facts "$edit")
    if [ "$want" = "=" ]; then
        [ "$got" = "$as_written" ] && outcome=ok || outcome=failed
    else
        # shellcheck disable=SC2254 # the wanted output is a pattern
        case $got in
        $want) outcome=ok ;;
        *) outcome=failed ;;
        esac
    fi
    [ "$outcome" = ok ] || what="$what: got '$got'"
    check "$outcome" "$what"
done <<'CASES'
s#^\(inline constexpr int frame_width = [0-9]*;\)#\1 // the window's width#:=:a comment after the width
s#^\(inline constexpr int frames_per_second = [0-9]*;\)#\1 // the limiter's pace#:=:a comment after the frame rate
s#^\(inline constexpr char start_text.*\)$#\1  // no newline#:=:a comment after the start-up text
s#^inline \(constexpr int frame_width = \)#\1#:*frame_width*status 1:the width written another way stops the script
s#^\(inline constexpr int frame_height = .*\)$#\1\n\1#:*frame_height*status 1:the height written twice stops the script
s#^\(inline constexpr int frames_per_second = \)[0-9]*;#\1 5 * 5;#:*frames_per_second*status *:the frame rate as an expression stops the script
s#^inline constexpr char start_text.*#inline constexpr const char* start_text = "HMM";#:*start_text*status 1:the start-up text as a pointer stops the script
CASES

finish
