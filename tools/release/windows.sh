#!/usr/bin/env bash
# Builds the Windows release dist/intro-VERSION-windows-x86_64.zip: intro.exe
# cross-built in Release mode from the current commit (a clean export of it,
# so nothing uncommitted gets in) with Debian's MinGW-w64 compiler, the DLLs
# it needs (built by tools/release/build-deps.sh, cached between runs), the
# data, README.txt and the licence texts, all in the folder
# intro-VERSION-windows-x86_64/. The DLLs are exactly those that intro.exe
# and they import, and every other import must be a part of Windows itself.
# Two runs on the same commit give the same zip, also on another machine:
# names sorted, every time stamp the commit's, and no file that names a
# folder of the build machine. The last line on standard output is the zip's path.
# Exit status 77 (the project's "cannot be done here") only when Debian's
# archive cannot be reached for library sources not cached yet
# (tools/ci/test-windows.sh then skips); 1 on any other failure, whatever status
# the failing command ended with.
set -Eeuo pipefail
trap 'exit 1' ERR
cd "$(dirname "$0")/../.."
umask 022

host=x86_64-w64-mingw32
# DLLs that a shipped DLL loads at run time rather than imports: SDL.dll
# (sdl12-compat) opens SDL2.dll.
readonly loaded_at_run_time="sdl.dll=sdl2.dll"

fail() {
    echo "release-windows: $*" >&2
    exit 1
}

tools/setup.sh windows
version=$(tools/release/version.sh)
name="intro-$version-windows-x86_64"
work=build-windows
. tools/release/export-commit.sh
. tools/release/write-zip.sh
export_commit "$work" release-windows

. tools/release/libraries.sh
build_libraries windows
# What intro.exe and its DLLs may import from Windows itself (anything else
# they import must be in the zip), and the DLLs the zip ships: the list of
# libraries, read from the export.
windows_dlls=$(listed "$work/source/tools/release/libraries" windows system | tr 'A-Z' 'a-z') ||
    fail "no list of Windows' own DLLs"
shipping=$(listed "$work/source/tools/release/libraries" windows ships | tr 'A-Z' 'a-z') ||
    fail "no list of the shipped DLLs"

echo "release-windows: building $name from $commit" >&2
cmake -S "$work/source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/$work/source/tools/release/windows/mingw-x86_64.cmake" \
    -DINTRO_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DINTRO_BENCH=OFF >&2 ||
    fail "configuring the cross build failed"
cmake --build "$work/build" -j 2 --target intro >&2 || fail "building intro.exe failed"
[ -f "$work/build/intro.exe" ] || fail "intro.exe was not built"

stage="$work/stage/$name"
mkdir -p "$stage/licences/common-licenses"
cp "$work/build/intro.exe" "$stage/"
sed 's/$/\r/' "$work/source/LICENSE" >"$stage/LICENSE.txt"

# The DLLs a Windows executable or DLL imports, and those it loads itself, in
# lower case.
imports() {
    "$host-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'
    local name pair
    name=$(basename "$1" | tr 'A-Z' 'a-z')
    for pair in $loaded_at_run_time; do
        [ "$name" != "${pair%%=*}" ] || echo "${pair#*=}"
    done
}

# The DLL files that build-deps made, by their names in lower case.
declare -A built=()
for file in "$deps"/bin/*.dll; do
    base=$(basename "$file")
    built[${base,,}]=$base
done

# Copies the DLLs reachable from intro.exe into the folder; Windows' own are
# noted and not followed.
declare -A shipped=()
queue=("$stage/intro.exe")
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(imports "$file"); do
        [ -z "${shipped[$dll]:-}" ] || continue
        if [ -n "${built[$dll]:-}" ]; then
            shipped[$dll]=${built[$dll]}
            cp "$deps/bin/${built[$dll]}" "$stage/"
            queue+=("$stage/${built[$dll]}")
        elif ! echo $windows_dlls | tr ' ' '\n' | grep -qxF "$dll"; then
            fail "$(basename "$file") imports $dll, which is neither built here nor a part of Windows"
        fi
    done
done
same_names "${!shipped[*]}" "$shipping" ||
    fail "the zip would hold $(printf '%s\n' "${!shipped[@]}" | LC_ALL=C sort | tr '\n' ' ')where" \
        "tools/release/libraries says it ships $(echo $shipping)"
for file in "$stage"/*.exe "$stage"/*.dll; do
    "$host-strip" --strip-unneeded "$file"
done
cp -R "$work/source/data" "$stage/data"

# Each shipped DLL with its source, version and licence, and that source's
# copyright file with the licence texts it refers to.
library_table="$work/libraries.txt"
: >"$library_table"
for dll in $(printf '%s\n' "${shipped[@]}" | sort); do
    origin=$(awk -v d="$dll" '$1 == d { print $2, $3 }' "$deps/versions.txt")
    [ -n "$origin" ] || fail "$deps/versions.txt does not say where $dll comes from"
    read -r package package_version <<<"$origin"
    licence=$(main_licence "$deps/licences/$package.copyright")
    free_licence "$licence" || fail "$dll: its copyright file gives the licence '$licence' ($package)"
    printf '  %-22s %-30s %s\n' "$dll" "$package $package_version" "$licence" >>"$library_table"
    cp "$deps/licences/$package.copyright" "$stage/licences/"
done
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-runtime.copyright"
for copyright in "$stage"/licences/*.copyright; do
    for text in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9._+-]*[A-Za-z0-9]' "$copyright" | sort -u); do
        [ -r "$text" ] || text=${text%.0}
        [ -r "$text" ] || fail "$copyright refers to $text, which is missing"
        cp -L "$text" "$stage/licences/common-licenses/"
    done
done

# README.txt: the template with this release's facts put in, with Windows'
# line ends so that every editor there shows it as meant.
while IFS= read -r line; do
    case "$line" in
    @LIBRARIES@) cat "$library_table" ;;
    *) printf '%s\n' "${line//@VERSION@/$version}" ;;
    esac
done <"$work/source/tools/release/windows/README.txt" | sed 's/$/\r/' >"$stage/README.txt"

no_machine_folders "$work/stage"
write_zip "$work/stage" "$name"

echo "release-windows: $archive ($(du -k "$archive" | cut -f1) KiB, sha256 $(sha256sum "$archive" | cut -d' ' -f1))" >&2
echo "release-windows: intro.exe with ${#shipped[@]} DLLs" >&2
echo "$archive"
