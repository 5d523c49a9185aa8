#pragma once
// The app's own WAV header writer, as the bytes a speech audio message carries.
#include <cstdint>
#include <string>

#include "audio/wav_header.hpp"

namespace kelvane::audio::stt::testing {

inline std::string wav_header_text(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits = 16,
                                   SampleKind kind = SampleKind::integer) {
  auto bytes = wav_header(channels, rate, bits, kind).value();
  return std::string(bytes.begin(), bytes.end());
}

} // namespace kelvane::audio::stt::testing
