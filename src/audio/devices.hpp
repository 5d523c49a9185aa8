#pragma once
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/audio/audio.hpp"

namespace kelvane::audio {

// Names of the devices that can record / play, in the host's order, with diagnostic lines
// on standard output. Fails as a whole when enumeration fails or a listed device's default
// configuration cannot be read. A device whose name cannot be read is skipped.
Result<std::vector<std::string>> list_mic_devices(platform::AudioHost& host);
Result<std::vector<std::string>> list_audio_devices(platform::AudioHost& host);

} // namespace kelvane::audio
