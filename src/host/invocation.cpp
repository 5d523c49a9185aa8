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

void Invocation::reject(std::string_view key, std::string_view reason) const {
  throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + m_command +
                      "`: " + std::string(reason));
}

const Json& Invocation::require(std::string_view key) const {
  if (!m_args.is_object()) reject(key, "arguments are not an object");
  auto it = m_args.find(key);
  if (it == m_args.end()) {
    reject(key, "command " + m_command + " missing required key " + std::string(key));
  }
  return *it;
}

std::string Invocation::string_arg(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_string()) reject(key, "invalid type: " + std::string(type_name(v)) + ", expected a string");
  return v.get<std::string>();
}

bool Invocation::bool_arg(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_boolean()) reject(key, "invalid type: " + std::string(type_name(v)) + ", expected a boolean");
  return v.get<bool>();
}

float Invocation::f32_arg(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_number()) reject(key, "invalid type: " + std::string(type_name(v)) + ", expected f32");
  return narrow_to_f32(v.get<double>());
}

Channel Invocation::channel_arg(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_string()) reject(key, "invalid type: " + std::string(type_name(v)) + ", expected a channel");
  const auto& text = v.get_ref<const std::string&>();
  std::uint64_t id = 0;
  bool valid = false;
  if (text.starts_with(channel_prefix) && text.size() > channel_prefix.size()) {
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(text.data() + channel_prefix.size(), last, id);
    valid = ec == std::errc() && end == last; // past 2^64 - 1 is out of range, not some other channel
  }
  if (!valid) reject(key, "invalid value: expected a channel reference \"__CHANNEL__:<id>\"");
  return Channel(m_channels, id);
}

} // namespace kelvane::host
