#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

typedef struct SRC_STATE_tag SRC_STATE;

namespace kelvane::audio::stt {

// The sample layout a RIFF/WAVE header announces.
struct AudioFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  bool floating = false;
  std::size_t frame_bytes() const { return std::size_t{channels} * (bits / 8); }
};
// Accepts 16-bit integer and 32-bit float PCM in the plain and the extensible header form.
Result<AudioFormat> parse_wav_format(std::string_view header);

// What the service accepts for audio/x-wav: 16 kHz, 16-bit signed, mono; sent in 20 ms frames.
inline constexpr std::uint32_t wire_sample_rate = 16'000;
inline constexpr std::size_t wire_frame_bytes = wire_sample_rate / 50 * 2;

// Turns the capture's samples (any rate, channel count, s16 or f32) into the wire format:
// channels averaged, resampled with libsamplerate, and cut into whole 20 ms frames.
class WireAudio {
public:
  // `device_header` is the capture queue's first buffer.
  static Result<std::unique_ptr<WireAudio>> open(std::string_view device_header);
  ~WireAudio();
  WireAudio(const WireAudio&) = delete;
  WireAudio& operator=(const WireAudio&) = delete;

  // The 44-byte header of the wire format, for the start of every turn.
  const std::string& header() const { return m_header; }
  const AudioFormat& device_format() const { return m_format; }

  // Capture bytes in the device format; a sample split across calls is carried over.
  void push(std::span<const std::uint8_t> bytes);
  // The capture ended: flush the resampler. The last frame may then be short.
  void finish();
  // Moves the next frame into `frame`; false when no whole frame (or, after finish(), no
  // bytes at all) is left.
  bool next_frame(std::vector<std::uint8_t>& frame);

private:
  WireAudio(AudioFormat format, std::string header, SRC_STATE* resampler);
  void emit(const float* samples, std::size_t count);
  void resample(bool last);

  AudioFormat m_format;
  std::string m_header;
  SRC_STATE* m_resampler; // null when the device already runs at 16 kHz
  std::vector<std::uint8_t> m_carry; // bytes of an incomplete device frame
  std::vector<float> m_mono;
  std::vector<float> m_resampled;
  std::vector<std::uint8_t> m_out; // wire bytes not yet taken, from m_taken on
  std::size_t m_taken = 0;
  bool m_finished = false;
};

} // namespace kelvane::audio::stt
