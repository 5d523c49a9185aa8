#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "audio/wav_header.hpp"
#include "command_output.hpp"

namespace kelvane::audio {
using kelvane::audio::testing::command_output;
using kelvane::audio::testing::stat_value;

namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct HeaderCase {
  const char* label;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t bits;
  SampleKind kind;
  const char* expected; // hex, spaces ignored
};

TEST(WavHeader, MatchesTheCanonicalLayoutByteForByte) {
  const HeaderCase cases[] = {
      {"mono 16-bit PCM", 1, 16000, 16, SampleKind::integer,
       "52494646 ffffffff 57415645 666d7420 10000000 0100 0100 803e0000 007d0000 0200 1000"
       " 64617461 ffffffff"},
      {"stereo 16-bit PCM", 2, 48000, 16, SampleKind::integer,
       "52494646 ffffffff 57415645 666d7420 10000000 0100 0200 80bb0000 00ee0200 0400 1000"
       " 64617461 ffffffff"},
      {"mono float: extensible, mask 0x1", 1, 48000, 32, SampleKind::floating,
       "52494646 ffffffff 57415645 666d7420 28000000 feff 0100 80bb0000 00ee0200 0400 2000"
       " 1600 2000 01000000 03000000 0000 1000 8000 00aa00389b71 64617461 ffffffff"},
      {"stereo float", 2, 44100, 32, SampleKind::floating,
       "52494646 ffffffff 57415645 666d7420 28000000 feff 0200 44ac0000 20620500 0800 2000"
       " 1600 2000 03000000 03000000 0000 1000 8000 00aa00389b71 64617461 ffffffff"},
      {"six 16-bit channels: extensible PCM", 6, 48000, 16, SampleKind::integer,
       "52494646 ffffffff 57415645 666d7420 28000000 feff 0600 80bb0000 00ca0800 0c00 1000"
       " 1600 1000 3f000000 01000000 0000 1000 8000 00aa00389b71 64617461 ffffffff"},
      {"twenty channels: mask stops at 18 bits", 20, 8000, 32, SampleKind::integer,
       "52494646 ffffffff 57415645 666d7420 28000000 feff 1400 401f0000 00c40900 5000 2000"
       " 1600 2000 ffff0300 01000000 0000 1000 8000 00aa00389b71 64617461 ffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto header = wav_header(c.channels, c.rate, c.bits, c.kind);
    ASSERT_TRUE(header.ok()) << header.error();
    std::string expected = c.expected;
    std::erase(expected, ' ');
    EXPECT_EQ(hex(header.value()), expected);
    EXPECT_EQ(header.value().size(), expected.size() / 2);
  }
}

TEST(WavHeader, RefusesSampleWidthsWithoutAForm) {
  for (std::uint16_t bits : {8, 24, 64}) {
    auto header = wav_header(2, 48000, bits, SampleKind::integer);
    ASSERT_FALSE(header.ok()) << bits;
    EXPECT_NE(header.error().find(std::to_string(bits)), std::string::npos);
  }
  EXPECT_FALSE(wav_header(0, 48000, 16, SampleKind::integer).ok());
}

// sox reads the true length despite the unknown sizes; soxi would trust them.
// Statistics of one channel (1-based) of a file.
std::string sox_stat(const std::filesystem::path& file, int channel) {
  return command_output("sox '" + file.string() + "' -n remix " + std::to_string(channel) + " stat");
}

TEST(WavHeader, SoxReadsHeaderPlusSamplesAsTheDeclaredAudio) {
  struct Case {
    const char* label;
    std::uint16_t channels;
    std::uint16_t bits;
    SampleKind kind;
  };
  const Case cases[] = {{"stereo i16", 2, 16, SampleKind::integer},
                        {"mono f32", 1, 32, SampleKind::floating}};
  const std::uint32_t rate = 48000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto header = wav_header(c.channels, rate, c.bits, c.kind);
    ASSERT_TRUE(header.ok());
    std::vector<std::uint8_t> bytes = header.value();
    // 1.5 s of a 440 Hz sine; channel n at 0.5 / n of full scale shows the interleaving.
    for (std::uint32_t i = 0; i < rate * 3 / 2; ++i) {
      for (int ch = 0; ch < c.channels; ++ch) {
        double v = 0.5 / (ch + 1) * std::sin(2 * M_PI * 440.0 * i / rate);
        if (c.kind == SampleKind::floating) {
          float f = static_cast<float>(v);
          std::uint8_t raw[4];
          std::memcpy(raw, &f, 4);
          bytes.insert(bytes.end(), raw, raw + 4);
        } else {
          auto s = static_cast<std::int16_t>(std::lround(v * 32767));
          bytes.push_back(static_cast<std::uint8_t>(s & 0xff));
          bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
        }
      }
    }
    auto file = std::filesystem::temp_directory_path() /
                ("kelvane-wav-" + std::to_string(::getpid()) + "-" + std::to_string(c.channels) + ".wav");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    for (int ch = 1; ch <= c.channels; ++ch) {
      std::string stat = sox_stat(file, ch);
      EXPECT_NEAR(stat_value(stat, "Length \\(seconds\\)"), 1.5, 0.001) << stat;
      EXPECT_NEAR(stat_value(stat, "Maximum amplitude"), 0.5 / ch, 0.01) << stat;
      EXPECT_NEAR(stat_value(stat, "Rough\\s+frequency"), 440, 10) << stat;
    }
    std::filesystem::remove(file);
  }
}

} // namespace
} // namespace kelvane::audio
