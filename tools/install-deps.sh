#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test isofountain,
# but only those that are missing. Safe to run repeatedly.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++-aarch64-linux-gnu
  libfltk1.3-dev fluid
  libvtk9-dev libcli11-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev
  libavcodec-dev libavformat-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick
  desktop-file-utils lintian man-db dpkg-dev file
  assimp-utils python3-meshio
  pybind11-dev python3-dev python3-numpy python3-pytest
  clang-format clang-tidy valgrind
  # isofountain-mpi: built against libopenmpi-dev, tested under openmpi-bin's
  # mpirun; its benchmark times each rank with GNU time.
  libopenmpi-dev openmpi-bin time
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$pkg")
  fi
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
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
if ! "${apt[@]}" update ||
   ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
  echo "error: could not install: ${missing[*]}" >&2
  exit 1
fi
