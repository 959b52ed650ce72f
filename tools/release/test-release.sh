#!/usr/bin/env bash
# Tests the Linux release archive as a viewer gets it: builds it twice with
# tools/release/linux.sh, here and as another machine would (from a clone in
# another folder, with another home and a library cache of its own), which
# must give the same bytes, and checks that lib/ holds exactly the
# intended libraries, none under the GPL or LGPL by the copyright files the
# build recorded, and that the programs' run path is exactly $ORIGIN/lib, and
# plays it here through PulseAudio (tools/ci/test-sound.sh: the music as heard,
# also with a track of a whole number of audio buffers); then unpacks it on fresh, minimal Debian 12, 13 and 14 (testing) systems
# (chroots made by ../shared/tools/fresh-debian) that get only what a desktop
# has at run time, by the package names README.txt gives for that system, and
# no SDL at all, and checks there that every bundled
# library loads from lib/, that intro plays the whole show under the ideal
# clock of the tests' fake_clock.so with the exact status lines, from its own
# folder and from another one, that on a 1920x1080 screen, with a window
# manager and without one, its picture fills the height, centred, and that intro-capture writes the reference frames of
# tests/golden. The results come back to
# build-release-test/SUITE/ and are judged here by build/tests/release_check.
#
# Takes minutes per system and needs root and Debian's package archive, so
# it is a command of its own, not part of tools/test.sh.
#   RELEASE_SUITES="bookworm trixie forky"   the systems to check on
#   FRESH_DEBIAN=PATH                  the fresh-debian tool
# Exit status: 0 when every check that ran passed, 1 when one failed, 77 when
# no system could be checked (the reasons are printed).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
fresh=${FRESH_DEBIAN:-../shared/tools/fresh-debian}
suites=${RELEASE_SUITES:-bookworm trixie forky}
build_ms=500 # how long fake_clock.so makes the picture load take
# The frame whose screen is saved on a 1920x1080 display (12.04 s: textured
# panels and fountains), and another moment it must not look like.
wide_frame=301 other_frame=500
results=build-release-test
. tools/lib/script_helpers.sh
. tools/release/libraries.sh
subject="the release archive"
unchecked=()

# Notes one outcome: passed and failed are checks; a system that could not
# be checked is said, and counts neither way.
outcome()
{
    case "$1" in
    passed) check ok "$2" ;;
    failed) check failed "$2" ;;
    skipped)
        unchecked+=("$2")
        echo "not checked: $2"
        ;;
    esac
}

# Leaves with the status described above.
end_release_test()
{
    [ "$checks_failed" -gt 0 ] || [ "${checked_on:-0}" -gt 0 ] || skip "no system could be checked: ${unchecked[*]}"
    finish
}

# Removes a chroot that fresh-debian kept, once nothing is mounted in it.
remove_chroot()
{
    case "$1" in
    /tmp/fresh-debian.??????) ;;
    *)
        echo "not removing $1: not a fresh-debian chroot"
        return
        ;;
    esac
    if grep -q " $1/" /proc/mounts; then
        echo "left $1 in place: something is still mounted in it"
        return
    fi
    rm -rf --one-file-system "$1"
}

# The archive, twice: here, and as another machine makes it, from a clone of
# this commit in another folder, with a home and a cache of its own, where
# every library is built from source again.
archive=$(tools/release/linux.sh) || {
    outcome failed "tools/release/linux.sh"
    end_release_test
}
elsewhere=$(mktemp -d "${TMPDIR:-/tmp}/intro-elsewhere.XXXXXX")
clone=$elsewhere/another/clone
mkdir -p "$elsewhere/home"
if ! { git clone -q --no-checkout . "$clone" && git -C "$clone" checkout -q --detach "$(git rev-parse HEAD)"; }; then
    outcome failed "cloning this commit into $clone"
    end_release_test
fi
status=0
second=$(HOME=$elsewhere/home INTRO_DEPS_CACHE=$elsewhere/cache "$clone/tools/release/linux.sh") || status=$?
if [ "$status" -eq 77 ]; then
    outcome skipped "the archive made elsewhere: Debian's archive is out of reach for the library sources"
elif [ "$status" -ne 0 ]; then
    outcome failed "tools/release/linux.sh in another folder, with another home and cache"
elif cmp -s "$archive" "$clone/$second"; then
    outcome passed "the archive made in another folder, with another home and cache, is the same byte for byte"
else
    outcome failed "the archive made in another folder, with another home and cache, differs"
    mkdir -p "$elsewhere/here" "$elsewhere/there"
    tar -xzf "$archive" -C "$elsewhere/here" && tar -xzf "$clone/$second" -C "$elsewhere/there" &&
        diff -rq "$elsewhere/here" "$elsewhere/there" | head -n 20
fi
rm -rf "$elsewhere"
if tar -xOzf "$archive" "$(basename "$archive" .tar.gz)/LICENSE" | grep -q "MIT License"; then
    outcome passed "the archive carries the show's licence, LICENSE"
else
    outcome failed "the archive carries no LICENSE"
fi

# lib/ holds exactly the libraries the release is meant to bundle (those
# tools/release/libraries says it ships), and the copyright file the build
# recorded for each puts none under the GPL or LGPL.
intended=$(listed tools/release/libraries linux ships)
unpacked=$(mktemp -d)
tar -xzf "$archive" -C "$unpacked"
top="$unpacked/$(basename "$archive" .tar.gz)"
bundled=$(cd "$top/lib" && ls)
if same_names "$bundled" "$intended"; then
    outcome passed "lib/ holds exactly the intended libraries: $(echo $bundled)"
