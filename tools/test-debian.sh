#!/bin/sh
# Runs the README's test command in a clean clone of main inside a fresh,
# minimal Debian chroot (SUITE bookworm or trixie), as a new user would, with
# the fresh-debian tool of the folder beside the project. Says plainly why when
# it cannot run, and then exits 0: the run is skipped, not passed.
#   --budget-from T   skip when more than 30 minutes have passed since T (a
#                     date +%s): on a slow day CI keeps within its time limit
set -eu
cd "$(dirname "$0")/.."
suite="${1:?usage: tools/test-debian.sh bookworm|trixie [--budget-from SECONDS]}"
budget_s=1800
skip() {
    echo "SKIPPED: the test suite on a fresh Debian $suite: $*" >&2
    exit 0
}
if [ "${2:-}" = "--budget-from" ]; then
    spent=$(($(date +%s) - ${3:?--budget-from needs a time}))
    [ "$spent" -le "$budget_s" ] || skip "the main run took ${spent} s, over the ${budget_s} s budget"
fi
fresh=../shared/tools/fresh-debian
[ -x "$fresh" ] || skip "no $fresh beside the project"
[ "$(id -u)" -eq 0 ] || skip "making a chroot needs root"
timeout 300 apt-get update -qq >/dev/null 2>&1 || skip "Debian's package archive cannot be reached"
echo "the test suite on a fresh Debian $suite:" >&2
exec "$fresh" "$suite" . tools/test.sh
