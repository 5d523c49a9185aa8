#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

namespace kelvane::async {

// A one-shot event that any thread may set and any number of coroutines may await, each
// on its own executor. Awaiting honours per-operation cancellation, so it can lose a race
// (awaitable operators) without leaking a waiter.
class AsyncEvent {
public:
  AsyncEvent() = default;
  AsyncEvent(const AsyncEvent&) = delete;
  AsyncEvent& operator=(const AsyncEvent&) = delete;

  // Idempotent; wakes every waiter.
  void set();
  bool is_set() const;
  // Completes once set (at once when it already is). Throws operation_aborted when the
  // waiting itself is cancelled.
  boost::asio::awaitable<void> wait();

private:
  // One single-slot channel per waiter: try_send is thread-safe and a signal sent before
  // the waiter starts receiving is kept, so no wake-up is lost.
  using Signal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  mutable std::mutex m_mutex;
  bool m_set = false;
  std::vector<std::weak_ptr<Signal>> m_waiters;
};

// The only signal from commands to a run: shared state, cheap to copy ("clone").
class CancellationToken {
public:
  CancellationToken() : m_event(std::make_shared<AsyncEvent>()) {}

  CancellationToken clone() const { return *this; }
  void cancel() const { m_event->set(); }
  bool is_cancelled() const { return m_event->is_set(); }
  // Completes when cancelled; see AsyncEvent::wait.
  boost::asio::awaitable<void> cancelled() const { return m_event->wait(); }

private:
  std::shared_ptr<AsyncEvent> m_event;
};

} // namespace kelvane::async
