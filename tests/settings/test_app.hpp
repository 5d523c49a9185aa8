#pragma once
// The headless host with a temporary data directory, and a way to run one of this area's
// task commands as the dispatcher would.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "host/command.hpp"
#include "host/headless/headless_app.hpp"

namespace kelvane::testing {

class TestApp {
public:
  TestApp() : m_root(make_root()), m_app(AppPaths{m_root / "data" / "dev.kelvane.test", m_root / "state", {}}) {}
  ~TestApp() {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

  host::headless::HeadlessApp& host() { return m_app; }
  const AppPaths& paths() const { return m_app.paths(); }

  // Opens a fresh window `label`, closing an earlier one of that label first.
  void open_window(const std::string& label) {
    auto opened = m_app.on_main_sync([&] {
      auto& windows = m_app.windows();
      if (windows.exists(label)) (void)windows.close(label);
      return windows.create({.label = label, .title = "Kelvane", .url = "index.html"});
    });
    if (!opened) throw std::runtime_error(opened.error());
  }
  host::headless::WindowRecord window(const std::string& label) const { return m_app.window(label).value(); }

  // Runs a task command as the dispatcher would and waits for its answer.
  host::Answer run(const host::Command& command, Json args, std::string window = "main") {
    host::Invocation inv(m_app, std::string(command.name), std::move(args), std::move(window));
    auto& handler = std::get<host::TaskHandler>(command.handler);
    // co_spawn needs a default-constructible result, which Answer is not.
    auto wrapped = [&]() -> boost::asio::awaitable<std::optional<host::Answer>> { co_return co_await handler(inv); };
    return *boost::asio::co_spawn(m_app.task_executor(), wrapped(), boost::asio::use_future).get();
  }

private:
  static std::filesystem::path make_root() {
    char tmpl[] = "/tmp/kelvane-test-XXXXXX";
    return ::mkdtemp(tmpl);
  }

  std::filesystem::path m_root;
  host::headless::HeadlessApp m_app;
};

} // namespace kelvane::testing
