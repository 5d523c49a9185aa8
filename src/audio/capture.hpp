#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "core/result.hpp"

namespace kelvane::platform {
class AudioHost;
class InputStream;
} // namespace kelvane::platform

namespace kelvane::audio {

using AudioBuffer = std::vector<std::uint8_t>;
// The audio queue: room for 1024 buffers; the capture callback only try_send()s.
using AudioQueue =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, AudioBuffer)>;
inline constexpr std::size_t audio_queue_capacity = 1024;

// Why opening a capture failed; the failure's text is the command-facing one.
enum class CaptureErrc {
  no_device = 1,      // no default (or any) device of the kind
  no_stream_config,   // the device offers no default configuration
  unnamed_device,     // the device's name cannot be read
  wav_header,         // the WAV header could not be made or queued
  unsupported_format, // a sample format the capture does not convert
  stream_failed,      // the sound server refused the stream
};
const std::error_category& capture_category();
inline std::error_code make_error_code(CaptureErrc e) { return {static_cast<int>(e), capture_category()}; }

// An open capture: the device stream (destroying it stops capture) and the receiving end of
// the audio queue, whose first buffer is the WAV header describing the samples that follow.
struct CaptureStream {
  std::shared_ptr<AudioQueue> queue;
  std::unique_ptr<platform::InputStream> stream;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_buffers; // whole buffers lost to a full queue
};

// Open the microphone / the system output. The queue is created on `executor` (the
// consumer's). A device_name naming an existing device of the right kind is honoured,
// otherwise the default rule applies. Errors carry the command-facing failure text.
Result<CaptureStream> listen_from_microphone_input(platform::AudioHost& host,
                                                   boost::asio::any_io_executor executor,
                                                   std::optional<std::string> device_name = {});
Result<CaptureStream> listen_from_system_output(platform::AudioHost& host,
                                                boost::asio::any_io_executor executor,
                                                std::optional<std::string> device_name = {});

} // namespace kelvane::audio

template <>
struct std::is_error_code_enum<kelvane::audio::CaptureErrc> : std::true_type {};
