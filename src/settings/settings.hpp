#pragma once
#include <string>
#include <string_view>

#include "core/numbers.hpp"
#include "core/result.hpp"

namespace kelvane::settings {

// The appearance preferences kept in settings.json.
struct Settings {
  float opacity = 1.0f;
  bool content_protected = false;
  bool blackhole_steps_shows = true;

  bool operator==(const Settings&) const = default;
};

inline constexpr Settings default_settings{};

// Valid opacities are 0.0 to 1.0, both ends included; NaN is outside.
bool opacity_in_range(float opacity);

// The shortest decimal text that reads back as the same 32-bit value, always with a
// fraction part and never in exponent form ("1.0", "0.35", "0.0000001").
std::string format_opacity(float opacity);

// The file text: fixed key order, two-space indent, no trailing line break.
Result<std::string> to_json(const Settings& settings);

// Strict: all three keys once each with their JSON types; other keys are ignored.
// The opacity range is not checked here.
Result<Settings> from_json(std::string_view text);

} // namespace kelvane::settings
