#!/usr/bin/env bash
# Installs the Debian packages isofountain needs, but only those that are
# missing. Safe to run repeatedly.
#
#   tools/install-deps.sh run      what building and running the program needs
#   tools/install-deps.sh test     that, and what the tests, lint, packaging
#                                  checks and benchmarks need (the default)
#   tools/install-deps.sh fluid    optional, never part of run or test: the SPH
#                                  solver tools/fluid-frames.sh makes the
#                                  fixtures' fluid frames with (they are
#                                  committed, so the tests never need it)
#   tools/install-deps.sh --list SET      prints the packages of SET
#   tools/install-deps.sh --present SET   succeeds when all of SET is installed
set -euo pipefail

# Building the program and running it.
run_packages=(
  build-essential cmake pkg-config
  libfltk1.3-dev fluid
  libvtk9-dev libcli11-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev
  libavcodec-dev libavformat-dev libswscale-dev
)

# The test suites and benchmarks, the virtual display they draw on and the
# tools they judge output with, the Python module and its tests, the
# packaging checks, lint, memcheck and the cross build.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick
  desktop-file-utils lintian man-db dpkg-dev file
  assimp-utils python3-meshio
  pybind11-dev python3-dev python3-numpy python3-pytest
  clang-format clang-tidy valgrind
  g++-aarch64-linux-gnu
  # The peer surfacer the compact kernels are measured against (make bench;
  # the benchmark leaves it out where it is missing).
  libopenvdb-dev libtbb-dev
  # isofountain-mpi: built against libopenmpi-dev, tested under openmpi-bin's
  # mpirun; its benchmark times each rank with GNU time.
  libopenmpi-dev openmpi-bin time
)

# The SPH solver and the modules of Debian's python3 that tools/fluid-frames.sh
# reads its output and writes the frames with.
fluid_packages=(python3-pysph python3-h5py python3-vtk9)

# The locks apt and dpkg hold while another install or update runs.
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  /var/cache/apt/archives/lock)
lock_wait_seconds=600

usage() {
  echo "usage: $0 [run|test|fluid] | --list run|test|fluid | --present run|test|fluid" >&2
  exit 2
}

packages_of() {
  case $1 in
    run) printf '%s\n' "${run_packages[@]}" ;;
    test) printf '%s\n' "${run_packages[@]}" "${test_packages[@]}" ;;
    fluid) printf '%s\n' "${fluid_packages[@]}" ;;
    *) usage ;;
  esac
}

# dpkg's abbreviated status: the wanted state, then the current one ("i" for
# installed), whether the package is on hold or not.
installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" == ?i* ]]
}

# Succeeds while a process holds a lock on one of the files named: apt takes
# fcntl locks, which /proc/locks lists by device and inode (readable without
# root, unlike the holders' descriptors).
lock_held() {
  local file dev inode id
  for file in "$@"; do
    [ -e "$file" ] || continue
    read -r dev inode < <(stat -c '%d %i' "$file") || continue
    # The kernel's device number split into its major and minor parts.
    id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff | (dev >> 32) & ~0xfff)) \
      $((dev & 0xff | (dev >> 12) & ~0xff)) "$inode")
    if grep -q " $id " /proc/locks; then return 0; fi
  done
  return 1
}

# Waits, with one line saying so, while another install or update holds apt's
# locks; apt-get itself then waits out the rest (DPkg::Lock::Timeout).
wait_for_apt() {
  local waited=0
  lock_held "${apt_locks[@]}" || return 0
  echo "waiting for the apt lock…"
  while lock_held "${apt_locks[@]}" && [ "$waited" -lt "$lock_wait_seconds" ]; do
    sleep 2
    waited=$((waited + 2))
  done
}

known_set() { [ "$1" = run ] || [ "$1" = test ] || [ "$1" = fluid ] || usage; }

set_name=test
case ${1:-} in
  --list) [ $# -eq 2 ] && known_set "$2" || usage; packages_of "$2"; exit 0 ;;
  --present)
    [ $# -eq 2 ] && known_set "$2" || usage
    for pkg in $(packages_of "$2"); do installed "$pkg" || exit 1; done
    exit 0 ;;
  run | test | fluid) set_name=$1 ;;
  '') ;;
  *) usage ;;
esac

missing=()
for pkg in $(packages_of "$set_name"); do
  installed "$pkg" || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "error: these packages are missing and I am neither root nor able to use sudo:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them with your package manager and run the command again." >&2
  exit 1
fi

# sudo drops DEBIAN_FRONTEND from the environment; env sets it on the far side.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get
  -o "DPkg::Lock::Timeout=$lock_wait_seconds")
wait_for_apt
if ! "${apt[@]}" update; then
  echo "error: could not update the package lists" >&2
  exit 1
fi
wait_for_apt
if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
  echo "error: could not install: ${missing[*]}" >&2
  exit 1
fi
