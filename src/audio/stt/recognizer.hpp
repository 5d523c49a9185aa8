#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/stt/protocol.hpp"

namespace kelvane::audio::stt {

// What the speech client reports to a run, in service order. Request ids are uuid texts.
struct SessionStarted {
  std::string request_id;
};
struct SessionEnded {
  std::string request_id;
};
struct SpeechStartDetected {
  std::uint64_t offset = 0;
};
struct SpeechEndDetected {
  std::uint64_t offset = 0;
};
struct Recognizing {
  std::string request_id;
  std::string text;
};
struct Recognized {
  std::string request_id;
  std::string text;
};
struct NoMatch {
  std::string request_id;
};
struct SpeechError {
  std::string description;
  // The service closed for a request it will never accept: reconnecting cannot help.
  bool permanent = false;
};
using SpeechEvent = std::variant<SessionStarted, SessionEnded, SpeechStartDetected, SpeechEndDetected,
                                 Recognizing, Recognized, NoMatch, SpeechError>;

// The values of the recognizer configuration that reach the service.
struct RecognizerConfig {
  std::string language = "en-GB";
  std::string format = "simple";
  std::string profanity = "masked";
  bool store_audio = false;
  std::string client_version = "0.1.0";
};

struct OutFrame {
  bool binary = false;
  std::string data;
};

// What one input did: frames to write (in order), events for the run, and whether the
// session is over (then close_code says how the client closes, 1000 unless a fault).
struct Step {
  std::vector<OutFrame> out;
  std::vector<SpeechEvent> events;
  bool finished = false;
  std::uint16_t close_code = 1000;
};

// One connection's protocol state, sans IO: turns, request ids, audio framing, the turn's
// offset base, and the mapping of service messages to speech events.
class Recognizer {
public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using IdSource = std::function<std::string()>;

  explicit Recognizer(RecognizerConfig config, IdSource ids = protocol::new_id,
                      Clock clock = std::chrono::system_clock::now);

  // One buffer of the audio queue; the first must be the WAV header.
  Step on_audio(std::span<const std::uint8_t> buffer);
  // The audio queue ended: tell the service, which then finishes the turn.
  Step on_audio_end();
  // The capture's audio cannot be sent (a format the client cannot convert): ends the session.
  Step refuse_audio(std::string description);
  Step on_text(std::string_view frame);
  Step on_binary(std::string_view frame);
  // The service closed the connection (code 1006 for a lost one).
  Step on_close(std::uint16_t code, std::string_view reason);

  bool finished() const { return m_finished; }
  const std::string& request_id() const { return m_request_id; }

  // The query parameters of the connection request for this configuration.
  static std::string query(const RecognizerConfig& config);

private:
  Step begin_turn(Step step);
  Step finish(Step step, std::uint16_t close_code = 1000);
  Step fault(std::string_view what);
  protocol::Headers headers(std::string_view path, std::optional<std::string_view> content_type) const;
  std::uint64_t ticks_at(std::uint64_t bytes) const;

  RecognizerConfig m_config;
  IdSource m_ids;
  Clock m_clock;
  std::string m_wav_header;
  std::uint32_t m_byte_rate = 0;
  std::string m_request_id;     // wire form of the current turn's id
  std::uint64_t m_audio_bytes = 0;
  std::uint64_t m_turn_base = 0; // audio bytes sent before the current turn began
  bool m_audio_ended = false;
  bool m_finished = false;
};

} // namespace kelvane::audio::stt
