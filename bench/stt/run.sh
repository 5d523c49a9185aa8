#!/usr/bin/env bash
# Transcription run latencies against the loopback speech stand-in, and its offline recognition speed.
set -euo pipefail
build=${KELVANE_BENCH_BUILD:-$(cd "$(dirname "$0")/../.." && pwd)/build-bench}
"$build/bench/stt/bench_stt_latency"
"$build/bench/stt/bench_stt_recognition"
