#!/bin/sh
# Runs the README's test command in a clean clone of main inside a fresh,
# minimal Debian chroot (SUITE bookworm or trixie), as a new user would, with
# the fresh-debian tool of the folder beside the project. Says plainly why when
# it cannot run, and then exits with 77: the run is skipped, not passed.
#   --budget-from T S skip when more than S seconds have passed since T (a
#                     date +%s): CI's budget for this stage (.ci/run's table)
set -eu
cd "$(dirname "$0")/../.."
. tools/lib/script_helpers.sh
suite="${1:?usage: tools/ci/test-debian.sh bookworm|trixie [--budget-from T SECONDS]}"
subject="the test suite on a fresh Debian $suite"
if [ "${2:-}" = "--budget-from" ]; then
    skip_over_budget "${3:?--budget-from needs a time}" "${4:?--budget-from needs seconds}"
fi
fresh=../shared/tools/fresh-debian
[ -x "$fresh" ] || skip "no $fresh beside the project"
[ "$(id -u)" -eq 0 ] || skip "making a chroot needs root"
timeout 300 apt-get update -qq >/dev/null 2>&1 || skip "Debian's package archive cannot be reached"
echo "$subject:" >&2
if "$fresh" "$suite" . tools/test.sh; then
    echo "PASSED: $subject"
else
    echo "FAILED: $subject"
    exit 1
fi
