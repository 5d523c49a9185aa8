/*
 * Tests the speech protocol at two levels without a network. The first tests encode and decode
 * text and binary frames and turn service messages into typed values, with malformed input
 * expected to come back as an error. The later ones drive the recognizer by hand: audio, service
 * frames and closes go in, and each call returns a step with frames to send, events to report and
 * whether the session is over. A WAV header has to be the first audio a recognizer gets, since it
 * opens the turn whose request id later service messages must carry.
 */
#include <gtest/gtest.h>

#include <regex>

#include "audio/stt/protocol.hpp"
#include "audio/stt/recognizer.hpp"
#include "wav_text.hpp"

namespace p = kelvane::audio::stt::protocol;
using namespace kelvane::audio::stt;
using kelvane::audio::stt::testing::wav_header_text;

namespace {

// Builds a frame as the service would send it, using the client's own encoder. The exact text of
// that encoding is pinned separately by the round-trip test.
std::string service(std::string_view path, std::string_view id, std::string_view body) {
  return p::encode_text({{"Path", std::string(path)}, {"X-RequestId", std::string(id)}}, body);
}

} // namespace

TEST(SpeechFraming, TextAndBinaryRoundTripWithCaseInsensitiveHeaders) {
  auto text = p::encode_text({{"Path", "speech.context"}, {"X-RequestId", "AB"}}, "{\"a\":1}");
  EXPECT_EQ(text, "Path: speech.context\r\nX-RequestId: AB\r\n\r\n{\"a\":1}");
  // The input deliberately differs from what the encoder writes: lower-case names, extra spaces
  // around one value and no space before the other.
  auto decoded = p::decode_text("path:  turn.end \r\nx-requestid:AB\r\n\r\n");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value().header("Path"), "turn.end");
  EXPECT_EQ(decoded.value().header("X-REQUESTID"), "AB");
  EXPECT_EQ(decoded.value().body, "");

  // A header block over 255 bytes shows the length is big-endian.
  std::string long_value(300, 'x');
  std::vector<std::uint8_t> payload = {0, 1, 2, 0xFF};
  auto binary = p::encode_binary({{"Path", "audio"}, {"Long", long_value}}, payload);
  // The length counts the header lines with their line ends but no blank line: 19 + 300 + 2 = 321,
  // or 0x0141. The first two bytes must therefore be 0x01 and 0x41, which a swapped byte order
  // would not give.
  const std::size_t header_len = std::string("Path: audio\r\nLong: ").size() + 300 + 2;
  EXPECT_EQ(static_cast<unsigned char>(binary[0]), header_len >> 8);
  EXPECT_EQ(static_cast<unsigned char>(binary[1]), header_len & 0xFF);
  auto back = p::decode_binary(binary);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value().header("long"), long_value);
  // The explicit length keeps the leading zero byte; without it the expected string would be
  // empty.
  EXPECT_EQ(back.value().body, std::string("\0\1\2\xFF", 4));
}

TEST(SpeechFraming, MalformedFramesAreErrorsNotCrashes) {
  // The explicit sizes keep the zero bytes inside the literals. In the third row the prefix claims
  // 16 bytes but only 13 follow. In the fourth, 65535 would fit into the 70000 bytes present, so
  // only a limit on the header size can refuse it.
  const std::vector<std::pair<const char*, std::string>> binary_cases = {
      {"empty", ""},
      {"one byte", std::string(1, '\0')},
      {"length past the end", std::string("\x00\x10Path: audio\r\n", 15)},
      {"length over the limit", std::string("\xFF\xFF", 2) + std::string(70000, 'a')},
      {"line without a name", std::string("\x00\x07:audio\r\n", 11)},
  };
  for (const auto& [name, frame] : binary_cases) EXPECT_FALSE(p::decode_binary(frame)) << name;
  EXPECT_FALSE(p::decode_text("Path: turn.end\r\nno blank line"));
  EXPECT_FALSE(p::decode_text("no colon here\r\n\r\n{}"));
}

