#!/usr/bin/env bash
# Idle CPU of the app tree on the welcome page and the main window (inside scripts/test-env.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export KELVANE_APP=${KELVANE_BENCH_BUILD:-$root/build-bench}/kelvane
[ -x "$KELVANE_APP" ] || { echo "kelvane not built at $KELVANE_APP" >&2; exit 2; }
: "${DISPLAY:?run inside scripts/test-env.sh}"
node "$root/bench/idle/idle.mjs"
