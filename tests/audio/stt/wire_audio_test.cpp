#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/stt/wire_audio.hpp"
#include "wav_text.hpp"

using namespace kelvane::audio;
using namespace kelvane::audio::stt;
using kelvane::audio::stt::testing::wav_header_text;

namespace {

struct Layout {
  const char* name;
  std::uint32_t rate;
  std::uint16_t channels;
  bool floating;
  double left, right; // amplitudes of the same 440 Hz tone per channel (others follow right)
};

// `seconds` of a 440 Hz tone in the device layout, interleaved little-endian.
std::vector<std::uint8_t> tone(const Layout& l, double seconds) {
  const auto frames = static_cast<std::size_t>(l.rate * seconds);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / l.rate);
    for (std::uint16_t c = 0; c < l.channels; ++c) {
      const double sample = v * (c == 0 ? l.left : l.right);
      std::uint8_t bytes[4];
      std::size_t n;
      if (l.floating) {
        const auto f = static_cast<float>(sample);
        std::memcpy(bytes, &f, 4);
        n = 4;
      } else {
        const auto s = static_cast<std::int16_t>(std::lround(sample * 32767));
        std::memcpy(bytes, &s, 2);
        n = 2;
      }
      out.insert(out.end(), bytes, bytes + n);
    }
  }
  return out;
}

} // namespace

TEST(WireAudio, EveryDeviceLayoutBecomes16kMonoS16In20msFrames) {
  const std::vector<Layout> layouts = {
      {"16 kHz mono s16 (already the wire format)", 16000, 1, false, 0.5, 0.5},
      {"microphone 48 kHz mono f32", 48000, 1, true, 0.5, 0.5},
      {"system output 48 kHz stereo s16", 48000, 2, false, 0.5, 0.5},
      {"44.1 kHz stereo f32", 44100, 2, true, 0.5, 0.5},
      {"44.1 kHz stereo s16, one channel silent: averaged", 44100, 2, false, 0.8, 0.0},
  };
  const double seconds = 2.0;
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    const std::string device_header =
        l.floating ? wav_header_text(l.channels, l.rate, 32, SampleKind::floating) : wav_header_text(l.channels, l.rate);
    auto opened = WireAudio::open(device_header);
    ASSERT_TRUE(opened) << opened.error();
    auto& wire = *opened.value();
    EXPECT_EQ(wire.header(), wav_header_text(1, 16000)) << "declares exactly what is sent";

    // Capture slices of odd sizes that split samples and frames.
    const auto device = tone(l, seconds);
    std::vector<std::uint8_t> pcm;
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> frame;
    for (std::size_t at = 0, step = 1; at < device.size(); at += step, step = step * 7 % 1999 + 1) {
      const std::size_t n = std::min(step, device.size() - at);
      wire.push({device.data() + at, n});
      while (wire.next_frame(frame)) {
        sizes.push_back(frame.size());
        pcm.insert(pcm.end(), frame.begin(), frame.end());
      }
    }
    wire.finish();
    while (wire.next_frame(frame)) {
      sizes.push_back(frame.size());
      pcm.insert(pcm.end(), frame.begin(), frame.end());
    }

    ASSERT_FALSE(sizes.empty());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], wire_frame_bytes) << "frame " << i;
    EXPECT_LE(sizes.back(), wire_frame_bytes);
    EXPECT_NEAR(static_cast<double>(pcm.size()), seconds * 32000, seconds * 32000 * 0.01) << "duration within 1 %";

    // Same tone: 440 Hz (zero crossings) at the averaged amplitude (RMS).
    std::vector<double> s(pcm.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
      std::int16_t v;
      std::memcpy(&v, pcm.data() + 2 * i, 2);
      s[i] = v / 32767.0;
    }
    int crossings = 0;
    double energy = 0;
    const std::size_t skip = 160; // the resampler's onset
    for (std::size_t i = skip + 1; i < s.size() - skip; ++i) {
      crossings += (s[i - 1] < 0) != (s[i] < 0);
      energy += s[i] * s[i];
    }
    const double measured_seconds = static_cast<double>(s.size() - 2 * skip - 1) / 16000;
    EXPECT_NEAR(crossings / measured_seconds, 880.0, 880 * 0.02);
    const double rms = std::sqrt(energy / static_cast<double>(s.size() - 2 * skip - 1));
    const double expected = (l.left + (l.channels > 1 ? l.right : l.left)) / 2 / std::sqrt(2.0);
    EXPECT_NEAR(rms, expected, expected * 0.03);
  }
}

TEST(WireAudio, RefusesWhatItCannotConvert) {
  EXPECT_FALSE(WireAudio::open(wav_header_text(2, 48000, 32, SampleKind::integer))) << "32-bit integer";
  EXPECT_FALSE(WireAudio::open("not a header"));
  EXPECT_FALSE(WireAudio::open(""));
}
