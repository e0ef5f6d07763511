#!/usr/bin/env bash
# Checks the version cmake/version.cmake gives a source tree, in a scratch
# git repository walked through each case: no git, no tag, on a tag, past
# a tag, and a tag of another form.
#
#   tools/check-version.sh
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/cmake/version.cmake
work=$(mktemp -d "${TMPDIR:-/tmp}/isofountain-version-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
# Expects the version of tree $1 (fallback 0.9.0) to be $2.
expect() {
  local got
  got=$(cmake -DSOURCE_DIR="$1" -DFALLBACK=0.9.0 -P "$script")
  if [ "$got" = "$2" ]; then
    echo "ok: $3: $got"
  else
    echo "FAIL: $3: $got, expected $2" >&2
    failures=$((failures + 1))
  fi
}

tree=$work/tree
mkdir "$tree"
echo one >"$tree/file"
expect "$tree" 0.9.0 "no git"

git() { command git -C "$tree" -c user.name=check -c user.email=check@example.org "$@"; }
git init -q
git add file
git commit -q -m one
expect "$tree" "0.9.0+g$(git rev-parse --short=7 HEAD)" "no tag"
git tag v1.2.3
expect "$tree" 1.2.3 "on tag v1.2.3"
echo two >"$tree/file"
git commit -q -am two
expect "$tree" "1.2.3+1.g$(git rev-parse --short=7 HEAD)" "a commit past v1.2.3"
git tag 1.3.0
expect "$tree" 1.3.0 "on tag 1.3.0"
git commit -q --allow-empty -m three
git tag -a -m "not a release" nightly
expect "$tree" "1.3.0+1.g$(git rev-parse --short=7 HEAD)" "a tag of another form"
# An archive of the tree: no .git.
git archive --prefix=archive/ HEAD | tar -x -C "$work"
expect "$work/archive" 0.9.0 "an archive"

[ $failures -eq 0 ]
