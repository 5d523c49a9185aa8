#pragma once
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/channel_queue.hpp"
#include "host/file_log.hpp"
#include "host/file_stores.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/plugins/plugins.hpp"
#include "host/router.hpp"
#include "host/services.hpp"

namespace kelvane::host::gtk {

class GtkApp;

// One window: a GTK toplevel holding one web view with its own user-content manager, so a
// bridge message always tells which window sent it.
struct HostWindow {
  GtkApp* app = nullptr;
  WindowDef def;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::shared_ptr<ChannelQueue> channels;
  bool minimizable = true;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool load_finished = false;
  bool handed_to_automation = false;
};

// The GTK 3 + WebKitGTK host. Everything touching GTK runs on the main thread.
class GtkApp final : public App, public WindowControl, public Dialogs, public UrlOpener {
public:
  explicit GtkApp(HostConfig config);
  ~GtkApp() override;
  int run();
  // Ends the main loop with this status; any thread.
  void quit(int status = 0);

  // Runs a script in the page of a window and answers its JSON value; any thread but main.
  std::future<Result<Json>> evaluate(std::string label, std::string script);
  // Whether the window's page has finished loading; main thread.
  bool loaded(std::string_view label) const;
  GtkWidget* native_window(std::string_view label) const;

  // App
  boost::asio::any_io_executor task_executor() override { return m_tasks.get_executor(); }
  WindowManager& windows() override { return *this; }
  Log& log() override { return m_log; }
  Stores& stores() override { return m_stores; }
  const AppPaths& paths() const override { return m_paths; }

  // WindowManager / WindowControl
  bool exists(std::string_view label) const override;
  std::optional<std::string> describe(std::string_view label) const override;
  std::vector<std::string> labels() const override;
  Result<void> create(const WindowDef& def) override;
  Result<void> show(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> close(std::string_view label) override;
  Result<void> set_content_protected(std::string_view label, bool on) override;
  Result<void> set_skip_taskbar(std::string_view label, bool on) override;
  Result<void> set_always_on_top(std::string_view label, bool on) override;
  Result<void> set_minimizable(std::string_view label, bool on) override;
  Result<void> set_accessory_activation(bool accessory) override;
  Result<void> hide(std::string_view label) override;
  Result<void> minimize(std::string_view label) override;
  Result<void> set_maximized(std::string_view label, bool on) override;
  Result<void> start_dragging(std::string_view label) override;
  Result<WindowState> state(std::string_view label) const override;
  std::shared_ptr<ChannelSink> channels(std::string_view label) override;

  // Dialogs, UrlOpener
  void show(std::string_view parent_label, DialogRequest request, std::function<void(Result<bool>)> done) override;
  Result<void> open(const std::string& url) override;

  // Called from GTK/WebKit signal handlers.
  void on_bridge_message(HostWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_destroyed(HostWindow* w);
  void drain_channels(const std::string& label, ChannelQueue* queue);
  WebKitWebView* on_automation_view_requested();
  void serve(WebKitURISchemeRequest* request);
  void post(std::function<void()> work) { post_to_main(std::move(work)); }

protected:
  void post_to_main(std::function<void()> work) override;

private:
  HostWindow* find(std::string_view label) const;
  void attach_view(HostWindow& w);

  HostConfig m_config;
  AppPaths m_paths;
  FileLog m_log;
  FileStores m_stores;
  std::unique_ptr<Plugins> m_plugins;
  std::unique_ptr<Router> m_router;
  WebKitWebContext* m_web = nullptr;
  GMainLoop* m_loop = nullptr;
  std::vector<guint> m_signal_sources;
  int m_status = 0;
  bool m_had_window = false;
  bool m_automation_session = false;
  int m_automation_windows = 0;
  std::vector<std::unique_ptr<HostWindow>> m_windows;
  std::string m_page_script;

  boost::asio::io_context m_tasks;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_task_guard;
  std::vector<std::thread> m_task_threads;
};

} // namespace kelvane::host::gtk
