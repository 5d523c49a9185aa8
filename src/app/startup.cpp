#include "app/startup.hpp"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "kelvane/config.hpp"
#include "session/session.hpp"
#include "session/session_store.hpp"
#include "settings/settings_file.hpp"
#include "windows/navigation.hpp"
#include "core/console.hpp"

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
    console::out("Error " + debug_form(stored.error()));
    app.log().warn("reading the session failed: " + stored.error());
  } else if (stored.value()) {
    console::out("Session " + stored.value()->debug_form);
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
    console::err("Failed in setup: " + opened.error());
    app.log().error("Failed in setup: " + opened.error());
  }
}

void setup(host::App& app, StartupTasks tasks) {
  auto executor = app.task_executor();
  boost::asio::post(executor, [&app, check = std::move(tasks.ensure_settings)] {
    if (auto done = check(app); !done) {
      console::err("Failed to ensure settings file: " + done.error());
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

StartupTasks startup_tasks(host::App& app, std::shared_ptr<platform::CredentialStore> credentials) {
  app.stores().set_backend(std::string(session::store_path),
                           session::make_session_store(app.paths(), config::identifier, std::move(credentials)));
  return StartupTasks{
      .ensure_settings = [](host::App& a) { return settings::ensure_settings_file(a.paths()); },
      .read_session = [](host::App& a) -> Result<std::optional<StoredSession>> {
        auto stored = session::getUserSession(a.stores());
        if (!stored) return stored.failure();
        if (!stored.value()) return std::optional<StoredSession>{};
        const auto& record = *stored.value();
        return std::optional<StoredSession>{
            StoredSession{session::debug_form(record), session::is_logged_in(record)}};
      },
  };
}

bool stop_transcription_before_exit(host::App& app, audio::stt::RunSlot& runs, std::chrono::milliseconds limit) {
  // The slot's own stop line names the command; the run's "cancelled" line says enough here.
  static const Console quiet{[](std::string_view) {}, [](std::string_view) {}};
  auto stopped = boost::asio::co_spawn(app.task_executor(), runs.stop(quiet), boost::asio::use_future);
  if (stopped.wait_for(limit) == std::future_status::ready) return true;
  app.log().warn("the transcription did not end before quitting");
  return false;
}

} // namespace kelvane::app
