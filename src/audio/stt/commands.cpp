#include "audio/stt/commands.hpp"

namespace kelvane::audio::stt {

// Placeholder until transcription runs land: never a fake success.
std::vector<host::Command> commands() {
  std::vector<host::Command> table;
  for (std::string_view name :
       {"start_mic_transcription", "start_audio_transcription", "stop_transcription"}) {
    table.push_back({name, host::InlineHandler{[name](const host::Invocation&) -> host::Answer {
                       return fail(std::string(name) + " is not available yet");
                     }}});
  }
  return table;
}

} // namespace kelvane::audio::stt
