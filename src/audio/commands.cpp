#include "audio/commands.hpp"

// Placeholder until this area lands: every command answers that it is not available,
// never a fake success.
namespace kelvane::audio {

std::vector<host::Command> commands() {
  std::vector<host::Command> table;
  for (std::string_view name : {"list_mics", "list_audios", "default_mic", "default_audio", "blackhole_installed", "install_blackhole", "start_mic_transcription", "start_audio_transcription", "stop_transcription"}) {
    table.push_back({name, host::InlineHandler{[name](const host::Invocation&) -> host::Answer {
                       return fail(std::string(name) + " is not available yet");
                     }}});
  }
  return table;
}

} // namespace kelvane::audio
