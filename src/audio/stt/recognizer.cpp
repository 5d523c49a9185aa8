/*
 * Drives one speech connection as a state machine without IO: each input, whether audio, a service
 * frame or a close, returns a Step holding the frames to write and the events to report. The first
 * audio buffer must be a WAV header; it opens a turn, and later buffers are streamed under that
 * turn's request id. Service text is matched against that id and mapped to events, and a turn.end
 * either opens the next turn or, once audio has ended, finishes the session. After a finish, later
 * inputs yield an empty Step.
 */
#include "audio/stt/recognizer.hpp"

#include <cstring>

#include "core/json.hpp"

namespace kelvane::audio::stt {
namespace {

namespace p = protocol;

using p::le16;
using p::le32;

// Accepts a header of exactly 44 or 68 bytes whose last chunk is "data", so that tag sits at byte
// 36 or 60. The byte rate at 28 must be non-zero because ticks_at divides by it.
bool is_wav_header(const std::string& h) {
  return (h.size() == 44 || h.size() == 68) && h.compare(0, 4, "RIFF") == 0 && h.compare(8, 4, "WAVE") == 0 &&
         h.compare(12, 4, "fmt ") == 0 && h.compare(h.size() - 8, 4, "data") == 0 && le32(h, 28) != 0;
}

// Closes that the service uses for requests it will never accept; anything else (the
// ten-minute limit, a restart) is a transient end and the run simply reconnects.
bool is_fatal_close(std::uint16_t code) {
  return code == 1002 || code == 1003 || code == 1007 || code == 4000;
}

std::string status_description(const std::string& status) {
  if (status == "Error") return "The speech service encountered an internal error and could not continue.";
  if (status == "TooManyRequests") return "The speech service refused the request: too many requests (TooManyRequests).";
  if (status == "BadRequest") return "The speech service refused the request: bad parameters or audio format (BadRequest).";
  if (status == "Forbidden") return "The speech service refused the request: access denied or quota exhausted (Forbidden).";
  return "The speech service reported recognition status " + status + ".";
}

} // namespace

Recognizer::Recognizer(RecognizerConfig config, IdSource ids, Clock clock)
    : m_config(std::move(config)), m_ids(std::move(ids)), m_clock(std::move(clock)) {}

// The default configuration gives
// "language=en-GB&format=simple&profanity=masked&storeAudio=false".
std::string Recognizer::query(const RecognizerConfig& c) {
  return "language=" + c.language + "&format=" + c.format + "&profanity=" + c.profanity +
         "&storeAudio=" + (c.store_audio ? "true" : "false");
}

// Stamps the current m_request_id, so a frame belongs to whichever turn is current when this is
// called, not when the frame is written.
p::Headers Recognizer::headers(std::string_view path, std::optional<std::string_view> content_type) const {
  p::Headers h{{"Path", std::string(path)}, {"X-RequestId", m_request_id}, {"X-Timestamp", p::timestamp(m_clock())}};
  if (content_type) h.emplace_back("Content-Type", std::string(*content_type));
  return h;
}

std::uint64_t Recognizer::ticks_at(std::uint64_t bytes) const {
  // 100-ns ticks; the turn's offsets count from its own first sample.
  // Whole seconds and the remainder apart, so long turns cannot overflow the product.
  if (m_byte_rate == 0) return 0;
  // At 32000 bytes per second, 48000 bytes give 1 * 10,000,000 plus 16000 * 10,000,000 / 32000,
  // that is 15,000,000 ticks. The remainder is below a 32-bit rate, so its product fits in 64
  // bits.
  return bytes / m_byte_rate * 10'000'000u + bytes % m_byte_rate * 10'000'000u / m_byte_rate;
}

Step Recognizer::begin_turn(Step step) {
  // An empty id means no turn has begun yet; this has to be read before the next line fills it.
  const bool first = m_request_id.empty();
  m_request_id = m_ids();
  // Audio sent so far becomes the new turn's zero point. If 64000 bytes went out at 32000 per
  // second, on_text adds 20,000,000 ticks to this turn's offsets.
  m_turn_base = m_audio_bytes;
  if (first) {
    // Sent once per connection, before any audio; describes the stream we are about to send.
    OrderedJson config = {
        {"context",
         {{"system", {{"name", "Kelvane"}, {"version", m_config.client_version}, {"build", "Kelvane-cpp"}, {"lang", "C++"}}},
          {"os", {{"platform", "Linux"}, {"name", "Linux"}, {"version", "unknown"}}},
          {"audio",
           {{"source",
             {{"bitspersample", le16(m_wav_header, 34)},
              {"channelcount", le16(m_wav_header, 22)},
              {"connectivity", "Unknown"},
              {"manufacturer", "Kelvane"},
              {"model", "Capture"},
              {"samplerate", le32(m_wav_header, 24)},
              {"type", "Stream"}}}}}}},
        {"recognition", "conversation"}};
    step.out.push_back({false, p::encode_text(headers("speech.config", "application/json"), config.dump())});
  }
  std::string profanity = m_config.profanity;
  // The context message carries the value capitalised ("Masked"), while query() sends it as
  // configured. The cast is needed because toupper is undefined for negative char values.
  if (!profanity.empty()) profanity[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(profanity[0])));
  OrderedJson context = {
      {"phraseDetection", {{"mode", "Conversation"}, {"language", m_config.language}, {"enrichment", {{"profanity", profanity}}}}},
      {"phraseOutput", OrderedJson::object()}};
  step.out.push_back({false, p::encode_text(headers("speech.context", "application/json"), context.dump())});
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_wav_header.data());
  // The stored WAV header is sent again for each turn, ahead of its samples. It is not counted in
  // m_audio_bytes, which would otherwise shift later offsets.
  step.out.push_back({true, p::encode_binary(headers("audio", "audio/x-wav"), {bytes, m_wav_header.size()})});
  // Later turns on the same connection report no new session start.
  if (first) step.events.push_back(SessionStarted{p::uuid_text(m_request_id)});
  return step;
}

