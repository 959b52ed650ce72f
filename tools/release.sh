#!/usr/bin/env bash
# Builds the release archive dist/intro-VERSION-linux-x86_64.tar.gz: the show
# and the capture program, built in Release mode from the current commit (a
# clean export of it, so nothing uncommitted gets in), with every library
# they need that the system does not provide (tools/release/system-libraries)
# in lib/, the data, README.txt and the bundled libraries' licences. Two runs
# on the same commit give the same archive: names sorted, every time stamp
# the commit's, owner 0, gzip without a name or time.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022

# The oldest glibc and libstdc++ for which the systems named in README.txt
# hold; a build that needs newer ones must name other systems.
readonly named_systems_glibc=2.36 named_systems_glibcxx=3.4.30
# A bundled library's need that is met by another library: libGLU asks for
# GLVND's libOpenGL.so.0, which many systems lack; libGL.so.1, which is
# wherever OpenGL is, carries the same entry points.
readonly replaced_needs="libOpenGL.so.0=libGL.so.1"

fail()
{
    echo "release: $*" >&2
    exit 1
}

tools/setup.sh release
version=$(tools/version.sh)
name="intro-$version-linux-x86_64"
work=build-release
. tools/release/export-commit.sh
export_commit "$work" release

echo "release: building $name from $commit" >&2
cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DINTRO_BUNDLED_LIBS=ON \
    -DBUILD_TESTING=OFF -DINTRO_BENCH=OFF >&2
cmake --build "$work/build" -j 2 --target intro intro-capture >&2

stage="$work/stage/$name"
mkdir -p "$stage/lib" "$stage/licences/common-licenses"
cp "$work/source/LICENSE" "$stage/LICENSE"
for program in intro intro-capture; do
    [ -x "$work/build/$program" ] || fail "$program was not built"
    cp "$work/build/$program" "$stage/$program"
    strip "$stage/$program"
done
cp -R "$work/source/data" "$stage/data"

# Sonames the system provides, from the list without its comments.
declare -A system=()
while read -r soname _; do
    system[$soname]=1
done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$work/source/tools/release/system-libraries")

# Where this machine has each library the programs load, as the loader finds it.
declare -A found=()
while read -r soname arrow path _; do
    [ "$arrow" = "=>" ] || continue
    [ "$path" != "not" ] || fail "$soname is not found on this machine"
    found[$soname]=$path
done < <(ldd "$work/build/intro" "$work/build/intro-capture")

# The libraries an ELF file asks for (DT_NEEDED).
needs()
{
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}

# Copies the libraries reachable from the programs through bundled libraries
# into lib/, under their sonames, as the loader looks them up; what the system
# provides is noted and not followed further.
declare -A bundled=() system_used=()
patched=()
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
        [ -n "${found[$soname]:-}" ] || fail "$file needs $soname, which the programs do not load here"
        bundled[$soname]=$(readlink -f "${found[$soname]}")
        cp "${bundled[$soname]}" "$stage/lib/$soname"
        chmod 644 "$stage/lib/$soname"
        for pair in $replaced_needs; do
            if needs "$stage/lib/$soname" | grep -qxF "${pair%%=*}"; then
                patchelf --replace-needed "${pair%%=*}" "${pair#*=}" "$stage/lib/$soname"
                patched+=("  lib/$soname asks for ${pair#*=} in place of ${pair%%=*}.")
            fi
        done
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

# Each bundled library's package, its source and version, and its copyright
# file with the licence texts that file points to.
library_table="$work/libraries.txt"
: >"$library_table"
for soname in $(printf '%s\n' "${!bundled[@]}" | sort); do
    package=$(package_of "${bundled[$soname]}")
    source=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$package")
    plain=${package%%:*}
    copyright="/usr/share/doc/$plain/copyright"
    [ -r "$copyright" ] || fail "no copyright file for $plain ($copyright)"
    cp -L "$copyright" "$stage/licences/$plain.copyright"
    printf '  %-26s %-34s %s\n' "lib/$soname" "$source" "licences/$plain.copyright" >>"$library_table"
    # A few copyright files name a text the SPDX way (GPL-3.0 for GPL-3).
    # shellcheck disable=SC2013 # the names are single words
    for text in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9._+-]*[A-Za-z0-9]' "$copyright" | sort -u); do
        [ -r "$text" ] || text=${text%.0}
        [ -r "$text" ] || fail "$copyright refers to $text, which is missing"
        cp -L "$text" "$stage/licences/common-licenses/"
    done
done
system_table="$work/system.txt"
: >"$system_table"
for soname in $(printf '%s\n' "${!system_used[@]}" | sort); do
    if [ -n "${found[$soname]:-}" ]; then
        package=$(package_of "$(readlink -f "${found[$soname]}")")
    else # the loader itself, which ldd names without an arrow
        package=$(dpkg-query -S "*/$soname" | head -n 1 | sed 's/: .*//')
    fi
    printf '  %-26s %s\n' "$soname" "${package%%:*}" >>"$system_table"
done

# README.txt: the template with this release's facts put in.
while IFS= read -r line; do
    case "$line" in
    @LIBRARIES@) cat "$library_table" ;;
    @SYSTEM_LIBRARIES@) cat "$system_table" ;;
    @PATCHED@) printf '%s\n' "${patched[@]}" ;;
    *)
        line=${line//@VERSION@/$version}
        line=${line//@GLIBC@/$glibc}
        line=${line//@GLIBCXX@/$glibcxx}
        printf '%s\n' "$line"
        ;;
    esac
done <"$work/source/tools/release/README.txt" >"$stage/README.txt"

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

echo "release: $archive ($(du -k "$archive" | cut -f1) KiB, sha256 $(sha256sum "$archive" | cut -d' ' -f1))" >&2
echo "release: ${#bundled[@]} libraries in lib/; needs glibc $glibc and GLIBCXX_$glibcxx" >&2
echo "$archive"
