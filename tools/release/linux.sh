#!/usr/bin/env bash
# Builds the Linux release archive dist/intro-VERSION-linux-x86_64.tar.gz:
# the show and the capture program, built in Release mode from the current
# commit (a clean export of it, so nothing uncommitted gets in) against the
# libraries tools/release/build-deps.sh builds from source; those of them the
# programs load go into lib/ (exactly the libraries tools/release/libraries
# says the release ships; everything else comes from the system, as the same
# list says), with the data, README.txt and the
# bundled libraries' licences. Two runs on the same commit give the same
# archive, also on another machine: names sorted, every time stamp the
# commit's, owner 0, gzip without a name or time, and no file that names a
# folder of the build machine. The last line on standard output is the archive's
# path. Exit status 77 (the project's "cannot be done here") only when
# Debian's archive cannot be reached for library sources not cached yet; 1
# on any other failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
umask 022

# The oldest glibc and libstdc++ for which the systems named in README.txt
# hold; a build that needs newer ones must name other systems.
readonly named_systems_glibc=2.36 named_systems_glibcxx=3.4.30
# Libraries that a bundled library loads at run time rather than through
# DT_NEEDED: sdl12-compat opens SDL2.
readonly loaded_at_run_time="libSDL-1.2.so.0=libSDL2-2.0.so.0"

fail()
{
    echo "release-linux: $*" >&2
    exit 1
}

tools/setup.sh release
version=$(tools/release/version.sh)
name="intro-$version-linux-x86_64"
work=build-release
. tools/release/export-commit.sh
export_commit "$work" release

. tools/release/libraries.sh
build_libraries linux

echo "release-linux: building $name from $commit" >&2
# Our libraries' pkg-config files before the system's; their own libraries
# are found through lib/ of the build when linking.
PKG_CONFIG_PATH="$deps/lib/pkgconfig" cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DINTRO_BUNDLED_LIBS=ON -DBUILD_TESTING=OFF -DINTRO_BENCH=OFF -DGLU_LIBRARY="$deps/lib/libGLU.so" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-rpath-link,$deps/lib" >&2
cmake --build "$work/build" -j 2 --target intro intro-capture >&2

