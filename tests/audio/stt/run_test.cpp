#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <regex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "audio/stt/protocol.hpp"
#include "host/channel_queue.hpp"
#include "transcription_run.hpp"

using namespace kelvane::audio::stt;
using namespace kelvane::audio::stt::testing;

TEST_F(TranscriptionRun, InterimThenFinalEventsWithTheWireForm) {
  serve({{"connections", {connection({{{"at_ms", 100}, {"start_detected", true}},
                                      {{"at_ms", 200}, {"hypothesis", "he said"}},
                                      {{"at_ms", 300}, {"phrase", "He said \"hi\"\nthen 日本語."}},
                                      {{"at_ms", 400}, {"nomatch", true}}})}}});
  start(Source::microphone, 7);
  ASSERT_TRUE(eventually([&] { return sink->on(7).size() >= 3; }));
  auto events = sink->on(7);
  std::smatch m;
  const std::regex interim(R"re(\{"event":"intrim","data":\{"uuid":"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})","text":"he said"\}\})re");
  ASSERT_TRUE(std::regex_match(events[0], m, interim)) << events[0];
  const std::string uuid = m[1];
  const std::regex final_form(R"re(\{"event":"final","data":\{"timestamp":(\d+),"uuid":"([0-9a-f-]{36})","text":"(.*)"\}\})re");
  ASSERT_TRUE(std::regex_match(events[1], m, final_form)) << events[1];
  EXPECT_EQ(m[2], uuid) << "one turn: interim and final share the request id";
  EXPECT_EQ(m[3], R"(He said \"hi\"\nthen 日本語.)");
  auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(std::stoll(m[1])), static_cast<double>(now_ms), 60'000.0)
      << "the wall clock when handled, not the audio offset";
  EXPECT_EQ(events[2], R"({"event":"unMatch","data":{"reason":"Unmatched Speech"}})");

  EXPECT_TRUE(console.has("out: ... Starting to listen to system audio ..."));
  EXPECT_TRUE(console.has("out: Session Started " + uuid));
  EXPECT_TRUE(console.has("out: " + std::string(41, '#')));
  EXPECT_TRUE(console.has("out: OFFSET 1000000"));
  // What was said is the user's conversation: the console tells only how much.
  EXPECT_TRUE(console.has("out: Recognizing => (7 characters)"));
  EXPECT_TRUE(console.has("out: Recognized => (22 characters)"));
  EXPECT_TRUE(console.has("out: Unmatched => " + uuid));

  auto seen = standin->observations();
  ASSERT_GE(seen.wav_headers, 1);
  auto header = wav_header_text(1, 16000);
  EXPECT_EQ(seen.wav_header_hex[0].size(), header.size() * 2);
  EXPECT_GT(seen.audio_bytes, 0u);

  stop();
  EXPECT_TRUE(console.has("out: Stopping transcription from stop_transcription()"));
  EXPECT_TRUE(console.has("out: Transcription task cancelled"));
  auto after = sink->on(7).size();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sink->on(7).size(), after) << "nothing is sent after stop answered";
}

