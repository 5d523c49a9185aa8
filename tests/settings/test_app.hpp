#pragma once
// A small in-process App for this area's tests: a task pool, a "main thread" of its own,
// windows as records and a temporary data directory.
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "host/app.hpp"
#include "host/command.hpp"

namespace kelvane::testing {

struct WindowState {
  bool content_protected = false;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool minimizable = true;
};

class RecordWindows : public host::WindowManager {
public:
  std::map<std::string, WindowState, std::less<>> windows;
  bool protection_supported = false;
  std::set<std::string> failing; // operation names that refuse
  bool accessory = false;

  bool exists(std::string_view label) const override { return windows.count(label) > 0; }
  std::optional<std::string> describe(std::string_view label) const override {
    if (!exists(label)) return std::nullopt;
    return std::string(label);
  }
  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (auto& [k, v] : windows) out.push_back(k);
    return out;
  }
  Result<void> create(const host::WindowDef& def) override {
    if (exists(def.label)) return fail("a window with label `" + def.label + "` already exists");
    windows[def.label] = {};
    return {};
  }
  Result<void> show(std::string_view) override { return {}; }
  Result<void> focus(std::string_view) override { return {}; }
  Result<void> close(std::string_view label) override {
    auto it = windows.find(label);
    if (it == windows.end()) return fail("window not found");
    windows.erase(it);
    return {};
  }
  Result<void> set_content_protected(std::string_view label, bool on) override {
    if (!protection_supported) return fail("content protection is not supported on this platform");
    return set(label, "content_protected", &WindowState::content_protected, on);
  }
  Result<void> set_skip_taskbar(std::string_view label, bool on) override {
    return set(label, "skip_taskbar", &WindowState::skip_taskbar, on);
  }
  Result<void> set_always_on_top(std::string_view label, bool on) override {
    return set(label, "always_on_top", &WindowState::always_on_top, on);
  }
  Result<void> set_minimizable(std::string_view label, bool on) override {
    return set(label, "minimizable", &WindowState::minimizable, on);
  }
  Result<void> set_accessory_activation(bool on) override {
    if (failing.count("activation")) return fail("refused");
    accessory = on;
    return {};
  }

private:
  Result<void> set(std::string_view label, const std::string& op, bool WindowState::*field, bool on) {
    if (failing.count(op)) return fail("refused");
    auto it = windows.find(label);
    if (it == windows.end()) return fail("window not found");
    it->second.*field = on;
    return {};
  }
};

class NullLog : public host::Log {
public:
  void info(std::string_view) override {}
  void warn(std::string_view) override {}
  void error(std::string_view) override {}
};

class TestApp : public host::App {
public:
  explicit TestApp(host::Stores* stores = nullptr) : m_stores(stores) {
    char tmpl[] = "/tmp/kelvane-test-XXXXXX";
    m_root = ::mkdtemp(tmpl);
    m_paths.data_dir = m_root / "data" / "dev.kelvane.test";
    m_paths.state_dir = m_root / "state";
    m_main_thread = std::thread([this] { m_main.run(); });
  }
  ~TestApp() override {
    m_guard.reset();
    m_main_thread.join();
    m_tasks.join();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

  boost::asio::any_io_executor task_executor() override { return m_tasks.get_executor(); }
  host::WindowManager& windows() override { return records; }
  host::Log& log() override { return m_log; }
  host::Stores& stores() override { return *m_stores; }
  const AppPaths& paths() const override { return m_paths; }

  // Runs a task command as the dispatcher would and waits for its answer. Argument errors
  // surface as the exception the dispatcher turns into its answer.
  host::Answer run(const host::Command& command, Json args, std::string window = "main") {
    host::Invocation inv(*this, std::string(command.name), std::move(args), std::move(window));
    auto& handler = std::get<host::TaskHandler>(command.handler);
    // co_spawn needs a default-constructible result, which Answer is not.
    auto wrapped = [&]() -> boost::asio::awaitable<std::optional<host::Answer>> { co_return co_await handler(inv); };
    return *boost::asio::co_spawn(m_tasks, wrapped(), boost::asio::use_future).get();
  }

  RecordWindows records; // touched only on the main thread while tasks run

protected:
  void post_to_main(std::function<void()> work) override { boost::asio::post(m_main, std::move(work)); }

private:
  std::filesystem::path m_root;
  AppPaths m_paths;
  NullLog m_log;
  host::Stores* m_stores;
  boost::asio::thread_pool m_tasks{2};
  boost::asio::io_context m_main;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard{m_main.get_executor()};
  std::thread m_main_thread;
};

} // namespace kelvane::testing
