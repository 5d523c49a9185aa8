#pragma once
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "host/app.hpp"
#include "host/command.hpp"
#include "host/file_log.hpp"
#include "host/file_stores.hpp"
#include "host/headless/headless_windows.hpp"
#include "host/services.hpp"

namespace kelvane::host {
class Plugins;
class Router;
} // namespace kelvane::host

namespace kelvane::host::headless {

// An in-process host for unit tests: windows are records, a dedicated thread plays the main
// thread, and the task runtime is a small thread pool. Plugins and the capability are the
// real ones; dialogs answer from a script and URLs are recorded instead of opened.
class HeadlessApp final : public App {
public:
  explicit HeadlessApp(AppPaths paths, CommandHandler dispatcher = {});
  ~HeadlessApp() override;

  // Invokes a command as the page of window `label` would (plugin:* names go through the
  // capability) and waits for its answer.
  Answer invoke(std::string_view label, std::string command, Json args = Json::object(),
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The same from the raw text a page posts ({"cmd": ..., "args": {...}}).
  Answer invoke_raw(std::string_view label, std::string_view message,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Runs a coroutine on the task runtime and waits for its result (rethrows its exception).
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto future = boost::asio::co_spawn(m_tasks, std::move(task), boost::asio::use_future);
    return future.get();
  }
  // Runs fn on the main thread and waits for its result.
  template <class F>
  auto on_main_sync(F fn) -> std::invoke_result_t<F> {
    std::packaged_task<std::invoke_result_t<F>()> job(std::move(fn));
    auto future = job.get_future();
    auto shared = std::make_shared<decltype(job)>(std::move(job));
    post_to_main([shared] { (*shared)(); });
    return future.get();
  }

  // Records.
  std::optional<WindowRecord> window(std::string_view label) const; // the open one
  std::vector<WindowRecord> window_history() const;                 // every window ever created
  std::vector<std::string> log_lines() const;
  std::vector<ChannelMessage> channel_messages(std::string_view label) const;
  // Waits until `count` messages reached the page of `label`; false on timeout.
  bool wait_for_channel_messages(std::string_view label, std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::vector<std::string> opened_urls() const;
  std::vector<DialogRequest> dialogs_shown() const;

  bool accessory_activation() const { return m_windows->accessory_activation(); }

  // Behaviour switches.
  void answer_dialogs(bool confirm);
  void allow_content_protection(bool allowed) { m_windows->allow_content_protection(allowed); }
  // These window operations fail from now on (see HeadlessWindows::refuse).
  void refuse_window_operations(std::set<std::string> operations) { m_windows->refuse(std::move(operations)); }

  FileStores& file_stores() { return *m_stores; }

  // App
  boost::asio::any_io_executor task_executor() override { return m_tasks.get_executor(); }
  WindowManager& windows() override { return *m_windows; }
  Log& log() override { return *m_log; }
  Stores& stores() override { return *m_stores; }
  const AppPaths& paths() const override { return m_paths; }

protected:
  void post_to_main(std::function<void()> work) override;

private:
  class Desktop;

  AppPaths m_paths;
  boost::asio::io_context m_main;
  boost::asio::io_context m_tasks;
  std::unique_ptr<FileLog> m_log;
  std::unique_ptr<FileStores> m_stores;
  std::unique_ptr<HeadlessWindows> m_windows;
  std::unique_ptr<Desktop> m_desktop;
  std::unique_ptr<Plugins> m_plugins;
  std::unique_ptr<Router> m_router;

  mutable std::mutex m_mutex;
  std::vector<std::string> m_log_lines;

  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_main_guard;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_task_guard;
  std::thread m_main_thread;
  std::vector<std::thread> m_task_threads;
};

} // namespace kelvane::host::headless
