#!/bin/sh
# Builds the libraries that a release bundles, for Linux (x86-64, with the
# build machine's compiler) or for 64-bit Windows (with Debian's MinGW-w64
# cross compiler), from Debian 12's own source packages at the versions pinned
# below, each configured with only what the show uses: SDL2, the SDL 1.2 API
# over it (sdl12-compat, its release tarball kept in third_party/ since
# Debian's archive serves no source of it), SDL_mixer with Ogg Vorbis only, libvorbis, libogg,
# libpng, and on Windows zlib, on Linux GLU; and the show's stand-in for
# SDL_image (src/sdl_image), since the archive serves no source of
# SDL_image itself. Which of the libraries built a release ships, and what it
# leaves to the system, is the list tools/release/libraries.
#
# Sources come through apt from the Debian mirror this machine's apt already
# uses, with a private apt configuration under the cache (nothing of the
# system's apt state changes): apt checks each file against the archive's
# signed index, this script checks each .dsc against the SHA-256 recorded
# below, and dpkg-source checks the tarballs against the .dsc.
#
# The result is cached outside the clone, in INTRO_DEPS_CACHE (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/intro-deps), under a name made from
# everything that goes into it: this script's commands, the sources kept in
# the repository and the compiler. It appears there only once complete, and
# later runs reuse it. The one line on standard output is the folder that
# holds it (include/, lib/, bin/, licences/ with a copyright file for each
# source, and versions.txt, which names each shared library's file, its
# source and version); progress goes to standard error.
#
# Usage: tools/release/build-deps.sh linux|windows   (tools/setup.sh release or
# windows installs what it needs); tools/release/build-deps.sh --dev-packages
# prints the development packages the Linux build needs, for tools/setup.sh. Exit status 2 when Debian's archive cannot
# be reached for sources that are not cached yet, 1 on any other failure.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
target=${1:-}

# For which target, source package, version, SHA-256 of its .dsc. Debian
# 12's versions; the archive here serves no security-suite sources, so zlib
# and libpng are the ones of the last point release. The archive serves
# libglu's .dsc and upstream tarball but not Debian's changes to it ("orig"):
# it is built from the upstream tarball the .dsc names, checked against it.
pins="
all libogg 1.3.5-3 dd0bac7c6961f95290250f82940aba93582edc3924372afc8fd310af5db995a0
all libvorbis 1.3.7-1 b25d27beb9162607c95cf58aa2b764d110bd1a1568d3926a96c523320b49171f
all libpng1.6 1.6.39-2+deb12u5 7b86211030a34deb6b0a2cd7e1d9db0fe92443fd30cab537fb89b1e7f7c9f188
all libsdl2 2.26.5+dfsg-1 95b9a18130d98164e7856eca8ac1a2eb65d822ac4872ef8862ceed2cb1662136
all sdl-mixer1.2 1.2.12-17 be401f8d10dd238288499a4938bb9548ded7e43fa63e0a6e0433261f95d58b30
windows zlib 1:1.2.13.dfsg-1 3fa1e6b2fc525062aa88207dda52fed8e045373c809d362fe8a2bfbf7cf515a8
linux-orig libglu 9.0.2-1.1 b36c23281cbc1c4c6371b81d991b3074ce28b880d46fe8a5747677495f7c55b2
"
compat_version=1.2.76
compat=$project/third_party/sdl12-compat-$compat_version.tar.gz
# SHA-256 of the sdl12-compat release tarball kept in third_party/.
compat_sha=68dd9d6a398332d0ce2867985bfc5f87be238b3f99044dc0974f158aa57937b5
suite=bookworm
# The development packages of the Linux libraries SDL2 is built against
# (their headers only: it loads the libraries themselves at run time).
linux_dev_packages="libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxfixes-dev
libxkbcommon-dev libwayland-dev wayland-protocols libdecor-0-dev libegl-dev libgl-dev libgles-dev
libasound2-dev libpulse-dev libpipewire-0.3-dev libdbus-1-dev"
if [ "$target" = --dev-packages ]; then
    echo $linux_dev_packages
    exit 0
