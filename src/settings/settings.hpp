#pragma once
#include <string>
#include <string_view>
#include <system_error>

#include "core/numbers.hpp"
#include "core/result.hpp"

namespace kelvane::settings {

// Why reading or writing the settings failed; each value's text begins the commands' answer
// (followed by the cause, where there is one).
enum class SettingsErrc {
  no_data_dir = 1, // the app data directory is unknown
  create_data_dir, // it could not be made
  missing,         // settings.json does not exist
  read,            // it could not be read
  parse,           // its text is not a settings record
  serialize,       // the record cannot be written as text
  out_of_range,    // an opacity outside 0.0 to 1.0
  write,           // the file could not be replaced
};
const std::error_category& settings_category();
inline std::error_code make_error_code(SettingsErrc e) { return {static_cast<int>(e), settings_category()}; }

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

template <>
struct std::is_error_code_enum<kelvane::settings::SettingsErrc> : std::true_type {};
