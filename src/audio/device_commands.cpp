#include "audio/device_commands.hpp"

namespace kelvane::audio {

// Placeholder until the device catalogue lands: never a fake success.
std::vector<host::Command> device_commands() {
  std::vector<host::Command> table;
  for (std::string_view name : {"list_mics", "list_audios", "default_mic", "default_audio",
                                "blackhole_installed", "install_blackhole"}) {
    table.push_back({name, host::InlineHandler{[name](const host::Invocation&) -> host::Answer {
                       return fail(std::string(name) + " is not available yet");
                     }}});
  }
  return table;
}

} // namespace kelvane::audio
