#pragma once
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "async/async_event.hpp"
#include "async/async_mutex.hpp"
#include "audio/stt/run.hpp"

namespace kelvane::audio::stt {

// The slot of the running transcription: one awaitable mutex around the run's end signal
// (its task handle) and its cancellation token. Start and stop hold the mutex across
// cancelling and awaiting the previous run, so runs never overlap. The app owns one and
// stops it before quitting; the pool for blocking work comes with it (each run occupies one
// of its threads for its whole life), and destroying the slot waits for a live run to end.
class RunSlot {
public:
  // Stops the current run (if any) and starts a new one on the blocking pool; returns as
  // soon as the new run's task exists.
  boost::asio::awaitable<void> start(Source source, host::Channel channel, std::optional<std::string> device_name,
                                     std::shared_ptr<const RunEnvironment> env);
  // Stops the current run and returns once it has ended; with no run, returns at once.
  boost::asio::awaitable<void> stop(const Console& console);

private:
  struct Running {
    std::shared_ptr<async::AsyncEvent> ended;
    async::CancellationToken token;
  };
  boost::asio::thread_pool m_pool{2};
  async::AsyncMutex m_mutex;
  std::optional<Running> m_running;
};

} // namespace kelvane::audio::stt
