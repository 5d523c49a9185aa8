#!/usr/bin/env bash
# Runs one whole-app benchmark script (bench/<area>/<name>.mjs) against the benchmark build,
# inside scripts/test-env.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export KELVANE_BUILD_DIR=${KELVANE_BENCH_BUILD:-$root/build-bench}
export KELVANE_APP=$KELVANE_BUILD_DIR/kelvane
[ -x "$KELVANE_APP" ] || { echo "kelvane not built at $KELVANE_APP" >&2; exit 2; }
: "${DISPLAY:?run inside scripts/test-env.sh}"
node "$root/$1"
