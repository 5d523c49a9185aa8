#include "audio/wav_header.hpp"

#include <array>
#include <string>

namespace kelvane::audio {
namespace {

class Writer {
public:
  void tag(const char (&text)[5]) { m_bytes.insert(m_bytes.end(), text, text + 4); }
  void u16(std::uint32_t v) {
    for (int i = 0; i < 2; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void raw(const std::array<std::uint8_t, 16>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
  std::vector<std::uint8_t> m_bytes;
};

// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000X-0000-0010-8000-00AA00389B71}.
std::array<std::uint8_t, 16> sub_format(SampleKind kind) {
  std::uint8_t tag = kind == SampleKind::floating ? 0x03 : 0x01;
  return {tag,  0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}

} // namespace

Result<std::vector<std::uint8_t>> wav_header(std::uint16_t channels, std::uint32_t sample_rate,
                                             std::uint16_t bits_per_sample, SampleKind kind) {
  if (bits_per_sample != 16 && bits_per_sample != 32) {
    return fail("no WAV header form for " + std::to_string(bits_per_sample) + "-bit samples");
  }
  if (channels == 0) return fail("no WAV header form for 0 channels");
  const std::uint32_t sample_bytes = bits_per_sample / 8u;
  const std::uint64_t byte_rate = std::uint64_t{sample_rate} * channels * sample_bytes;
  if (byte_rate > 0xFFFFFFFFu || channels * sample_bytes > 0xFFFFu) {
    return fail("sample rate and channel count exceed the WAV header's fields");
  }
  const bool extensible = bits_per_sample > 16 || channels > 2;

  Writer w;
  w.tag("RIFF");
  w.u32(0xFFFFFFFFu);
  w.tag("WAVE");
  w.tag("fmt ");
  w.u32(extensible ? 40 : 16);
  w.u16(extensible ? 0xFFFE : 1);
  w.u16(channels);
  w.u32(sample_rate);
  w.u32(static_cast<std::uint32_t>(byte_rate));
  w.u16(channels * sample_bytes);
  w.u16(bits_per_sample);
  if (extensible) {
    w.u16(22);
    w.u16(bits_per_sample);
    const unsigned mask_bits = channels < 18 ? channels : 18;
    w.u32((1u << mask_bits) - 1u);
    w.raw(sub_format(kind));
  }
  w.tag("data");
  w.u32(0xFFFFFFFFu);
  return w.take();
}

} // namespace kelvane::audio
