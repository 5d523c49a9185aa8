#!/usr/bin/env bash
# The interview's Code tab in Chromium: what it loads (brotli) and the first click → code shown.
# Loopback only, in its own namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$root/ui/dist/index.html" ] || npm --prefix "$root/ui" run build --silent
unshare -n bash -c "ip link set lo up && node '$root/ui/e2e/code-panel.bench.mjs'"