// The dev stack's demo: spoken audio through the real client to the stand-in's offline
// recognition, and back as the page's events.
TEST_F(TranscriptionRun, OfflineRecognitionTranscribesSpokenAudio) {
  // A system-output device's own layout: the client converts it to what the service takes.
  captures.layout = {48000, 2, true};
  captures.speech = spoken({"hello world", "tell me about yourself"}, captures.layout);
  ASSERT_FALSE(captures.speech.empty()) << "espeak-ng or sox failed";
  serve({{"connections", Json::array({{{"recognize", true}}})}});
  start(Source::microphone, 5);
  auto finals = [&] {
    std::vector<std::string> texts;
    for (const auto& e : sink->on(5)) {
      auto event = Json::parse(e);
      if (event["event"] == "final") texts.push_back(event["data"]["text"]);
    }
    return texts;
  };
  ASSERT_TRUE(eventually([&] { return finals().size() >= 2; }, 60s)) << sink->on(5).size() << " events";
  EXPECT_EQ(Json::parse(sink->on(5).front())["event"], "intrim") << "words appear while they are spoken";
  const auto texts = finals();
  EXPECT_NE(texts[0].find("world"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("yourself"), std::string::npos) << texts[1];
}

TEST_F(TranscriptionRun, ServiceErrorsAndDropsLeadToANewSessionOnTheSameChannel) {
  // Each connection fails differently; the run reconnects every time and keeps the channel.
  serve({{"connections",
          {connection({{{"at_ms", 50}, {"status", "Error"}}}),
           connection({{{"at_ms", 50}, {"raw", "not a service message"}}}),
           connection({{{"at_ms", 50}, {"close", 1011}}}),
           connection({{{"at_ms", 50}, {"hypothesis", "again"}}, {{"at_ms", 100}, {"phrase", "Again."}}})}}});
  start(Source::microphone, 3);
  ASSERT_TRUE(eventually([&] { return sink->on(3).size() >= 3; }));
  auto events = sink->on(3);
  EXPECT_EQ(events[0],
            R"({"event":"error","data":{"message":"The speech service encountered an internal error and could not continue."}})");
  EXPECT_NE(events[1].find(R"("text":"again")"), std::string::npos) << events[1];
  EXPECT_NE(events[2].find(R"("text":"Again.")"), std::string::npos) << events[2];
  auto seen = standin->observations();
  EXPECT_EQ(seen.upgrades, 4);
  EXPECT_EQ(seen.wav_headers, 4) << "every session sends a fresh WAV header";
}

TEST_F(TranscriptionRun, PermanentClosesEndTheRunAtOnceWithOneEndEvent) {
  // Closes the service uses for requests it will never accept: reconnecting would be refused
  // the same way, so the run ends on the first and tells the page why, once.
  std::uint64_t id = 10;
  for (int code : {1002, 1003, 1007, 4000}) {
    SCOPED_TRACE(code);
    serve({{"connections", {connection({{{"at_ms", 50}, {"close", code}, {"reason", "Refused."}}})}}});
    start(Source::microphone, ++id);
    ASSERT_TRUE(eventually([&] { return live.load() == 0 && !sink->on(id).empty(); }));
    EXPECT_EQ(sink->on(id), std::vector<std::string>{R"({"event":"end","data":{"reason":"rejected","message":"rejected by the speech service: Refused. websocket error code: )" +
                                                     std::to_string(code) + R"("}})"});
    EXPECT_EQ(standin->observations().upgrades, 1) << "a permanent close was retried";
    EXPECT_EQ(captures.open_now(), 0);
    EXPECT_TRUE(console.has_prefix("err: rejected by the speech service: Refused."));
  }
}

TEST_F(TranscriptionRun, APageThatGoesStopsItsRunAsStopDoes) {
  serve({{"connections", {{{"loop", true}, {"period_ms", 200}, {"steps", {{{"at_ms", 100}, {"hypothesis", "x"}}}}}}}});
  // The page's own channel queue, as the host keeps one per page.
  auto page = std::make_shared<kelvane::host::ChannelQueue>([] {});
  asio::co_spawn(tasks, slot.start(Source::microphone, kelvane::host::Channel(page, 7), std::nullopt, env), asio::use_future).get();
  ASSERT_TRUE(eventually([&] { return captures.open_now() == 1 && !page->take().empty(); }));
  const auto gone = std::chrono::steady_clock::now();
  page->close(); // a reload, a followed link, the window closed
  ASSERT_TRUE(eventually([&] { return live.load() == 0; }, 1s)) << "the run outlived its page by a second";
  EXPECT_LT(std::chrono::steady_clock::now() - gone, 1s);
  EXPECT_EQ(captures.open_now(), 0);
  EXPECT_TRUE(console.has("out: Transcription task cancelled"));
  EXPECT_EQ(standin->observations().client_close_codes, std::vector<int>{1000});
}