TEST(SpeechFraming, ServiceMessagesByPath) {
  const std::string id = "0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    std::string frame;
    std::size_t kind; // index into ServiceMessage
  };
  // The order of the rows matters, because the checks after the loop pick rows 2, 6 and 7 by
  // position. Hypothesis and fragment map to the same kind. An unknown path is accepted without
  // its body being parsed, so a new kind of service message does not break the client.
  const std::vector<Case> ok = {
      {service("turn.start", id, R"({"context":{"serviceTag":"x"}})"), 0},
      {service("turn.end", id, ""), 1},
      {service("speech.startDetected", id, R"({"Offset":5000000})"), 2},
      {service("speech.endDetected", id, ""), 3}, // the service may omit the body
      {service("speech.hypothesis", id, R"({"Text":"hel","Offset":1,"Duration":2})"), 4},
      {service("speech.fragment", id, R"({"Text":"hel"})"), 4},
      {service("speech.phrase", id, R"({"RecognitionStatus":"Success","DisplayText":"Hi.","Offset":1,"Duration":2})"), 5},
      {service("speech.phrase", id, R"({"RecognitionStatus":1})"), 5},
      {service("some.new.path", id, "not even json"), 6},
  };
  for (const auto& c : ok) {
    auto r = p::parse_service_message(c.frame);
    ASSERT_TRUE(r) << c.frame << " → " << r.error();
    EXPECT_EQ(r.value().request_id, id);
    EXPECT_EQ(r.value().message.index(), c.kind) << c.frame;
  }
  auto phrase = std::get<p::Phrase>(p::parse_service_message(ok[6].frame).value().message);
  EXPECT_EQ(phrase.status, "Success");
  EXPECT_EQ(phrase.text, "Hi.");
  // The status may also arrive as a number: 1 has to read as "NoMatch", just like the text form.
  EXPECT_EQ(std::get<p::Phrase>(p::parse_service_message(ok[7].frame).value().message).status, "NoMatch");
  EXPECT_EQ(std::get<p::SpeechStartDetected>(p::parse_service_message(ok[2].frame).value().message).offset, 5000000u);

  const std::vector<std::string> bad = {
      p::encode_text({{"X-RequestId", id}}, "{}"),                       // no Path
      p::encode_text({{"Path", "turn.end"}}, ""),                         // no request id
      service("speech.hypothesis", id, "{not json"),                     // body not JSON
      service("speech.hypothesis", id, "[1,2]"),                          // not an object
      service("speech.hypothesis", id, R"({"Text":5})"),                 // wrong type
      service("speech.startDetected", id, R"({"Offset":-3})"),            // negative ticks
      service("speech.startDetected", id, R"({"Offset":"3"})"),
      service("speech.phrase", id, R"({"DisplayText":"x"})"),            // no status
      "Path: turn.end",                                                   // no header block end
  };
  // Each frame breaks one rule and must be refused as a whole. The offset given as the string "3"
  // shows that numbers in quotes are not converted.
  for (const auto& frame : bad) EXPECT_FALSE(p::parse_service_message(frame)) << frame;
}

TEST(SpeechFraming, IdsAndTimestamps) {
  auto id = p::new_id();
  EXPECT_TRUE(p::is_wire_id(id)) << id;
  EXPECT_NE(id, p::new_id());
  // The same digits in upper case form the id used in the test above. Only the case differs, and
  // the wire form allows upper case alone.
  EXPECT_FALSE(p::is_wire_id("0123456789abcdef0123456789abcdef"));
  // The text form is lower case with dashes after 8, 12, 16 and 20 digits. Events carry this form
  // while frames carry the plain one, so the tests below convert before comparing.
  EXPECT_EQ(p::uuid_text("3EFB30640F7A4F7DB5F394994372F1A9"), "3efb3064-0f7a-4f7d-b5f3-94994372f1a9");
  // The value ends in 19 ms, which must be padded to .019; without padding it would read as 190
  // ms.
  EXPECT_EQ(p::timestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(1797409600019))),
            "2026-12-16T08:26:40.019Z");
}

