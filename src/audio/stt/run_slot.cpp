/*
 * Replaces one transcription run by the next: the mutex stays held while the old token is
 * cancelled and its end event awaited, so a concurrent start or stop queues up until that run is
 * over.
 */
#include "audio/stt/run_slot.hpp"

#include <boost/asio/post.hpp>

namespace kelvane::audio::stt {

namespace asio = boost::asio;

asio::awaitable<void> RunSlot::start(Source source, host::Channel channel, std::optional<std::string> device_name,
                                     std::shared_ptr<const RunEnvironment> env) {
  auto guard = co_await m_mutex.lock();
  if (auto previous = std::exchange(m_running, std::nullopt)) {
    env->console.out("Stopping previous transcription task...");
    previous->token.cancel();
    co_await previous->ended->wait();
  }
  async::CancellationToken token;
  auto ended = std::make_shared<async::AsyncEvent>();
  // The end event is set after run_transcription() has returned, which is what a later start or
  // stop waits for; shared ownership keeps it alive for both sides.
  asio::post(m_pool, [env, ended, clone = token.clone(),
                               inputs = RunInputs{source, std::move(channel), std::move(device_name)}]() mutable {
    run_transcription(env, std::move(inputs), clone);
    ended->set();
  });
  m_running = Running{ended, token};
}

asio::awaitable<void> RunSlot::stop(const Console& console) {
  auto guard = co_await m_mutex.lock();
  if (auto previous = std::exchange(m_running, std::nullopt)) {
    console.out("Stopping transcription from stop_transcription()");
    previous->token.cancel();
    co_await previous->ended->wait();
  }
}

} // namespace kelvane::audio::stt
