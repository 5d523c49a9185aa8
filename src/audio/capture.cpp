#include "audio/capture.hpp"

#include "audio/wav_header.hpp"
#include "platform/audio/audio.hpp"
#include "core/console.hpp"
#include "core/error_category.hpp"

namespace kelvane::audio {
namespace {

using platform::AudioDevice;
using platform::SampleFormat;
using platform::StreamConfig;

// A silent slice stands in for a slice without a complete sample on the system output.
constexpr std::size_t silence_samples = 512;

Error with_cause(CaptureErrc code, std::string text, const std::string& cause) {
  return fail(code, cause.empty() ? std::move(text) : std::move(text) + ": " + cause);
}

// The data callback's state. Runs on the audio thread, one call at a time; it only builds
// one buffer per slice and tries to queue it, never waiting.
class Feed {
public:
  Feed(std::shared_ptr<AudioQueue> queue, std::shared_ptr<std::atomic<std::uint64_t>> dropped,
       const StreamConfig& config, bool system_output)
      : m_queue(std::move(queue)), m_dropped(std::move(dropped)),
        m_sample(platform::bytes_per_sample(config.format)), m_frame(config.frame_bytes()),
        m_unsigned(config.format == SampleFormat::u16), m_system_output(system_output) {}

  void operator()(std::span<const std::uint8_t> slice) {
    if (slice.size() < m_sample) {
      if (m_system_output) {
        std::size_t frames = silence_samples * m_sample / m_frame;
        push(AudioBuffer(frames * m_frame, 0));
      }
      return;
    }
    // Streams deliver whole frames; a stray partial frame is never split across buffers.
    std::size_t whole = slice.size() - slice.size() % m_frame;
    if (whole == 0) return;
    AudioBuffer buffer(slice.begin(), slice.begin() + static_cast<std::ptrdiff_t>(whole));
    // The header declares signed PCM: shift unsigned 16-bit samples by 0x8000.
    if (m_unsigned) {
      for (std::size_t i = 1; i < buffer.size(); i += 2) buffer[i] ^= 0x80;
    }
    push(std::move(buffer));
  }

private:
  void push(AudioBuffer buffer) {
    if (!m_queue->try_send(boost::system::error_code{}, std::move(buffer))) {
      m_dropped->fetch_add(1, std::memory_order_relaxed);
    }
  }

  std::shared_ptr<AudioQueue> m_queue;
  std::shared_ptr<std::atomic<std::uint64_t>> m_dropped;
  std::size_t m_sample;
  std::size_t m_frame;
  bool m_unsigned;
  bool m_system_output;
};

struct Texts {
  const char* unsupported;
  const char* build_failed;
};

Result<CaptureStream> open_capture(platform::AudioHost& host, boost::asio::any_io_executor executor,
                                   const AudioDevice& device, const StreamConfig& config,
                                   bool system_output, const Texts& texts) {
  auto queue = std::make_shared<AudioQueue>(executor, audio_queue_capacity);
  auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);

  std::uint16_t bits = static_cast<std::uint16_t>(8 * platform::bytes_per_sample(config.format));
  auto header = wav_header(config.channels, config.sample_rate, bits,
                           config.format == SampleFormat::f32 ? SampleKind::floating
                                                              : SampleKind::integer);
  if (!header) return with_cause(CaptureErrc::wav_header, "Failed to send WAV header", header.error());
  if (!queue->try_send(boost::system::error_code{}, std::move(header).value())) {
    return fail(CaptureErrc::wav_header, "Failed to send WAV header");
  }

  if (config.format != SampleFormat::f32 && config.format != SampleFormat::i16 &&
      config.format != SampleFormat::u16) {
    return fail(CaptureErrc::unsupported_format, texts.unsupported);
  }
  auto feed = std::make_shared<Feed>(queue, dropped, config, system_output);
  auto stream = host.open_input(
      device, config, [feed](std::span<const std::uint8_t> slice) { (*feed)(slice); },
      [](std::string_view description) {
        console::err("Stream error: " + std::string(description));
      });
  if (!stream) return with_cause(CaptureErrc::stream_failed, texts.build_failed, stream.error());
  return CaptureStream{std::move(queue), std::move(stream).value(), std::move(dropped)};
}

// The first device of the right kind whose name equals `name`, if any.
std::optional<AudioDevice> named_device(platform::AudioHost& host, const std::string& name,
                                        bool (*right_kind)(const AudioDevice&)) {
  auto devices = host.devices();
  if (!devices) return std::nullopt;
  for (auto& device : devices.value()) {
    if (right_kind(device) && device.name == name) return device;
  }
  return std::nullopt;
}

} // namespace

const std::error_category& capture_category() {
  static const auto& category = *new EnumCategory("capture", {"no device", "no stream configuration", "unnamed device",
                                                 "WAV header", "unsupported sample format", "stream refused"});
  return category;
}

Result<CaptureStream> listen_from_microphone_input(platform::AudioHost& host,
                                                   boost::asio::any_io_executor executor,
                                                   std::optional<std::string> device_name) {
  std::optional<AudioDevice> device;
  if (device_name) {
    device = named_device(host, *device_name, [](const AudioDevice& d) { return d.can_record; });
  }
  if (!device) {
    auto fallback = host.default_input_device();
    if (!fallback) return with_cause(CaptureErrc::no_device, "No default input device found", fallback.error());
    if (!fallback.value()) return fail(CaptureErrc::no_device, "No default input device found");
    device = std::move(fallback).value();
  }
  if (!device->default_input) return fail(CaptureErrc::no_stream_config, "Failed to get default input config");
  if (!device->name) return fail(CaptureErrc::unnamed_device, "Failed to read the name of the input device");
  const StreamConfig config = *device->default_input;

  console::out("Using input device (microphone): " + *device->name);
  console::out("Default input config: " + platform::describe(config));
  return open_capture(host, std::move(executor), *device, config, false,
                      {"Unsupported sample format for microphone input",
                       "Failed to build input stream for microphone"});
}

Result<CaptureStream> listen_from_system_output(platform::AudioHost& host,
                                                boost::asio::any_io_executor executor,
                                                std::optional<std::string> device_name) {
  auto devices = host.devices();
  if (!devices) return with_cause(CaptureErrc::no_device, "No default output device found", devices.error());

  std::optional<AudioDevice> device;
  for (auto& d : devices.value()) {
    if (d.can_play && device_name && d.name == *device_name) {
      device = d;
      break;
    }
  }
  if (!device) {
    for (auto& d : devices.value()) {
      if (d.can_play && d.name && d.name->find("BlackHole") != std::string::npos) {
        device = d;
        break;
      }
    }
  }
  if (!device) {
    auto fallback = host.default_output_device();
    if (!fallback || !fallback.value()) return fail(CaptureErrc::no_device, "No output device available");
    device = std::move(fallback).value();
  }
  if (!device->default_output) return fail(CaptureErrc::no_stream_config, "Failed to get default output config");
  if (!device->name) return fail(CaptureErrc::unnamed_device, "Failed to read the name of the output device");
  const StreamConfig config = *device->default_output;

  console::out("Using system output device: " + *device->name);
  console::out("Default output config: " + platform::describe(config));
  return open_capture(host, std::move(executor), *device, config, true,
                      {"Unsupported sample format for system output capture",
                       "Failed to build input stream for system audio"});
}

} // namespace kelvane::audio
