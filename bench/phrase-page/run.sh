#!/usr/bin/env bash
# Phrase → page in the real app (inside scripts/test-env.sh): a scripted speech stand-in's finals
# against the moments the live session page handles them.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export KELVANE_APP=${KELVANE_BENCH_BUILD:-$root/build-bench}/kelvane
export KELVANE_BUILD_DIR=${KELVANE_BENCH_BUILD:-$root/build-bench}
[ -x "$KELVANE_APP" ] || { echo "kelvane not built at $KELVANE_APP" >&2; exit 2; }
: "${DISPLAY:?run inside scripts/test-env.sh}"
node "$root/bench/phrase-page/phrase-page.mjs"
