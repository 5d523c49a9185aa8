/*
 * Converts the settings record to and from JSON text and supplies the texts of the settings
 * errors. to_json assembles its output by hand, so key order, indent and number form do not depend
 * on the JSON library. from_json lets the library parse, then checks for duplicates, missing keys
 * and wrong types, in that order. Neither direction enforces the opacity range; callers use
 * opacity_in_range for that.
 */
#include "settings/settings.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include "core/error_category.hpp"
#include "core/json.hpp"

namespace kelvane::settings {
namespace {

// The three keys in file order.
constexpr std::string_view key_opacity = "opacity";
constexpr std::string_view key_protected = "contentProtected";
constexpr std::string_view key_steps = "blackholeStepsShows";

bool is_known_key(std::string_view key) {
  return key == key_opacity || key == key_protected || key == key_steps;
}

// The float test must come first, because is_number also holds for floats and 0.5 would be called
// an integer.
std::string describe(const Json& v) {
  if (v.is_number_float()) return "floating point `" + v.dump() + "`";
  if (v.is_number()) return "integer `" + v.dump() + "`";
  if (v.is_string()) return "string " + v.dump();
  if (v.is_boolean()) return "boolean `" + v.dump() + "`";
  return std::string(v.type_name());
}

Error parse_error(std::string_view what) { return fail_with_cause(SettingsErrc::parse, what); }

} // namespace

const std::error_category& settings_category() {
  // The texts stand in the order of SettingsErrc, whose values start at 1, so a new value needs
  // its text at the matching place. The object is never deleted, which keeps error codes usable
  // during shutdown.
  static const auto& category = *new EnumCategory(
      "settings", {"Failed to get app data directory", "Failed to create app data directory",
                   "Settings file does not exist", "Failed to read settings file", "Failed to parse settings JSON",
                   "Failed to serialize settings", "Opacity must be between 0.0 and 1.0", "Failed to write settings file"});
  return category;
}

// Both comparisons are false for NaN; testing for "below 0 or above 1" and negating would let it
// in.
bool opacity_in_range(float opacity) { return opacity >= 0.0f && opacity <= 1.0f; }

std::string format_opacity(float opacity) {
  if (!std::isfinite(opacity)) return "null"; // never reached: callers range-check first
  // Fixed format without a precision is the shortest fixed text that round-trips.
  std::array<char, 128> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), opacity, std::chars_format::fixed);
  if (ec != std::errc{}) return "null";
  // to_chars writes no terminating zero, so the end pointer sets the length.
  std::string text(buf.data(), end);
  // 1.0f comes out as "1" and becomes "1.0"; "0.35" already has its point.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

Result<std::string> to_json(const Settings& s) {
  // JSON has no NaN or infinity. Without this test the "null" from format_opacity would land in
  // the file, and from_json would refuse it.
  if (!std::isfinite(s.opacity)) {
    return fail_with_cause(SettingsErrc::serialize, "float value is not finite");
  }
  std::string text = "{\n";
  text += "  \"opacity\": " + format_opacity(s.opacity) + ",\n";
  text += std::string("  \"contentProtected\": ") + (s.content_protected ? "true" : "false") + ",\n";
  text += std::string("  \"blackholeStepsShows\": ") + (s.blackhole_steps_shows ? "true" : "false") + "\n";
  text += "}";
  return text;
}

Result<Settings> from_json(std::string_view text) {
  // The reader keeps only the last of duplicated keys, so duplicates of our keys are
  // spotted while parsing, at the top level only.
  std::set<std::string> seen;
  std::string duplicate;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Keys of the outermost object arrive at depth 1, so an "opacity" inside a nested object is
    // not counted. Only the first duplicate is remembered for the message.
    if (depth == 1 && event == Json::parse_event_t::key && duplicate.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (is_known_key(key) && !seen.insert(key).second) duplicate = key;
    }
    // Returning false would drop the element from the parsed document.
    return true;
  };

  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& e) {
    return parse_error(e.what());
  }
  if (!duplicate.empty()) return parse_error("duplicate field `" + duplicate + "`");
  if (!doc.is_object()) return parse_error("invalid type: " + describe(doc) + ", expected struct Settings");

  // A null pointer means the key is absent. A key holding JSON null is found and fails the type
  // check instead.
  auto field = [&](std::string_view key) -> const Json* {
    auto it = doc.find(key);
    return it == doc.end() ? nullptr : &*it;
  };
  Settings s;
  const Json* opacity = field(key_opacity);
  const Json* prot = field(key_protected);
  const Json* steps = field(key_steps);
  if (!opacity) return parse_error("missing field `opacity`");
  if (!prot) return parse_error("missing field `contentProtected`");
  if (!steps) return parse_error("missing field `blackholeStepsShows`");
  // Whole numbers pass as well, so an opacity of 1 is accepted like 1.0.
  if (!opacity->is_number()) return parse_error("invalid type: " + describe(*opacity) + ", expected f32 for `opacity`");
  if (!prot->is_boolean()) return parse_error("invalid type: " + describe(*prot) + ", expected a boolean for `contentProtected`");
  if (!steps->is_boolean()) return parse_error("invalid type: " + describe(*steps) + ", expected a boolean for `blackholeStepsShows`");
  s.opacity = narrow_to_f32(opacity->get<double>());
  s.content_protected = prot->get<bool>();
  s.blackhole_steps_shows = steps->get<bool>();
  return s;
}

} // namespace kelvane::settings
