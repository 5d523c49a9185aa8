/*
 * Reads typed arguments out of the JSON a page sent with a command. The required getters go
 * through require(), which finds the value, and then check its type; a failure becomes an error
 * text built by invalid_args(). Nothing is coerced from one JSON type to another, so the text
 * "true" is not a boolean.
 */
#include "host/invocation.hpp"

#include "core/numbers.hpp"

#include <charconv>
#include <limits>
#include <string>

namespace kelvane::host {
namespace {

constexpr std::string_view channel_prefix = "__CHANNEL__:";

std::string_view type_name(const Json& v) {
  if (v.is_number()) return "number";
  return v.type_name();
}

} // namespace

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
              std::string(reason));
}

Error Invocation::invalid_arg(std::string_view key, std::string_view reason) const {
  return invalid_args(m_command, key, reason);
}

// Answers a pointer into m_args, valid only as long as this invocation. A key present with null
// passes here and then fails the getter's type check.
Result<const Json*> Invocation::require(std::string_view key) const {
  if (!m_args.is_object()) return invalid_arg(key, "arguments are not an object");
  auto it = m_args.find(key);
  if (it == m_args.end()) return invalid_arg(key, "command " + m_command + " missing required key " + std::string(key));
  return &*it;
}

Result<std::string> Invocation::string_arg(std::string_view key) const {
  auto v = require(key);
  if (!v) return v.failure();
  if (!(*v)->is_string()) return invalid_arg(key, "invalid type: " + std::string(type_name(**v)) + ", expected a string");
  return (*v)->get<std::string>();
}

// Null counts as absent, but another wrong type is still an error. Arguments that are not an
// object also give none, because find() on them answers end().
Result<std::optional<std::string>> Invocation::optional_string_arg(std::string_view key) const {
  auto it = m_args.find(key);
  if (it == m_args.end() || it->is_null()) return std::optional<std::string>{};
  auto v = string_arg(key);
  if (!v) return v.failure();
  return std::optional<std::string>(std::move(*v));
}

Result<bool> Invocation::bool_arg(std::string_view key) const {
  auto v = require(key);
  if (!v) return v.failure();
  if (!(*v)->is_boolean()) return invalid_arg(key, "invalid type: " + std::string(type_name(**v)) + ", expected a boolean");
  return (*v)->get<bool>();
}

// Integers are accepted as well as fractions.
Result<float> Invocation::f32_arg(std::string_view key) const {
  auto v = require(key);
  if (!v) return v.failure();
  if (!(*v)->is_number()) return invalid_arg(key, "invalid type: " + std::string(type_name(**v)) + ", expected f32");
  return narrow_to_f32((*v)->get<double>());
}

// Checks only the form of the reference; whether the page really has such a channel is not looked
// up here.
Result<Channel> Invocation::channel_arg(std::string_view key) const {
  auto v = require(key);
  if (!v) return v.failure();
  if (!(*v)->is_string()) return invalid_arg(key, "invalid type: " + std::string(type_name(**v)) + ", expected a channel");
  const auto& text = (*v)->get_ref<const std::string&>();
  std::uint64_t id = 0;
  bool valid = false;
  if (text.starts_with(channel_prefix) && text.size() > channel_prefix.size()) {
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(text.data() + channel_prefix.size(), last, id);
    // The whole rest must be digits: "__CHANNEL__:7" gives 7, while in "__CHANNEL__:7x" parsing
    // stops before the x, end differs from last and the text is rejected. A minus sign fails too,
    // as the id is unsigned.
    valid = ec == std::errc() && end == last; // past 2^64 - 1 is out of range, not some other channel
  }
  if (!valid) return invalid_arg(key, "invalid value: expected a channel reference \"__CHANNEL__:<id>\"");
  return Channel(m_channels, id);
}

} // namespace kelvane::host
