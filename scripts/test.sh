#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test (unit, page scripts, end to end).
# Extra arguments go to ctest, e.g. `scripts/test.sh -R url` or `scripts/test.sh -L e2e`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
