#include "capture/commands.hpp"

#include <optional>

// GCC 12 flags a possible null pool pointer inside Asio's thread_pool executor once it is
// inlined here (a false positive: the executor always comes from a live pool).
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "capture/capture.hpp"

namespace kelvane::capture {
namespace asio = boost::asio;

namespace {

// One thread of its own: capture and encoding block for a large display, so they stay off
// the main loop and the task runtime, and screenshots queue instead of piling up buffers.
asio::thread_pool& capture_thread() {
  static asio::thread_pool pool(1);
  return pool;
}

} // namespace

namespace {

// Takes the shot by value: a coroutine frame keeps its parameters, not a lambda's captures.
asio::awaitable<host::Answer> shoot_on_capture_thread(std::function<host::Answer()> shoot) {
  // The optional only satisfies co_spawn's need for a default value; it is always set.
  auto answer = co_await asio::co_spawn(
      capture_thread(), [&shoot]() -> asio::awaitable<std::optional<host::Answer>> { co_return shoot(); },
      asio::use_awaitable);
  co_return std::move(*answer);
}

} // namespace

host::Command screenshot_command(std::function<host::Answer()> shoot) {
  return {"screenshot_all", host::TaskHandler{[shoot = std::move(shoot)](const host::Invocation&) {
            return shoot_on_capture_thread(shoot);
          }}};
}

std::vector<host::Command> commands(ScreenOpener open) {
  return {screenshot_command([open = std::move(open)]() -> host::Answer {
    return screenshot_all([&open] { return capture_screen(open); });
  })};
}

} // namespace kelvane::capture
