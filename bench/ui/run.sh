#!/usr/bin/env bash
# Sizes of the UI's JavaScript chunks and the initial load of each window (budget 250 KB brotli).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$root/ui/dist/.vite/manifest.json" ] || npm --prefix "$root/ui" run build --silent
node "$root/ui/scripts/chunk-sizes.mjs"
