#!/bin/sh
# Builds the libraries that the Windows release links and ships, for 64-bit
# Windows with Debian's MinGW-w64 cross compiler, from Debian's own source
# packages at the versions pinned below: zlib, libpng, libogg, libvorbis,
# SDL 1.2 and SDL_mixer, each configured with only what the show uses; and
# the show's stand-in for SDL_image (tools/windows/sdl_image), since the
# archive serves no source of SDL_image itself.
#
# Sources come through apt from the Debian mirror this machine's apt already
# uses, with a private apt configuration under the cache (nothing of the
# system's apt state changes): apt checks each file against the archive's
# signed index, this script checks each .dsc against the SHA-256 recorded
# below, and dpkg-source checks the tarballs against the .dsc.
#
# The result is cached outside the clone, in INTRO_WINDOWS_CACHE (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/intro-windows), under a name made from
# everything that goes into it: this script's commands, the stand-in's
# sources and the compiler. It appears there only once complete, and later
# runs reuse it. The one line on standard output is the folder that holds it
# (include/, lib/, bin/ with the DLLs, licences/ with Debian's copyright file
# of each source package, and versions.txt, which names each DLL's source
# package and version); progress goes to standard error.
#
# Usage: tools/windows/build-deps.sh      (tools/setup.sh windows installs
# what it needs). Exit status 2 when Debian's archive cannot be reached for
# sources that are not cached yet, 1 on any other failure.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# Source package, version, SHA-256 of its .dsc. Debian 12's versions; the
# archive here serves no security-suite sources, so zlib and libpng are the
# ones of the last point release.
pins="
zlib 1:1.2.13.dfsg-1 3fa1e6b2fc525062aa88207dda52fed8e045373c809d362fe8a2bfbf7cf515a8
libpng1.6 1.6.39-2+deb12u5 7b86211030a34deb6b0a2cd7e1d9db0fe92443fd30cab537fb89b1e7f7c9f188
libogg 1.3.5-3 dd0bac7c6961f95290250f82940aba93582edc3924372afc8fd310af5db995a0
libvorbis 1.3.7-1 b25d27beb9162607c95cf58aa2b764d110bd1a1568d3926a96c523320b49171f
libsdl1.2 1.2.15+dfsg2-8 ff6cf187235703226f91af9d636255c5d7141bf1a693aa37293ceeb11430cc33
sdl-mixer1.2 1.2.12-17 be401f8d10dd238288499a4938bb9548ded7e43fa63e0a6e0433261f95d58b30
"
suite=bookworm
host=x86_64-w64-mingw32
cc=$host-gcc-win32
export CFLAGS=-O2

say() {
    echo "build-deps: $*" >&2
}
die() {
    say "$*"
    exit 1
}

for tool in "$cc" "$host-ar" dpkg-source apt-get make pkg-config sha256sum flock; do
    command -v "$tool" >/dev/null || die "$tool is missing (tools/setup.sh windows installs it)"
done

cache=${INTRO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/intro-windows}
case $cache in
*[[:space:]]*) die "the cache folder '$cache' has white space, which the libraries' builds cannot take" ;;
esac
mkdir -p "$cache/sources"
# One run at a time builds in this cache; a second waits for the first.
exec 9<"$cache"
flock 9

