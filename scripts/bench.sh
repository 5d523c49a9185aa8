#!/usr/bin/env bash
# Builds the benchmarks and runs every bench/<area>/run.sh inside the private test session.
# Speed and memory targets are checked here, never by timed tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
KELVANE_BUILD_DIR=$root/build-bench "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF
for script in "$root"/bench/*/run.sh; do
  [ -f "$script" ] || continue
  printf '\n===== bench: %s =====\n' "$(basename "$(dirname "$script")")"
  KELVANE_BENCH_BUILD=$root/build-bench "$root/scripts/test-env.sh" bash "$script"
done
