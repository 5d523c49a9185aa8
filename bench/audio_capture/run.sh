#!/usr/bin/env bash
# Audio capture benchmarks; run inside scripts/test-env.sh by scripts/bench.sh.
set -euo pipefail
build=${KELVANE_BENCH_BUILD:?set by scripts/bench.sh}/bench/audio_capture
status=0

echo "--- capture path CPU cost (fake host, 48 kHz stereo f32, 10 ms slices)"
"$build/bench_audio_capture_cost" || status=1

echo "--- frames lost with the consumer stalled for 2 s (PulseAudio, 48 kHz stereo f32)"
module=$(pactl load-module module-null-sink sink_name=bench_f32 format=float32le rate=48000 channels=2 \
  sink_properties=device.description=BenchFloat)
"$build/bench_audio_capture_stall" BenchFloat 2000 || status=1
pactl unload-module "$module"
exit $status
