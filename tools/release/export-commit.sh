# shellcheck shell=sh
# Sourced by tools/release/linux.sh, tools/release/web.sh and tools/release/windows.sh.
#
# export_commit WORK PROGRAM: makes WORK afresh and exports the current
# commit into WORK/source, a clean copy with nothing uncommitted (PROGRAM
# says so on stderr when there was anything). Sets `commit`, and exports
# SOURCE_DATE_EPOCH as the commit's time, which every time stamp of the
# release takes.
export_commit() {
    commit=$(git rev-parse HEAD)
    export SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "$2: uncommitted changes are left out: the release is built from $commit" >&2
    fi
    rm -rf "$1"
    mkdir -p "$1/source"
    git archive --format=tar "$commit" | tar -x -C "$1/source"
}
