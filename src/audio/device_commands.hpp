#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/command.hpp"
#include "platform/audio/audio.hpp"

namespace kelvane::audio {

// "list_mics", "list_audios", "default_mic", "default_audio", "blackhole_installed",
// "install_blackhole", on `host` and the desktop's opener.
std::vector<host::Command> device_commands(platform::AudioHost& host);

// The same commands on a given host (resolved at each call) and opener program.
std::vector<host::Command> device_commands(std::function<platform::AudioHost&()> host,
                                           std::vector<std::string> opener);

} // namespace kelvane::audio
