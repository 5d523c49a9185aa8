#!/usr/bin/env bash
# A long live interview in the real app (inside scripts/test-env.sh): memory of the app and its
# web processes, audio lost on the way to the speech service, finals delivered against phrases
# spoken. Runs by hand: scripts/bench.sh soak (KELVANE_SOAK_MINUTES, default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export KELVANE_APP=${KELVANE_BENCH_BUILD:-$root/build-bench}/kelvane
export KELVANE_BUILD_DIR=${KELVANE_BENCH_BUILD:-$root/build-bench}
[ -x "$KELVANE_APP" ] || { echo "kelvane not built at $KELVANE_APP" >&2; exit 2; }
: "${DISPLAY:?run inside scripts/test-env.sh}"
node "$root/bench/soak/soak.mjs"
