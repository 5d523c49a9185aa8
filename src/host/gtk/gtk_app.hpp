#pragma once
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/file_log.hpp"
#include "host/file_stores.hpp"
#include "host/gtk/automation.hpp"
#include "host/gtk/bridge.hpp"
#include "host/gtk/gobject.hpp"
#include "host/gtk/gtk_desktop.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/gtk/gtk_windows.hpp"
#include "host/gtk/web_view_policy.hpp"
#include "host/plugins/plugins.hpp"
#include "host/router.hpp"

namespace kelvane::host::gtk {

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

// A GLib source on the default context, removed when this goes.
class SourceGuard {
public:
  explicit SourceGuard(guint id) : m_id(id) {}
  ~SourceGuard() {
    if (m_id) g_source_remove(m_id);
  }
  SourceGuard(SourceGuard&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
  SourceGuard& operator=(SourceGuard&&) = delete;
  SourceGuard(const SourceGuard&) = delete;
  SourceGuard& operator=(const SourceGuard&) = delete;

private:
  guint m_id;
};

// The GTK 3 + WebKitGTK host: the application handle, the main loop and the task runtime.
// It owns the parts, in the order they are built:
//   the web context with the asset scheme and the download policy (assets.cpp, web_view_policy.cpp),
//   the bridge (bridge.cpp), the windows (gtk_windows.cpp), dialogs and the opener
//   (gtk_desktop.cpp), the plugins and the router, and automation when asked (automation.cpp).
// Everything touching GTK runs on the main thread.
class GtkApp final : public App {
public:
  explicit GtkApp(HostConfig config);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  int run();
  // Ends the main loop with this status; any thread.
  void quit(int status = 0);
  // Queues work for the main thread; any thread.
  void post(std::function<void()> work) { post_to_main(std::move(work)); }

  // Runs a script in the page of a window and answers its JSON value; any thread but main.
  std::future<Result<Json>> evaluate(std::string label, std::string script);
  // Whether the window's page has finished loading; main thread.
  bool loaded(std::string_view label) const { return m_windows.loaded(label); }
  GtkWidget* native_window(std::string_view label) const { return m_windows.native_window(label); }

  // App
  boost::asio::any_io_executor task_executor() override { return m_tasks.get_executor(); }
  // The full window set (the plugins' operations too); main thread.
  GtkWindows& windows() override { return m_windows; }
  Log& log() override { return m_log; }
  Stores& stores() override { return m_stores; }
  const AppPaths& paths() const override { return m_paths; }

protected:
  void post_to_main(std::function<void()> work) override { post_to_loop(std::move(work)); }

private:
  void end_loop();

  HostConfig m_config;
  AppPaths m_paths;
  FileLog m_log;
  FileStores m_stores;
  std::unique_ptr<GMainLoop, MainLoopUnref> m_loop;
  int m_status = 0;

  GObjectPtr<WebKitWebContext> m_web;
  WebViewPolicy m_policy;
  Bridge m_bridge;
  GtkOpener m_opener;
  GtkWindows m_windows;
  GtkDialogs m_dialogs;
  Plugins m_plugins;
  Router m_router;
  std::optional<Automation> m_automation;
  std::vector<SourceGuard> m_signal_sources;

  boost::asio::io_context m_tasks;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_task_guard;
  std::vector<std::thread> m_task_threads;
};

} // namespace kelvane::host::gtk
