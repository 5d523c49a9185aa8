#!/usr/bin/env bash
# Builds the benchmarks and runs every bench/<area>/run.sh inside the private test session.
# Speed and memory targets are checked here, never by timed tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
KELVANE_BUILD_DIR=$root/build-bench "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF
# With names (scripts/bench.sh soak), only those areas; the soak runs only when named.
if [ $# -gt 0 ]; then
  scripts=(); for area in "$@"; do scripts+=("$root/bench/$area/run.sh"); done
else
  scripts=("$root"/bench/*/run.sh)
fi
for script in "${scripts[@]}"; do
  [ -f "$script" ] || { echo "no benchmark at $script" >&2; exit 2; }
  [ $# -eq 0 ] && [ "$(basename "$(dirname "$script")")" = soak ] && continue
  printf '\n===== bench: %s =====\n' "$(basename "$(dirname "$script")")"
  KELVANE_BENCH_BUILD=$root/build-bench "$root/scripts/test-env.sh" bash "$script"
done
