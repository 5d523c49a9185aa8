#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kelvane::platform {

// Sample formats a device may report. Only f32, i16 and u16 can be captured; the others
// exist so that a device using them is described honestly and refused.
enum class SampleFormat { u8, i16, u16, i24, i32, f32, f64, other };

std::string_view to_string(SampleFormat format);
// Bytes one sample takes in a stream (0 for `other`).
std::size_t bytes_per_sample(SampleFormat format);

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0; // hertz
  SampleFormat format = SampleFormat::other;

  std::size_t frame_bytes() const { return channels * bytes_per_sample(format); }
  bool operator==(const StreamConfig&) const = default;
};

// Readable form for diagnostics: "2 channels, 48000 Hz, f32".
std::string describe(const StreamConfig& config);

// One device of the host, in the host's enumeration order.
struct AudioDevice {
  // What a user sees (PulseAudio: the description); nullopt when it cannot be read.
  std::optional<std::string> name;
  // The backend's own name of the device, used to open it.
  std::string id;
  // The backend's name of what records this device: the device itself for an input, the
  // monitor for an output (the system output opened for input); empty when nothing can.
  std::string record_id;
  bool can_record = false;
  bool can_play = false;
  // Default configurations; nullopt when the device lacks that side or it cannot be read.
  std::optional<StreamConfig> default_input;
  std::optional<StreamConfig> default_output;
};

// Called on the audio thread, one call at a time per stream, with interleaved samples of
// the stream's configuration (whole frames). Must never wait.
using DataCallback = std::function<void(std::span<const std::uint8_t> samples)>;
// Called on the audio thread when the stream fails (the device disappearing included);
// no data follows. The text is the audio library's description.
using ErrorCallback = std::function<void(std::string_view description)>;

// A built input stream. Destroying it stops capture; after destruction no callback runs.
class InputStream {
public:
  virtual ~InputStream() = default;
  // Starts delivering data (a stream is built paused).
  virtual Result<void> play() = 0;
};

// The audio system of this machine. All methods are thread-safe and bounded in time
// (they never wait indefinitely on a sound server), so they may run on the main thread.
class AudioHost {
public:
  virtual ~AudioHost() = default;

  // True when the system output can be recorded without a loopback driver (the sound
  // server offers a monitor of each output), so no driver needs installing.
  virtual bool records_output_natively() const = 0;

  // Every device, inputs and outputs, in the server's order.
  virtual Result<std::vector<AudioDevice>> devices() = 0;
  // The system's default devices; nullopt when there is none.
  virtual Result<std::optional<AudioDevice>> default_input_device() = 0;
  virtual Result<std::optional<AudioDevice>> default_output_device() = 0;

  // Builds a paused input stream recording `device` (its record_id) with `config`.
  virtual Result<std::unique_ptr<InputStream>> open_input(const AudioDevice& device,
                                                          const StreamConfig& config,
                                                          DataCallback on_data,
                                                          ErrorCallback on_error) = 0;
};

} // namespace kelvane::platform
