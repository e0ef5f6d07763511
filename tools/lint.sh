#!/usr/bin/env bash
# Style and static checks: every source follows .clang-format, and clang-tidy
# (.clang-tidy) finds nothing in src/. Usage: tools/lint.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

# .clang-format and .clang-tidy were written for version 14; another major
# version formats and checks differently, so its verdict would say nothing
# about the code and the check is skipped, with a line saying so.
wanted=14
skipped=0
major() { "$1" --version 2>/dev/null | sed -n 's/.*version \([0-9][0-9]*\).*/\1/p' | head -n 1; }
runs() {
  local version
  version=$(major "$1")
  [ "$version" = "$wanted" ] && return 0
  echo "lint: skipping $1: version ${version:-unknown} here, the configuration is for $wanted"
  skipped=1
  return 1
}

if runs clang-format; then
  clang-format --dry-run --Werror src/*/*.cxx src/*/*.h tests/*.cxx tests/*.h bench/*.cxx bench/*.h \
    python/*.cxx
fi

# clang-tidy counts the warnings it hid in system headers on stderr; only its
# findings (on stdout) and its exit status matter.
if runs clang-tidy; then
  status=0
  for f in src/*/*.cxx python/*.cxx; do
    clang-tidy -p "$build" --quiet "$f" 2>/dev/null &
  done
  for job in $(jobs -p); do wait "$job" || status=1; done
  if [ $status -ne 0 ]; then
    echo "lint: clang-tidy found problems (see above)" >&2
    exit 1
  fi
fi
# A name in a message goes through quoted() (src/files/quoted.h), which keeps
# it on one line and its control characters off the terminal: a quote built
# by hand around a string ("'" + name, name + "'") is refused.
handQuoted="('\"[[:space:]]*(\\+|<<))|((\\+|<<)[[:space:]]*\"')|'%s'"
if grep -nE "$handQuoted" src/*/*.cxx src/*/*.h | grep -v '^src/files/quoted\.cxx:'; then
  echo "lint: a quote built by hand in a message (above): use quoted(text) from files/quoted.h" >&2
  exit 1
fi
# No folder of src/ includes a folder above it.
bash tools/check-layers.sh >/dev/null

[ $skipped -eq 0 ] && echo "lint: clean"
exit 0
