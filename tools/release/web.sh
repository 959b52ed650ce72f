#!/bin/sh
# Builds dist/intro-VERSION-web.html, the show for web browsers in one
# self-contained file, from the current commit (a clean export of it, so
# nothing uncommitted gets in): the page, the program, its machine code and
# its data, each checked by the page against the size and checksum written
# here (tools/release/web/make_page.js), and the licence. Installs what it needs
# (tools/setup.sh web). Prints the page's path on standard output.
set -eu
cd "$(dirname "$0")/../.."
umask 022

fail() {
    echo "release-web: $*" >&2
    exit 1
}

tools/setup.sh web
# emscripten's tools need Debian's JavaScript modules even under another Node.js.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
version=$(tools/release/version.sh)
name="intro-$version-web"
work=build-release-web
. tools/release/export-commit.sh
export_commit "$work" release-web

echo "release-web: building $name from $commit" >&2
emcmake cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$work/build" -j 2 --target intro >&2

for file in intro.js intro.wasm intro.data; do
    [ -f "$work/build/src/web/$file" ] || fail "$file was not built"
done

mkdir -p dist
[ ! -L dist ] || fail "dist is a symbolic link; the page is written only into a real folder"
page="dist/$name.html"
partial="dist/.$name.$$.partial.html"
trap 'rm -f "$partial"' EXIT
rm -f "$partial"
node "$work/source/tools/release/web/make_page.js" "$version" "$work/source" "$work/build/src/web" "$partial" ||
    fail "the page could not be written"
touch -d "@$SOURCE_DATE_EPOCH" "$partial"
mv -f "$partial" "$page"
trap - EXIT
echo "release-web: $page ($(du -k "$page" | cut -f1) KiB, $(gzip -9 -c "$page" | wc -c) bytes gzipped)" >&2
echo "$page"
