#!/usr/bin/env bash
# Runs a command against a private Secret Service: a session bus of its own (no service
# activation, so nothing starts behind the test's back), a fresh HOME, no display, and a
# gnome-keyring daemon whose login collection is created and unlocked with a throwaway password.
#
#   with-keyring.sh COMMAND [ARGS...]
#
# BRENK_KEYRING_MODE=bus-only starts the bus alone, with no Secret Service on it.
#
# The command sees:
#   DBUS_SESSION_BUS_ADDRESS     the private bus
#   HOME, XDG_RUNTIME_DIR        fresh owner-only directories, removed afterwards
#   BRENK_TEST_KEYRING_PID       the daemon's process id (tests stop and resume it)
#   BRENK_TEST_KEYRING_PASSWORD  the login collection's password (tests unlock it again)
# The command's exit code is the script's.
set -uo pipefail

mode=${BRENK_KEYRING_MODE:-keyring}
work=$(mktemp -d "${TMPDIR:-/tmp}/brenk-keyring.XXXXXX") || exit 125
chmod 700 "$work"
bus_pid=
keyring_pid=

cleanup() {
  if [[ -n $keyring_pid ]]; then
    kill -CONT "$keyring_pid" 2>/dev/null
    kill "$keyring_pid" 2>/dev/null
    wait "$keyring_pid" 2>/dev/null
  fi
  [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "with-keyring: $*" >&2
  exit 125
}

mkdir -m 700 "$work/home" "$work/runtime" "$work/bus"
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

dbus-daemon --config-file="$work/bus.conf" --fork --print-address=3 --print-pid=4 \
  3>"$work/bus.address" 4>"$work/bus.pid" || fail "the session bus did not start"
bus_pid=$(head -n1 "$work/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus.address")
[[ -n $DBUS_SESSION_BUS_ADDRESS ]] || fail "the session bus gave no address"

export DBUS_SESSION_BUS_ADDRESS
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
unset DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME GNOME_KEYRING_CONTROL

name_owned() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q true
}

if [[ $mode != bus-only ]]; then
  export BRENK_TEST_KEYRING_PASSWORD="brenk-test-$$-$RANDOM"
  # The daemon reads the password from standard input until its end.
  gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(printf '%s' "$BRENK_TEST_KEYRING_PASSWORD") >"$work/keyring.log" 2>&1 &
  keyring_pid=$!
  export BRENK_TEST_KEYRING_PID=$keyring_pid
  for _ in $(seq 200); do
    name_owned && break
    kill -0 "$keyring_pid" 2>/dev/null || fail "gnome-keyring-daemon ended: $(cat "$work/keyring.log")"
    sleep 0.05
  done
  name_owned || fail "the Secret Service did not appear on the bus"
fi

"$@"
exit $?