Step Recognizer::finish(Step step, std::uint16_t close_code) {
  // The member blocks later inputs, while the flag in the step tells the caller; both must be set
  // together.
  m_finished = true;
  step.finished = true;
  step.close_code = close_code;
  return step;
}

Step Recognizer::fault(std::string_view) {
  // A frame the service would never send: end the session cleanly (no event for the page)
  // and let the run open a fresh one.
  Step step;
  step.events.push_back(SessionEnded{p::uuid_text(m_request_id)});
  return finish(std::move(step), 1002);
}

Step Recognizer::on_audio(std::span<const std::uint8_t> buffer) {
  Step step;
  if (m_finished || m_audio_ended) return step;
  if (m_wav_header.empty()) {
    std::string header(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    if (!is_wav_header(header)) {
      step.events.push_back(SpeechError{"The audio stream does not start with a WAV header."});
      return finish(std::move(step));
    }
    m_wav_header = std::move(header);
    m_byte_rate = le32(m_wav_header, 28);
    return begin_turn(std::move(step));
  }
  // A 20000-byte buffer goes out as 8192, 8192 and 3616 bytes. An empty buffer sends nothing, so
  // it can't be mistaken for the end-of-audio message.
  while (!buffer.empty()) {
    auto chunk = buffer.first(std::min(buffer.size(), p::max_audio_payload));
    step.out.push_back({true, p::encode_binary(headers("audio", std::nullopt), chunk)});
    m_audio_bytes += chunk.size();
    buffer = buffer.subspan(chunk.size());
  }
  return step;
}

Step Recognizer::on_audio_end() {
  Step step;
  if (m_finished || m_audio_ended) return step;
  // The session stays open for the remaining results; on_text reads this flag at turn.end to
  // finish instead of starting another turn.
  m_audio_ended = true;
  if (m_request_id.empty()) return finish(std::move(step)); // no turn ever began
  // An empty audio message tells the service the stream is over; it answers with turn.end.
  step.out.push_back({true, p::encode_binary(headers("audio", std::nullopt), {})});
  return step;
}

Step Recognizer::refuse_audio(std::string description) {
  Step step;
  if (m_finished) return step;
  step.events.push_back(SpeechError{std::move(description)});
  return finish(std::move(step));
}

Step Recognizer::on_binary(std::string_view) {
  if (m_finished) return {};
  return fault("binary message from the service");
}

Step Recognizer::on_close(std::uint16_t code, std::string_view reason) {
  Step step;
  // A close that arrives after the session has finished must not report a second end.
  if (m_finished) return step;
  if (is_fatal_close(code)) {
    step.events.push_back(SpeechError{std::string(reason) + " websocket error code: " + std::to_string(code), true});
  } else {
    step.events.push_back(SessionEnded{p::uuid_text(m_request_id)});
  }
  return finish(std::move(step), code);
}

Step Recognizer::on_text(std::string_view frame) {
  Step step;
  if (m_finished) return step;
  auto received = p::parse_service_message(frame);
  if (!received) return fault(received.error());
  // Messages of another turn are stale (or not ours): the service's own rule is to ignore them.
  if (received.value().request_id != m_request_id) return step;
  // Both values are taken before the visit, since a turn.end may replace the id and the base
  // through begin_turn.
  const std::string id = p::uuid_text(m_request_id);
  const std::uint64_t base = ticks_at(m_turn_base);

  // A turn start or an ignored path matches no branch and leaves the step empty.
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, p::SpeechStartDetected>) {
          step.events.push_back(SpeechStartDetected{base + m.offset});
        } else if constexpr (std::is_same_v<T, p::SpeechEndDetected>) {
          step.events.push_back(SpeechEndDetected{base + m.offset});
        } else if constexpr (std::is_same_v<T, p::Hypothesis>) {
          step.events.push_back(Recognizing{id, std::move(m.text)});
        } else if constexpr (std::is_same_v<T, p::Phrase>) {
          if (m.status == "Success") {
            step.events.push_back(Recognized{id, std::move(m.text)});
          } else if (m.status == "NoMatch" || m.status == "InitialSilenceTimeout" || m.status == "BabbleTimeout") {
            step.events.push_back(NoMatch{id});
          } else if (m.status != "EndOfDictation") {
            // Any other status ends the session with an error and no SessionEnded; EndOfDictation
            // is passed over silently.
            step.events.push_back(SpeechError{status_description(m.status)});
            step.finished = true;
          }
        } else if constexpr (std::is_same_v<T, p::TurnEnd>) {
          // The service expects telemetry for every finished turn.
          step.out.push_back({false, p::encode_text(headers("telemetry", "application/json"),
                                                    R"({"Metrics":[],"ReceivedMessages":{}})")});
          // The telemetry above is encoded first because begin_turn changes the request id that
          // headers() stamps.
          if (m_audio_ended) {
            step.events.push_back(SessionEnded{id});
            step.finished = true;
          } else {
            // The service ended the turn while audio still flows: start the next one.
            step = begin_turn(std::move(step));
          }
        }
      },
      received.value().message);
  // The visitor sets only the step's flag; finish also records the end in m_finished.
  if (step.finished) return finish(std::move(step));
  return step;
}

} // namespace kelvane::audio::stt
