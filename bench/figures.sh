# shellcheck shell=sh
# Sourced by the benchmark scripts: runs in rounds, and summaries of a file
# of numbers, one a line.

# The median.
median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The lowest and the highest, as "LOW to HIGH".
spread() {
    sort -n "$1" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s to %s", lo, hi }'
}

# in_rounds ROUNDS ACTION ITEM...: calls `ACTION ITEM I` for each item (I
# counting from 1), all items round after round, so that the machine's load
# falls on each alike.
in_rounds() {
    rounds=$1
    action=$2
    shift 2
    round=1
    while [ "$round" -le "$rounds" ]; do
        i=0
        for item in "$@"; do
            i=$((i + 1))
            "$action" "$item" "$i"
        done
        round=$((round + 1))
    done
}

# compare_items FILES RATIO ITEM...: per item I, the median of the numbers in
# the file FILES with "#" replaced by I, their spread, and its ratio to the
# first item's median, as RATIO says: this/first or first/this.
compare_items() {
    files=$1
    ratio=$2
    shift 2
    first=$(median "$(echo "$files" | sed 's/#/1/')")
    i=0
    for item in "$@"; do
        i=$((i + 1))
        file=$(echo "$files" | sed "s/#/$i/")
        awk -v b="$item" -v m="$(median "$file")" -v f="$first" -v s="$(spread "$file")" -v r="$ratio" \
            'BEGIN { printf "  %-40s %8.2f  (runs: %s)  %s %.2f\n", b, m, s, r, r == "this/first" ? m / f : f / m }'
    done
}
