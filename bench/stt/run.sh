#!/usr/bin/env bash
# Transcription run latencies against the loopback speech stand-in, the capture-to-wire cost,
# and the stand-in's offline recognition speed.
set -euo pipefail
build=${KELVANE_BENCH_BUILD:-$(cd "$(dirname "$0")/../.." && pwd)/build-bench}
status=0
"$build/bench/stt/bench_stt_latency" || status=1
"$build/bench/stt/bench_stt_wire_cost" || status=1
"$build/bench/stt/bench_stt_recognition" || status=1
exit $status