fi
export MAKEFLAGS=-j2

say() {
    echo "build-deps: $*" >&2
}
die() {
    say "$*"
    exit 1
}

case $target in
linux)
    cc="gcc"
    ar="ar"
    # shellcheck disable=SC2086 # one word a package
    dpkg-query -W $linux_dev_packages >/dev/null 2>&1 ||
        die "SDL2's development packages are missing (tools/setup.sh release installs them)"
    ;;
windows)
    host=x86_64-w64-mingw32
    cc=$host-gcc-win32
    ar=$host-ar
    ;;
*) die "usage: $0 linux|windows" ;;
esac

for tool in "$cc" "$ar" cmake patch dpkg-source apt-get make pkg-config sha256sum flock readelf; do
    command -v "$tool" >/dev/null || die "$tool is missing (tools/setup.sh release or windows installs it)"
done

cache=${INTRO_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/intro-deps}
case $cache in
*[[:space:]]*) die "the cache folder '$cache' has white space, which the libraries' builds cannot take" ;;
esac
mkdir -p "$cache/sources"
# One run at a time builds in this cache; a second waits for the first.
exec 9<"$cache"
flock 9

# The name: the target, this script without its comment lines (which change
# no build), the sources kept here, the compiler, and on Windows MinGW-w64's
# headers and libraries, on Linux the development packages SDL2 is built with.
key=$( (
    echo "$target"
    sed '/^[[:space:]]*#/d' "$0"
    find "$project/src/sdl_image/load.c" "$project/src/sdl_image/SDL_image.h" "$project/src/png_writer/png_signature.h" "$compat" "$project/third_party/sdl12-compat-patches" "$project/third_party/sdl2-patches" "$project/third_party/sdl-mixer1.2-patches" "$project/LICENSE" -type f | LC_ALL=C sort | xargs cat
    "$cc" --version | head -n 1
    if [ "$target" = windows ]; then
        dpkg-query -W mingw-w64-x86-64-dev 2>/dev/null || true
    else
        # shellcheck disable=SC2086 # one word a package
        dpkg-query -W $linux_dev_packages
    fi
) | sha256sum | cut -c1-16)
ready=$cache/$target-$key
if [ -d "$ready" ] && [ -f "$ready/versions.txt" ]; then
    say "reusing $ready"
    cd "$ready" && pwd -P
    exit 0
fi

# The pins of this target: "package version sha kind", kind being "debian"
# or "orig".
target_pins() {
    echo "$pins" | awk -v t="$target" '$1 == "all" || $1 == t { print $2, $3, $4, "debian" }
        $1 == t "-orig" { print $2, $3, $4, "orig" }'
}

# ---- Sources ---------------------------------------------------------------

# The .dsc file name of a source package version (no epoch).
dsc_name() {
    echo "${1}_${2#*:}.dsc"
}

# The files a .dsc lists beside itself: all of them, or (orig) the upstream
# tarball only.
dsc_files() {
    sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ [0-9a-f]\{64\} [0-9]* //p' "$1" |
        if [ "${2:-debian}" = orig ]; then grep '\.orig\.tar\.'; else cat; fi
}

