#!/usr/bin/env bash
# Final → first answer chunk shown on the live session page, p50/p99 over 200 phrases, against the
# dev stack (Chromium, loopback only, in its own namespace).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$root/ui/dist/index.html" ] || npm --prefix "$root/ui" run build --silent
unshare -n bash -c "ip link set lo up && node '$root/ui/e2e/final-answer.bench.mjs'"
