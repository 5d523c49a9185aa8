// Any text: the settings parser answers a record or an error, and a record in range
// survives a write and a read unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane::settings;
  auto parsed = from_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !opacity_in_range(parsed.value().opacity)) return 0;
  auto text = to_json(parsed.value());
  if (!text) std::abort();
  auto again = from_json(text.value());
  if (!again || std::memcmp(&again.value().opacity, &parsed.value().opacity, sizeof(float)) != 0 ||
      again.value().content_protected != parsed.value().content_protected ||
      again.value().blackhole_steps_shows != parsed.value().blackhole_steps_shows) {
    std::abort();
  }
  return 0;
}
