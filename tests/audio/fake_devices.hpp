#pragma once
// Device records for tests on the fake audio host.
#include <optional>
#include <string>

#include "platform/audio/audio.hpp"

namespace kelvane::audio::test {

inline platform::StreamConfig config(std::uint16_t channels, platform::SampleFormat format,
                                     std::uint32_t rate = 48000) {
  return {channels, rate, format};
}

inline platform::AudioDevice input(std::string name, std::string id, platform::StreamConfig cfg) {
  platform::AudioDevice d;
  d.name = std::move(name);
  d.id = id;
  d.record_id = id;
  d.can_record = true;
  d.default_input = cfg;
  return d;
}

// An output that can be recorded through its monitor.
inline platform::AudioDevice output(std::string name, std::string id, platform::StreamConfig cfg) {
  platform::AudioDevice d;
  d.name = std::move(name);
  d.id = id;
  d.record_id = id + ".monitor";
  d.can_play = true;
  d.default_output = cfg;
  return d;
}

} // namespace kelvane::audio::test
