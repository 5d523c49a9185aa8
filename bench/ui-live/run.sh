#!/usr/bin/env bash
# The live session page in Chromium: appending to a long transcript and screenshot memory.
# Loopback only, in its own namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$root/ui/dist/index.html" ] || npm --prefix "$root/ui" run build --silent
unshare -n bash -c "ip link set lo up && node '$root/ui/e2e/live-session.bench.mjs'"
