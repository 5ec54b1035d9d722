#!/usr/bin/env bash
# Sets up, builds and starts the program. Arguments are passed to it (a start address, or a
# sign-in switch). Without a display it starts a virtual X server with a small window manager.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exe="$root/build/src/brenk_qev"
if [ -z "${DISPLAY:-}" ]; then
  display=:77
  echo "run: no DISPLAY; starting a virtual X server ($display) with openbox. Screenshot: DISPLAY=$display import -window root shot.png"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
  openbox >/dev/null 2>&1 &
fi
status=0
"$exe" "$@" || status=$?
exit $status
