#pragma once
#include <memory>
#include <vector>

#include "audio/stt/run.hpp"
#include "audio/stt/run_slot.hpp"
#include "host/command.hpp"
#include "platform/audio/audio.hpp"

namespace kelvane::audio::stt {

// The configured speech service, capturing from the devices of `audio`.
std::shared_ptr<const RunEnvironment> configured_environment(platform::AudioHost& audio);

// "start_mic_transcription", "start_audio_transcription", "stop_transcription", running in
// the app's slot.
std::vector<host::Command> commands(RunSlot& runs, std::shared_ptr<const RunEnvironment> env);

} // namespace kelvane::audio::stt
