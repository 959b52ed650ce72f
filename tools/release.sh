#!/usr/bin/env bash
# Makes every release archive of the current commit in one run: Linux
# (tools/release/linux.sh), Windows (tools/release/windows.sh) and the web
# page (tools/release/web.sh), each into dist/, then the party entry
# (tools/release/entry.sh), which holds the Linux and Windows programs and
# the single-file web page when this run made one. Prints one line per
# archive, its path and size, or why it could not be made here. Exit status
# 0 when every archive was made, 77 when the only misses were ones that
# cannot be done here (Debian's archive out of reach for sources not cached
# yet), 1 when a build failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

made=0 skipped=0 failed=0
declare -A archives=()
# Notes how making one archive went: its status and the path it printed.
note() {
    local kind=$1 status=$2 archive=$3
    if [ "$status" -eq 0 ] && [ -f "$archive" ]; then
        printf '%-8s %s (%s KiB)\n' "$kind" "$archive" "$(du -k "$archive" | cut -f1)"
        archives[$kind]=$archive
        made=$((made + 1))
    elif [ "$status" -eq 77 ]; then
        printf '%-8s skipped: Debian'"'"'s archive cannot be reached for the libraries'"'"' sources\n' "$kind"
        skipped=$((skipped + 1))
    else
        printf '%-8s FAILED: tools/release/%s.sh ended with status %s (its messages are above)\n' "$kind" "$kind" "$status"
        failed=$((failed + 1))
    fi
}

for kind in linux windows web; do
    echo "release: making the $kind archive" >&2
    archive=$("tools/release/$kind.sh" | tail -n 1)
    note "$kind" "${PIPESTATUS[0]}" "$archive"
done

# The entry needs both programs; the web page goes in when this run made it.
if [ -n "${archives[linux]:-}" ] && [ -n "${archives[windows]:-}" ]; then
    echo "release: making the entry" >&2
    page="dist/intro-$(tools/release/version.sh)-web.html"
    [ -n "${archives[web]:-}" ] && [ -f "$page" ] || page=""
    archive=$(tools/release/entry.sh "${archives[linux]}" "${archives[windows]}" ${page:+"$page"} | tail -n 1)
    note entry "${PIPESTATUS[0]}" "$archive"
else
    echo "entry    skipped: it needs both the Linux and the Windows archive"
    skipped=$((skipped + 1))
fi
[ "$failed" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] || exit 77
