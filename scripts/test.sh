#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ unit and GUI tests (ctest),
# UI unit and browser tests, dev-stack tests and the whole-app tests, after linting the UI and the
# dev stack. Prints stage timings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

declare -a timings=()
failed=()
# Every test stage runs even when an earlier one failed, so one run shows every failure.
stage() {
  local name=$1; shift
  printf '\n===== %s =====\n' "$name"
  local start=$SECONDS status=0
  "$@" || status=$?
  timings+=("$(printf '%-28s %5ds  %s' "$name" $((SECONDS - start)) "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")")")
  [ $status -eq 0 ] || failed+=("$name")
}
report() {
  printf '\n===== stage timings =====\n'
  printf '%s\n' "${timings[@]}"
}
trap report EXIT

stage setup scripts/setup.sh
[ ${#failed[@]} -eq 0 ] || exit 1
lint() {
  local status=0
  for dir in ui devstack; do
    [ -f "$dir/eslint.config.js" ] || continue
    echo "eslint: $dir"
    npm --prefix "$dir" run lint --silent || status=1
  done
  return $status
}
stage lint lint
stage "build (UI + native)" scripts/build.sh
[ ${#failed[@]} -eq 0 ] || exit 1
stage "native unit tests" scripts/test-env.sh ctest --test-dir build --output-on-failure --timeout 300 -j2 -LE gui
# GUI tests share one screen (captures read it), so they run one at a time.
stage "native GUI tests" scripts/test-env.sh ctest --test-dir build --output-on-failure --timeout 300 -L gui
stage "fuzz (bounded)" scripts/fuzz.sh 15
if [ -f ui/package.json ]; then
  stage "ui unit tests" npm --prefix ui test --silent
  stage "ui browser tests" scripts/test-env.sh npm --prefix ui run e2e --silent
fi
if [ -f devstack/package.json ]; then stage "devstack tests" npm --prefix devstack test --silent; fi
if [ -f tests/speech-sdk/package.json ]; then stage "speech SDK vs stand-in" npm --prefix tests/speech-sdk test --silent; fi
if [ -f tests/app/package.json ]; then
  stage "whole-app tests" scripts/test-env.sh npm --prefix tests/app test --silent
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed stages: ${failed[*]}"
  exit 1
fi
