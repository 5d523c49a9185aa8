#include "app/startup.hpp"

#include <iostream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "kelvane/config.hpp"
#include "session/session.hpp"
#include "session/session_store.hpp"
#include "settings/settings_file.hpp"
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
    app.log().warn("reading the session failed: " + stored.error());
  } else if (stored.value()) {
    std::cout << "Session " << stored.value()->debug_form << '\n' << std::flush;
    main_window = stored.value()->logged_in;
  }
  // Not a conditional expression: g++ 12 miscompiles co_await inside ?: (frees a temporary twice).
  Result<void> opened;
  if (main_window) {
    opened = co_await windows::go_to_main(app);
  } else {
    opened = co_await windows::go_to_auth(app);
  }
  if (!opened) {
    std::cerr << "Failed in setup: " << opened.error() << '\n' << std::flush;
    app.log().error("Failed in setup: " + opened.error());
  }
}

void setup(host::App& app, StartupTasks tasks) {
  auto executor = app.task_executor();
  boost::asio::post(executor, [&app, check = std::move(tasks.ensure_settings)] {
    if (auto done = check(app); !done) {
      std::cerr << "Failed to ensure settings file: " << done.error() << '\n' << std::flush;
      app.log().error("Failed to ensure settings file: " + done.error());
    }
  });
  boost::asio::co_spawn(
      executor,
      [&app, read = std::move(tasks.read_session)]() -> boost::asio::awaitable<void> {
        co_await decide_first_window(app, read);
      },
      boost::asio::detached);
}

StartupTasks startup_tasks(host::App& app) {
  app.stores().set_backend(std::string(session::store_path),
                           session::make_session_store(app.paths(), config::identifier));
  return StartupTasks{
      .ensure_settings = [](host::App& a) { return settings::ensure_settings_file(a.paths()); },
      .read_session = [](host::App& a) -> Result<std::optional<StoredSession>> {
        auto stored = session::getUserSession(a.stores());
        if (!stored) return fail(stored.error());
        if (!stored.value()) return std::optional<StoredSession>{};
        const auto& record = *stored.value();
        return std::optional<StoredSession>{
            StoredSession{session::debug_form(record), session::is_logged_in(record)}};
      },
  };
}

} // namespace kelvane::app
