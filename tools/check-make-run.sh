#!/usr/bin/env bash
# Checks, without building anything, what `make run` and `make run-plain`
# would do: build the program's own target only (not the tests and
# benchmarks), then start it, with --showcase and without options.
#
#   tools/check-make-run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

failures=0
check() {
  local rule=$1 start=$2 commands builds
  if ! commands=$(make -n -s "$rule" BUILD_DIR=build-check JOBS=2); then
    echo "FAIL: make has no rule $rule" >&2
    failures=$((failures + 1))
    return
  fi
  builds=$(grep -e 'cmake --build' <<<"$commands" || true)
  if [ -z "$builds" ] || grep -v -e '--target isofountain$' <<<"$builds" >/dev/null; then
    echo "FAIL: make $rule builds more than the program:" >&2
    echo "$builds" >&2
    failures=$((failures + 1))
  fi
  if [ "$(tail -n 1 <<<"$commands")" != "$start" ]; then
    echo "FAIL: make $rule ends with '$(tail -n 1 <<<"$commands")', not '$start'" >&2
    failures=$((failures + 1))
  fi
}
check run "build-check/isofountain --showcase"
check run-plain "build-check/isofountain"
[ "$failures" -eq 0 ] && echo "ok: make run and make run-plain build only the program"
exit "$failures"
