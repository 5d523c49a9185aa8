#pragma once
#include <vector>

#include "audio/stt/run_slot.hpp"
#include "host/command.hpp"
#include "platform/audio/audio.hpp"

namespace kelvane::audio {

// This area's entries of the command table: devices of `audio`, transcription runs in `runs`.
std::vector<host::Command> commands(platform::AudioHost& audio, stt::RunSlot& runs);

} // namespace kelvane::audio
