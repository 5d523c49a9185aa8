#include "app/startup.hpp"

#include <iostream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "windows/navigation.hpp"

namespace kelvane::app {
namespace {

std::string debug_form(const std::string& error) {
  Json quoted = error;
  return "Error {\n    message: " + quoted.dump(-1, ' ', false, Json::error_handler_t::replace) + ",\n}";
}

} // namespace

boost::asio::awaitable<void> decide_first_window(host::App& app, const SessionReader& read_session) {
  auto stored = read_session(app);
  bool main_window = false;
  if (!stored) {
    std::cout << "Error " << debug_form(stored.error()) << '\n' << std::flush;
  } else if (stored.value()) {
    std::cout << "Session " << stored.value()->debug_form << '\n' << std::flush;
    main_window = stored.value()->logged_in;
  }
  auto opened = main_window ? co_await windows::go_to_main(app) : co_await windows::go_to_auth(app);
  if (!opened) std::cerr << "Failed in setup: " << opened.error() << '\n' << std::flush;
}

void setup(host::App& app, StartupTasks tasks) {
  auto executor = app.task_executor();
  boost::asio::post(executor, [&app, check = std::move(tasks.ensure_settings)] {
    if (auto done = check(app); !done) {
      std::cerr << "Failed to ensure settings file: " << done.error() << '\n' << std::flush;
    }
  });
  boost::asio::co_spawn(
      executor,
      [&app, read = std::move(tasks.read_session)]() -> boost::asio::awaitable<void> {
        co_await decide_first_window(app, read);
      },
      boost::asio::detached);
}

} // namespace kelvane::app
