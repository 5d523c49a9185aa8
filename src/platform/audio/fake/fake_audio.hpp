#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio.hpp"

namespace kelvane::platform {

class FakeInputStream;

// In-memory audio host for tests: scripted devices, defaults and failures. Streams it
// builds are driven by the test (deliver / fail) on the test's thread, which plays the
// part of the audio thread.
class FakeAudioHost final : public AudioHost {
public:
  struct Script {
    std::vector<AudioDevice> devices;
    std::optional<std::string> default_input_id;  // id of a device in `devices`
    std::optional<std::string> default_output_id;
    std::optional<std::string> enumeration_error; // devices()/defaults fail with this text
    std::optional<std::string> open_error;        // open_input fails with this text
    bool records_output_natively = true;           // a monitor-capable server, as PulseAudio
  };

  FakeAudioHost();
  explicit FakeAudioHost(Script script);
  void set_script(Script script);

  bool records_output_natively() const override;
  Result<std::vector<AudioDevice>> devices() override;
  Result<std::optional<AudioDevice>> default_input_device() override;
  Result<std::optional<AudioDevice>> default_output_device() override;
  Result<std::unique_ptr<InputStream>> open_input(const AudioDevice& device,
                                                  const StreamConfig& config, DataCallback on_data,
                                                  ErrorCallback on_error) override;

  // The stream most recently built and still alive; nullptr otherwise.
  FakeInputStream* last_stream();
  // What the last open_input was asked for.
  std::optional<AudioDevice> last_opened_device() const;
  std::optional<StreamConfig> last_opened_config() const;

private:
  friend class FakeInputStream;
  void forget(FakeInputStream* stream);

  mutable std::mutex m_mutex;
  Script m_script;
  FakeInputStream* m_last = nullptr;
  std::optional<AudioDevice> m_opened_device;
  std::optional<StreamConfig> m_opened_config;
};

class FakeInputStream final : public InputStream {
public:
  FakeInputStream(FakeAudioHost& host, DataCallback on_data, ErrorCallback on_error);
  ~FakeInputStream() override;

  Result<void> play() override;
  bool playing() const { return m_playing; }

  // Delivers one slice as the audio system would; ignored unless playing and not failed.
  void deliver(std::span<const std::uint8_t> samples);
  // Reports a stream error (e.g. the device disappearing); nothing is delivered after it.
  void fail(std::string_view description);

private:
  FakeAudioHost& m_host;
  DataCallback m_on_data;
  ErrorCallback m_on_error;
  bool m_playing = false;
  bool m_failed = false;
};

} // namespace kelvane::platform