# The name: this script without its comment lines (which change no build),
# the stand-in's sources, the compiler and MinGW-w64's headers and libraries.
key=$( (
    sed '/^[[:space:]]*#/d' "$0"
    cat "$here"/sdl_image/*
    "$cc" --version | head -n 1
    dpkg-query -W mingw-w64-x86-64-dev 2>/dev/null || true
) | sha256sum | cut -c1-16)
ready=$cache/deps-$key
if [ -d "$ready" ] && [ -f "$ready/versions.txt" ]; then
    say "reusing $ready"
    cd "$ready" && pwd -P
    exit 0
fi

# ---- Sources ---------------------------------------------------------------

# The .dsc file name of a source package version (no epoch).
dsc_name() {
    echo "${1}_${2#*:}.dsc"
}

# The files a .dsc lists beside itself.
dsc_files() {
    sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ [0-9a-f]\{64\} [0-9]* //p' "$1"
}

# Whether the cached sources of a package are all there, the .dsc as pinned.
have_sources() {
    [ -f "$cache/sources/$2" ] || return 1
    [ "$(sha256sum <"$cache/sources/$2" | cut -d' ' -f1)" = "$1" ] || return 1
    for file in $(dsc_files "$cache/sources/$2"); do
        [ -f "$cache/sources/$file" ] || return 1
    done
}

# The URI of the Debian archive (not its security archive) that this
# machine's apt takes packages from, as its last update found it.
debian_mirror() {
    apt-get indextargets --format '$(ORIGIN)|$(LABEL)|$(REPO_URI)' | awk -F'|' '$1 == "Debian" && $2 == "Debian" { print $3; exit }'
}

# apt-get with the private configuration: this suite's source index only,
# its lists and caches under the cache folder.
private_apt() {
    apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$cache/apt/sources.list.d" \
        -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache="$cache/apt/cache" \
        -o APT::Sandbox::User="$(id -un)" "$@"
}

apt_ready=no
# Makes the private apt configuration and fetches the suite's source index.
prepare_apt() {
    [ "$apt_ready" = yes ] && return
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || die "apt knows no Debian archive here to take sources from (apt-get update first)"
    mkdir -p "$cache/apt/sources.list.d" "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial"
    list=$cache/apt/sources.list.d/debian-$suite-src.sources
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
        "$mirror" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg >"$list.partial.$$"
    mv -f "$list.partial.$$" "$list"
    say "fetching the source index of Debian $suite from $mirror"
    # Status 2: the archive cannot be reached, which callers may tell apart.
    private_apt update >&2 || { say "cannot fetch the source index"; exit 2; }
    apt_ready=yes
}

# Fetches one pinned source package into the source cache: into a fresh
# folder first, moved beside the others once its .dsc is the pinned one.
fetch_sources() {
    package=$1 version=$2 sha=$3 dsc=$4
    prepare_apt
    say "fetching $package $version"
    scratch=$(mktemp -d "$cache/sources/fetch.XXXXXX")
    (cd "$scratch" && private_apt -qq source --download-only "$package=$version" >&2) ||
        { rm -rf "$scratch"; die "cannot fetch $package $version from Debian's archive"; }
    got=$(sha256sum <"$scratch/$dsc" | cut -d' ' -f1)
    if [ "$got" != "$sha" ]; then
        rm -rf "$scratch"
        die "$dsc has SHA-256 $got, not the pinned $sha"
    fi
    for file in $(dsc_files "$scratch/$dsc") "$dsc"; do
        mv -f "$scratch/$file" "$cache/sources/$file"
    done
    rm -rf "$scratch"
}

echo "$pins" | while read -r package version sha; do
    [ -n "$package" ] || continue
    dsc=$(dsc_name "$package" "$version")
    have_sources "$sha" "$dsc" || fetch_sources "$package" "$version" "$sha" "$dsc"
done

# ---- Builds ----------------------------------------------------------------

prefix=$(mktemp -d "$cache/deps-$key.XXXXXX")
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"; [ -f "$prefix/versions.txt" ] || rm -rf "$prefix"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$prefix/bin" "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/licences"
# Only our own libraries, never the build machine's, are found by pkg-config.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=
cross="--host=$host --prefix=$prefix --disable-static CC=$cc CPPFLAGS=-I$prefix/include LDFLAGS=-L$prefix/lib"

# Unpacks a source package (dpkg-source checks its files against the .dsc and
# applies Debian's patches) into $work/NAME and enters it. Every file gets the
# same time, so that make never tries to run the autotools again over files
# that the patches touched.
unpack() {
    package=$1 version=$2 name=$3
    dpkg-source -x "$cache/sources/$(dsc_name "$package" "$version")" "$work/$name" >"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log" >&2; die "cannot unpack $package $version"; }
    find "$work/$name" -exec touch -h -d @1700000000 {} +
    cd "$work/$name"
}

# Runs a build step with its output in the library's log, shown on failure.
step() {
    log=$work/$name.log
    "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; die "$name: '$*' failed"; }
}

# Copies Debian's copyright file of the unpacked source package, which names
# every copyright holder and licence of its files, into licences/.
licence() {
    cp debian/copyright "$prefix/licences/$package.copyright"
}

# zlib, as upstream's win32/Makefile.gcc builds it (Debian leaves win32/ out).
build_zlib() {
    unpack zlib "$1" zlib
    for source in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
        inftrees trees uncompr zutil; do
        step "$cc" $CFLAGS -Wall -c "$source.c"
    done
    step "$cc" -shared -o zlib1.dll ./*.o -Wl,--out-implib,libz.dll.a
    cp zlib1.dll "$prefix/bin/"
    cp libz.dll.a "$prefix/lib/"
    cp zlib.h zconf.h "$prefix/include/"
    sed -e "s|@prefix@|$prefix|; s|@exec_prefix@|\${prefix}|; s|@libdir@|\${exec_prefix}/lib|" \
        -e "s|@sharedlibdir@|\${libdir}|; s|@includedir@|\${prefix}/include|" \
        -e "s|@VERSION@|$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' zlib.h)|" zlib.pc.in \
        >"$prefix/lib/pkgconfig/zlib.pc"
    licence
}

# libpng: the library, its headers and pkg-config file, not its tools.
build_libpng() {
    unpack libpng1.6 "$1" libpng
    step ./configure $cross
    step make libpng16.la
    step make install-libLTLIBRARIES install-pkgincludeHEADERS install-nodist_pkgincludeHEADERS \
        install-pkgconfigDATA
    licence
}

build_libogg() {
    unpack libogg "$1" libogg
    step ./configure $cross
    step make
    step make install
    licence
}

build_libvorbis() {
    unpack libvorbis "$1" libvorbis
    step ./configure $cross --disable-docs --disable-examples
    step make
    step make install
    licence
}

# SDL 1.2 without the joystick and CD-ROM subsystems, which the show does not
# use, and without hand-written assembly (nasm), so that the result does not
# depend on whether nasm is installed. Video and sound keep SDL's Windows
# defaults: the GDI driver with OpenGL, DirectSound before the waveOut API.
build_sdl() {
    unpack libsdl1.2 "$1" sdl
    step ./configure $cross --disable-joystick --disable-cdrom --disable-nasm
    step make
    step make install
    licence
}

# SDL_mixer for Ogg Vorbis music only, linked to libvorbisfile (not loaded
# at run time); its example players are not built.
build_sdl_mixer() {
    unpack sdl-mixer1.2 "$1" sdl_mixer
    step ./configure $cross --with-sdl-prefix="$prefix" --disable-music-cmd --disable-music-wave \
        --disable-music-mod --disable-music-midi --disable-music-flac --disable-music-mp3 --enable-music-ogg \
        --disable-music-ogg-shared
    step make build/libSDL_mixer.la
    step make install-hdrs install-lib
    licence
}

# The stand-in for SDL_image: a static library with SDL_image's header name
# and pkg-config module, so the show builds against it unchanged.
build_sdl_image() {
    name=sdl_image
    mkdir -p "$work/$name"
    cd "$work/$name"
    step "$cc" $CFLAGS -std=c99 -Wall -Wextra $(pkg-config --cflags sdl libpng16) -I"$here/sdl_image" \
        -c "$here/sdl_image/load.c" -o load.o
    step "$host-ar" rcs "$prefix/lib/libSDL_image.a" load.o
    cp "$here/sdl_image/SDL_image.h" "$prefix/include/SDL/"
    printf '%s\n' "prefix=$prefix" "libdir=\${prefix}/lib" "includedir=\${prefix}/include" "" \
        "Name: SDL_image" "Description: the show's stand-in for SDL_image: IMG_Load for PNG and BMP" \
        "Version: 1.2.12" "Requires: sdl libpng16" "Libs: -L\${libdir} -lSDL_image" \
        "Cflags: -I\${includedir}/SDL" >"$prefix/lib/pkgconfig/SDL_image.pc"
}

version_of() {
    echo "$pins" | awk -v p="$1" '$1 == p { print $2 }'
}

# Each DLL in bin/, the source package it was built from and its version,
# one a line, recorded as the builds make them.
: >"$work/dlls.txt"
started=$(date +%s)
for part in "zlib zlib" "libpng libpng1.6" "libogg libogg" "libvorbis libvorbis" "sdl libsdl1.2" \
    "sdl_mixer sdl-mixer1.2"; do
    set -- $part
    say "building $2 $(version_of "$2")"
    "build_$1" "$(version_of "$2")"
    for dll in "$prefix"/bin/*.dll; do
        dll=$(basename "$dll")
        grep -q "^$dll " "$work/dlls.txt" || echo "$dll $2 $(version_of "$2")" >>"$work/dlls.txt"
    done
done
say "building the SDL_image stand-in"
build_sdl_image

cp "$work/dlls.txt" "$prefix/versions.txt"
say "built in $(($(date +%s) - started)) s"
# The final name appears only now, pointing at the complete folder.
ln -s "$(basename "$prefix")" "$work/link"
mv -T "$work/link" "$ready"
cd "$ready" && pwd -P
