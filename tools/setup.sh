#!/bin/sh
# Installs, from Debian's archive, what the show needs to build and play
# ("play", the default), also what its tests and benchmarks need ("test"),
# also what tools/release/linux.sh needs to make the Linux archive ("release");
# "windows" installs what the Windows release needs (the MinGW-w64 cross
# compiler and the tools that fetch, check and build the libraries' sources),
# "windows-test" that and what runs it under Wine and compares its frames
# with the Linux program's; "web" installs what the web build needs
# (emscripten) and what its tests and benchmark use (Chromium, Node.js), and
# then, where it can, Firefox ESR and the Node.js packages that drive it
# (pinned in tests/web/package-lock.json, installed with npm ci), and
# WebKitGTK's MiniBrowser with its WebDriver: without them only the Firefox
# or the WebKit tests are skipped; "compo" what tools/ci/compo-check.sh
# uses to check a party entry; "wayland" what tools/ci/test-wayland.sh uses to
# play the show on headless Wayland desktops; "sound" what tools/ci/test-sound.sh
# plays the show through (PulseAudio, PipeWire and their clients). Packages
# already present are skipped; apt-get
# runs through sudo when not root.
set -eu

play_packages="g++ cmake make pkg-config libsdl1.2-dev libsdl-image1.2-dev libsdl-mixer1.2-dev
libglu1-mesa-dev libegl-dev libegl-mesa0 zlib1g-dev libpng-dev ffmpeg"
# clang-format and shellcheck: CI's quick checks (tools/ci/quick-checks.sh).
test_packages="$play_packages xvfb xauth xdotool libgtest-dev libbenchmark-dev vorbis-tools
clang-format shellcheck"
# What tools/release/build-deps.sh needs to fetch, check and build the
# libraries' sources, for either platform.
deps_packages="cmake make pkg-config dpkg-dev debian-archive-keyring xz-utils"
windows_packages="$deps_packages g++-mingw-w64-x86-64 zip"
windows_test_packages="$windows_packages $play_packages wine wine64 xvfb xauth xdotool x11-apps imagemagick unzip"
# The Linux release builds SDL2 against the headers of the X11, Wayland and
# sound server clients it loads at run time (build-deps.sh names them).
release_packages="$play_packages $deps_packages git $("$(dirname "$0")/release/build-deps.sh" --dev-packages)"
# tools/ci/compo-check.sh: the Windows test's and the release's, a small window
# manager, and XFixes, through which it reads the cursor.
compo_packages="$windows_test_packages $release_packages evilwm libxfixes-dev"
# tools/ci/test-wayland.sh: headless compositors (sway, and cage and weston for
# the start-up limit), Xwayland, screenshots and key presses.
wayland_packages="$test_packages sway xwayland grim wtype cage weston util-linux"
# The web tests compare with the Linux program's frames and time its
# render-only speed, so they need the native build's packages too.
web_packages="$play_packages emscripten nodejs chromium python3 git"
web_firefox_packages="firefox-esr"
sound_packages="$test_packages pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon"
web_webkit_packages="libwebkit2gtk-4.1-0 webkit2gtk-driver"

case "${1:-play}" in
play) wanted=$play_packages ;;
test) wanted=$test_packages ;;
release) wanted=$release_packages ;;
windows) wanted=$windows_packages ;;
windows-test) wanted=$windows_test_packages ;;
web) wanted=$web_packages ;;
compo) wanted="$test_packages $compo_packages" ;;
wayland) wanted=$wayland_packages ;;
sound) wanted=$sound_packages ;;
*) echo "usage: $0 [play|test|release|windows|windows-test|web|compo|wayland|sound]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
updated=""

# Installs those of the packages that are missing.
install_packages() {
    missing=""
    for package in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [ "$status" = "install ok installed" ] || missing="$missing $package"
    done
    [ -n "$missing" ] || return 0
    echo "installing:$missing" >&2
    if [ -z "$updated" ]; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
        updated=yes
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >&2
}

# Firefox ESR and, pinned by the lock file, the Node.js packages that drive
# it, installed again only when the lock file changed.
install_firefox() {
    install_packages $web_firefox_packages || return 1
    command -v npm >/dev/null 2>&1 || install_packages npm || return 1
    folder="$(dirname "$0")/../tests/web"
    stamp="$folder/node_modules/.package-lock.json"
    [ ! -f "$stamp" ] || [ -n "$(find "$folder/package-lock.json" -newer "$stamp")" ] || return 0
    (cd "$folder" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >&2)
}

install_packages $wanted
if [ "${1:-}" = web ] && ! install_firefox; then
    echo "setup: Firefox ESR or its driver (npm ci in tests/web) could not be installed: the Firefox tests will be skipped" >&2
fi
if [ "${1:-}" = web ] && ! install_packages $web_webkit_packages; then
    echo "setup: WebKitGTK or its WebDriver could not be installed: the WebKit tests will be skipped" >&2
fi
