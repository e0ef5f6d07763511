#!/usr/bin/env bash
# Makes the README's pictures of the live view from the real program: first
# the view as --showcase starts it, once it has framed the fountain; then, on
# a fountain of its own, it turns the live surface on at a finer grid with
# the keys, turns and zooms the camera with the mouse, and saves the 3D view
# as a PNG and a short animated GIF of the live fountain.
#
#   tools/readme-pictures.sh [PROGRAM [DIRECTORY]]
#
# PROGRAM defaults to build/isofountain, DIRECTORY to docs/ (showcase.png,
# live-view.png, live-fountain.gif). Needs xvfb-run, xdotool, xwininfo and
# ImageMagick.
set -euo pipefail

cd "$(dirname "$0")/.."
program=${1:-build/isofountain}
out=${2:-docs}

if [ -z "${ISOFOUNTAIN_PICTURES_DISPLAY:-}" ]; then
  exec env ISOFOUNTAIN_PICTURES_DISPLAY=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$program" "$out"
fi

die() {
  echo "readme-pictures.sh: $*" >&2
  exit 1
}
for tool in xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
[ -x "$program" ] || die "no program at $program (run make build)"

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# The 3D view sits at (5, 5) of the main window, 600 x 600.
view_geometry() {
  xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    END {print "600x600+" x + 5 "+" y + 5}'
}
grab() { import -window root -crop "$(view_geometry)" +repage "$1"; }

# Both windows of a program just started, side by side.
find_windows() {
  main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Animate$' | head -n 1) ||
    die "the main window did not map"
  panel=$(timeout 20 xdotool search --sync --onlyvisible --name '^Particle Control$' | head -n 1) ||
    die "the particle window did not map"
  xdotool windowmove "$main" 0 0 windowmove "$panel" 616 0
  sleep 0.3
}

mkdir -p "$out"

# The showcase, framed once the fountain has flowed for 30 steps.
"$program" --showcase >"$work/stdout" &
pid=$!
find_windows
sleep 3
grab "$work/showcase.png"
convert "$work/showcase.png" -strip "$out/showcase.png"
xdotool mousemove --window "$main" 555 665 click 1 # "Quit"
wait "$pid" || die "the showcase did not end with status 0"
pid=
[ -s "$work/stdout" ] && die "the showcase printed on standard output"

# A fountain launched up and to the right with some spread, pulled back down
# the screen, animating from the start, the scene kept upright; the sampled
# box follows the particles, so the surface is closed around all of them.
"$program" --vector 0.2,-0.3,0 --variation 1.6 --acceleration 0,2.8,0 --no-fly --animate --box fit \
  >"$work/stdout" &
pid=$!
find_windows

# Keys go to the main window, with the pointer over its 3D view.
keys() {
  xdotool windowfocus "$main" mousemove --window "$main" 300 300 sleep 0.1
  for k in "$@"; do xdotool key "$k" sleep 0.1; done
}
# A drag with mouse button $1 across the 3D view by ($2, $3) pixels.
view_drag() {
  xdotool mousemove --window "$main" 300 300 sleep 0.1 mousedown "$1" sleep 0.1
  for _ in $(seq 10); do xdotool mousemove_relative -- $(($2 / 10)) $(($3 / 10)) sleep 0.05; done
  xdotool mouseup "$1" sleep 0.2
}

sleep 1  # the pool fills: 20 steps of life

# Live at grid 64 with clean translucency, seen from below and to the left,
# a little closer.
keys l bracketright bracketright t f
view_drag 1 -120 -60
xdotool mousemove --window "$main" 300 300 click 4 click 4
sleep 2
grep -q "^avg at" "$work/stdout" || die "no surface was drawn"

grab "$work/still.png"
convert "$work/still.png" -strip "$out/live-view.png"

# A few seconds of the live fountain, at half size.
for i in $(seq -w 1 24); do
  grab "$work/frame-$i.png"
  sleep 0.1
done
convert -delay 10 -loop 0 "$work"/frame-*.png -resize 50% -layers Optimize -colors 64 \
  "$out/live-fountain.gif"

xdotool mousemove --window "$main" 555 665 click 1    # "Quit"
wait "$pid" || die "the program did not end with status 0"
pid=
echo "readme-pictures.sh: wrote $out/showcase.png, $out/live-view.png and $out/live-fountain.gif"
