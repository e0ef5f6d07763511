#!/usr/bin/env bash
# Checks, without building or installing anything, what `make run` and
# `make run-plain` would do: install only the packages running needs (none of
# those only the tests and checks need), configure without the tests when
# their packages are missing, build the program's own target only (not the
# tests and benchmarks), then start it, with --showcase and without options;
# and that `make test` installs both sets.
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
# What a step of `make RULE` installs: the set named to install-deps.sh.
installs() {
  make -n -s "$1" BUILD_DIR=build-check JOBS=2 | sed -n 's|^bash tools/install-deps.sh \(.*\)$|\1|p'
}
for rule in run run-plain; do
  if [ "$(installs $rule)" != run ]; then
    echo "FAIL: make $rule installs '$(installs $rule)', not the set running needs" >&2
    failures=$((failures + 1))
  fi
done
if [ "$(installs test)" != test ]; then
  echo "FAIL: make test installs '$(installs test)', not the whole set" >&2
  failures=$((failures + 1))
fi

# The run set holds none of what only the tests and checks use. (Each list
# is read whole first: grep -q stopping early would break a pipe from it.)
run_set=$(bash tools/install-deps.sh --list run)
test_set=$(bash tools/install-deps.sh --list test)
for pkg in libgtest-dev libbenchmark-dev xvfb xdotool clang-format clang-tidy valgrind \
  lintian desktop-file-utils g++-aarch64-linux-gnu; do
  if grep -qxF "$pkg" <<<"$run_set"; then
    echo "FAIL: make run would install $pkg, which only the tests and checks need" >&2
    failures=$((failures + 1))
  fi
  if ! grep -qxF "$pkg" <<<"$test_set"; then
    echo "FAIL: make test would not install $pkg" >&2
    failures=$((failures + 1))
  fi
done

# Without the tests' packages, CMake is told to leave the tests and the
# Python module out (it would refuse to configure them); with them, the tree
# keeps its tests.
without=$(make -n -s run BUILD_DIR=build-check JOBS=2 TEST_DEPS_PRESENT= | grep '^cmake --preset' || true)
with=$(make -n -s run BUILD_DIR=build-check JOBS=2 TEST_DEPS_PRESENT=yes | grep '^cmake --preset' || true)
if ! grep -q -e '-DISOFOUNTAIN_TESTS=OFF' <<<"$without" ||
  ! grep -q -e '-DISOFOUNTAIN_PYTHON=OFF' <<<"$without" || grep -q -e '=OFF' <<<"$with"; then
  echo "FAIL: make run configures '$without' without the tests' packages, '$with' with them" >&2
  failures=$((failures + 1))
fi

check run "build-check/isofountain --showcase"
check run-plain "build-check/isofountain"
[ "$failures" -eq 0 ] && echo "ok: make run and make run-plain install what running needs and build only the program"
exit "$failures"
