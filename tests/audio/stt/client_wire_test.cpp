// Our speech client on the wire, as the stand-in sees it: the audio format, framing, closes,
// timeouts and reconnects.
#include <cmath>
#include <cstring>
#include <numbers>

#include <boost/algorithm/hex.hpp>

#include "transcription_run.hpp"

using namespace kelvane::audio;
using namespace kelvane::audio::stt;
using namespace kelvane::audio::stt::testing;

namespace {

// A 300 Hz tone at half scale in the layout's sample form, every channel alike.
std::string tone(RawLayout layout, double seconds) {
  std::string out;
  // The product is truncated to whole frames: 48000 × 1.5 gives 72000 frames, 44100 × 1.5 gives
  // 66150. The caller's expected byte count rests on this length.
  const auto frames = static_cast<std::size_t>(layout.rate * seconds);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(i) / layout.rate);
    for (unsigned c = 0; c < layout.channels; ++c) {
      char bytes[4];
      if (layout.floating) {
        const auto f = static_cast<float>(v);
        std::memcpy(bytes, &f, 4);
        out.append(bytes, 4);
      } else {
        // Half scale peaks near 16384, so the conversion has headroom and cannot overflow an
        // int16. Rounding instead of truncating keeps the wave symmetric around zero.
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
        std::memcpy(bytes, &s, 2);
        out.append(bytes, 2);
      }
    }
  }
  return out;
}

} // namespace

// Each format gets its own service script and its own run, all within one fixture. Only the input
// layout differs between cases, and the expectations below are the same for all of them, so any
// trace of the device format on the wire fails the test.
TEST_F(TranscriptionRun, EveryDeviceFormatReachesTheServiceAs16kMonoS16In20msFrames) {
  struct Case {
    const char* name;
    RawLayout layout;
  };
  const std::vector<Case> cases = {
      {"microphone 48 kHz mono f32", {48000, 1, true}},
      {"system output 48 kHz stereo s16", {48000, 2, false}},
      {"44.1 kHz stereo f32", {44100, 2, true}},
  };
  const double seconds = 1.5;
  std::uint64_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    captures.layout = c.layout;
    captures.speech = tone(c.layout, seconds);
    captures.end_after_speech = true; // the turn ends with the audio, so its length is exact
    serve({{"connections", {connection(Json::array())}}});
    // The id is raised before use, so the cases run on channels 11, 12 and 13 and never share
    // recorded events.
    start(Source::microphone, ++id);
    // Wait for the end of the stream before stopping. Stopping earlier would cut the turn short
    // and make the byte count below depend on timing.
    ASSERT_TRUE(standin->wait_until([](const speech::Observations& o) { return o.end_of_stream >= 1; }, 10s));
    stop();
    const auto seen = standin->observations();
    EXPECT_EQ(seen.violations, std::vector<std::string>{});
    ASSERT_GE(seen.wav_header_hex.size(), 1u);
    EXPECT_EQ(seen.wav_header_hex[0], boost::algorithm::hex_lower(wav_header_text(1, 16000)));
    // One second of 16 kHz mono s16 is 32000 bytes, so 1.5 s should give 48000. The 1 % margin is
    // 480 bytes, or 15 ms, which leaves room for what a resampler may add or hold back at the
    // edges.
    EXPECT_NEAR(static_cast<double>(seen.turn_audio_bytes.at(0)), seconds * 32000, seconds * 32000 * 0.01)
        << "audio duration preserved within 1 %";
    // 20 ms frames, 50 messages a second; only the last one before the end may be short.
    int short_frames = 0;
    for (const auto& [size, count] : seen.audio_payload_sizes) {
      // 20 ms at 16 kHz is 320 samples of 2 bytes, hence 640. At 1.5 s that makes about 75 full
      // frames.
      if (size == 640) continue;
      EXPECT_LT(size, 640u);
      short_frames += count;
    }
    EXPECT_LE(short_frames, 1);
    EXPECT_EQ(seen.key_in_url, 0) << "the key travels in a header, never in the URL";
  }
}

TEST_F(TranscriptionRun, StopClosesTheConnectionWithANormalClosure) {
  serve({{"connections", {connection(Json::array())}}});
  start(Source::system_output, 1);
  // Audio must already be flowing, so that the stop meets a turn in progress and not a connection
  // still being set up.
  ASSERT_TRUE(standin->wait_until([](const speech::Observations& o) { return o.audio_bytes > 0; }, 5s));
  stop();
  EXPECT_TRUE(console.has("out: Transcription task cancelled"));
  ASSERT_TRUE(standin->wait_until([](const speech::Observations& o) { return o.closed_by_client >= 1; }, 2s))
      << "the service saw the connection drop (1006) instead of a close";
  // Comparing the whole list checks two things: the code is 1000, and the client closed exactly
  // once.
  EXPECT_EQ(standin->observations().client_close_codes, std::vector<int>{1000});
}

