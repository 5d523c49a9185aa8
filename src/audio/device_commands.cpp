#include "audio/device_commands.hpp"

#include "audio/capture.hpp"
#include "audio/devices.hpp"
#include "audio/driver.hpp"
#include "host/app.hpp"

namespace kelvane::audio {
namespace {

using HostFn = std::function<platform::AudioHost&()>;
using ListFn = Result<std::vector<std::string>> (*)(platform::AudioHost&);

host::InlineHandler listing(HostFn host, ListFn list) {
  return [host = std::move(host), list](const host::Invocation&) -> host::Answer {
    auto names = list(host());
    if (!names) return fail("Failed to get list of devices");
    return Json(names.value());
  };
}

} // namespace

std::vector<host::Command> device_commands(HostFn host, std::vector<std::string> opener) {
  auto null_answer = [](const host::Invocation&) -> host::Answer { return Json(nullptr); };
  return {
      {"list_mics", listing(host, &list_mic_devices)},
      {"list_audios", listing(host, &list_audio_devices)},
      {"default_mic", host::InlineHandler{null_answer}},
      {"default_audio", host::InlineHandler{null_answer}},
      {"blackhole_installed",
       host::InlineHandler{[host](const host::Invocation&) -> host::Answer {
         return Json(blackhole_installed(host()));
       }}},
      {"install_blackhole",
       host::InlineHandler{[opener = std::move(opener)](const host::Invocation& call) -> host::Answer {
         auto installed = install_blackhole(call.app().paths().resource_dir, opener);
         if (!installed) return installed.failure();
         return Json(nullptr);
       }}},
  };
}

std::vector<host::Command> device_commands(platform::AudioHost& host) {
  return device_commands([&host]() -> platform::AudioHost& { return host; }, default_opener());
}

} // namespace kelvane::audio
