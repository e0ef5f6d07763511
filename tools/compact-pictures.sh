#!/usr/bin/env bash
# Makes the README's pictures of a real fluid frame from the real program:
# fixtures/dam-break-large.vtp (tools/fluid-frames.sh: a dam break's water
# from an SPH solver, particles 0.0225 apart), surfaced with the cubic
# kernel and with the inverse-square field, from the same camera, drawn off
# screen.
#
#   tools/compact-pictures.sh [PROGRAM [DIRECTORY]]
#
# PROGRAM defaults to build/isofountain, DIRECTORY to docs/
# (compact-frame.png, inverse-square-frame.png).
set -euo pipefail

cd "$(dirname "$0")/.."
program=${1:-build/isofountain}
out=${2:-docs}
frame=fixtures/dam-break-large.vtp
[ -x "$program" ] || { echo "compact-pictures.sh: no program at $program (run make build)" >&2; exit 1; }

mkdir -p "$out"
look=(--size 480x320 --frame --orbit=30,-50 --dolly 0.8 --background white --surface-color '#3a7bd5')
"$program" --batch --particles "$frame" --kernel cubic --particle-radius 0.01125 \
  "${look[@]}" --picture "$out/compact-frame.png"
"$program" --batch --particles "$frame" --grid 160 \
  "${look[@]}" --picture "$out/inverse-square-frame.png"
