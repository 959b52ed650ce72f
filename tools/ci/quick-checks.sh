#!/bin/sh
# The quick checks that CI runs before the long ones, none of which may skip:
# the C and C++ sources as clang-format writes them (.clang-format), every
# shell script clean under shellcheck's warnings, a purpose atop every
# source file, commit subjects of at most 72 characters, and the show compiled for
# browsers by emscripten and for Windows by MinGW-w64, so that a change
# breaking either build fails here even on a day when the long stages that
# play those builds run out of time. Installs what it needs (tools/setup.sh
# test, web and windows); the first Windows compile also builds the bundled
# libraries (tools/release/build-deps.sh windows, cached afterwards), and fails
# when their sources cannot be fetched. The builds go to build-check-web/
# and build-check-windows/, their output to standard error.
set -eu
cd "$(dirname "$0")/../.."
for packages in test web windows; do
    tools/setup.sh "$packages"
done
. tools/lib/script_helpers.sh
# shellcheck disable=SC2034 # read by finish (script_helpers.sh)
subject="the quick checks"
jobs=$(nproc)

# The files git keeps, by kind: C and C++ sources; shell scripts, by their
# extension or their first line.
sources=$(git ls-files '*.c' '*.cpp' '*.h')
scripts=$(git ls-files | while read -r file; do
    case $file in
    *.sh) echo "$file" ;;
    *) if [ -f "$file" ] && head -n 1 "$file" | grep -q '^#!.*\<\(sh\|bash\)\>'; then echo "$file"; fi ;;
    esac
done)

# shellcheck disable=SC2086 # one word a file name
check "$(outcome_of clang-format --dry-run --Werror $sources)" \
    "$(echo "$sources" | wc -l) C and C++ sources as clang-format writes them"
# shellcheck disable=SC2086 # one word a file name
check "$(outcome_of shellcheck -S warning $scripts)" "$(echo "$scripts" | wc -l) shell scripts clean under shellcheck's warnings"

# Every C, C++ and JavaScript source opens with a comment that says what it
# is for: its first line that is not blank, or in a header the first after
# its include guard (#pragma once, or #ifndef and #define).
unexplained=$(git ls-files '*.c' '*.cpp' '*.h' '*.js' | while read -r file; do
    awk 'NF == 0 { next }
        /^#pragma once/ || /^#ifndef / || /^#define / && guard { guard = /^#ifndef /; next }
        { if ($0 !~ /^(\/\/|\/\*)/) bad = 1; exit }
        END { exit bad }' "$file" || echo "$file"
done)
check "$([ -z "$unexplained" ] && echo ok || echo failed)" \
    "every source file opens with a line saying what it is for${unexplained:+; these do not: $(echo $unexplained)}"

# Commit subjects of at most 72 characters, from this commit on (older ones
# are as they were written); a shallow clone without it has only newer ones.
subjects_from=824fff914bbbb9a41a02c9396c2e03b66e0f3298
if git cat-file -e "$subjects_from^{commit}" 2>/dev/null; then
    range="$subjects_from..HEAD"
else
    range=HEAD
fi
long=$(git log --format='%h %s' "$range" | awk 'length($0) - index($0, " ") > 72 { print $1 }')
check "$([ -z "$long" ] && echo ok || echo failed)" \
    "commit subjects of at most 72 characters since ${subjects_from%"${subjects_from#???????}"}${long:+; longer: $(echo $long)}"

# The web build as tools/release/web.sh makes it (emscripten's tools need
# Debian's Node.js modules).
web_build() {
    NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs" &&
        export NODE_PATH &&
        emcmake cmake -S . -B build-check-web -DCMAKE_BUILD_TYPE=Release >&2 &&
        cmake --build build-check-web -j "$jobs" --target intro >&2
}
check "$(outcome_of web_build)" "the show compiles for browsers (emscripten)"

# intro.exe as tools/release/windows.sh makes it, against the bundled libraries.
windows_build() {
    deps=$(tools/release/build-deps.sh windows) &&
        cmake -S . -B build-check-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/release/windows/mingw-x86_64.cmake" \
            -DINTRO_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DINTRO_BENCH=OFF >&2 &&
        cmake --build build-check-windows -j "$jobs" --target intro >&2
}
check "$(outcome_of windows_build)" "the show compiles for Windows (MinGW-w64)"

finish
