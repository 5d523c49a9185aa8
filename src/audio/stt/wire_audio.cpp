/*
 * Converts a capture device's WAV stream into the 16-bit mono audio sent to the speech service.
 * open() checks the device header and creates a resampler only if the rates differ. push() takes
 * sample bytes cut at any point, mixes them to mono, resamples them if needed and appends the
 * result to m_out, from which next_frame() cuts frames of fixed size. finish() must be called
 * before the last frames are fetched, because it flushes the resampler and allows a short final
 * frame.
 */
#include "audio/stt/wire_audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <samplerate.h>

#include "audio/stt/protocol.hpp"
#include "audio/wav_header.hpp"

namespace kelvane::audio::stt {
namespace {

using protocol::le16;
using protocol::le32;

constexpr std::uint16_t format_pcm = 1, format_float = 3, format_extensible = 0xFFFE;

} // namespace

// The fixed offsets require the fmt chunk to come directly after the 12-byte RIFF/WAVE start. 36
// bytes are enough to reach the end of the bit depth at offset 34.
Result<AudioFormat> parse_wav_format(std::string_view h) {
  if (h.size() < 36 || h.substr(0, 4) != "RIFF" || h.substr(8, 4) != "WAVE" || h.substr(12, 4) != "fmt ") {
    return fail("not a RIFF/WAVE header");
  }
  std::uint16_t tag = le16(h, 20);
  if (tag == format_extensible) {
    // 46 bytes are needed to read the two bytes at offset 44.
    if (h.size() < 46 || le32(h, 16) < 40) return fail("extensible WAV header without its sub-format");
    tag = le16(h, 44); // first two bytes of the sub-format GUID
  }
  AudioFormat format{le16(h, 22), le32(h, 24), le16(h, 34), tag == format_float};
  if (format.channels == 0 || format.sample_rate == 0) return fail("WAV header with no channels or no rate");
  const bool int16 = tag == format_pcm && format.bits == 16;
  const bool float32 = tag == format_float && format.bits == 32;
  if (!int16 && !float32) {
    return fail("audio of format " + std::to_string(tag) + " with " + std::to_string(format.bits) +
                "-bit samples; only 16-bit integer or 32-bit float PCM can be converted");
  }
  return format;
}

Result<std::unique_ptr<WireAudio>> WireAudio::open(std::string_view device_header) {
  auto format = parse_wav_format(device_header);
  if (!format) return format.failure();
  auto wire = wav_header(1, wire_sample_rate, 16, SampleKind::integer);
  if (!wire) return wire.failure();
  // Null means the rates are equal; push() and finish() go by that. One channel is enough because
  // mixing comes before resampling.
  SRC_STATE* resampler = nullptr;
  if (format.value().sample_rate != wire_sample_rate) {
    int error = 0;
    // The fastest band-limited converter: a linear one would fold 8–24 kHz into speech.
    resampler = src_new(SRC_SINC_FASTEST, 1, &error);
    if (!resampler) return fail(std::string("resampler: ") + src_strerror(error));
  }
  std::string header(wire.value().begin(), wire.value().end());
  return std::unique_ptr<WireAudio>(new WireAudio(format.value(), std::move(header), resampler));
}

WireAudio::WireAudio(AudioFormat format, std::string header, SRC_STATE* resampler)
    : m_format(format), m_header(std::move(header)), m_resampler(resampler) {}

WireAudio::~WireAudio() {
  if (m_resampler) src_delete(m_resampler);
}

// A piece may end inside a sample frame; the rest waits in m_carry. With 4-byte frames (16-bit
// stereo), 10 bytes give 2 mono samples and carry 2 bytes; 6 more complete the carried frame with
// 2 and leave one whole frame, giving 2 samples again.
void WireAudio::push(std::span<const std::uint8_t> bytes) {
  if (m_finished || bytes.empty()) return;
  const std::size_t frame = m_format.frame_bytes();
  // Already the wire format: only whole samples are passed through.
  if (!m_resampler && m_format.channels == 1 && !m_format.floating) {
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    return;
  }
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  if (!m_carry.empty()) {
    const std::size_t need = std::min(frame - m_carry.size(), n);
    m_carry.insert(m_carry.end(), p, p + need);
    p += need;
    n -= need;
    if (m_carry.size() < frame) return;
  }
  const std::size_t whole = n / frame;
  m_mono.resize((m_carry.empty() ? 0 : 1) + whole);
  std::size_t at = 0;
  // Averaging, not summing, keeps full-scale input on all channels within 1.0.
  const float scale = 1.0f / static_cast<float>(m_format.channels);
  auto mix = [&](const std::uint8_t* q) {
    float sum = 0;
    for (std::uint16_t c = 0; c < m_format.channels; ++c) {
      if (m_format.floating) {
        float v;
        // Copied because a sample may start at an unaligned address. A NaN or infinity becomes
        // silence, as the resampler's filter would otherwise spread it over neighbouring samples.
        std::memcpy(&v, q + c * 4, sizeof v);
        sum += std::isfinite(v) ? v : 0.0f;
      } else {
        std::int16_t v;
        std::memcpy(&v, q + c * 2, sizeof v);
        sum += static_cast<float>(v) * (1.0f / 32768.0f);
      }
    }
    return sum * scale;
  };
  if (!m_carry.empty()) {
    m_mono[at++] = mix(m_carry.data());
    m_carry.clear();
  }
  for (std::size_t i = 0; i < whole; ++i) m_mono[at++] = mix(p + i * frame);
  m_carry.assign(p + whole * frame, p + n);
  if (m_resampler) {
    resample(false);
  } else {
    emit(m_mono.data(), m_mono.size());
  }
}

void WireAudio::resample(bool last) {
  const double ratio = static_cast<double>(wire_sample_rate) / m_format.sample_rate;
  std::size_t used = 0;
  // Runs until every input sample is taken; at the end, until the converter has nothing left.
  for (;;) {
    // Room for the expected output plus a margin: 480 samples from 48 kHz to 16 kHz give 160 + 512
    // = 672.
    m_resampled.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(m_mono.size() - used) * ratio)) + 512);
    // Gives data_in a valid address when flushing without input.
    static const float nothing = 0;
    SRC_DATA data{};
    data.data_in = m_mono.empty() ? &nothing : m_mono.data() + used;
    data.input_frames = static_cast<long>(m_mono.size() - used);
    data.data_out = m_resampled.data();
    data.output_frames = static_cast<long>(m_resampled.size());
    data.src_ratio = ratio;
    data.end_of_input = last ? 1 : 0;
    if (src_process(m_resampler, &data) != 0) return;
    used += static_cast<std::size_t>(data.input_frames_used);
    emit(m_resampled.data(), static_cast<std::size_t>(data.output_frames_gen));
    if (used >= m_mono.size() && (!last || data.output_frames_gen == 0)) return;
  }
}

