#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ unit and GUI tests (ctest),
# UI unit and browser tests, dev-stack tests and the whole-app tests. Prints stage timings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

declare -a timings=()
stage() {
  local name=$1; shift
  printf '\n===== %s =====\n' "$name"
  local start=$SECONDS
  "$@"
  timings+=("$(printf '%-28s %5ds' "$name" $((SECONDS - start)))")
}
report() {
  printf '\n===== stage timings =====\n'
  printf '%s\n' "${timings[@]}"
}
trap report EXIT

stage setup scripts/setup.sh
if [ -f ui/package.json ]; then stage "ui build" npm --prefix ui run build --silent; fi
stage "native build" scripts/build.sh
stage "native tests" scripts/test-env.sh ctest --test-dir build --output-on-failure --timeout 300 -j2
stage "fuzz (bounded)" scripts/fuzz.sh 15
if [ -f ui/package.json ]; then
  stage "ui unit tests" npm --prefix ui test --silent
  stage "ui browser tests" scripts/test-env.sh npm --prefix ui run e2e --silent
fi
if [ -f devstack/package.json ]; then stage "devstack tests" npm --prefix devstack test --silent; fi
if [ -f tests/app/package.json ]; then
  stage "whole-app tests" scripts/test-env.sh npm --prefix tests/app test --silent
fi