# Whether the cached sources of a package are all there, the .dsc as pinned.
have_sources() {
    [ -f "$cache/sources/$2" ] || return 1
    [ "$(sha256sum <"$cache/sources/$2" | cut -d' ' -f1)" = "$1" ] || return 1
    for file in $(dsc_files "$cache/sources/$2" "$3"); do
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
# apt checks each file it gets against the signed index, which for "orig"
# packages lets it fetch the .dsc and the tarball but not the missing rest.
fetch_sources() {
    package=$1 version=$2 sha=$3 dsc=$4 kind=$5
    prepare_apt
    say "fetching $package $version"
    scratch=$(mktemp -d "$cache/sources/fetch.XXXXXX")
    (cd "$scratch" && private_apt -qq source --download-only "$package=$version" >&2) ||
        [ "$kind" = orig ] || { rm -rf "$scratch"; die "cannot fetch $package $version from Debian's archive"; }
    [ -f "$scratch/$dsc" ] || { rm -rf "$scratch"; die "cannot fetch $dsc from Debian's archive"; }
    got=$(sha256sum <"$scratch/$dsc" | cut -d' ' -f1)
    if [ "$got" != "$sha" ]; then
        rm -rf "$scratch"
        die "$dsc has SHA-256 $got, not the pinned $sha"
    fi
    for file in $(dsc_files "$scratch/$dsc" "$kind") "$dsc"; do
        [ -f "$scratch/$file" ] || { rm -rf "$scratch"; die "cannot fetch $file from Debian's archive"; }
        mv -f "$scratch/$file" "$cache/sources/$file"
    done
    rm -rf "$scratch"
}

target_pins | while read -r package version sha kind; do
    dsc=$(dsc_name "$package" "$version")
    have_sources "$sha" "$dsc" "$kind" || fetch_sources "$package" "$version" "$sha" "$dsc" "$kind"
done

# ---- Builds ----------------------------------------------------------------

# Both folders by their real paths, as the compiler sees them below.
prefix=$(cd "$(mktemp -d "$cache/$target-$key.XXXXXX")" && pwd -P)
work=$(cd "$(mktemp -d "$cache/build.XXXXXX")" && pwd -P)
trap 'rm -rf "$work"; [ -f "$prefix/versions.txt" ] || rm -rf "$prefix"' EXIT
trap 'exit 130' INT TERM
# Source file names that reach the libraries (SDL's assertions and error
# messages name them) are written relative to the build and install folders,
# which are random folders of this machine's cache: the same bytes on any
# machine.
CFLAGS="-O2 -g0 -ffile-prefix-map=$work/= -ffile-prefix-map=$prefix/= -ffile-prefix-map=$project/="
export CFLAGS CXXFLAGS="$CFLAGS"
# One time for every source file and for the compiler's __DATE__ and
# __TIME__ (sdl12-compat's version string has them), whenever and for
# whichever commit the libraries are built: a release script's own
# SOURCE_DATE_EPOCH, its commit's time, would make them differ by the commit
# at which the cache was filled.
export SOURCE_DATE_EPOCH=1700000000
mkdir -p "$prefix/bin" "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/licences"
configure="--prefix=$prefix --disable-static CC=$cc CPPFLAGS=-I$prefix/include LDFLAGS=-L$prefix/lib"
if [ "$target" = windows ]; then
    configure="--host=$host $configure"
    # Only our own libraries, never the build machine's, are found by pkg-config.
    export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=
else
    # Ours first; SDL2 finds the headers of the system's X11, Wayland and sound
    # server clients, which it loads at run time.
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    # Configure checks and the next library's build run against ours.
    export LD_LIBRARY_PATH="$prefix/lib"
fi

# Unpacks a source package (dpkg-source checks its files against the .dsc and
# applies Debian's patches; an "orig" package's upstream tarball is checked
# against the .dsc here) into $work/NAME and enters it. Every file gets the
# same time, so that make never tries to run the autotools again over files
# that the patches touched.
unpack() {
    package=$1 version=$2 name=$3
    dsc=$cache/sources/$(dsc_name "$package" "$version")
    if [ "$(target_pins | awk -v p="$package" '$1 == p { print $4 }')" = orig ]; then
        tarball=$(dsc_files "$dsc" orig)
        (cd "$cache/sources" && sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\.orig\.tar\..*\)/\1  \2/p' \
            "$dsc" | sha256sum -c --quiet >&2) || die "$tarball does not match $dsc"
        mkdir -p "$work/$name"
        tar -xf "$cache/sources/$tarball" -C "$work/$name" --strip-components=1
    else
        dpkg-source -x "$dsc" "$work/$name" >"$work/$name.log" 2>&1 ||
            { cat "$work/$name.log" >&2; die "cannot unpack $package $version"; }
    fi
    find "$work/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    cd "$work/$name"
}

# Runs a build step with its output in the library's log, shown on failure.
step() {
    log=$work/$name.log
    "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; die "$name: '$*' failed"; }
}

# Runs the unpacked library's configure script with the common options and
# its own, then tells the libtool script it wrote to give the libraries no
# run path: it would write the folder of each libtool library linked into
# them, a folder of this machine's cache (the programs' own run path finds
# every bundled library).
configure_library() {
    step ./configure $configure "$@"
    [ -f libtool ] || return 0
    step sed -i -e 's|^hardcode_libdir_flag_spec=.*|hardcode_libdir_flag_spec=""|' \
        -e 's|^runpath_var=LD_RUN_PATH$|runpath_var=NO_RUN_PATH|' libtool
}

# Copies Debian's copyright file of the unpacked source package, which names
# every copyright holder and licence of its files, into licences/.
licence() {
    cp debian/copyright "$prefix/licences/$package.copyright"
}

# Writes a copyright file in Debian's format for a source that comes without
# one: its name, where it came from, the licence's short name and its text.
write_copyright() {
    file=$prefix/licences/$1.copyright
    {
        echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
        echo "Upstream-Name: $1"
        echo "Source: $2"
        echo
        echo "Files: *"
        echo "License: $3"
        sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$4"
    } >"$file"
}

# zlib (Windows only; Linux systems have their own), as upstream's
# win32/Makefile.gcc builds it (Debian leaves win32/ out).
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
    configure_library
    step make libpng16.la
    step make install-libLTLIBRARIES install-pkgincludeHEADERS install-nodist_pkgincludeHEADERS \
        install-pkgconfigDATA
    licence
}

