#!/usr/bin/env bash
# Builds the party entry dist/intro-VERSION-entry.zip from the Linux and
# Windows archives of the current commit (tools/release.sh passes those it
# has just made) and, when given, the single-file web page: one folder with
# the Linux programs and lib/, intro.exe and its DLLs, the page as
# intro.html, data/, the licences, both archives' READMEs (README-linux.txt,
# README-windows.txt), a short README.txt (from tools/release/entry/README.txt) and
# screenshot.png, the show at 1920x1080 as the Linux intro-capture renders
# it. A file both archives hold must be the same in both. Two runs on the
# same commit give the same zip: names sorted, every time stamp the
# commit's. The last line on standard output is the zip's path; status 1 on
# any failure, 2 on wrong arguments.
#   tools/release/entry.sh LINUX.tar.gz WINDOWS.zip [WEB.html]
set -euo pipefail
cd "$(dirname "$0")/../.."
umask 022

# The screenshot's moment: textured panels with the canvas on them, and the
# four fountains.
readonly screenshot_at=12.04 screenshot_size=1920x1080

fail() {
    echo "release-entry: $*" >&2
    exit 1
}

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: tools/release/entry.sh LINUX.tar.gz WINDOWS.zip [WEB.html]" >&2
    exit 2
fi
linux=$1 windows=$2 web=${3:-}
for file in "$linux" "$windows" ${web:+"$web"}; do
    [ -f "$file" ] || fail "$file is not a file"
done
version=$(tools/release/version.sh)
name="intro-$version-entry"
work=build-release-entry
. tools/release/export-commit.sh
. tools/release/write-zip.sh
export_commit "$work" release-entry

unpacked="$work/unpacked"
mkdir -p "$unpacked"
tar -xzf "$linux" -C "$unpacked"
unzip -q "$windows" -d "$unpacked"
linux_folder="$unpacked/$(basename "$linux" .tar.gz)"
windows_folder="$unpacked/$(basename "$windows" .zip)"
[ -x "$linux_folder/intro" ] || fail "$linux holds no $(basename "$linux_folder")/intro"
[ -f "$windows_folder/intro.exe" ] || fail "$windows holds no $(basename "$windows_folder")/intro.exe"

# The Linux folder as it is, then every file of the Windows folder; the two
# READMEs under names of their own.
stage="$work/stage/$name"
mkdir -p "$work/stage"
cp -a "$linux_folder" "$stage"
mv "$stage/README.txt" "$stage/README-linux.txt"
(cd "$windows_folder" && find . -type f | LC_ALL=C sort) | while read -r file; do
    file=${file#./}
    target=$file
    [ "$file" != README.txt ] || target=README-windows.txt
    if [ -e "$stage/$target" ]; then
        cmp -s "$windows_folder/$file" "$stage/$target" ||
            fail "$target differs between the Linux and the Windows archive"
    else
        mkdir -p "$(dirname "$stage/$target")"
        cp -p "$windows_folder/$file" "$stage/$target"
    fi
done
[ -z "$web" ] || cp "$web" "$stage/intro.html"

# The screenshot, rendered by the entry's own capture program from another
# folder (it finds data/ beside itself).
mkdir -p "$work/screenshot"
capture="$PWD/$stage/intro-capture"
if ! (cd "$work/screenshot" && "$capture" --seed 1 --size "$screenshot_size" \
    --from "$screenshot_at" --to "$screenshot_at" --frames frames >/dev/null 2>capture.log); then
    tail -n 5 "$work/screenshot/capture.log" >&2
    fail "intro-capture could not render the screenshot"
fi
shots=("$work"/screenshot/frames/*.png)
[ ${#shots[@]} -eq 1 ] && [ -f "${shots[0]}" ] || fail "intro-capture left ${#shots[@]} pictures, not one"
cp "${shots[0]}" "$stage/screenshot.png"
chmod 644 "$stage/screenshot.png"

# README.txt: the template with this release's facts; the web line only when
# the page is there. Lines under 80 characters, for any text viewer.
while IFS= read -r line; do
    case "$line" in
    @WEB@*) [ -z "$web" ] || printf '%s\n' "${line#@WEB@}" ;;
    *) printf '%s\n' "${line//@VERSION@/$version}" ;;
    esac
done <"$work/source/tools/release/entry/README.txt" >"$stage/README.txt"
long=$(awk 'length > 79 { print FILENAME ":" FNR }' "$stage/README.txt")
[ -z "$long" ] || fail "README.txt has lines of 80 characters or more: $long"

write_zip "$work/stage" "$name"

echo "release-entry: $archive ($(du -k "$archive" | cut -f1) KiB, sha256 $(sha256sum "$archive" | cut -d' ' -f1))" >&2
echo "$archive"
