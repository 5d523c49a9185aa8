#pragma once
#include <limits>

namespace kelvane {

// A JSON number as the 32-bit float the commands and the settings file hold. Out-of-range
// narrowing is undefined; it saturates to infinity instead, which range checks then refuse.
inline float narrow_to_f32(double value) {
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < std::numeric_limits<float>::lowest()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

} // namespace kelvane
