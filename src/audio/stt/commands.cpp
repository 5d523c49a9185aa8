#include "audio/stt/commands.hpp"

#include "audio/capture.hpp"
#include "audio/stt/run_slot.hpp"
#include "config/runtime.hpp"
#include "kelvane/config.hpp"
#include "platform/audio/audio.hpp"

namespace kelvane::audio::stt {
namespace {

namespace asio = boost::asio;

Result<OpenedCapture> open_system_capture(Source source, const std::optional<std::string>& device_name,
                                          asio::any_io_executor executor) {
  auto& host = system_audio_host();
  auto opened = source == Source::microphone ? listen_from_microphone_input(host, executor, device_name)
                                             : listen_from_system_output(host, executor, device_name);
  if (!opened) return fail(opened.error());
  std::shared_ptr<platform::InputStream> stream = std::move(opened.value().stream);
  return OpenedCapture{opened.value().queue, [stream] { return stream->play(); }, stream};
}

std::shared_ptr<const RunEnvironment> environment() {
  static const auto env = [] {
    auto e = std::make_shared<RunEnvironment>();
    const auto& c = config::current();
    e->speech.region = c.speech_region;
    e->speech.key = c.speech_key;
    e->speech.endpoint = c.speech_endpoint;
    e->speech.ca_file = c.speech_ca_file;
    e->speech.recognizer.client_version = std::string(config::version);
    e->open_capture = open_system_capture;
    return std::shared_ptr<const RunEnvironment>(std::move(e));
  }();
  return env;
}

host::TaskHandler start_command(Source source) {
  return [source](const host::Invocation& invocation) -> asio::awaitable<host::Answer> {
    // "deviceName" is optional and may be null; a name of an existing device is honoured.
    std::optional<std::string> device_name;
    if (invocation.args().is_object()) {
      auto it = invocation.args().find("deviceName");
      if (it != invocation.args().end() && it->is_string()) device_name = it->get<std::string>();
    }
    host::Channel channel = invocation.channel_arg("onEvent");
    // Called apart from its co_await: GCC 12 destroys temporaries of a co_await expression twice.
    auto started = task_slot().start(source, std::move(channel), std::move(device_name), environment());
    co_await std::move(started);
    co_return Json(nullptr);
  };
}

} // namespace

std::vector<host::Command> commands() {
  std::vector<host::Command> table;
  table.push_back({"start_mic_transcription", start_command(Source::microphone)});
  table.push_back({"start_audio_transcription", start_command(Source::system_output)});
  table.push_back({"stop_transcription", host::TaskHandler{[](const host::Invocation&) -> asio::awaitable<host::Answer> {
                     auto stopped = task_slot().stop(environment()->console);
                     co_await std::move(stopped);
                     co_return Json(nullptr);
                   }}});
  return table;
}

} // namespace kelvane::audio::stt