stage="$work/stage/$name"
mkdir -p "$stage/lib" "$stage/licences/common-licenses"
cp "$work/source/LICENSE" "$stage/LICENSE"
for program in intro intro-capture; do
    [ -x "$work/build/$program" ] || fail "$program was not built"
    cp "$work/build/$program" "$stage/$program"
    strip "$stage/$program"
    # Exactly lib/ beside the program, as DT_RPATH: no folder of the build
    # machine, which would be searched on the viewer's and differ by machine.
    run_path=$(readelf -d "$stage/$program" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\1 \2/p')
    # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
    [ "$run_path" = 'RPATH $ORIGIN/lib' ] || fail "$program has the run path '$run_path', not RPATH \$ORIGIN/lib"
done
cp -R "$work/source/data" "$stage/data"

# Sonames the system provides, from the list of libraries.
declare -A system=()
system_list=$(listed "$work/source/tools/release/libraries" linux system) || fail "no list of the system's libraries"
for soname in $system_list; do
    system[$soname]=1
done

# Where this machine has each library the programs load from the system,
# as the loader finds it with the built libraries first.
declare -A found=()
while read -r soname arrow path _; do
    [ "$arrow" = "=>" ] || continue
    [ "$path" != "not" ] || fail "$soname is not found on this machine"
    found[$soname]=$path
done < <(LD_LIBRARY_PATH="$deps/lib" ldd "$work/build/intro" "$work/build/intro-capture" "$deps"/lib/*.so.*)

# What the build of the libraries made: each library and its source.
declare -A made_by=()
while read -r soname package package_version; do
    made_by[$soname]="$package $package_version"
done <"$deps/versions.txt"

# The libraries an ELF file asks for (DT_NEEDED), and those it loads itself.
needs()
{
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
    local pair
    for pair in $loaded_at_run_time; do
        [ "${1##*/}" != "${pair%%=*}" ] || echo "${pair#*=}"
    done
}

# Copies the libraries reachable from the programs into lib/, under their
# sonames, as the loader looks them up; what the system provides is noted and
# not followed further. Anything else must be one the build made.
declare -A bundled=() system_used=()
queue=("$stage/intro" "$stage/intro-capture")
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for soname in $(needs "$file"); do
        if [ -n "${system[$soname]:-}" ]; then
            system_used[$soname]=1
            continue
        fi
        [ -z "${bundled[$soname]:-}" ] || continue
        [ -n "${made_by[$soname]:-}" ] && [ -f "$deps/lib/$soname" ] ||
            fail "${file##*/} needs $soname, which is neither built for the release nor the system's"
        bundled[$soname]=1
        cp -L "$deps/lib/$soname" "$stage/lib/$soname"
        chmod 644 "$stage/lib/$soname"
        strip --strip-unneeded "$stage/lib/$soname"
        # A run path of its own would override the programs' for its needs.
        ! readelf -d "$stage/lib/$soname" | grep -qE '\((RPATH|RUNPATH)\)' || fail "lib/$soname has a run path"
        queue+=("$stage/lib/$soname")
    done
done

# The newest version of a versioned interface (GLIBC, GLIBCXX) that any of
# the shipped files needs.
newest_needed()
{
    for file in "$stage/intro" "$stage/intro-capture" "$stage"/lib/*; do
        readelf -V "$file" | sed -n "s/.*Name: $1_\([0-9][0-9.]*\) .*/\1/p"
    done | sort -uV | tail -n 1
}
for file in "$stage/intro" "$stage/intro-capture" "$stage"/lib/*; do
    if readelf -V "$file" | grep -q 'Name: GLIBC_PRIVATE'; then
        fail "$file uses glibc's private interface: it would not load with another glibc"
    fi
done
glibc=$(newest_needed GLIBC)
glibcxx=$(newest_needed GLIBCXX)
# Whether version $1 is newer than $2.
newer()
{
    [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$1" ]
}
if newer "$glibc" "$named_systems_glibc" || newer "$glibcxx" "$named_systems_glibcxx"; then
    fail "the programs need glibc $glibc and GLIBCXX_$glibcxx: name systems that have them in" \
        "tools/release/README.txt and in this script"
fi

# The Debian package that installed a file ("name:arch"); with merged /usr a
# library may be recorded under /lib or /usr/lib.
package_of()
{
    local path
    for path in "$1" "${1#/usr}" "/usr$1"; do
        if dpkg-query -S "$path" >/dev/null 2>&1; then
            dpkg-query -S "$path" | head -n 1 | sed 's/: .*//'
            return
        fi
    done
    fail "no Debian package installed $1"
}

# Each bundled library's source, version and licence, and the copyright file
# of its source with the licence texts that file points to.
library_table="$work/libraries.txt"
: >"$library_table"
for soname in $(printf '%s\n' "${!bundled[@]}" | sort); do
    read -r package package_version <<<"${made_by[$soname]}"
    copyright="$deps/licences/$package.copyright"
    [ -r "$copyright" ] || fail "no copyright file for $package ($copyright)"
    cp "$copyright" "$stage/licences/"
    licence=$(main_licence "$copyright")
    free_licence "$licence" || fail "lib/$soname: its copyright file gives the licence '$licence' ($package)"
    printf '  %-26s %-30s %s\n' "lib/$soname" "$package $package_version" "$licence" >>"$library_table"
    # A few copyright files name a text the SPDX way (GPL-3.0 for GPL-3).
    # shellcheck disable=SC2013 # the names are single words
    for text in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9._+-]*[A-Za-z0-9]' "$copyright" | sort -u); do
        [ -r "$text" ] || text=${text%.0}
        [ -r "$text" ] || fail "$copyright refers to $text, which is missing"
        cp -L "$text" "$stage/licences/common-licenses/"
    done
done
rmdir --ignore-fail-on-non-empty "$stage/licences/common-licenses"
shipping=$(listed "$work/source/tools/release/libraries" linux ships) || fail "no list of the shipped libraries"
same_names "${!bundled[*]}" "$shipping" ||
    fail "lib/ would hold $(printf '%s\n' "${!bundled[@]}" | LC_ALL=C sort | tr '\n' ' ')where" \
        "tools/release/libraries says the release ships $(echo $shipping)"

