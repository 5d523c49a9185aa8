#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

// The speech service's message framing, pure functions over bytes: no sockets, no clocks
// except where a caller passes one in.
namespace kelvane::audio::stt::protocol {

inline constexpr std::size_t max_audio_payload = 8192;
inline constexpr std::size_t max_binary_header = 8192;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Little-endian fields of the RIFF/WAVE header that opens each turn's audio.
inline std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}
inline std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return le16(bytes, at) | std::uint32_t{le16(bytes, at + 2)} << 16;
}

// A decoded frame. Header names keep their case; lookups ignore it.
struct Message {
  Headers headers;
  std::string body; // text body or binary payload bytes

  std::optional<std::string_view> header(std::string_view name) const;
};

// "Name: value" lines; text frames add a blank line before the body, binary frames carry
// a big-endian 16-bit header length first and no blank line.
std::string encode_text(const Headers& headers, std::string_view body);
std::string encode_binary(const Headers& headers, std::span<const std::uint8_t> payload);

Result<Message> decode_text(std::string_view frame);
Result<Message> decode_binary(std::string_view frame);

// "YYYY-MM-DDTHH:MM:SS.mmmZ"
std::string timestamp(std::chrono::system_clock::time_point at);
// A request or connection id: 32 upper-case hex digits.
std::string new_id();
bool is_wire_id(std::string_view id);
// The 36-character lower-case hyphenated form of a wire id (the run's "uuid").
std::string uuid_text(std::string_view wire_id);

// Service messages (all text frames), by their Path.
struct TurnStart {};
struct TurnEnd {};
struct SpeechStartDetected {
  std::uint64_t offset = 0;
};
struct SpeechEndDetected {
  std::uint64_t offset = 0;
};
struct Hypothesis {
  std::string text;
  std::uint64_t offset = 0;
};
struct Phrase {
  std::string status; // RecognitionStatus by name
  std::string text;   // DisplayText (only with Success)
  std::uint64_t offset = 0;
  std::uint64_t duration = 0;
};
struct Ignored {}; // a path this client has no use for

using ServiceMessage =
    std::variant<TurnStart, TurnEnd, SpeechStartDetected, SpeechEndDetected, Hypothesis, Phrase, Ignored>;

struct Received {
  std::string request_id;
  ServiceMessage message;
};

// Fails on anything the service would never send: no Path or X-RequestId, a body that is
// not the JSON its path calls for, fields of the wrong type.
Result<Received> parse_service_message(std::string_view frame);

} // namespace kelvane::audio::stt::protocol
