#pragma once
// The transcription-run fixture: a run slot on a task pool, the in-process speech stand-in,
// synthetic captures, and what the page and the console received.
#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "run_fixture.hpp"

namespace kelvane::audio::stt::testing {

namespace speech = kelvane::tools::speech;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using kelvane::Json;

const std::string path = "/speech/recognition/conversation/cognitiveservices/v1";

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class TranscriptionRun : public ::testing::Test {
protected:
  void serve(const Json& script, std::string cert = {}, std::string key = {}) {
    speech::Options options;
    options.script = speech::Script::parse(script).value();
    options.expected_key = "test-key";
    options.tls_cert = std::move(cert);
    options.tls_key = std::move(key);
    auto started = speech::Standin::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    standin = std::move(started).value();
    env = make_env("ws://127.0.0.1:" + std::to_string(standin->port()) + path);
  }

  std::shared_ptr<RunEnvironment> make_env(std::string endpoint) {
    auto e = std::make_shared<RunEnvironment>();
    e->speech.key = "test-key";
    e->speech.endpoint = std::move(endpoint);
    e->speech.connect_timeout = 60s; // a stop that waited for it would be seen at once
    e->open_capture = captures.opener();
    e->console = console.console();
    e->on_run_task = [this](int delta) {
      int now = (live += delta);
      int seen = peak_live.load();
      while (now > seen && !peak_live.compare_exchange_weak(seen, now)) {
      }
    };
    return e;
  }

  kelvane::host::Channel channel(std::uint64_t id) { return kelvane::host::Channel(sink, id); }

  void start(Source source, std::uint64_t channel_id) {
    asio::co_spawn(tasks, slot.start(source, channel(channel_id), std::nullopt, env), asio::use_future).get();
  }
  void stop() { asio::co_spawn(tasks, slot.stop(env->console), asio::use_future).get(); }

  void TearDown() override {
    stop();
    EXPECT_EQ(live.load(), 0);
    EXPECT_LE(peak_live.load(), 1) << "two runs were alive at once";
    EXPECT_EQ(captures.open_now(), 0) << "a capture outlived its run";
    if (standin) {
      EXPECT_EQ(standin->observations().violations, std::vector<std::string>{});
    }
    // A run's thread may still be inside waking the stop when the stop has already resumed
    // here; the pool must outlive that wake-up, so let it drain rather than be torn down.
    tasks.join();
  }

  asio::thread_pool tasks{4}; // stands in for the shell's multi-threaded task runtime
  RunSlot slot;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  RecordingConsole console;
  SyntheticCaptures captures;
  std::unique_ptr<speech::Standin> standin;
  std::shared_ptr<RunEnvironment> env;
  std::atomic<int> live{0}, peak_live{0};
};

inline Json connection(Json steps) { return Json{{"steps", std::move(steps)}}; }

} // namespace kelvane::audio::stt::testing
