# shellcheck shell=bash
# Sourced by the release scripts that make a zip (bash; they define fail).
# write_zip STAGE NAME: dist/NAME.zip of the folder STAGE/NAME, the same
# bytes wherever it is made (names sorted, every time stamp the commit's,
# stored in UTC), put in place only when whole. Sets archive to its path.
write_zip()
{
    mkdir -p dist
    [ ! -L dist ] || fail "dist is a symbolic link; the zip is written only into a real folder"
    archive="dist/$2.zip"
    partial=$(mktemp "dist/.$2.XXXXXX.partial")
    trap 'rm -f "$partial"' EXIT
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    # zip keeps local time: UTC makes the stored times the same wherever it runs.
    (cd "$1" && find "$2" | LC_ALL=C sort | TZ=UTC zip -X -9 -q -@ -) >"$partial"
    chmod 644 "$partial"
    mv -f "$partial" "$archive"
    trap - EXIT
}
