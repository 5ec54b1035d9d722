#!/bin/sh
# Runs its arguments on a private virtual X display with a small window manager, then tears
# both down. An existing DISPLAY is ignored: tests always get a display of their own.
#   tests/support/with-xvfb.sh COMMAND [ARG...]
set -u

xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$wm_pid" ] && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number itself and tells it on the given descriptor, so runs
# side by side never share a display.
tell_dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$tell_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
display=
i=0
while [ $i -lt 200 ]; do
  display=$(cat "$tell_dir/display" 2>/dev/null | tr -d '[:space:]')
  [ -n "$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
  i=$((i + 1))
done
rm -rf "$tell_dir"
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi

export DISPLAY=":$display"
unset WAYLAND_DISPLAY
# WebKit's DMA-BUF renderer does not work on a virtual X server.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export WEBKIT_DISABLE_COMPOSITING_MODE="${WEBKIT_DISABLE_COMPOSITING_MODE:-1}"

if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  # Maximize and decorations need the window manager to have taken the screen.
  i=0
  while [ $i -lt 100 ]; do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
    sleep 0.05
    i=$((i + 1))
  done
fi

"$@"
rc=$?
exit $rc
