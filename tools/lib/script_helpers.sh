# shellcheck shell=sh
# Sourced by the project's scripts from the repository root
# (`. tools/lib/script_helpers.sh`): the show's facts they need, read from the one
# header that holds them, and the one way every check script reports. The
# scripts read the variables set here, and set `subject`, read here:
# shellcheck disable=SC2034,SC2154

# show_fact NAME VALUE: the value of the one line of src/common/show_facts.h
# that reads `inline constexpr TYPE NAME = VALUE;`, anything after it, where
# VALUE is a sed pattern with one group. When there is not exactly one such
# line it says so on stderr and fails, so that a change of the header's form
# stops the script rather than giving it an empty or doubled fact.
show_fact() {
    found=$(sed -n "s/^inline constexpr [a-z]* $1\(\[\]\)\{0,1\} = $2;.*/\2/p" src/common/show_facts.h)
    if [ -z "$found" ] || [ "$(echo "$found" | wc -l)" -ne 1 ]; then
        echo "script_helpers: src/common/show_facts.h has no one line 'inline constexpr ... $1 = ...;'" >&2
        return 1
    fi
    echo "$found"
}
# show_number NAME: a whole-number fact of src/common/show_facts.h.
show_number() {
    show_fact "$1" '\([0-9][0-9]*\)'
}
frame_width=$(show_number frame_width) || exit 1
frame_height=$(show_number frame_height) || exit 1
frame_ms=$((1000 / $(show_number frames_per_second))) || exit 1
start_text=$(show_fact start_text '"\([^"\\]*\)"') || exit 1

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
