#!/bin/sh
# Builds dist/intro-VERSION-web.zip, the show for web browsers, from the
# current commit (a clean export of it, so nothing uncommitted gets in):
# index.html, page.js, intro.js, intro.wasm, intro.data (the data folder,
# preloaded), README.txt (from tools/web/README.txt) and LICENSE. Installs
# what it needs (tools/setup.sh web). Prints the zip's path on standard
# output.
set -eu
cd "$(dirname "$0")/.."
umask 022

fail() {
    echo "release-web: $*" >&2
    exit 1
}

tools/setup.sh web
# emscripten's tools need Debian's JavaScript modules even under another Node.js.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
version=$(tools/version.sh)
name="intro-$version-web"
work=build-release-web
. tools/release/export-commit.sh
export_commit "$work" release-web

echo "release-web: building $name from $commit" >&2
emcmake cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$work/build" -j 2 --target intro >&2

stage="$work/stage/$name"
mkdir -p "$stage"
for file in intro.js intro.wasm intro.data; do
    [ -f "$work/build/src/web/$file" ] || fail "$file was not built"
    cp "$work/build/src/web/$file" "$stage/"
done
cp "$work/source/src/web/index.html" "$work/source/src/web/page.js" "$stage/"
cp "$work/source/LICENSE" "$stage/"
sed "s/@VERSION@/$version/g" "$work/source/tools/web/README.txt" >"$stage/README.txt"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p dist
[ ! -L dist ] || fail "dist is a symbolic link; the zip is written only into a real folder"
zip="dist/$name.zip"
partial="dist/.$name.$$.partial.zip"
trap 'rm -f "$partial"' EXIT
rm -f "$partial"
(cd "$work/stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -9 "../../$partial" -@)
chmod 644 "$partial"
mv -f "$partial" "$zip"
trap - EXIT
echo "release-web: $zip ($(du -k "$zip" | cut -f1) KiB)" >&2
echo "$zip"
