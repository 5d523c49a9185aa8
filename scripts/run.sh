#!/usr/bin/env bash
# Installs what is missing, builds the UI and the shell, starts the dev stack and launches
# the app (under Xvfb when there is no display). Ctrl-C ends everything it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
echo "[run] building the UI and the shell"
scripts/build.sh

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ -f devstack/package.json ]; then
  echo "[run] starting the dev stack"
  npm --prefix devstack start & pids+=($!)
  sleep 2
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "[run] no DISPLAY: starting the app inside a private Xvfb session"
  scripts/test-env.sh build/kelvane "$@"
else
  echo "[run] starting build/kelvane"
  build/kelvane "$@"
fi
