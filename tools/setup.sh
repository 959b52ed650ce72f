#!/bin/sh
# Installs, from Debian's archive, what the show needs to build and play
# ("play", the default), also what its tests and benchmarks need ("test"), or
# also what tools/release.sh needs to make the release archive ("release").
# Packages already present are skipped; apt-get runs through sudo when not root.
set -eu

play_packages="g++ cmake make pkg-config libsdl1.2-dev libsdl-image1.2-dev libsdl-mixer1.2-dev
libglu1-mesa-dev libegl-dev libegl-mesa0 zlib1g-dev ffmpeg"
test_packages="$play_packages xvfb xauth xdotool libgtest-dev libbenchmark-dev vorbis-tools"
release_packages="$play_packages git patchelf"

case "${1:-play}" in
play) wanted=$play_packages ;;
test) wanted=$test_packages ;;
release) wanted=$release_packages ;;
*) echo "usage: $0 [play|test|release]" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "installing:$missing" >&2
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >&2
