#include "platform/audio/audio.hpp"

namespace kelvane::platform {

std::string_view to_string(SampleFormat format) {
  switch (format) {
  case SampleFormat::u8: return "u8";
  case SampleFormat::i16: return "i16";
  case SampleFormat::u16: return "u16";
  case SampleFormat::i24: return "i24";
  case SampleFormat::i32: return "i32";
  case SampleFormat::f32: return "f32";
  case SampleFormat::f64: return "f64";
  case SampleFormat::other: break;
  }
  return "unknown";
}

std::size_t bytes_per_sample(SampleFormat format) {
  switch (format) {
  case SampleFormat::u8: return 1;
  case SampleFormat::i16:
  case SampleFormat::u16: return 2;
  case SampleFormat::i24: return 3;
  case SampleFormat::i32:
  case SampleFormat::f32: return 4;
  case SampleFormat::f64: return 8;
  case SampleFormat::other: break;
  }
  return 0;
}

std::string describe(const StreamConfig& config) {
  return std::to_string(config.channels) + (config.channels == 1 ? " channel, " : " channels, ") +
         std::to_string(config.sample_rate) + " Hz, " + std::string(to_string(config.format));
}

} // namespace kelvane::platform
