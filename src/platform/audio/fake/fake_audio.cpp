#include "platform/audio/fake/fake_audio.hpp"

#include <algorithm>

namespace kelvane::platform {

// Out of line: the script's member defaults are not usable inside the class yet.
FakeAudioHost::FakeAudioHost() : FakeAudioHost(Script{}) {}
FakeAudioHost::FakeAudioHost(Script script) : m_script(std::move(script)) {}

void FakeAudioHost::set_script(Script script) {
  std::lock_guard lock(m_mutex);
  m_script = std::move(script);
}

bool FakeAudioHost::records_output_natively() const {
  std::lock_guard lock(m_mutex);
  return m_script.records_output_natively;
}

Result<std::vector<AudioDevice>> FakeAudioHost::devices() {
  std::lock_guard lock(m_mutex);
  if (m_script.enumeration_error) return fail(*m_script.enumeration_error);
  return m_script.devices;
}

namespace {
std::optional<AudioDevice> find_id(const std::vector<AudioDevice>& devices,
                                   const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  auto it = std::find_if(devices.begin(), devices.end(), [&](auto& d) { return d.id == *id; });
  if (it == devices.end()) return std::nullopt;
  return *it;
}
} // namespace

Result<std::optional<AudioDevice>> FakeAudioHost::default_input_device() {
  std::lock_guard lock(m_mutex);
  if (m_script.enumeration_error) return fail(*m_script.enumeration_error);
  return find_id(m_script.devices, m_script.default_input_id);
}

Result<std::optional<AudioDevice>> FakeAudioHost::default_output_device() {
  std::lock_guard lock(m_mutex);
  if (m_script.enumeration_error) return fail(*m_script.enumeration_error);
  return find_id(m_script.devices, m_script.default_output_id);
}

Result<std::unique_ptr<InputStream>> FakeAudioHost::open_input(const AudioDevice& device,
                                                               const StreamConfig& config,
                                                               DataCallback on_data,
                                                               ErrorCallback on_error) {
  std::lock_guard lock(m_mutex);
  m_opened_device = device;
  m_opened_config = config;
  if (m_script.open_error) return fail(*m_script.open_error);
  // Like a sound server: a device with nothing that records it cannot be opened for input.
  if (device.record_id.empty()) return fail("The requested stream configuration is not supported");
  auto stream = std::make_unique<FakeInputStream>(*this, std::move(on_data), std::move(on_error));
  m_last = stream.get();
  return std::unique_ptr<InputStream>(std::move(stream));
}

FakeInputStream* FakeAudioHost::last_stream() {
  std::lock_guard lock(m_mutex);
  return m_last;
}

std::optional<AudioDevice> FakeAudioHost::last_opened_device() const {
  std::lock_guard lock(m_mutex);
  return m_opened_device;
}

std::optional<StreamConfig> FakeAudioHost::last_opened_config() const {
  std::lock_guard lock(m_mutex);
  return m_opened_config;
}

void FakeAudioHost::forget(FakeInputStream* stream) {
  std::lock_guard lock(m_mutex);
  if (m_last == stream) m_last = nullptr;
}

FakeInputStream::FakeInputStream(FakeAudioHost& host, DataCallback on_data, ErrorCallback on_error)
    : m_host(host), m_on_data(std::move(on_data)), m_on_error(std::move(on_error)) {}

FakeInputStream::~FakeInputStream() { m_host.forget(this); }

Result<void> FakeInputStream::play() {
  if (m_failed) return kelvane::fail("The requested device is no longer available");
  m_playing = true;
  return {};
}

void FakeInputStream::deliver(std::span<const std::uint8_t> samples) {
  if (m_playing && !m_failed) m_on_data(samples);
}

void FakeInputStream::fail(std::string_view description) {
  if (m_failed) return;
  m_failed = true;
  m_on_error(description);
}

} // namespace kelvane::platform
