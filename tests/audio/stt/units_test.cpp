#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "async/async_event.hpp"
#include "async/async_mutex.hpp"
#include "audio/stt/events.hpp"
#include "audio/stt/run.hpp"
#include "audio/stt/speech_client.hpp"

using namespace kelvane::audio::stt;
namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(TranscriptionEventWire, ExactTextPerVariant) {
  const std::vector<std::pair<TranscriptionEvent, std::string>> cases = {
      {Interim{"3efb3064-0f7a-4f7d-b5f3-94994372f1a9", "hel"},
       R"({"event":"intrim","data":{"uuid":"3efb3064-0f7a-4f7d-b5f3-94994372f1a9","text":"hel"}})"},
      {Final{1765873600123, "u", "Hello."}, R"({"event":"final","data":{"timestamp":1765873600123,"uuid":"u","text":"Hello."}})"},
      {Final{-5, "u", ""}, R"({"event":"final","data":{"timestamp":-5,"uuid":"u","text":""}})"},
      {ErrorEvent{"bad \"key\"\n"}, R"({"event":"error","data":{"message":"bad \"key\"\n"}})"},
      {UnMatch{}, R"({"event":"unMatch","data":{"reason":"Unmatched Speech"}})"},
      {RunEnd{"connect", "to connect to azure: refused"},
       R"({"event":"end","data":{"reason":"connect","message":"to connect to azure: refused"}})"},
      // Non-Latin text stays as UTF-8, the solidus is not escaped, control characters are.
      {Interim{"u", "日本語 a/b \\ \t\b\f\r\x01\x1f"},
       "{\"event\":\"intrim\",\"data\":{\"uuid\":\"u\",\"text\":\"日本語 a/b \\\\ \\t\\b\\f\\r\\u0001\\u001f\"}}"},
      // Invalid UTF-8 from a peer is replaced, never thrown on the run thread.
      {Interim{"u", "a\xff"}, "{\"event\":\"intrim\",\"data\":{\"uuid\":\"u\",\"text\":\"a\xEF\xBF\xBD\"}}"},
  };
  for (const auto& [event, wire] : cases) EXPECT_EQ(to_wire(event), wire);
}

TEST(SpeechEndpoint, FromRegionOrOverride) {
  struct Case {
    std::string region, endpoint;
    bool ok;
    bool tls;
    std::string host, port, target;
  };
  const std::string q = "language=en-GB&format=simple&profanity=masked&storeAudio=false";
  const std::string path = "/speech/recognition/conversation/cognitiveservices/v1";
  const std::vector<Case> cases = {
      {"eastus", "", true, true, "eastus.stt.speech.microsoft.com", "443", path + "?" + q},
      {"chinaeast2", "", true, true, "chinaeast2.stt.speech.azure.cn", "443", path + "?" + q},
      {"usgovvirginia", "", true, true, "usgovvirginia.stt.speech.azure.us", "443", path + "?" + q},
      {"east/us", "", false, false, "", "", ""},
      {"eastus", "ws://127.0.0.1:8095" + path, true, false, "127.0.0.1", "8095", path + "?" + q},
      {"eastus", "ws://[::1]:9" + path, true, false, "::1", "9", path + "?" + q},
      {"eastus", "ws://localhost:9/x", true, false, "localhost", "9", "/x?" + q},
      {"eastus", "wss://speech.example/x?cid=7", true, true, "speech.example", "443", "/x?cid=7&" + q},
      // Audio and key never travel in clear beyond this machine.
      {"eastus", "ws://speech.example/x", false, false, "", "", ""},
      {"eastus", "ws://10.0.0.1:8095/x", false, false, "", "", ""},
      {"eastus", "http://127.0.0.1/x", false, false, "", "", ""},
      {"eastus", "not a url", false, false, "", "", ""},
  };
  for (const auto& c : cases) {
    SpeechConfig config;
    config.region = c.region;
    config.endpoint = c.endpoint;
    auto ep = resolve_endpoint(config);
    ASSERT_EQ(static_cast<bool>(ep), c.ok) << c.region << " " << c.endpoint;
    if (!c.ok) continue;
    EXPECT_EQ(ep.value().tls, c.tls) << c.endpoint;
    EXPECT_EQ(ep.value().host, c.host) << c.endpoint;
    EXPECT_EQ(ep.value().port, c.port) << c.endpoint;
    EXPECT_EQ(ep.value().target, c.target) << c.endpoint;
  }
}

