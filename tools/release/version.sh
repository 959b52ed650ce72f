#!/bin/sh
# Prints the version a release is named with: what git describe makes of the
# newest tag, or 0.1 while the repository has no tags (or no history).
cd "$(dirname "$0")/../.." || exit 1
git describe --tags 2>/dev/null || echo 0.1
