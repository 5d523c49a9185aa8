#!/usr/bin/env bash
# Installs what is missing, builds the UI and the shell, starts the dev stack and launches
# the app (under Xvfb when there is no display). Ctrl-C or a TERM ends everything it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
echo "[run] building the UI and the shell"
scripts/build.sh

pids=()
groups=()
cleanup() {
  trap - EXIT INT TERM
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -f devstack/package.json ]; then
  echo "[run] starting the dev stack"
  npm --prefix devstack start & pids+=($!)
  sleep 2
fi
# The app runs in the background and this shell waits for it: a shell only runs a trap once its
# foreground command has ended, so a TERM would otherwise wait for the user to close the app.
if [ -z "${DISPLAY:-}" ]; then
  echo "[run] no DISPLAY: starting the app inside a private Xvfb session"
  # Its own process group: the whole private session (display, bus, sound, app) hears the TERM.
  setsid scripts/test-env.sh build/kelvane "$@" & app=$!
  groups+=("$app")
else
  echo "[run] starting build/kelvane"
  build/kelvane "$@" & app=$!
  pids+=("$app")
fi
status=0
wait "$app" || status=$?
exit $status