else
    outcome failed "lib/ holds $(echo $bundled), not $(echo $intended)"
fi
for library in $bundled; do
    source=$(awk -v f="lib/$library" '$1 == f { print $2 }' "$top/README.txt")
    copyright="$top/licences/$source.copyright"
    licence=$(main_licence "$copyright" 2>/dev/null)
    if free_licence "$licence"; then
        outcome passed "lib/$library: $source, $licence (licences/$source.copyright)"
    else
        outcome failed "lib/$library: source '$source', licence '${licence:-none recorded}'"
    fi
done
# The run path: lib/ beside the program and nothing of the build machine.
for program in intro intro-capture; do
    run_path=$(readelf -d "$top/$program" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\1 \2/p')
    # shellcheck disable=SC2016 # $ORIGIN is the loader's
    if [ "$run_path" = 'RPATH $ORIGIN/lib' ]; then
        outcome passed "$program's run path is exactly \$ORIGIN/lib"
    else
        outcome failed "$program's run path is '$run_path', not RPATH \$ORIGIN/lib"
    fi
done

# What a listener hears from the release here, through a sound server
# (tools/ci/test-sound.sh); then with a track of exactly 1224 buffers of 1024
# frames, the length at whose repeats the distributions' SDL_mixer leaves a
# buffer silent, which the release's own must play without a gap.
# sound_test WHAT [ARGUMENT...]: the test's lines, indented, then its outcome.
sound_test() {
    local what=$1 status=0
    shift
    tools/ci/test-sound.sh --program "$top/intro" --capture "$top/intro-capture" "$@" | sed 's/^/    /' ||
        status=${PIPESTATUS[0]}
    case $status in
    0) outcome passed "$what" ;;
    77) outcome skipped "$what" ;;
    *) outcome failed "$what" ;;
    esac
}
chmod 755 "$unpacked" # its short run is an unprivileged user's
sound_test "the release through PulseAudio: the music as heard"
whole_buffers=$unpacked/whole-buffers
mkdir -p "$whole_buffers"
if oggdec --quiet --raw --output "$whole_buffers/track.raw" "data/korrun(velmi).ogg" &&
    head -c $((1224 * 1024 * 4)) "$whole_buffers/track.raw" >"$whole_buffers/cut.raw" &&
    oggenc --quiet --raw --raw-chan=2 --raw-rate=44100 --raw-bits=16 --serial 1 \
        --output "$whole_buffers/whole-buffers.ogg" "$whole_buffers/cut.raw"; then
    sound_test "the release through PulseAudio: a track of exactly 1224 buffers repeats without a gap" \
        --music "$whole_buffers/whole-buffers.ogg"
else
    outcome failed "making a track of exactly 1224 buffers (oggdec, oggenc)"
fi
rm -rf "$unpacked"

# What judges the results here, and the ideal clock that goes along.
tools/setup.sh test
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build -j 2 --target fake_clock release_check >/dev/null; }; then
    outcome failed "building fake_clock.so and release_check"
    end_release_test
fi
frames=()
for reference in tests/golden/frame_*.png; do
    number=${reference##*/frame_}
    frames+=($((10#${number%.png})))
done

checked_on=0
if [ "$(id -u)" -ne 0 ]; then
    outcome skipped "the fresh systems ($suites): making a chroot needs root"
    end_release_test
fi
if [ ! -x "$fresh" ]; then
    outcome skipped "the fresh systems ($suites): no $fresh"
    end_release_test
fi
name=${archive##*/}
for suite in $suites; do
    echo "== $suite: a fresh system (a few minutes)"
    log=$(mktemp)
    FRESH_KEEP=1 FRESH_COPY="$archive build/tests/fake_clock.so tools/release/check-unpacked.sh" \
        "$fresh" "$suite" . "bash /root/check-unpacked.sh /root/$name /root/fake_clock.so $build_ms ${frame_width}x$frame_height $wide_frame ${frames[*]}" \
        2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    root=$(sed -n 's/^kept: //p' "$log")
    rm -f "$log"
    if [ -z "$root" ] || [ ! -d "$root/root" ]; then
        outcome skipped "$suite: no fresh system could be made (status $status: no Debian archive?)"
        continue
    fi
    checked_on=$((checked_on + 1))
    rm -rf "${results:?}/$suite"
    mkdir -p "$results/$suite"
    cp -R "$root/root/results/." "$results/$suite/" 2>/dev/null
    cp "$root/out1.log" "$results/$suite/check-unpacked.log" 2>/dev/null
    remove_chroot "$root"
    if [ "$status" -eq 0 ]; then
        outcome passed "$suite: runtime packages only, no SDL; every library in lib/ loads from there; the programs ran"
    else
        outcome failed "$suite: on the fresh system (see $results/$suite/check-unpacked.log)"
        grep -E '^(FAILED|ok):' "$results/$suite/check-unpacked.log" 2>/dev/null | grep FAILED
    fi
    for judged in "show $results/$suite/show-here $build_ms" \
        "show $results/$suite/show-elsewhere $build_ms sound-warning" \
        "frames $results/$suite/frames tests/golden" \
        "screen $results/$suite/wide tests/golden/$(frame_file "$wide_frame" png) tests/golden/$(frame_file "$other_frame" png)" \
        "screen $results/$suite/bare tests/golden/$(frame_file "$wide_frame" png) tests/golden/$(frame_file "$other_frame" png)"; do
        # shellcheck disable=SC2086 # the words of one check
        if build/tests/release_check $judged; then
            outcome passed "$suite: release_check $judged"
        else
            outcome failed "$suite: release_check $judged"
        fi
    done
done
end_release_test
