#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, then stops the server:
#
#   tools/private-display.sh COMMAND [ARG...]
#
# The server (Xvfb, 1280x1024x24) picks a free display number itself
# (-displayfd), so servers started side by side never take the same one, and
# -noreset keeps it from resetting whenever its last client leaves, which
# would refuse a client connecting at that moment. A DISPLAY set outside is
# ignored: the command sees no window but its own. The exit status is the
# command's; 125 when no server could be started.
set -u

if [ $# -eq 0 ]; then
  echo "usage: private-display.sh COMMAND [ARG...]" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/isofountain-display-XXXXXX") || exit 125
server=
child=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  server=
}
trap 'stop_server; rm -rf "$work"' EXIT
# A signal to this script goes on to the command; the server stops after it.
forward() {
  if [ -n "$child" ]; then
    kill -s "$1" "$child" 2>/dev/null
    wait "$child"
  fi
  exit $((128 + $2))
}
trap 'forward TERM 15' TERM
trap 'forward INT 2' INT
trap 'forward HUP 1' HUP

# Waits up to $2 tenths of a second for the shell condition $1, while the
# server lives.
wait_for() {
  local tenths=$2
  until eval "$1"; do
    kill -0 "$server" 2>/dev/null || return 1
    tenths=$((tenths - 1))
    [ $tenths -gt 0 ] || return 1
    sleep 0.1
  done
}

# Starts a server; sets `display` once it takes connections.
start_server() {
  display=
  : >"$work/number"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 \
    3>"$work/number" </dev/null >>"$work/log" 2>&1 &
  server=$!
  # Xvfb writes its display number and a newline once it listens.
  wait_for 'grep -qx "[0-9][0-9]*" "$work/number"' 300 || return 1
  display=:$(cat "$work/number")
  wait_for 'xdpyinfo -display "$display" >/dev/null 2>&1' 300
}

# A loaded machine can be slow to start a server, or lose one at start.
for attempt in 1 2 3; do
  start_server && break
  echo "attempt $attempt: no server (display \"${display:-}\")" >>"$work/log"
  stop_server
done
if [ -z "$server" ]; then
  echo "private-display.sh: could not start Xvfb:" >&2
  cat "$work/log" >&2
  exit 125
fi

DISPLAY=$display "$@" &
child=$!
wait "$child"
status=$?
child=
exit $status
