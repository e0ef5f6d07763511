#!/usr/bin/env bash
# Style and static checks: every source follows .clang-format, and clang-tidy
# (.clang-tidy) finds nothing in src/. Usage: tools/lint.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

# .clang-format and .clang-tidy were written for version 14; another major
# version formats and checks differently, so its verdict would say nothing
# about the code. Without version 14 of either tool the check fails, with a
# line saying what is missing (tools/install-deps.sh installs both).
wanted=14
major() { "$1" --version 2>/dev/null | sed -n 's/.*version \([0-9][0-9]*\).*/\1/p' | head -n 1; }
# Prints the command for version $wanted of tool $1: TOOL-14, or TOOL when it
# is that version.
find_tool() {
  local name
  for name in "$1-$wanted" "$1"; do
    if command -v "$name" >/dev/null && [ "$(major "$name")" = "$wanted" ]; then
      echo "$name"
      return 0
    fi
  done
  local found
  found=$(major "$1")
  found=${found:+version $found only}
  echo "lint: $1 $wanted is needed, found ${found:-none}" \
    "(tools/install-deps.sh installs clang-format and clang-tidy)" >&2
  return 1
}
format=$(find_tool clang-format) || exit 1
tidy=$(find_tool clang-tidy) || exit 1

"$format" --dry-run --Werror src/*/*.cxx src/*/*.h tests/*.cxx tests/*.h bench/*.cxx bench/*.h fixtures/*.h \
  python/*.cxx

# clang-tidy counts the warnings it hid in system headers on stderr; only its
# findings (on stdout) and its exit status matter.
status=0
for f in src/*/*.cxx python/*.cxx; do
  "$tidy" -p "$build" --quiet "$f" 2>/dev/null &
done
for job in $(jobs -p); do wait "$job" || status=1; done
if [ $status -ne 0 ]; then
  echo "lint: clang-tidy found problems (see above)" >&2
  exit 1
fi
# A name in a message goes through quoted() (src/base/quoted.h), which keeps
# it on one line and its control characters off the terminal: a quote built
# by hand around a string ("'" + name, name + "'") is refused.
handQuoted="('\"[[:space:]]*(\\+|<<))|((\\+|<<)[[:space:]]*\"')|'%s'"
if grep -nE "$handQuoted" src/*/*.cxx src/*/*.h | grep -v '^src/base/quoted\.cxx:'; then
  echo "lint: a quote built by hand in a message (above): use quoted(text) from base/quoted.h" >&2
  exit 1
fi
# No folder of src/ includes a folder above it.
bash tools/check-layers.sh >/dev/null

echo "lint: clean"
