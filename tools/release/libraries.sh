# shellcheck shell=bash
# Sourced by tools/release/linux.sh, tools/release/windows.sh,
# tools/release/test-release.sh and tools/ci/test-windows.sh: the bundled
# libraries, the list of what each release ships and takes from the system,
# and the libraries' licences.

# listed FILE PLATFORM KIND: the names that the list of libraries FILE
# (tools/release/libraries) gives for PLATFORM (linux, windows) and KIND
# (ships, system), one a line, sorted; status 1, having said so, when it
# gives none.
listed() {
    local names
    names=$(awk -v p="$2" -v k="$3" '{ sub(/#.*/, "") } $1 == p && $2 == k { print $3 }' "$1" | LC_ALL=C sort)
    [ -n "$names" ] || { echo "$1 lists no library that $2 $3" >&2; return 1; }
    printf '%s\n' "$names"
}

# same_names LIST1 LIST2: whether two lists of names, one a line or a word,
# hold the same names, whatever their order.
same_names() {
    [ "$(printf '%s\n' $1 | LC_ALL=C sort -u)" = "$(printf '%s\n' $2 | LC_ALL=C sort -u)" ]
}

# build_libraries TARGET: builds (or finds cached) the libraries for TARGET
# (linux or windows) with tools/release/build-deps.sh and sets `deps` to their
# folder. Leaves with status 77 (cannot be done here) when Debian's archive
# cannot be reached for sources not cached yet, through `fail` on any other
# failure.
build_libraries() {
    local status=0
    # shellcheck disable=SC2034 # read by the script that sources this one
    deps=$(tools/release/build-deps.sh "$1") || status=$?
    [ "$status" -ne 2 ] || exit 77
    [ "$status" -eq 0 ] || fail "building the libraries failed (status $status)"
}

# main_licence FILE: the licence a copyright file in Debian's format gives
# for all files it does not name otherwise, that of its "Files: *".
main_licence() {
    awk '/^Files: \*[[:space:]]*$/ { files = 1; next } /^$/ { files = 0 }
        files && /^License:/ { sub(/^License:[[:space:]]*/, ""); print; exit }' "$1"
}

# free_licence LICENCE: true for a licence a release may bundle under, which
# is any but the GPL and LGPL (the READMEs say that none is).
free_licence() {
    case $1 in
    "" | *GPL*) return 1 ;;
    esac
}

# no_machine_folders FOLDER: fails (through `fail`) when a file under FOLDER
# names a folder of the build machine: this checkout, the libraries' cache
# (around `deps`) or the home folder. Such a name makes the release's bytes
# differ from one machine to another.
no_machine_folders() {
    local folder file
    for folder in "$(pwd -P)" "$(dirname "$deps")" "${HOME:-}"; do
        [ "${#folder}" -gt 1 ] || continue
        file=$(grep -rlaF "$folder/" "$1" | head -n 1) || true
        [ -z "$file" ] || fail "${file#"$1"/} names the build machine's folder $folder"
    done
}
