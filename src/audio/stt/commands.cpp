#include "audio/stt/commands.hpp"

#include "audio/capture.hpp"
#include "config/runtime.hpp"
#include "kelvane/config.hpp"

namespace kelvane::audio::stt {
namespace {

namespace asio = boost::asio;

host::TaskHandler start_command(Source source, RunSlot& runs, std::shared_ptr<const RunEnvironment> env) {
  return [source, &runs, env](const host::Invocation& invocation) -> asio::awaitable<host::Answer> {
    // "deviceName" is optional and may be null; a name of an existing device is honoured.
    std::optional<std::string> device_name;
    if (invocation.args().is_object()) {
      auto it = invocation.args().find("deviceName");
      if (it != invocation.args().end() && it->is_string()) device_name = it->get<std::string>();
    }
    auto channel = invocation.channel_arg("onEvent");
    if (!channel) co_return channel.failure();
    // Called apart from its co_await: GCC 12 destroys temporaries of a co_await expression twice.
    auto started = runs.start(source, std::move(*channel), std::move(device_name), env);
    co_await std::move(started);
    co_return Json(nullptr);
  };
}

} // namespace

std::shared_ptr<const RunEnvironment> configured_environment(platform::AudioHost& audio) {
  auto e = std::make_shared<RunEnvironment>();
  const auto& c = config::current();
  e->speech.region = c.speech_region;
  e->speech.key = c.speech_key;
  e->speech.endpoint = c.speech_endpoint;
  e->speech.ca_file = c.speech_ca_file;
  e->speech.recognizer.client_version = std::string(config::version);
  e->open_capture = [&audio](Source source, const std::optional<std::string>& device_name,
                             asio::any_io_executor executor) {
    return source == Source::microphone ? listen_from_microphone_input(audio, executor, device_name)
                                        : listen_from_system_output(audio, executor, device_name);
  };
  return e;
}

std::vector<host::Command> commands(RunSlot& runs, std::shared_ptr<const RunEnvironment> env) {
  std::vector<host::Command> table;
  table.push_back({"start_mic_transcription", start_command(Source::microphone, runs, env)});
  table.push_back({"start_audio_transcription", start_command(Source::system_output, runs, env)});
  table.push_back({"stop_transcription", host::TaskHandler{[&runs, env](const host::Invocation&) -> asio::awaitable<host::Answer> {
                     auto stopped = runs.stop(env->console);
                     co_await std::move(stopped);
                     co_return Json(nullptr);
                   }}});
  return table;
}

} // namespace kelvane::audio::stt
