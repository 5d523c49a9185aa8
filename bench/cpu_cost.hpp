#pragma once
// CPU-time measurement shared by the benchmarks that compare a path with a plain copy.
#include <algorithm>
#include <cstddef>
#include <ctime>
#include <functional>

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

} // namespace kelvane::bench