# What each Debian release the archive was tried on calls the package of
# this machine's (Debian 12) that holds a library: the names
# tools/release/package-names gives where they changed, else the same.
declare -A names_on=()
while read -r package names; do
    names_on[$package]="$package $names"
done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$work/source/tools/release/package-names")
read -r -a releases <<<"${names_on[release]:-}"
[ ${#releases[@]} -gt 2 ] || fail "tools/release/package-names names no releases"
releases=("${releases[@]:1}")
# A table line: the first word in a column of 26, each other in one of 21.
columns() {
    local line
    line=$(printf '  %-24s' "$1")
    shift
    line=$line$(printf ' %-20s' "$@")
    printf '%s\n' "${line%"${line##*[! ]}"}"
}
# A table row: the soname, then its package on each release.
package_row() {
    local names=${names_on[$2]:-} release
    if [ -z "$names" ]; then
        for release in "${releases[@]}"; do
            names="$names $2"
        done
    fi
    # shellcheck disable=SC2086 # one name a release
    columns "$1" $names
}
table_head=$(columns library "${releases[@]}")
system_table="$work/system.txt"
echo "$table_head" >"$system_table"
for soname in $(printf '%s\n' "${!system_used[@]}" | sort); do
    if [ -n "${found[$soname]:-}" ]; then
        package=$(package_of "$(readlink -f "${found[$soname]}")")
    else # the loader itself, which ldd names without an arrow
        package=$(dpkg-query -S "*/$soname" | head -n 1 | sed 's/: .*//')
    fi
    package_row "$soname" "${package%%:*}" >>"$system_table"
done

# The client libraries SDL2 opens at run time when the system has them (X11,
# Wayland, the sound servers), as its build configured them.
runtime_table="$work/runtime.txt"
echo "$table_head" >"$runtime_table"
sed -n 's/^#define SDL_[A-Z0-9_]*_DYNAMIC[A-Z0-9_]* "\(.*\)"$/\1/p' "$deps/include/SDL2/SDL_config.h" | sort -u |
    while read -r soname; do
        path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ && !found { print $NF; found = 1 }')
        package=""
        [ -z "$path" ] || package=$(package_of "$(readlink -f "$path")")
        package_row "$soname" "${package%%:*}"
    done >>"$runtime_table"
[ "$(wc -l <"$runtime_table")" -gt 1 ] || fail "SDL2's build names no library it loads at run time"

# README.txt: the template with this release's facts put in.
while IFS= read -r line; do
    case "$line" in
    @LIBRARIES@) cat "$library_table" ;;
    @SYSTEM_LIBRARIES@) cat "$system_table" ;;
    @RUNTIME_LIBRARIES@) cat "$runtime_table" ;;
    *)
        line=${line//@VERSION@/$version}
        line=${line//@GLIBC@/$glibc}
        line=${line//@GLIBCXX@/$glibcxx}
        printf '%s\n' "$line"
        ;;
    esac
done <"$work/source/tools/release/README.txt" >"$stage/README.txt"

no_machine_folders "$work/stage"

mkdir -p dist
[ ! -L dist ] || fail "dist is a symbolic link; the archive is written only into a real folder"
archive="dist/$name.tar.gz"
partial=$(mktemp "dist/.$name.XXXXXX.partial")
trap 'rm -f "$partial"' EXIT
tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --mode='u+rwX,go+rX,go-w' -C "$work/stage" -cf - "$name" | gzip -n -9 >"$partial"
chmod 644 "$partial"
mv -f "$partial" "$archive"
trap - EXIT

echo "release-linux: $archive ($(du -k "$archive" | cut -f1) KiB, sha256 $(sha256sum "$archive" | cut -d' ' -f1))" >&2
echo "release-linux: ${#bundled[@]} libraries in lib/; needs glibc $glibc and GLIBCXX_$glibcxx" >&2
echo "$archive"
