#pragma once
#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

namespace kelvane::async {

// A mutex that coroutines await instead of blocking a thread; usable from any executor and
// thread. Waiters are served in arrival order. A waiter cancelled while queued gives up
// its turn without taking the lock.
class AsyncMutex {
public:
  class Guard {
  public:
    Guard() = default;
    explicit Guard(AsyncMutex* owner) : m_owner(owner) {}
    Guard(Guard&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release() {
      if (m_owner) std::exchange(m_owner, nullptr)->unlock();
    }

  private:
    AsyncMutex* m_owner = nullptr;
  };

  AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock();

private:
  void unlock();

  // The lock is one permit held in a single-slot channel: receiving takes it, sending puts
  // it back. A cancelled receive leaves the permit where it is, so no turn is lost.
  using Permit = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  Permit m_permit;
};

} // namespace kelvane::async
