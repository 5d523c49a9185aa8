#pragma once
#include <vector>

#include "host/command.hpp"

namespace kelvane::audio::stt {

// "start_mic_transcription", "start_audio_transcription", "stop_transcription".
std::vector<host::Command> commands();

} // namespace kelvane::audio::stt
