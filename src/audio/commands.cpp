#include "audio/commands.hpp"

#include "audio/device_commands.hpp"
#include "audio/stt/commands.hpp"

namespace kelvane::audio {

std::vector<host::Command> commands(platform::AudioHost& audio, stt::RunSlot& runs) {
  auto table = device_commands(audio);
  for (auto& command : stt::commands(runs, stt::configured_environment(audio))) table.push_back(std::move(command));
  return table;
}

} // namespace kelvane::audio
