#!/usr/bin/env bash
# Installs isofountain from a finished build into a scratch prefix and checks
# it the way a desktop user meets it, then builds the Debian package in a
# scratch directory and checks that too. Nothing is installed on the machine
# itself: the prefix, the package and its unpacked copy all live in one
# temporary directory that is removed at the end.
#
#   bash packaging/test_install.sh BUILD_DIR
#
# The start-up check opens windows, so the script restarts itself on a
# virtual X server of its own (tools/private-display.sh), as every test
# program runs, whatever DISPLAY says: on the caller's desktop its windows
# would be in the way, and a window manager there may hold each of them
# until it is placed by hand. ISOFOUNTAIN_INSTALL_TEST_DISPLAY names the
# display it was restarted on.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)

if [ -z "${DISPLAY:-}" ] || [ "${ISOFOUNTAIN_INSTALL_TEST_DISPLAY:-}" != "$DISPLAY" ]; then
  tools=$(cd "$(dirname "$0")/../tools" && pwd)
  exec "$tools/private-display.sh" \
    bash -c 'export ISOFOUNTAIN_INSTALL_TEST_DISPLAY=$DISPLAY; exec bash "$0" "$@"' "$0" "$@"
fi

for tool in desktop-file-validate xdotool cpack dpkg-deb dpkg-shlibdeps lintian file; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (tools/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/isofountain-install.XXXXXX")
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# Exactly these files, and nothing else, make up an installation.
expected_files=(
  bin/isofountain
  share/applications/isofountain.desktop
  share/doc/isofountain/changelog.gz
  share/doc/isofountain/copyright
  share/icons/hicolor/128x128/apps/isofountain.png
  share/icons/hicolor/48x48/apps/isofountain.png
  share/icons/hicolor/scalable/apps/isofountain.svg
  share/man/man1/isofountain.1.gz
)
# isofountain-mpi, when the build has it (MPI was found).
mpi_built=0
if [ -x "$build/isofountain-mpi" ]; then
  mpi_built=1
  expected_files+=(bin/isofountain-mpi share/man/man1/isofountain-mpi.1.gz)
fi

# The Python module and its stub, when the build has them, go where
# Debian's python3 finds them: lib/python3/dist-packages under /usr (the
# package), lib/python3.X/dist-packages under any other prefix.
python=/usr/bin/python3
module=
sanitizers=
if [ -d "$build/python" ]; then
  module=$(cd "$build/python" && ls isofountain.cpython-*.so)
  python_version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  # A module of the sanitizer build needs the sanitizers' run-time libraries
  # loaded first into the interpreter, which is built without them; the
  # interpreter's own allocations kept until exit are no leaks of ours.
  sanitizers=$(ldd "$build/python/$module" | awk '/lib(a|ub)san/ {printf "%s ", $3}')
fi
import_module() {
  if [ -n "$sanitizers" ]; then
    LD_PRELOAD="$sanitizers" ASAN_OPTIONS=detect_leaks=0 "$python" "$@"
  else
    "$python" "$@"
  fi
}
python_dir() {
  if [ "$1" = package ]; then echo lib/python3/dist-packages; else echo "lib/python$python_version/dist-packages"; fi
}

# Compares the regular files under $1 with expected_files (and the module's).
check_file_list() {
  local root=$1 what=$2 listed wanted
  local files=("${expected_files[@]}")
  if [ -n "$module" ]; then
    files+=("$(python_dir "$what")/$module" "$(python_dir "$what")/isofountain.pyi")
  fi
  listed=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
  wanted=$(printf '%s\n' "${files[@]}" | LC_ALL=C sort)
  if [ "$listed" = "$wanted" ]; then
    pass "$what holds exactly the expected files"
  else
    fail "$what does not hold the expected files:"
    diff <(echo "$wanted") <(echo "$listed") | sed 's/^/    /' >&2 || true
  fi
}

# Checks the files of an installation rooted at $1 (a prefix).
check_tree() {
  local root=$1 what=$2 size
  check_file_list "$root" "$what"
  if [ -x "$root/bin/isofountain" ]; then
    pass "$what: bin/isofountain is executable"
  else
    fail "$what: bin/isofountain is missing or not executable"
  fi
  for size in 48 128; do
    local png=$root/share/icons/hicolor/${size}x${size}/apps/isofountain.png
    if file "$png" | grep -q "PNG image data, $size x $size,"; then
      pass "$what: ${size}x${size} icon is a $size px PNG"
    else
      fail "$what: ${size}x${size} icon is not a $size px PNG: $(file -b "$png" 2>&1)"
    fi
  done
  if file -b "$root/share/icons/hicolor/scalable/apps/isofountain.svg" | grep -q SVG; then
    pass "$what: scalable icon is an SVG"
  else
    fail "$what: scalable icon is not an SVG"
  fi
  # Debian's python3 imports the installed module, with nothing of the
  # build tree on its path.
  if [ -n "$module" ]; then
    local imported
    if imported=$(cd "$work" && PYTHONPATH="$root/$(python_dir "$what")" import_module -c \
          'import isofountain; print(isofountain.__file__, isofountain.__version__)' 2>&1) &&
       [[ "$imported" == "$root/$(python_dir "$what")/$module "* ]]; then
      pass "$what: $python imports the module ($imported)"
    else
      fail "$what: $python does not import the installed module: $imported"
    fi
  fi
  # Not even a hint (such as more than one main category).
  if desktop-file-validate "$root/share/applications/isofountain.desktop" >"$work/validate.log" 2>&1 &&
     [ ! -s "$work/validate.log" ]; then
    pass "$what: desktop-file-validate accepts the entry without a word"
  else
    fail "$what: desktop-file-validate rejects the entry:"
    sed 's/^/    /' "$work/validate.log" >&2
  fi
}

# Prints the id of the viewable top-level window named exactly $1 that
# belongs to process $2, waiting for it to be mapped; prints nothing if it
# never appears.
wait_for_window() {
  local name=$1 pid=$2 id tries
  for ((tries = 0; tries < 300; tries++)); do
    for id in $(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null); do
      if [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$pid" ]; then
        echo "$id"
        return
      fi
    done
    kill -0 "$pid" 2>/dev/null || return
    sleep 0.1
  done
}

# 1. Install into a scratch prefix.
prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  pass "cmake --install into a scratch prefix"
else
  fail "cmake --install failed:"
  sed 's/^/    /' "$work/install.log" >&2
  exit 1
fi
check_tree "$prefix" "installed prefix"
exec_line=$(grep '^Exec=' "$prefix/share/applications/isofountain.desktop" || true)
if [ "$exec_line" = "Exec=isofountain --showcase" ]; then
  pass "desktop entry starts the installed binary by name, with --showcase"
else
  fail "desktop entry has '$exec_line', expected 'Exec=isofountain --showcase'"
fi

# 2. The installed binary finds all its libraries without the build tree and
#    maps both windows on the display.
if ldd "$prefix/bin/isofountain" | grep -q 'not found'; then
  fail "installed binary misses libraries:"
  ldd "$prefix/bin/isofountain" | grep 'not found' >&2
fi
if readelf -d "$prefix/bin/isofountain" | grep -qE 'R(UN)?PATH'; then
  fail "installed binary still carries a run path into the build tree"
fi
# Only isofountain-mpi needs MPI to run.
if ldd "$prefix/bin/isofountain" | grep -q 'libmpi'; then
  fail "installed isofountain needs MPI to run"
fi
if [ "$mpi_built" -eq 1 ] && ldd "$prefix/bin/isofountain-mpi" | grep -q 'not found'; then
  fail "installed isofountain-mpi misses libraries:"
  ldd "$prefix/bin/isofountain-mpi" | grep 'not found' >&2
fi
# As the desktop entry starts it.
(cd "$work" && exec "$prefix/bin/isofountain" --showcase >"$work/app.out" 2>"$work/app.err") &
app_pid=$!
for name in "Animate" "Particle Control"; do
  if [ -n "$(wait_for_window "$name" "$app_pid")" ]; then
    pass "installed binary maps its window \"$name\""
  else
    fail "installed binary did not map a window \"$name\""
  fi
done
if kill -0 "$app_pid" 2>/dev/null; then
  pass "installed binary keeps running"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
else
  wait "$app_pid" && status=0 || status=$?
  fail "installed binary exited early with status $status"
fi
app_pid=
if [ -s "$work/app.err" ]; then
  fail "installed binary wrote to stderr:"
  sed 's/^/    /' "$work/app.err" >&2
fi

# 3. Build the package into the scratch directory, so that a package and
#    CPack's staging tree from a user's own `make deb` are left alone.
if (cd "$build" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb") \
     >"$work/cpack.log" 2>&1; then
  pass "cpack -G DEB"
else
  fail "cpack -G DEB failed:"
  sed 's/^/    /' "$work/cpack.log" >&2
  exit 1
fi
debs=("$work"/deb/isofountain_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one isofountain_*.deb, found: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb -I "$deb" | sed 's/^/    /'

# Checks that control field $1 of the package reads $2.
check_field() {
  local value
  value=$(dpkg-deb -f "$deb" "$1")
  if [ "$value" = "$2" ]; then
    pass "$1: $value"
  else
    fail "$1 is '$value', expected '$2'"
  fi
}
check_field Package isofountain
# The newest changelog entry names the version the package carries.
changelog_version=$(zcat "$prefix/share/doc/isofountain/changelog.gz" | sed -n '1s/^isofountain (\([^)]*\)).*/\1/p')
check_field Version "$changelog_version"
# --version prints the version the package carries.
version_line=$("$prefix/bin/isofountain" --version 2>&1 || true)
if [ "$version_line" = "isofountain $changelog_version" ]; then
  pass "--version prints $version_line"
else
  fail "--version prints '$version_line', expected 'isofountain $changelog_version'"
fi
# The manual pages render without a warning from man.
for page in "$prefix"/share/man/man1/*.1.gz; do
  if man_warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) &&
     [ -z "$man_warnings" ]; then
    pass "the manual page $(basename "$page") renders without warnings"
  else
    fail "the manual page $(basename "$page") does not render cleanly: $man_warnings"
  fi
done
check_field Architecture "$(dpkg --print-architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# Package names in Depends, one a line, versions and alternatives dropped.
depends_names=$(sed -e 's/([^)]*)//g' -e 's/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ')
# The libraries the binary links against directly must each be declared.
for lib in libc6 libstdc++6 libfltk-gl1.3 libfltk1.3 libglu1-mesa libopengl0 libvtk9.1; do
  if grep -qxF "$lib" <<<"$depends_names"; then
    pass "Depends names $lib"
  else
    fail "Depends does not name $lib: $depends"
  fi
done

# Unpack (not install) the package and check its tree like the prefix.
dpkg-deb -c "$deb" | sed 's/^/    /'
dpkg-deb -x "$deb" "$work/root"
check_tree "$work/root/usr" "package"
if [ "$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')" = usr ]; then
  pass "package installs under /usr only"
else
  fail "package installs outside /usr"
fi
if file -b "$work/root/usr/bin/isofountain" | grep -q ', stripped'; then
  pass "packaged binary is stripped"
else
  fail "packaged binary is not stripped"
fi

# 4. lintian: errors and warnings fail the test; anything else is shown.
lintian_status=0
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
echo "lintian:"
sed 's/^/    /' "$work/lintian.log"
# It exits with 2 when it found errors, with 1 when it could not run.
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
elif grep -q '^W: ' "$work/lintian.log"; then
  fail "lintian reports warnings"
elif [ "$lintian_status" -ne 0 ]; then
  fail "lintian could not check the package (exit status $lintian_status)"
else
  pass "lintian reports no errors and no warnings"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all install and package checks passed"
