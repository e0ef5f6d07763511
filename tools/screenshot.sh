#!/usr/bin/env bash
# Makes the README picture from the real program: starts it on a virtual X
# display of its own, sets up a fountain with the particle sliders, animates,
# presses "Update", animates a little more and captures both windows into one
# PNG.
#
#   tools/screenshot.sh [PROGRAM [OUTPUT]]
#
# PROGRAM defaults to build/isofountain and OUTPUT to docs/screenshot.png.
# Needs Xvfb, xdotool, xwininfo and ImageMagick (import, convert).
set -euo pipefail

cd "$(dirname "$0")/.."
program=${1:-build/isofountain}
output=${2:-docs/screenshot.png}

# The picture is made on a display of known size without a window manager,
# so that window placement and the capture are the same on every machine.
if [ -z "${ISOFOUNTAIN_SCREENSHOT_DISPLAY:-}" ]; then
  exec env ISOFOUNTAIN_SCREENSHOT_DISPLAY=1 tools/private-display.sh "$0" "$program" "$output"
fi

for tool in xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$program" ] || { echo "screenshot.sh: no program at $program (run make build)" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "screenshot.sh: $*" >&2
  exit 1
}

log=$work/stdout
"$program" >"$log" &
pid=$!

# Waits (at most 20 s) until the program has printed `count` lines equal to
# or starting with `text`.
wait_for_lines() {
  local text=$1 count=$2
  for _ in $(seq 200); do
    [ "$(grep -c "^$text" "$log" || true)" -ge "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
  done
  fail "waited in vain for \"$text\" ($count times)"
}

window_of() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}
main=$(window_of "Animate") || fail "the main window did not map"
panel=$(window_of "Particle Control") || fail "the particle window did not map"

# Both windows map at the same place; put the particle window beside the main one.
xdotool windowmove "$main" 0 0
xdotool windowmove "$panel" 616 0
sleep 0.3

click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Drags a slider's knob from x1 to x2 on the row y of the particle window.
# The pauses let the program see the press before the motion.
drag() {
  xdotool mousemove --window "$panel" "$2" "$1" sleep 0.1 mousedown 1 sleep 0.1 \
    mousemove --window "$panel" "$3" "$1" sleep 0.1 mouseup 1 sleep 0.1
}

# A fountain: launched up and to the right with some spread, falling back
# under an acceleration that points down the screen.
click "$panel" 110 20    # "Variation" about 1.6
drag 182 103 89          # "Initial Vector" y about -0.3
drag 167 103 111         # "Initial Vector" x about 0.2
drag 122 103 128         # "Acceleration" y about 2.8
click "$main" 15 642     # fly camera off, so the fountain stays upright

click "$main" 307 662    # "Animate" down
sleep 1                  # the pool fills: 20 steps of life
click "$main" 437 662    # "Update"
wait_for_lines "loading humand data" 1
wait_for_lines "avg at" 10
click "$main" 307 662    # "Animate" up
sleep 0.5

# One capture of the screen, cut into the two windows and laid out side by
# side on a neutral background.
import -window root "$work/screen.png"
geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width/ {w=$NF} /Height/ {h=$NF} END {print w "x" h "+" x "+" y}'
}
convert "$work/screen.png" -crop "$(geometry "$main")" +repage "$work/main.png"
convert "$work/screen.png" -crop "$(geometry "$panel")" +repage "$work/panel.png"

mkdir -p "$(dirname "$output")"
convert -size 836x720 xc:'#3a3a44' \
  "$work/main.png" -geometry +10+10 -composite \
  "$work/panel.png" -geometry +630+10 -composite \
  -strip "$output"

click "$main" 555 665    # "Quit"
wait "$pid" || fail "the program did not end with status 0"
pid=
echo "screenshot.sh: wrote $output"
