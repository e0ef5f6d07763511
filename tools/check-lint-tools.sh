#!/usr/bin/env bash
# Checks that `make lint` (tools/lint.sh) fails, naming what is missing,
# where its clang tools are not there or are another version than 14.
#
#   tools/check-lint-tools.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(mktemp -d "${TMPDIR:-/tmp}/isofountain-lint-XXXXXX")
trap 'rm -rf "$bin"' EXIT
# A PATH with what the script needs but no clang tool.
for tool in bash sed head dirname; do ln -s "$(command -v "$tool")" "$bin/"; done

failures=0
# Expects lint to fail with a line holding $1.
expect_refusal() {
  local out status=0
  out=$(PATH=$bin "$bin/bash" "$root/tools/lint.sh" build 2>&1) || status=$?
  if [ $status -ne 0 ] && grep -qF "$1" <<<"$out"; then
    echo "ok: $2: $out"
  else
    echo "FAIL: $2: status $status, said: $out" >&2
    failures=$((failures + 1))
  fi
}

expect_refusal "lint: clang-format 14 is needed, found none" "no clang-format"
printf '#!/bin/sh\necho "clang-format version 15.0.7"\n' >"$bin/clang-format"
chmod +x "$bin/clang-format"
expect_refusal "lint: clang-format 14 is needed, found version 15 only" "clang-format 15"
printf '#!/bin/sh\necho "clang-format version 14.0.6"\n' >"$bin/clang-format-14"
chmod +x "$bin/clang-format-14"
expect_refusal "lint: clang-tidy 14 is needed, found none" "no clang-tidy"

[ $failures -eq 0 ]