// ---- The recognizer state machine, fed fabricated frames ----

namespace {


// Only a view: the string must outlive the call. A temporary passed inside the same expression
// does, as it lives until the expression ends.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A recognizer with predictable request ids: the generator counts up from 1 and prints 32
// upper-case hex digits. The generator holds a pointer to this object, so a harness must not be
// copied or moved.
struct Harness {
  // Declared before the recognizer so that it is already set when the recognizer is constructed
  // with a generator that uses it.
  int next = 0;
  Recognizer rec{RecognizerConfig{}, [this] {
                   char buf[33];
                   std::snprintf(buf, sizeof buf, "%032X", ++next);
                   return std::string(buf);
                 }};
  // Returns the id issued last, which is the current turn's. It changes as soon as the recognizer
  // starts another turn, so keep a copy if the old one is needed.
  std::string id() const {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%032X", next);
    return buf;
  }
};

// The frame's own flag picks the decoder, because binary frames start with a two-byte length and
// text frames do not.
p::Message decode(const OutFrame& f) {
  auto m = f.binary ? p::decode_binary(f.data) : p::decode_text(f.data);
  EXPECT_TRUE(m);
  return m.value();
}

} // namespace

TEST(SpeechRecognizer, OpensWithConfigContextAndWavHeaderOfOneTurn) {
  Harness h;
  auto header = wav_header_text(1, 16000);
  // The header alone is enough to open the session; no samples have been sent yet.
  auto step = h.rec.on_audio(bytes(header));
  ASSERT_EQ(step.out.size(), 3u);
  auto config = decode(step.out[0]);
  auto context = decode(step.out[1]);
  auto riff = decode(step.out[2]);
  EXPECT_EQ(config.header("Path"), "speech.config");
  EXPECT_NE(config.body.find(R"("recognition":"conversation")"), std::string::npos);
  EXPECT_NE(config.body.find(R"("samplerate":16000)"), std::string::npos);
  EXPECT_EQ(context.header("Path"), "speech.context");
  // The whole body is compared, so the order of the keys and the defaults of an untouched
  // configuration are part of the check.
  EXPECT_EQ(context.body,
            R"({"phraseDetection":{"mode":"Conversation","language":"en-GB","enrichment":{"profanity":"Masked"}},"phraseOutput":{}})");
  EXPECT_TRUE(step.out[2].binary);
  EXPECT_EQ(riff.header("Content-Type"), "audio/x-wav");
  EXPECT_EQ(riff.body, header);
  for (auto* m : {&config, &context, &riff}) EXPECT_EQ(m->header("X-RequestId"), h.id());
  ASSERT_EQ(step.events.size(), 1u);
  EXPECT_EQ(std::get<SessionStarted>(step.events[0]).request_id, p::uuid_text(h.id()));
  EXPECT_EQ(Recognizer::query(RecognizerConfig{}), "language=en-GB&format=simple&profanity=masked&storeAudio=false");

  // Audio is split into payloads of at most 8192 bytes, without Content-Type.
  std::string audio(20000, 'a');
  step = h.rec.on_audio(bytes(audio));
  ASSERT_EQ(step.out.size(), 3u);
  std::vector<std::size_t> sizes;
  for (auto& f : step.out) {
    auto m = decode(f);
    sizes.push_back(m.body.size());
    EXPECT_FALSE(m.header("Content-Type"));
  }
  // 20000 bytes split into two full payloads of 8192 and a remainder of 3616. The remainder goes
  // out at once instead of waiting for more audio.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8192, 8192, 3616}));

  // A stream that does not start with a WAV header is an error, not audio.
  Harness other;
  // The same bytes were accepted as audio above, after a header. Here they come first, so the
  // session ends with a single error event.
  auto bad = other.rec.on_audio(bytes(audio));
  EXPECT_TRUE(bad.finished);
  ASSERT_EQ(bad.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SpeechError>(bad.events[0]));
}

