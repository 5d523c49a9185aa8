#include "async/async_event.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace kelvane::async {

namespace asio = boost::asio;

void AsyncEvent::set() {
  std::vector<std::weak_ptr<Signal>> waiters;
  {
    std::lock_guard lock(m_mutex);
    if (m_set) return;
    m_set = true;
    waiters.swap(m_waiters);
  }
  for (auto& weak : waiters) {
    if (auto signal = weak.lock()) signal->try_send(boost::system::error_code{});
  }
}

bool AsyncEvent::is_set() const {
  std::lock_guard lock(m_mutex);
  return m_set;
}

asio::awaitable<void> AsyncEvent::wait() {
  auto signal = std::make_shared<Signal>(co_await asio::this_coro::executor, 1);
  {
    std::lock_guard lock(m_mutex);
    if (m_set) co_return;
    std::erase_if(m_waiters, [](const auto& w) { return w.expired(); });
    m_waiters.push_back(signal);
  }
  auto [ec] = co_await signal->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) throw boost::system::system_error(ec);
}

} // namespace kelvane::async
