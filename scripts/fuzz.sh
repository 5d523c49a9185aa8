#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan) and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
dir=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVANE_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF >/dev/null
mapfile -t targets < <(cd "$dir" && ninja -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
[ ${#targets[@]} -gt 0 ] || { echo "[fuzz] no fuzz targets"; exit 0; }
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  corpus=$(mktemp -d)
  # Seeds live beside each area's fuzzer: fuzz/<area>/corpus, <area> the first word of the name.
  name=${t#fuzz_}
  seeds=$root/fuzz/${name%%_*}/corpus
  echo "[fuzz] $t for ${seconds}s"
  binary=$(find "$dir/fuzz" -name "$t" -type f -executable | head -n 1)
  "$binary" -max_total_time="$seconds" -print_final_stats=0 "$corpus" $([ -d "$seeds" ] && echo "$seeds") 2>&1 | tail -n 3
  rm -rf "$corpus"
done