TEST(ReconnectBackoff, ImmediateOnceThenDoublingToCapAndResetAfterALastingSession) {
  Backoff b(1000ms, 250ms, 5000ms);
  EXPECT_EQ(b.next_delay(), 0ms);
  std::vector<long> delays;
  for (int i = 0; i < 8; ++i) {
    b.session_ended(10ms);
    delays.push_back(static_cast<long>(b.next_delay().count()));
  }
  EXPECT_EQ(delays, (std::vector<long>{0, 250, 500, 1000, 2000, 4000, 5000, 5000}));
  b.session_ended(1500ms);
  EXPECT_EQ(b.next_delay(), 0ms);
  b.session_ended(10ms);
  EXPECT_EQ(b.next_delay(), 0ms);
  for (int i = 0; i < 100; ++i) b.session_ended(1ms); // no overflow on long storms
  EXPECT_EQ(b.next_delay(), 5000ms);
}

TEST(AsyncMutex, ExcludesAcrossThreadsAndSurvivesCancelledWaiters) {
  kelvane::async::AsyncMutex mutex;
  asio::thread_pool pool(4);
  std::atomic<int> inside{0}, peak{0}, done{0};
  auto worker = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 50; ++i) {
      auto guard = co_await mutex.lock();
      peak = std::max(peak.load(), ++inside);
      asio::steady_timer t(co_await asio::this_coro::executor, 100us);
      co_await t.async_wait(asio::use_awaitable); // holds the lock across a suspension
      --inside;
    }
    ++done;
  };
  // Waiters that give up while queued must not take (or lose) the lock.
  auto quitter = [&]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    for (int i = 0; i < 50; ++i) {
      asio::steady_timer t(co_await asio::this_coro::executor, 50us);
      auto r = co_await (mutex.lock() || t.async_wait(asio::use_awaitable));
      (void)r; // a won lock is released at once
    }
    ++done;
  };
  std::vector<std::future<void>> all;
  for (int i = 0; i < 4; ++i) all.push_back(asio::co_spawn(pool, worker(), asio::use_future));
  for (int i = 0; i < 2; ++i) all.push_back(asio::co_spawn(pool, quitter(), asio::use_future));
  for (auto& f : all) ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  for (auto& f : all) f.get();
  EXPECT_EQ(peak.load(), 1);
  EXPECT_EQ(done.load(), 6);
  // Still usable afterwards.
  asio::co_spawn(pool, mutex.lock(), asio::use_future).get();
}

TEST(CancellationToken, WakesWaitersOnOtherThreadsAndLosesRacesCleanly) {
  using namespace asio::experimental::awaitable_operators;
  kelvane::async::CancellationToken token;
  asio::io_context a, b;
  std::atomic<int> woke{0};
  auto waiter = [&]() -> asio::awaitable<void> {
    co_await token.clone().cancelled();
    ++woke;
  };
  // Losing a race against a timer must not leave it stuck or throw out of the race.
  auto racer = [&]() -> asio::awaitable<int> {
    asio::steady_timer t(co_await asio::this_coro::executor, 1ms);
    auto r = co_await (token.cancelled() || t.async_wait(asio::use_awaitable));
    co_return static_cast<int>(r.index());
  };
  auto fa = asio::co_spawn(a, waiter(), asio::use_future);
  auto fb = asio::co_spawn(b, waiter(), asio::use_future);
  auto fr = asio::co_spawn(b, racer(), asio::use_future);
  std::thread ta([&] { a.run(); }), tb([&] { b.run(); });
  EXPECT_EQ(fr.get(), 1);
  EXPECT_FALSE(token.is_cancelled());
  std::this_thread::sleep_for(5ms);
  token.cancel();
  EXPECT_EQ(fa.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fb.wait_for(5s), std::future_status::ready);
  ta.join();
  tb.join();
  EXPECT_EQ(woke.load(), 2);
  EXPECT_TRUE(token.is_cancelled());
  // Already cancelled: waiting returns at once.
  asio::io_context c;
  auto fc = asio::co_spawn(c, token.cancelled(), asio::use_future);
  c.run();
  EXPECT_EQ(fc.wait_for(0s), std::future_status::ready);
}
