#include "audio/commands.hpp"

#include "audio/device_commands.hpp"
#include "audio/stt/commands.hpp"

namespace kelvane::audio {

std::vector<host::Command> commands() {
  auto table = device_commands();
  for (auto& command : stt::commands()) table.push_back(std::move(command));
  return table;
}

} // namespace kelvane::audio