TEST(SpeechRecognizer, MapsServiceResultsToEvents) {
  struct Case {
    std::string path, body;
    std::size_t event; // SpeechEvent index, or npos for none
    bool finishes;
  };
  const std::size_t none = std::string::npos;
  // Three phrase statuses without usable text share event 6. EndOfDictation yields nothing and
  // keeps the session open, while Error and the unlisted-looking Forbidden both end it with event
  // 7.
  const std::vector<Case> cases = {
      {"turn.start", "{}", none, false},
      {"speech.startDetected", R"({"Offset":100})", 2, false},
      {"speech.endDetected", R"({"Offset":200})", 3, false},
      {"speech.hypothesis", R"({"Text":"hel"})", 4, false},
      {"speech.phrase", R"({"RecognitionStatus":"Success","DisplayText":"Hello."})", 5, false},
      {"speech.phrase", R"({"RecognitionStatus":"NoMatch"})", 6, false},
      {"speech.phrase", R"({"RecognitionStatus":"InitialSilenceTimeout"})", 6, false},
      {"speech.phrase", R"({"RecognitionStatus":"BabbleTimeout"})", 6, false},
      {"speech.phrase", R"({"RecognitionStatus":"EndOfDictation"})", none, false},
      {"speech.phrase", R"({"RecognitionStatus":"Error"})", 7, true},
      {"speech.phrase", R"({"RecognitionStatus":"Forbidden"})", 7, true},
  };
  for (const auto& c : cases) {
    // A new session for each row, because some rows finish theirs and a finished one would report
    // nothing for the next.
    Harness h;
    (void)h.rec.on_audio(bytes(wav_header_text(1, 16000)));
    auto step = h.rec.on_text(service(c.path, h.id(), c.body));
    EXPECT_EQ(step.finished, c.finishes) << c.path << c.body;
    if (c.event == none) {
      EXPECT_TRUE(step.events.empty()) << c.path << c.body;
      continue;
    }
    ASSERT_EQ(step.events.size(), 1u) << c.path << c.body;
    EXPECT_EQ(step.events[0].index(), c.event) << c.path << c.body;
    // Messages of another turn are ignored, as the service's own clients do.
    Harness stale;
    (void)stale.rec.on_audio(bytes(wav_header_text(1, 16000)));
    // The counter starts at 1, so this id cannot belong to the harness. Even the rows that would
    // end a session must then produce no event.
    EXPECT_TRUE(stale.rec.on_text(service(c.path, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", c.body)).events.empty());
  }
  Harness h;
  (void)h.rec.on_audio(bytes(wav_header_text(1, 16000)));
  auto step = h.rec.on_text(service("speech.phrase", h.id(), R"({"RecognitionStatus":"Success","DisplayText":"Hi."})"));
  const auto& recognized = std::get<Recognized>(step.events[0]);
  EXPECT_EQ(recognized.text, "Hi.");
  EXPECT_EQ(recognized.request_id, p::uuid_text(h.id()));
}

TEST(SpeechRecognizer, ServiceEndedTurnStartsTheNextWithShiftedOffsets) {
  Harness h;
  (void)h.rec.on_audio(bytes(wav_header_text(1, 16000)));
  // Copied now because the harness reports the new turn's id once the service has ended this one.
  const std::string first = h.id();
  (void)h.rec.on_audio(bytes(std::string(32000, 'a'))); // one second at 16 kHz, 16-bit mono
  auto step = h.rec.on_text(service("turn.end", first, ""));
  // No end of audio has been sent, so the service's turn.end closes only the turn and the session
  // goes on.
  EXPECT_FALSE(step.finished);
  ASSERT_EQ(step.out.size(), 3u); // telemetry of the old turn, context + RIFF of the new one
  EXPECT_EQ(decode(step.out[0]).header("Path"), "telemetry");
  EXPECT_EQ(decode(step.out[0]).header("X-RequestId"), first);
  EXPECT_EQ(decode(step.out[1]).header("Path"), "speech.context");
  EXPECT_NE(h.id(), first);
  EXPECT_EQ(decode(step.out[2]).header("X-RequestId"), h.id());
  // The header is sent again because it was consumed by the first turn, and the caller supplies it
  // only once.
  EXPECT_EQ(decode(step.out[2]).body, wav_header_text(1, 16000));

  auto start = h.rec.on_text(service("speech.startDetected", h.id(), R"({"Offset":5})"));
  // The service counts offsets from the start of each turn, in units of 100 ns. The first turn
  // took 32000 bytes, which is 16000 samples or one second, so 10,000,000 is added to the 5
  // reported here.
  EXPECT_EQ(std::get<SpeechStartDetected>(start.events.at(0)).offset, 10'000'005u);

  // Our end of stream: an empty audio message, then the service's turn.end ends the session.
  auto end = h.rec.on_audio_end();
  ASSERT_EQ(end.out.size(), 1u);
  EXPECT_TRUE(decode(end.out[0]).body.empty());
  // The same message as before now finishes the session, since the end of the audio has been
  // announced in between.
  auto last = h.rec.on_text(service("turn.end", h.id(), ""));
  EXPECT_TRUE(last.finished);
  EXPECT_EQ(std::get<SessionEnded>(last.events.at(0)).request_id, p::uuid_text(h.id()));
}

TEST(SpeechRecognizer, ClosesAndMalformedFramesEndTheSession) {
  struct Case {
    std::uint16_t code;
    bool error;
  };
  // Normal closure, a service restart and a dropped connection end the session without an error,
  // so a run may connect again. The other codes are reported as permanent errors, since repeating
  // the same session would not help.
  for (auto [code, error] : std::vector<Case>{{1000, false}, {1011, false}, {1006, false},
                                              {1002, true}, {1003, true}, {1007, true}, {4000, true}}) {
    Harness h;
    (void)h.rec.on_audio(bytes(wav_header_text(1, 16000)));
    auto step = h.rec.on_close(code, "Bad format.");
    EXPECT_TRUE(step.finished);
    ASSERT_EQ(step.events.size(), 1u);
    if (error) {
      EXPECT_EQ(std::get<SpeechError>(step.events[0]).description,
                "Bad format. websocket error code: " + std::to_string(code));
      EXPECT_TRUE(std::get<SpeechError>(step.events[0]).permanent) << "the run must not reconnect after " << code;
    } else {
      EXPECT_TRUE(std::holds_alternative<SessionEnded>(step.events[0])) << code;
    }
    EXPECT_TRUE(h.rec.on_close(code, "again").events.empty()) << "a finished session reports nothing more";
  }
  // One frame without a header block, one without a request id, one whose JSON is cut off and one
  // of two zero bytes. All arrive on the text path.
  const std::vector<std::string> malformed = {
      "garbage", "Path: speech.hypothesis\r\n\r\n{}", service("speech.hypothesis", "X", "{"), std::string("\0\0", 2)};
  for (const auto& frame : malformed) {
    Harness h;
    (void)h.rec.on_audio(bytes(wav_header_text(1, 16000)));
    auto step = h.rec.on_text(frame);
    EXPECT_TRUE(step.finished);
    // 1002 is the WebSocket code for a protocol error. Here the client sends it, and no error
    // event goes with it; receiving the same code from the service is a permanent error, as the
    // table above shows.
    EXPECT_EQ(step.close_code, 1002);
    for (const auto& e : step.events) EXPECT_FALSE(std::holds_alternative<SpeechError>(e));
  }
  Harness h;
  (void)h.rec.on_audio(bytes(wav_header_text(1, 16000)));
  EXPECT_TRUE(h.rec.on_binary("\0\0").finished);
}
