#!/usr/bin/env bash
# Style and static checks: every source follows .clang-format, and clang-tidy
# (.clang-tidy) finds nothing in src/. Usage: tools/lint.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

clang-format --dry-run --Werror src/*.cxx src/*.h tests/*.cxx tests/*.h bench/*.cxx bench/*.h

# clang-tidy counts the warnings it hid in system headers on stderr; only its
# findings (on stdout) and its exit status matter.
status=0
for f in src/*.cxx; do
  clang-tidy -p "$build" --quiet "$f" 2>/dev/null &
done
for job in $(jobs -p); do wait "$job" || status=1; done
if [ $status -ne 0 ]; then
  echo "lint: clang-tidy found problems (see above)" >&2
  exit 1
fi
echo "lint: clean"
