#pragma once
#include <functional>
#include <memory>

#include "audio/stt/run_slot.hpp"
#include "capture/capture.hpp"
#include "platform/audio/audio.hpp"
#include "platform/credentials/credentials.hpp"

namespace kelvane::app {

// What the commands and start-up work on. The backends are chosen once, where the app
// starts (PulseAudio, the Secret Service, X11), and tests hand in fakes; the app owns the
// transcription slot and stops it before quitting.
struct Services {
  platform::AudioHost& audio;
  audio::stt::RunSlot& transcription;
  capture::ScreenOpener open_screen;
  std::function<std::shared_ptr<platform::CredentialStore>()> credentials;
};

} // namespace kelvane::app
