#pragma once
#include <chrono>
#include <memory>

#include "platform/audio/audio.hpp"

namespace kelvane::platform {

// PulseAudio (or pipewire-pulse) through libpulse's asynchronous API on a threaded main
// loop. Sinks are the devices that play; sources (monitors excluded, they are reached as
// "the sink opened for input") the devices that record. Every call is bounded by
// `timeout`; a server that went away is reconnected on the next call.
class PulseAudioHost final : public AudioHost {
public:
  explicit PulseAudioHost(std::chrono::milliseconds timeout = std::chrono::seconds(2));
  ~PulseAudioHost() override;
  PulseAudioHost(const PulseAudioHost&) = delete;
  PulseAudioHost& operator=(const PulseAudioHost&) = delete;

  bool records_output_natively() const override { return true; }
  Result<std::vector<AudioDevice>> devices() override;
  Result<std::optional<AudioDevice>> default_input_device() override;
  Result<std::optional<AudioDevice>> default_output_device() override;
  Result<std::unique_ptr<InputStream>> open_input(const AudioDevice& device,
                                                  const StreamConfig& config, DataCallback on_data,
                                                  ErrorCallback on_error) override;

  struct Core;

private:
  std::shared_ptr<Core> m_core;
  std::chrono::milliseconds m_timeout;
};

} // namespace kelvane::platform
