#pragma once
// CPU-time measurement shared by the benchmarks that compare a path with a plain copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/audio/fake/fake_audio.hpp"

namespace kelvane::bench {

inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best of `reps` runs of `seconds` of audio; CPU seconds per second of audio.
inline double measure(const std::function<void(std::size_t)>& run_seconds, std::size_t seconds,
                      int reps = 7) {
  double best = 1e9;
  for (int rep = 0; rep < reps; ++rep) {
    double start = cpu_seconds();
    run_seconds(seconds);
    best = std::min(best, (cpu_seconds() - start) / static_cast<double>(seconds));
  }
  return best;
}

// The baseline every path is compared with: the same bytes copied once, slice by slice, into
// the consumer's buffer.
inline double plain_copy_cost(const std::vector<std::uint8_t>& slice, std::size_t slices_per_second,
                              std::size_t seconds) {
  static volatile std::uint8_t sink;
  std::vector<std::uint8_t> out(slice.size());
  return measure(
      [&](std::size_t s) {
        for (std::size_t n = 0; n < s * slices_per_second; ++n) {
          std::memcpy(out.data(), slice.data(), slice.size());
          sink = out[n % out.size()];
        }
      },
      seconds);
}

// A fake host whose default output records f32 audio through its monitor.
inline platform::FakeAudioHost fake_output_host(std::uint16_t channels, std::uint32_t rate) {
  platform::AudioDevice device;
  device.name = "Bench";
  device.id = "bench";
  device.record_id = "bench.monitor";
  device.can_play = true;
  device.default_output = platform::StreamConfig{channels, rate, platform::SampleFormat::f32};
  return platform::FakeAudioHost({.devices = {device}, .default_output_id = "bench"});
}

} // namespace kelvane::bench
