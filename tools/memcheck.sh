#!/usr/bin/env bash
# Runs the program under valgrind's memcheck for a short scripted session
# (start, "Update" twice, 100 animated frames, "Quit") and fails if memcheck
# reports an invalid read or write, or a use of uninitialised memory, with a
# frame in the program's own code. Usage: tools/memcheck.sh [binary]
set -euo pipefail

binary=${1:-build/isofountain}
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${ISOFOUNTAIN_MEMCHECK_DISPLAY:-}" ]; then
  export ISOFOUNTAIN_MEMCHECK_DISPLAY=1
  exec "$here/private-display.sh" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

valgrind --tool=memcheck --track-origins=yes --num-callers=30 \
  --suppressions="$here/valgrind.supp" --log-file="$work/memcheck.log" \
  "$binary" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!

# Waits up to $2 seconds for the shell condition $1.
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    if [ $SECONDS -ge $deadline ]; then
      echo "memcheck: timed out waiting for: $1" >&2
      tail -5 "$work/out.txt" "$work/err.txt" >&2 || true
      exit 1
    fi
    sleep 0.5
  done
}
count() { grep -c "$1" "$work/out.txt" || true; }

# The first click must find the window mapped, not merely created.
form=$(timeout 120 xdotool search --sync --onlyvisible --name "^Animate$" | head -1) || true
[ -n "$form" ] || { echo "memcheck: the main window did not map" >&2; exit 1; }
click() { xdotool mousemove --window "$form" "$1" "$2" click 1; }

click 437 662  # "Update"
wait_for '[ "$(count "loading humand data")" -ge 1 ]' 300
click 437 662  # "Update"
wait_for '[ "$(count "loading humand data")" -ge 2 ]' 300
frames=$(count "avg at")
click 307 662  # "Animate"
wait_for '[ "$(count "avg at")" -ge $((frames + 100)) ]' 600
click 555 665  # "Quit"
wait_for '! kill -0 "$pid" 2>/dev/null' 120
wait "$pid" && status=0 || status=$?

cp "$work/memcheck.log" /tmp/isofountain-memcheck.log
summary=$(grep -E "ERROR SUMMARY" "$work/memcheck.log" | tail -1)
echo "memcheck: exit status $status; $summary"
# Errors raised in the program's own code: the top two frames of the report
# lie in the program's binary or its sources.
own=$(awk '/^==[0-9]+== [A-Z]/ && !/(Memcheck|Copyright|Using|Command|Parent|HEAP|LEAK|ERROR|Rerun|in use|total heap|definitely|indirectly|possibly|still|suppressed|For lists)/ {err=$0; frames=0; next}
           err != "" && /^==[0-9]+==    (at|by) / {
             frames++
             if ($0 ~ /\(in [^)]*\/isofountain\)|\((main|gui|gl_window|partSys|vtkExtract)\.cxx:/) {print err; err=""}
             else if (frames >= 2) err=""
           }' "$work/memcheck.log" | sed 's/^==[0-9]*== //' | sort | uniq -c)
if [ -n "$own" ]; then
  echo "memcheck: errors in the program's own code:" >&2
  echo "$own" >&2
  echo "full log: /tmp/isofountain-memcheck.log" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "memcheck: the program exited with $status" >&2; exit 1; }
echo "memcheck: no invalid read or write in the program's own code"