build_libogg() {
    unpack libogg "$1" libogg
    configure_library
    step make
    step make install
    licence
}

build_libvorbis() {
    unpack libvorbis "$1" libvorbis
    configure_library --disable-docs --disable-examples
    step make
    step make install
    licence
}

# SDL2, with the changes of third_party/sdl2-patches, with the video,
# OpenGL and sound backends of its platform, without
# the joystick, haptic and sensor subsystems, which the show does not use,
# and without hand-written assembly. On Linux: X11 and Wayland (with
# libdecor's window decorations), ALSA, PulseAudio and PipeWire, each
# client library loaded at run time when the system has it, so that the
# library needs none of them to load; no KMS/DRM console video and none
# of the old sound servers.
build_sdl2() {
    unpack libsdl2 "$1" sdl2
    for change in "$project"/third_party/sdl2-patches/*.patch; do
        step patch -p1 -i "$change"
    done
    options="--disable-joystick --disable-haptic --disable-hidapi --disable-sensor --disable-rpath"
    if [ "$target" = linux ]; then
        options="$options --enable-video-x11 --enable-x11-shared --enable-video-wayland --enable-wayland-shared
            --enable-libdecor --enable-libdecor-shared --enable-video-opengl --enable-video-opengles
            --enable-alsa --enable-alsa-shared --enable-pulseaudio --enable-pulseaudio-shared
            --enable-pipewire --enable-pipewire-shared --disable-jack --disable-esd --disable-arts --disable-nas
            --disable-sndio --disable-libsamplerate --disable-video-kmsdrm --disable-video-vulkan
            --disable-video-directfb --disable-video-rpi --disable-video-vivante --disable-libudev --disable-ibus"
    fi
    configure_library $options
    step make
    step make install
    # What the build found: each backend it was meant to have.
    config=$prefix/include/SDL2/SDL_config.h
    if [ "$target" = linux ]; then
        for wanted in SDL_VIDEO_DRIVER_X11_DYNAMIC SDL_VIDEO_DRIVER_WAYLAND_DYNAMIC SDL_VIDEO_OPENGL_GLX \
            SDL_VIDEO_OPENGL_EGL SDL_AUDIO_DRIVER_ALSA_DYNAMIC SDL_AUDIO_DRIVER_PULSEAUDIO_DYNAMIC \
            SDL_AUDIO_DRIVER_PIPEWIRE_DYNAMIC; do
            grep -q "^#define $wanted " "$config" || die "SDL2 was configured without $wanted"
        done
    else
        for wanted in SDL_VIDEO_DRIVER_WINDOWS SDL_VIDEO_OPENGL_WGL SDL_AUDIO_DRIVER_WASAPI \
            SDL_AUDIO_DRIVER_DSOUND; do
            grep -q "^#define $wanted " "$config" || die "SDL2 was configured without $wanted"
        done
    fi
    licence
}

# The SDL 1.2 API over SDL2 (the release tarball in third_party/, checked
# against its recorded SHA-256, with the changes of
# third_party/sdl12-compat-patches), with its headers, sdl-config and an
# sdl.pc under the name SDL 1.2 had, for SDL_mixer and the show.
build_sdl12_compat() {
    name=sdl12-compat
    [ "$(sha256sum <"$compat" | cut -d' ' -f1)" = "$compat_sha" ] || die "$compat is not the pinned release"
    mkdir -p "$work/$name-source"
    tar -xzf "$compat" -C "$work/$name-source" --strip-components=1
    for change in "$project"/third_party/sdl12-compat-patches/*.patch; do
        step patch -p1 -d "$work/$name-source" -i "$change"
    done
    mkdir -p "$work/$name"
    cd "$work/$name"
    cross=""
    if [ "$target" = windows ]; then
        cross="-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_RC_COMPILER=$host-windres -DCMAKE_FIND_ROOT_PATH=$prefix"
    fi
    step cmake -S "$work/$name-source" -B . -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$prefix" \
        -DSDL2_INCLUDE_DIR="$prefix/include/SDL2" -DSDL12TESTS=OFF -DCMAKE_C_FLAGS="$CFLAGS" $cross
    step cmake --build . -j 2
    step cmake --install .
    libs="-lSDL"
    cflags="-I\${includedir}/SDL -D_GNU_SOURCE=1 -D_REENTRANT"
    [ "$target" = linux ] || cflags="-I\${includedir}/SDL"
    printf '%s\n' "prefix=$prefix" "libdir=\${prefix}/lib" "includedir=\${prefix}/include" "" "Name: sdl" \
        "Description: the SDL 1.2 API over SDL2 (sdl12-compat)" "Version: $compat_version" \
        "Libs: -L\${libdir} $libs" "Cflags: $cflags" >"$prefix/lib/pkgconfig/sdl.pc"
    write_copyright sdl12-compat "libsdl-org/sdl12-compat, tag release-$compat_version" Zlib \
        "$work/$name-source/LICENSE.txt"
}

# SDL_mixer for Ogg Vorbis music only, linked to libvorbisfile (not loaded
# at run time), with the changes of third_party/sdl-mixer1.2-patches; its
# example players are not built.
build_sdl_mixer() {
    unpack sdl-mixer1.2 "$1" sdl_mixer
    for change in "$project"/third_party/sdl-mixer1.2-patches/*.patch; do
        step patch -p1 -i "$change"
    done
    configure_library --with-sdl-prefix="$prefix" --disable-sdltest --disable-music-cmd \
        --disable-music-wave --disable-music-mod --disable-music-midi --disable-music-flac --disable-music-mp3 \
        --enable-music-ogg --disable-music-ogg-shared
    step make build/libSDL_mixer.la
    step make install-hdrs install-lib
    licence
}

# GLU (Linux only; Windows has its own glu32.dll), linked to the system's
# libGL.so.1, which is wherever OpenGL is. Its licence is the one every
# source file carries, taken from its header.
build_libglu() {
    unpack libglu "$1" libglu
    configure_library --disable-osmesa
    step make
    step make install
    sed -n '2,/^ \*\//{/^ \*\/$/d;s/^ \* \{0,1\}//;p}' include/GL/glu.h >"$work/glu-licence.txt"
    write_copyright libglu "the upstream tarball of Debian's libglu $1" SGI-B-2.0 "$work/glu-licence.txt"
}

# The stand-in for SDL_image, with SDL_image's header name and pkg-config
# module, so the show builds against it unchanged: on Linux a shared library
# under SDL_image's soname (as a separate library, the tests' ideal clock can
# stand in front of its IMG_Load), on Windows a static one.
build_sdl_image() {
    name=sdl_image
    mkdir -p "$work/$name"
    cd "$work/$name"
    flags="$CFLAGS -std=c99 -Wall -Wextra $(pkg-config --cflags sdl libpng16) -I$project/src/sdl_image"
    libs=$(pkg-config --libs sdl libpng16)
    if [ "$target" = linux ]; then
        step "$cc" $flags -fPIC -shared -Wl,-soname,libSDL_image-1.2.so.0 "$project/src/sdl_image/load.c" \
            -o "$prefix/lib/libSDL_image-1.2.so.0" $libs
        ln -s libSDL_image-1.2.so.0 "$prefix/lib/libSDL_image.so"
    else
        step "$cc" $flags -c "$project/src/sdl_image/load.c" -o load.o
        step "$ar" rcs "$prefix/lib/libSDL_image.a" load.o
    fi
    cp "$project/src/sdl_image/SDL_image.h" "$prefix/include/SDL/"
    printf '%s\n' "prefix=$prefix" "libdir=\${prefix}/lib" "includedir=\${prefix}/include" "" \
        "Name: SDL_image" "Description: the show's stand-in for SDL_image: IMG_Load for PNG and BMP" \
        "Version: 1.2.12" "Requires: sdl libpng16" "Libs: -L\${libdir} -lSDL_image" \
        "Cflags: -I\${includedir}/SDL" >"$prefix/lib/pkgconfig/SDL_image.pc"
    write_copyright sdl-image-stand-in "the show's own src/sdl_image" MIT "$project/LICENSE"
}

version_of() {
    target_pins | awk -v p="$1" '$1 == p { print $2 }'
}

# The shared libraries built so far, by the name the loader looks for: a
# DLL's file name on Windows, the soname on Linux.
built_libraries() {
    if [ "$target" = windows ]; then
        for dll in "$prefix"/bin/*.dll; do
            [ -f "$dll" ] && basename "$dll"
        done
    else
        for file in "$prefix"/lib/*.so*; do
            [ -f "$file" ] && [ ! -L "$file" ] || continue
            readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p'
        done
    fi
}

# Each shared library, the source it was built from and its version, one a
# line, recorded as the builds make them.
: >"$work/libraries.txt"
started=$(date +%s)
parts="libpng:libpng1.6 libogg:libogg libvorbis:libvorbis sdl2:libsdl2 sdl12_compat:sdl12-compat
sdl_mixer:sdl-mixer1.2 sdl_image:sdl-image-stand-in"
[ "$target" = windows ] && parts="zlib:zlib $parts"
[ "$target" = linux ] && parts="$parts libglu:libglu"
for part in $parts; do
    function=${part%%:*} package=${part#*:}
    version=$(version_of "$package")
    [ "$package" != sdl12-compat ] || version=$compat_version
    [ "$package" != sdl-image-stand-in ] || version=1.2.12
    say "building $package $version for $target"
    "build_$function" "$version"
    for library in $(built_libraries); do
        grep -q "^$library " "$work/libraries.txt" || echo "$library $package $version" >>"$work/libraries.txt"
    done
done
# A run path would make a library look in this machine's cache, and only
# there, for the libraries it needs (configure_library writes none). Names of
# this machine's folders are looked for in what a release ships, by the
# release scripts.
if [ "$target" = linux ]; then
    for file in "$prefix"/lib/*.so*; do
        [ -f "$file" ] && [ ! -L "$file" ] || continue
        ! readelf -d "$file" | grep -qE '\((RPATH|RUNPATH)\)' || die "$file has a run path"
    done
fi

cp "$work/libraries.txt" "$prefix/versions.txt"
say "built in $(($(date +%s) - started)) s"
# The final name appears only now, pointing at the complete folder.
ln -s "$(basename "$prefix")" "$work/link"
mv -T "$work/link" "$ready"
cd "$ready" && pwd -P
