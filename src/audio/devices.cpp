#include "audio/devices.hpp"

#include <cstdio>

#include "core/json.hpp"
#include "core/console.hpp"

namespace kelvane::audio {
namespace {

enum class Direction { input, output };

Result<std::vector<std::string>> list_devices(platform::AudioHost& host, Direction direction) {
  const bool input = direction == Direction::input;
  const std::string rule(28, '#');
  // Lines of one listing go out together, so concurrent output cannot interleave them.
  std::string out = input ? "Available input devices:\n" : "Available output devices:\n";
  auto flush = [&] { console::write(stdout, out); };

  auto devices = host.devices();
  if (!devices) {
    flush();
    return devices.failure();
  }
  std::vector<std::string> names;
  for (const auto& device : devices.value()) {
    const bool capable = input ? device.can_record : device.can_play;
    if (!capable || !device.name) continue;
    out += rule + "\n# Name " + Json(*device.name).dump() + "\n";
    out += std::string(input ? "# Support input " : "# Support output ") +
           (capable ? "true" : "false") + "\n";
    const auto& config = input ? device.default_input : device.default_output;
    if (!config) {
      flush();
      return fail("cannot read the default configuration of " + *device.name);
    }
    out += "# Config " + platform::describe(*config) + "\n" + rule + "\n";
    names.push_back(*device.name);
  }
  flush();
  return names;
}

} // namespace

Result<std::vector<std::string>> list_mic_devices(platform::AudioHost& host) {
  return list_devices(host, Direction::input);
}

Result<std::vector<std::string>> list_audio_devices(platform::AudioHost& host) {
  return list_devices(host, Direction::output);
}

} // namespace kelvane::audio
