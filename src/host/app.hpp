#pragma once
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/paths.hpp"
#include "host/log.hpp"
#include "host/store.hpp"
#include "host/window.hpp"

namespace kelvane::host {

// The application handle every command receives. Implemented by the GTK host and by the
// headless host of the tests.
class App {
public:
  virtual ~App() = default;

  // The multi-threaded task runtime: task commands and start-up tasks run here.
  virtual boost::asio::any_io_executor task_executor() = 0;
  // Window operations; main thread only (see on_main).
  virtual WindowManager& windows() = 0;
  virtual Log& log() = 0;
  virtual Stores& stores() = 0;
  virtual const AppPaths& paths() const = 0;

  // Runs fn on the main thread and resumes the awaiting coroutine with its result on the
  // coroutine's own executor. Never call from the main thread itself.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> on_main(F fn) {
    using R = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<R>, "return a value (e.g. Result<void>) from main-thread work");
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
        [this](auto handler, F work) {
          // Handlers are move-only; the main-thread queue takes copyable functions.
          using H = decltype(handler);
          auto shared = std::make_shared<std::pair<H, F>>(std::move(handler), std::move(work));
          post_to_main([shared] {
            auto ex = boost::asio::get_associated_executor(shared->first);
            boost::asio::post(ex, [shared, r = shared->second()]() mutable {
              std::move(shared->first)(std::move(r));
            });
          });
        },
        boost::asio::use_awaitable, std::move(fn));
  }

protected:
  // Queues work for the main thread; thread-safe.
  virtual void post_to_main(std::function<void()> work) = 0;
};

} // namespace kelvane::host