TEST_F(TranscriptionRun, TheConnectTimeoutCoversAnUpgradeThatNeverComes) {
  serve({{"connections", {{{"stall", true}}}}});
  env->speech.connect_timeout = 10s; // the configured default
  start(Source::microphone, 1);
  const auto began = std::chrono::steady_clock::now();
  // The 25 s limit lies between the configured 10 s and the library's 30 s, so a run that falls
  // back on the library's timer fails here instead of passing late.
  ASSERT_TRUE(eventually([&] { return console.has_prefix("err: to connect to azure: "); }, 25s))
      << "still waiting: the WebSocket library's own 30 s handshake timer rules";
  const auto waited = std::chrono::steady_clock::now() - began;
  // The lower bound catches a connect that fails at once for some other reason. The upper bound
  // leaves 5 s for a slow machine.
  EXPECT_GE(waited, 9s);
  EXPECT_LT(waited, 15s);
  // The console line and the page's event are recorded separately, so seeing the first does not
  // prove the second has arrived.
  ASSERT_TRUE(eventually([&] { return !sink->on(1).empty(); }));
  EXPECT_TRUE(sink->on(1)[0].starts_with(R"({"event":"end","data":{"reason":"connect")")) << sink->on(1)[0];
}

TEST_F(TranscriptionRun, AFailedReconnectAfterAWorkingSessionIsRetried) {
  // A session that works, a service restart (1011), one refused connect (503), then service again.
  serve({{"connections",
          {connection({{{"at_ms", 50}, {"hypothesis", "before"}}, {{"at_ms", 100}, {"close", 1011}}}),
           {{"refuse", 503}},
           connection({{{"at_ms", 50}, {"hypothesis", "after"}}})}}});
  start(Source::microphone, 2);
  // Two events are enough because neither the restart nor the refused connect may produce one. If
  // either did, it would take index 1 and the check for "after" would fail.
  ASSERT_TRUE(eventually([&] { return sink->on(2).size() >= 2; }));
  EXPECT_NE(sink->on(2)[1].find(R"("text":"after")"), std::string::npos) << sink->on(2)[1];
  EXPECT_FALSE(console.has_prefix("err: "));
  // One connection for the first session, one that is refused and one for the second session.
  EXPECT_EQ(standin->observations().tcp_connections, 3);
}

TEST_F(TranscriptionRun, FailedReconnectsEndTheRunOnceTheWindowHasPassed) {
  // The script has two entries while at least four connections are expected, so the refusal has to
  // serve every later attempt too.
  serve({{"connections", {connection({{{"at_ms", 50}, {"close", 1011}}}), {{"refuse", 503}}}}});
  env->reconnect_window = 1500ms;
  start(Source::microphone, 3);
  ASSERT_TRUE(eventually([&] { return console.has_prefix("err: to connect to azure: "); }));
  // Wait until no run is live before counting, or a late attempt could still change the numbers.
  ASSERT_TRUE(eventually([&] { return live.load() == 0; }));
  // At once, then 250 and 500 ms of back-off, then past the window.
  EXPECT_GE(standin->observations().tcp_connections, 4);
  EXPECT_LE(standin->observations().tcp_connections, 6);
  // The blip itself is not news to the page; only the end of the run, once.
  auto events = sink->on(3);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with(R"({"event":"end","data":{"reason":"reconnect","message":"to connect to azure: )")) << events[0];
}

TEST_F(TranscriptionRun, ATurnTheServiceEndsIsFollowedByANewTurnOnTheSameConnection) {
  serve({{"connections", {connection({{{"at_ms", 100}, {"hypothesis", "one"}},
                                      {{"at_ms", 200}, {"end_turn", true}},
                                      {{"at_ms", 600}, {"hypothesis", "two"}}})}}});
  start(Source::microphone, 4);
  ASSERT_TRUE(eventually([&] { return sink->on(4).size() >= 2; }));
  const auto events = sink->on(4);
  EXPECT_NE(events[0].find(R"("text":"one")"), std::string::npos) << events[0];
  EXPECT_NE(events[1].find(R"("text":"two")"), std::string::npos) << events[1];
  EXPECT_NE(Json::parse(events[0])["data"]["uuid"], Json::parse(events[1])["data"]["uuid"]) << "a new turn, a new id";
  const auto seen = standin->observations();
  // A single upgrade with two turns shows that the connection was kept. Each turn opens with its
  // own WAV header, hence two of those as well.
  EXPECT_EQ(seen.upgrades, 1);
  EXPECT_EQ(seen.turns, 2);
  EXPECT_EQ(seen.wav_headers, 2);
}
