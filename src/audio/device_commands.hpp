#pragma once
#include <vector>

#include "host/command.hpp"

namespace kelvane::audio {

// "list_mics", "list_audios", "default_mic", "default_audio", "blackhole_installed",
// "install_blackhole".
std::vector<host::Command> device_commands();

} // namespace kelvane::audio