TEST_F(TranscriptionRun, StopDuringAHangingConnectAnswersPromptly) {
  serve({{"connections", {{{"stall", true}}}}});
  start(Source::system_output, 1);
  ASSERT_TRUE(eventually([&] { return standin->observations().tcp_connections >= 1; }));
  auto stopped = asio::co_spawn(tasks, slot.stop(env->console), asio::use_future);
  // The connect timeout is a minute: only a prompt abort answers within this bound.
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(console.has("out: Transcription task cancelled"));
  EXPECT_EQ(sink->on(1), std::vector<std::string>{R"({"event":"end","data":{"reason":"stopped","message":""}})"});
  EXPECT_EQ(captures.peak_open(), 0) << "no capture before the connection is up";
}

TEST_F(TranscriptionRun, StartWhileActiveStopsTheOldRunFirstAndSilencesItsChannel) {
  serve({{"connections", {{{"loop", true}, {"period_ms", 200}, {"steps", {{{"at_ms", 100}, {"hypothesis", "x"}}}}}}}});
  start(Source::microphone, 1);
  ASSERT_TRUE(eventually([&] { return !sink->on(1).empty(); }));
  start(Source::system_output, 2);
  const auto old_count = sink->on(1).size();
  ASSERT_TRUE(eventually([&] { return sink->on(2).size() >= 2; }));
  EXPECT_EQ(sink->on(1).size(), old_count) << "the replaced run's channel received more";

  auto lines = console.lines();
  auto at = [&](const std::string& l, std::size_t from = 0) {
    return std::find(lines.begin() + static_cast<long>(from), lines.end(), l) - lines.begin();
  };
  auto stopping = at("out: Stopping previous transcription task...");
  auto cancelled = at("out: Transcription task cancelled");
  auto first_listen = at("out: ... Starting to listen to system audio ...");
  auto second_listen = at("out: ... Starting to listen to system audio ...", first_listen + 1);
  ASSERT_LT(second_listen, static_cast<long>(lines.size()));
  EXPECT_LT(stopping, cancelled);
  EXPECT_LT(cancelled, second_listen) << "the new run starts only after the old one ended";
  EXPECT_EQ(captures.sources(), (std::vector<Source>{Source::microphone, Source::system_output}));
}

TEST_F(TranscriptionRun, FailedConnectEndsTheRunWithOneEndEventAndIsReapedLater) {
  serve({{"connections", {{{"refuse", 401}}}}});
  start(Source::microphone, 4);
  ASSERT_TRUE(eventually([&] { return console.has_prefix("err: to connect to azure: "); }));
  EXPECT_EQ(standin->observations().tcp_connections, 1) << "a failed connect is not retried";
  stop();
  EXPECT_TRUE(console.has("out: Stopping transcription from stop_transcription()"));
  EXPECT_FALSE(console.has("out: Transcription task cancelled"));
  auto events = sink->on(4);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with(R"({"event":"end","data":{"reason":"connect","message":"to connect to azure: )")) << events[0];
  EXPECT_EQ(events[0].find("test-key"), std::string::npos);
  for (const auto& line : console.lines()) EXPECT_EQ(line.find("test-key"), std::string::npos) << line;
}

TEST_F(TranscriptionRun, SessionsThatEndAtOnceAreReconnectedWithBackoff) {
  serve({{"connections", {connection({{{"at_ms", 0}, {"close", 1000}}})}}});
  start(Source::microphone, 5);
  std::this_thread::sleep_for(1500ms);
  // At once, then 250, 500 and 1000 ms: a handful, where a hot loop makes hundreds.
  auto upgrades = standin->observations().upgrades;
  EXPECT_GE(upgrades, 3);
  EXPECT_LE(upgrades, 8);
  EXPECT_TRUE(sink->on(5).empty()) << "a transient close is not an error for the page";
}

