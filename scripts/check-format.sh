#!/usr/bin/env bash
# The format of changed lines: the C++ lines a change adds or alters, against the tree's
# .clang-format; lines nobody touched stay as they are. The change runs from a base to the work
# tree: by default the last commit's parent, so that a clean clone checks the commit it stands
# on and a checkout with edits checks them too; BV_FORMAT_BASE names another base (main, for
# a branch's commits). With no base to compare with (a first commit, a shallow clone, no git)
# it says so and passes. Files only moved are not checked; a moved file's edited lines are.
#   scripts/check-format.sh [tree]    (default: this checkout)
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$top"

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "format: not checked: $top is not a git checkout"
    exit 0
fi
base=${BV_FORMAT_BASE:-HEAD~1}
if ! git rev-parse --verify --quiet "$base^{commit}" >/dev/null; then
    echo "format: not checked: no base commit $base to compare with (a first commit or a shallow clone)"
    exit 0
fi
command -v clang-format-diff >/dev/null || { echo "format: clang-format-diff is missing (scripts/deps.sh installs clang-format)"; exit 1; }

# Hunks that only delete lines are left out: the line after them is not changed.
changes=$(git -c core.quotePath=false diff -U0 -M --no-color --no-ext-diff --src-prefix=a/ --dst-prefix=b/ \
    --diff-filter=AMR "$base" -- | grep -vE '^@@ -[0-9,]+ \+[0-9]+,0 @@' || true)
off=$(printf '%s\n' "$changes" | clang-format-diff -p1)
if [ -n "$off" ]; then
    printf '%s\n' "$off"
    echo "format: the changed lines above differ from .clang-format (against $(git rev-parse --short "$base")); format them with"
    echo "  git diff -U0 $base -- | clang-format-diff -p1 -i"
    exit 1
fi
echo "format: the lines changed since $(git rev-parse --short "$base") follow .clang-format"
