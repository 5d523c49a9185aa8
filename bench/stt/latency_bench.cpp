// Two latencies of a transcription run, measured against the loopback stand-in:
//  - stop during a hanging connect (the stand-in accepts TCP and never answers the upgrade);
//  - start → first audio byte received by the stand-in.
// Prints the median and worst of N rounds and whether each meets its target.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "audio/stt/run_slot.hpp"
#include "audio/stt/run.hpp"
#include "tools/speech_standin/standin.hpp"
#include "audio/stt/run_fixture.hpp" // tests/audio/stt

using namespace kelvane::audio::stt;
namespace asio = boost::asio;
namespace speech = kelvane::tools::speech;
using clock_type = std::chrono::steady_clock;

namespace {

// Times starting and stopping a transcription run against a local speech server in three
// scenarios: a connect that never completes, the first audio reaching the server, and a stop while
// audio flows. Each scenario starts its own server and run slot and plays its rounds one after
// another. main() blocks on futures while the coroutines run on a thread pool, and uses the
// server's observations to tell when a run has reached the state to be measured. Results go to
// report(); a missed target is printed but does not change the exit code.
double ms_since(clock_type::time_point t0, clock_type::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Takes the samples by value because it sorts them, and needs at least one. For 20 rounds the
// median is v[10], the eleventh smallest. Only the median decides between OK and MISSED; the worst
// value is just shown.
void report(const char* name, std::vector<double> v, double target) {
  std::sort(v.begin(), v.end());
  double median = v[v.size() / 2], worst = v.back();
  std::printf("%-36s median %7.2f ms  worst %7.2f ms  target < %.0f ms  %s\n", name, median, worst, target,
              median < target ? "OK" : "MISSED");
}

} // namespace

int main() {
  // The coroutines need threads of their own, because main() waits in get() on their futures and
  // could not run them itself.
  asio::thread_pool tasks(4);
  testing::SyntheticCaptures captures;
  const int rounds = 20;

  auto make = [&](const kelvane::Json& script) {
    speech::Options o;
    o.script = speech::Script::parse(script).value();
    return speech::Standin::start(std::move(o));
  };
  auto env_for = [&](std::uint16_t port) {
    auto e = std::make_shared<RunEnvironment>();
    e->speech.key = "bench-key";
    e->speech.endpoint = "ws://127.0.0.1:" + std::to_string(port) + "/speech/recognition/conversation/cognitiveservices/v1";
    // Far longer than any stop should take, so in the hanging-connect rounds it is the stop that
    // ends the run and not the connect timeout.
    e->speech.connect_timeout = std::chrono::seconds(60);
    e->open_capture = captures.opener();
    // Both console callbacks discard their text, which keeps the run's messages out of the printed
    // results.
    e->console = kelvane::Console{[](std::string_view) {}, [](std::string_view) {}};
    return std::shared_ptr<const RunEnvironment>(e);
  };
  auto sink = std::make_shared<testing::RecordingSink>();

  {
    auto standin = make({{"connections", {{{"stall", true}}}}});
    // The comma expression prints the error and then yields 1, which main() returns.
    if (!standin) return std::fprintf(stderr, "%s\n", standin.error().c_str()), 1;
    auto env = env_for(standin.value()->port());
    RunSlot slot;
    std::vector<double> stops;
    for (int i = 0; i < rounds; ++i) {
      asio::co_spawn(tasks, slot.start(Source::microphone, kelvane::host::Channel(sink, 1), std::nullopt, env),
                     asio::use_future).get();
      // The count keeps growing across rounds, so round i waits for more than i connections: round
      // 0 for the first, round 19 for the twentieth. This keeps the stop from being timed before
      // this round's connection has reached the server.
      standin.value()->wait_until([&](const speech::Observations& o) { return o.tcp_connections > i; },
                                  std::chrono::seconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the upgrade request is in flight
      auto t0 = clock_type::now();
      // Blocks until the stop coroutine has finished, so the sample covers the complete stop,
      // including its trip through the thread pool.
      asio::co_spawn(tasks, slot.stop(env->console), asio::use_future).get();
      stops.push_back(ms_since(t0, clock_type::now()));
    }
    report("stop during a hanging connect", stops, 50);
  }
  {
    auto standin = make({{"connections", {{{"steps", kelvane::Json::array()}}}}});
    if (!standin) return std::fprintf(stderr, "%s\n", standin.error().c_str()), 1;
    auto env = env_for(standin.value()->port());
    RunSlot slot;
    std::vector<double> firsts;
    for (int i = 0; i < rounds; ++i) {
      auto before = standin.value()->observations().audio_bytes;
      // The clock starts before start() is spawned, so the sample includes opening the capture,
      // connecting and sending, not just the network part.
      auto t0 = clock_type::now();
      asio::co_spawn(tasks, slot.start(Source::microphone, kelvane::host::Channel(sink, 2), std::nullopt, env),
                     asio::use_future).get();
      // Audio bytes are counted per connection; wait for this run's first one.
      standin.value()->wait_until([&](const speech::Observations& o) { return o.audio_bytes > before; },
                                  std::chrono::seconds(5));
      auto at = standin.value()->observations();
      (void)at;
      firsts.push_back(ms_since(t0, clock_type::now()));
      // This stop comes after the sample was stored. It is not part of the measured time, but it
      // ends the run before the next round starts in the same slot.
      asio::co_spawn(tasks, slot.stop(env->console), asio::use_future).get();
    }
    report("start -> first audio byte at stand-in", firsts, 150);
  }
  {
    // A stop while audio flows: the run closes with 1000 and waits at most 50 ms for the answer.
    auto standin = make({{"connections", {{{"steps", kelvane::Json::array()}}}}});
    if (!standin) return std::fprintf(stderr, "%s\n", standin.error().c_str()), 1;
    // A separate server for this scenario means that the close codes read at the end come from
    // these rounds alone.
    auto env = env_for(standin.value()->port());
    RunSlot slot;
    std::vector<double> stops;
    for (int i = 0; i < rounds; ++i) {
      auto before = standin.value()->observations().audio_bytes;
      asio::co_spawn(tasks, slot.start(Source::microphone, kelvane::host::Channel(sink, 3), std::nullopt, env),
                     asio::use_future).get();
      standin.value()->wait_until([&](const speech::Observations& o) { return o.audio_bytes > before; },
                                  std::chrono::seconds(5));
      // Unlike the first scenario, the clock starts only after the wait for audio, so connection
      // set-up is left out of the stop time.
      auto t0 = clock_type::now();
      asio::co_spawn(tasks, slot.stop(env->console), asio::use_future).get();
      stops.push_back(ms_since(t0, clock_type::now()));
    }
    // Taken once after the last stop, so the close codes of all the rounds can be counted
    // together. The count is printed for information and does not affect the result.
    const auto seen = standin.value()->observations();
    report("stop while streaming (close 1000)", stops, 50);
    std::printf("%-36s %d of %d closes were 1000\n", "", static_cast<int>(std::count(seen.client_close_codes.begin(),
                seen.client_close_codes.end(), 1000)), rounds);
  }
  return 0;
}
