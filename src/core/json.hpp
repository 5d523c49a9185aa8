#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvane {
using Json = nlohmann::json;
// Wherever key order is part of a wire form (events, records printed to pages).
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting taken from a page or a file. The library's copies and writers recurse once per
// level, so deeper input could exhaust the stack; it is refused while parsing instead.
inline constexpr int max_json_depth = 512;

enum class JsonParseError { none, not_json, too_deep };

// Parses outside input: the value, or a discarded value with the reason in `error`.
inline Json parse_json_bounded(std::string_view text, JsonParseError* error = nullptr) {
  struct TooDeep {};
  auto refuse_deep = [](int depth, Json::parse_event_t event, Json&) {
    // The depth of a container is the number of containers around it.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_json_depth) {
      throw TooDeep{}; // the library lets callback exceptions through, which ends the parse
    }
    return true;
  };
  JsonParseError reason = JsonParseError::none;
  Json value;
  try {
    value = Json::parse(text, refuse_deep, /*allow_exceptions=*/false);
    if (value.is_discarded()) reason = JsonParseError::not_json;
  } catch (const TooDeep&) {
    value = Json(Json::value_t::discarded);
    reason = JsonParseError::too_deep;
  }
  if (error) *error = reason;
  return value;
}

} // namespace kelvane
