#!/bin/sh
# Runs inside `ip netns exec NS`, whose private mount namespace lets us put the session's
# trust bundle (the system's plus the test authority) where curl and WebKit look for it.
# usage: in_netns.sh BUNDLE COMMAND [ARGS...]
set -e
bundle=$1
shift
mount --bind "$bundle" /etc/ssl/certs/ca-certificates.crt
exec "$@"
