#!/usr/bin/env bash
# Makes the README's pictures of a fluid frame from the real program: the
# frame tools/fluid-frame.py writes (a wave run up a tank's wall, its crest
# curling back, spray), surfaced with the cubic kernel and with the
# inverse-square field, from the same camera, drawn off screen.
#
#   tools/compact-pictures.sh [PROGRAM [DIRECTORY]]
#
# PROGRAM defaults to build/isofountain, DIRECTORY to docs/
# (compact-frame.png, inverse-square-frame.png). Needs python3.
set -euo pipefail

cd "$(dirname "$0")/.."
program=${1:-build/isofountain}
out=${2:-docs}
[ -x "$program" ] || { echo "compact-pictures.sh: no program at $program (run make build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 tools/fluid-frame.py "$work/frame.xyz"
mkdir -p "$out"
look=(--size 480x320 --frame --orbit=20,160 --dolly 0.8 --background white --surface-color '#3a7bd5')
"$program" --batch --particles "$work/frame.xyz" --kernel cubic --particle-radius 0.01 \
  "${look[@]}" --picture "$out/compact-frame.png"
"$program" --batch --particles "$work/frame.xyz" --grid 160 \
  "${look[@]}" --picture "$out/inverse-square-frame.png"