TEST_F(TranscriptionRun, AClosedChannelEndsTheRun) {
  serve({{"connections", {connection({{{"at_ms", 50}, {"hypothesis", "x"}}})}}});
  sink->close();
  start(Source::microphone, 6);
  ASSERT_TRUE(eventually([&] { return console.has_prefix("err: failed to send event"); }));
  ASSERT_TRUE(eventually([&] { return live.load() == 0; }));
}

TEST_F(TranscriptionRun, StormOfStartsAndStopsNeverOverlapsRuns) {
  serve({{"connections", {connection({{{"at_ms", 10}, {"hypothesis", "x"}}})}}});
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t + 1));
      for (int i = 0; i < 125; ++i) {
        auto call = rng() % 3 == 0 ? asio::co_spawn(tasks, slot.stop(env->console), asio::use_future)
                                   : asio::co_spawn(tasks, slot.start(rng() % 2 ? Source::microphone : Source::system_output,
                                                                      channel(static_cast<std::uint64_t>(t * 1000 + i)),
                                                                      std::nullopt, env),
                                                    asio::use_future);
        if (call.wait_for(30s) == std::future_status::ready) ++answered;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(answered.load(), 500);
  stop();
  EXPECT_EQ(live.load(), 0);
}

// ---- TLS against a CA made for this test ----

namespace {

bool run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct TestPki {
  std::filesystem::path dir;
  TestPki() {
    dir = std::filesystem::temp_directory_path() / ("kelvane-stt-pki-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    ok = run_quiet("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=KelvaneTestCA -keyout " + d +
                   "/ca.key -out " + d + "/ca.pem") &&
         run_quiet("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d +
                   "/server.csr") &&
         run_quiet("openssl x509 -req -days 1 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
  }
  ~TestPki() { std::filesystem::remove_all(dir); }
  std::string file(const char* name) const { return (dir / name).string(); }
  bool ok = false;
};

} // namespace

TEST_F(TranscriptionRun, TlsIsVerifiedAgainstTheConfiguredAnchorAndName) {
  TestPki pki;
  ASSERT_TRUE(pki.ok) << "openssl could not make the test CA";
  serve({{"connections", {connection({{{"at_ms", 50}, {"hypothesis", "secure"}}})}}}, pki.file("server.pem"),
        pki.file("server.key"));
  const std::string port = std::to_string(standin->port());

  struct Case {
    std::string endpoint, ca;
    bool connects;
  };
  const std::vector<Case> cases = {
      {"wss://127.0.0.1:" + port + path, pki.file("ca.pem"), true},
      {"wss://127.0.0.1:" + port + path, "", false},                  // unknown issuer
      {"wss://localhost:" + port + path, pki.file("ca.pem"), false},  // name not in the certificate
  };
  std::uint64_t id = 100;
  for (const auto& c : cases) {
    env->speech.endpoint = c.endpoint;
    env->speech.ca_file = c.ca;
    // The run's thread may not have begun yet when start returns, so wait for its own report.
    const std::string refused = "err: to connect to azure: ";
    const std::size_t refusals_before = console.count_prefix(refused);
    start(Source::microphone, ++id);
    if (c.connects) {
      EXPECT_TRUE(eventually([&] { return !sink->on(id).empty(); })) << c.endpoint;
    } else {
      EXPECT_TRUE(eventually([&] { return console.count_prefix(refused) > refusals_before; })) << c.endpoint;
      EXPECT_TRUE(eventually([&] { return live.load() == 0; })) << c.endpoint;
      ASSERT_EQ(sink->on(id).size(), 1u) << c.endpoint;
      EXPECT_TRUE(sink->on(id)[0].starts_with(R"({"event":"end","data":{"reason":"connect")")) << sink->on(id)[0];
    }
    stop();
  }
}
