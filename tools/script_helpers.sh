# shellcheck shell=sh
# The facts below are read by the scripts that source this file, and each of
# those sets `subject`.
# shellcheck disable=SC2034,SC2154
# Sourced by the project's scripts from the repository root
# (`. tools/script_helpers.sh`): the show's facts they need, read from the one
# header that holds them, and the one way every check script reports.

# show_number NAME: an int constant of src/common/show_facts.h.
show_number() {
    sed -n "s/^inline constexpr int $1 = \([0-9]*\);\$/\1/p" src/common/show_facts.h
}
frame_width=$(show_number frame_width)
frame_height=$(show_number frame_height)
frame_ms=$((1000 / $(show_number frames_per_second)))
start_text=$(sed -n 's/^inline constexpr char start_text\[\] = "\(.*\)";$/\1/p' src/common/show_facts.h)

# The screen of every virtual display the show runs on: the show's frame
# size in 24-bit colour, kept when the last client leaves.
xvfb_screen="-screen 0 ${frame_width}x${frame_height}x24 -noreset"

# frame_file N EXTENSION: the file name of frame N (show time N * frame_ms),
# as the capture and the tests' fake clock write frames.
frame_file() {
    printf 'frame_%05d.%s' "$1" "$2"
}

# Reporting. Each check prints "ok: WHAT" or "FAILED: WHAT"; a script ends with
# one line: "PASSED: SUBJECT" (status 0), "FAILED: SUBJECT" (status 1), or
# "SKIPPED: SUBJECT: WHY" (status 77) when it could not run here, which is
# neither a pass nor a failure. Scripts set `subject` first.
skipped_status=77
checks_passed=0
checks_failed=0

# check OUTCOME WHAT...: OUTCOME is ok or 0 for a pass, anything else a failure.
check() {
    outcome=$1
    shift
    case $outcome in
    ok | 0)
        checks_passed=$((checks_passed + 1))
        echo "ok: $*"
        ;;
    *)
        checks_failed=$((checks_failed + 1))
        echo "FAILED: $*"
        ;;
    esac
}

# outcome_of COMMAND...: "ok" when the command succeeds, else "failed".
outcome_of() {
    if "$@"; then echo ok; else echo failed; fi
}

# skip WHY: says why the script cannot run here and ends it.
skip() {
    echo "SKIPPED: $subject: $*"
    exit "$skipped_status"
}

# finish: the script's last line and status, from the checks made.
finish() {
    echo "$subject: $checks_passed passed, $checks_failed failed" >&2
    if [ "$checks_failed" -eq 0 ]; then
        echo "PASSED: $subject"
        exit 0
    fi
    echo "FAILED: $subject"
    exit 1
}

# skip_over_budget STARTED SECONDS: skips when more than SECONDS have passed
# since STARTED (a `date +%s`), so that on a slow day CI keeps within its time.
skip_over_budget() {
    spent=$(($(date +%s) - $1))
    [ "$spent" -le "$2" ] || skip "the runs before took $spent s, over the $2 s budget"
}
