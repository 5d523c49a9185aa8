#include "async/async_mutex.hpp"

#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvane::async {

namespace asio = boost::asio;

// The channel's own executor only backs operations without one of their own; every
// awaiting coroutine resumes on its executor. The system executor outlives any io_context.
AsyncMutex::AsyncMutex() : m_permit(asio::system_executor(), 1) {
  m_permit.try_send(boost::system::error_code{});
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await m_permit.async_receive(asio::use_awaitable);
  co_return Guard(this);
}

void AsyncMutex::unlock() { m_permit.try_send(boost::system::error_code{}); }

} // namespace kelvane::async
