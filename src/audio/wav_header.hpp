#pragma once
#include <cstdint>
#include <vector>

#include "core/result.hpp"

namespace kelvane::audio {

enum class SampleKind { integer, floating };

// RIFF/WAVE header for a stream of unknown length (both sizes 0xFFFFFFFF): 44 bytes with a
// PCM format chunk for at most 16 bits and 2 channels, otherwise 68 bytes with the
// extensible format chunk. Only 16 and 32 bits per sample have a form here.
Result<std::vector<std::uint8_t>> wav_header(std::uint16_t channels, std::uint32_t sample_rate,
                                             std::uint16_t bits_per_sample, SampleKind kind);

} // namespace kelvane::audio