void WireAudio::emit(const float* samples, std::size_t count) {
  const std::size_t start = m_out.size();
  m_out.resize(start + count * 2);
  std::uint8_t* q = m_out.data() + start;
  for (std::size_t i = 0; i < count; ++i, q += 2) {
    // Clamping comes before the cast because a filter can overshoot full scale, which would not
    // fit 16 bits. 1.0 becomes 32767, bytes FF 7F; -1.0 becomes -32767, bytes 01 80.
    const auto v = static_cast<std::int16_t>(std::lrintf(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    q[0] = static_cast<std::uint8_t>(v & 0xFF);
    q[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }
}

void WireAudio::finish() {
  if (m_finished) return;
  if (m_resampler) {
    // Still holds the last push's samples, which are already converted and must not go in twice.
    m_mono.clear();
    resample(true);
  }
  m_carry.clear();
  m_finished = true;
  // A stray odd byte of a 16 kHz mono device is not a sample.
  if ((m_out.size() - m_taken) % 2) m_out.pop_back();
}

// False means either empty or not yet a full frame. With 640-byte frames, 1500 waiting bytes give
// two frames, and the remaining 220 come out only after finish().
bool WireAudio::next_frame(std::vector<std::uint8_t>& frame) {
  const std::size_t left = m_out.size() - m_taken;
  if (left == 0 || (left < wire_frame_bytes && !m_finished)) return false;
  const std::size_t n = std::min(left, wire_frame_bytes);
  frame.assign(m_out.begin() + static_cast<std::ptrdiff_t>(m_taken),
               m_out.begin() + static_cast<std::ptrdiff_t>(m_taken + n));
  m_taken += n;
  // Taken bytes are dropped once they outweigh what is left, so the buffer stays small.
  if (m_taken >= 4096 && m_taken * 2 >= m_out.size()) {
    m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_taken));
    m_taken = 0;
  }
  return true;
}

} // namespace kelvane::audio::stt
