#!/usr/bin/env bash
# Sizes of the UI's JavaScript chunks and the initial load of each window (budget 250 KB brotli),
# and the cost of rendering a streamed answer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$root/ui/dist/.vite/manifest.json" ] || npm --prefix "$root/ui" run build --silent
node "$root/ui/scripts/chunk-sizes.mjs"
# Answer rendering while an answer streams: commit time per chunk, against a whole-text
# re-render, and the size of the markdown chunk (Chromium, loopback only).
unshare -n sh -c "ip link set lo up && node '$root/ui/bench/answer-render/run.mjs'"
