#include "host/gtk/gtk_app.hpp"

#include <csignal>
#include <cstdio>

#include <glib-unix.h>

#include "config/runtime.hpp"
#include "host/gtk/assets.hpp"
#include "host/gtk/bridge_scripts.hpp"
#include "kelvane/config.hpp"
#include "platform/paths/paths.hpp"

namespace kelvane::host::gtk {
namespace {

// The page's own start-up script: this platform and the UI's part of the configuration.
std::string page_script_for_this_app() {
  std::string script(page_script);
  script.replace(script.find("@OS@"), 4, os_info().dump());
  script.replace(script.find("@CONFIG@"), 8, config::ui_config(config::current()).dump());
  return script;
}

// The engine gives memory back (a full collection, caches dropped, free pages returned) only
// once a web process's private memory passes half its limit, by default half the machine's RAM
// up to 3 GB: a live session's page piles up collectable garbage far below that, for minutes.
// The page holds about 190 MB: from 180 MB its caches are dropped and from 200 MB it is collected,
// at each 10 s check, so it stays there from the start; it is never killed for its size.
WebKitWebContext* web_context_for_this_app() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 500); // MB
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.36);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.4);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10); // seconds
  auto* web = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // Only the app's own bundle is loaded, from memory: no page or resource cache is worth keeping.
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return web;
}

const Context& checked(const HostConfig& config) {
  if (!config.context) throw std::runtime_error("the host needs an application context");
  return *config.context;
}

} // namespace

GtkApp::GtkApp(HostConfig config)
    : m_config(std::move(config)),
      m_paths(m_config.paths.data_dir.empty() ? platform::app_paths(config::identifier) : m_config.paths),
      m_log(m_paths.state_dir, std::string(config::product_name)),
      m_stores(m_paths.data_dir),
      m_loop(g_main_loop_new(nullptr, FALSE)),
      m_web(adopt(web_context_for_this_app())),
      m_policy(m_web.get(), m_log),
      m_bridge(page_script_for_this_app()),
      m_windows({.web = m_web.get(),
                 .bridge = m_bridge,
                 .policy = m_policy,
                 .opener = m_opener,
                 .log = m_log,
                 .last_closed = [this] { end_loop(); },
                 .state_file = m_paths.state_dir / "windows.json"}),
      m_dialogs(m_windows),
      m_plugins(PluginHost{*this, m_windows, m_dialogs, m_opener, m_stores, m_log}),
      m_router(*this, m_plugins, m_config.dispatcher) {
  serve_assets(m_web.get(), checked(m_config));
  m_bridge.route_to(m_router);
  if (m_config.automation) m_automation.emplace(m_web.get(), m_windows);
}

GtkApp::~GtkApp() {
  // Tasks post to the main thread and act on windows: they end first.
  m_task_guard.reset();
  m_tasks.stop();
  for (auto& t : m_task_threads) t.join();
}

void GtkApp::end_loop() { g_main_loop_quit(m_loop.get()); }

void GtkApp::quit(int status) {
  // Always through the queue, so a quit from the main thread ends the loop after this event.
  post_to_main([this, status] {
    m_status = status;
    end_loop();
  });
}

int GtkApp::run() {
  m_task_guard.emplace(m_tasks.get_executor());
  for (int i = 0; i < 3; ++i) m_task_threads.emplace_back([this] { m_tasks.run(); });

  // A terminal's Ctrl+C or the session's SIGTERM quits as closing the last window does.
  for (int signum : {SIGINT, SIGTERM}) {
    m_signal_sources.emplace_back(g_unix_signal_add(
        signum, +[](gpointer self) -> gboolean {
          static_cast<GtkApp*>(self)->quit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  if (m_config.setup) m_config.setup(*this);
  g_main_loop_run(m_loop.get());
  if (m_config.before_exit) m_config.before_exit(*this);
  return m_status;
}

std::future<Result<Json>> GtkApp::evaluate(std::string label, std::string script) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  post_to_main([this, label = std::move(label), script = std::move(script), promise] {
    WebKitWebView* view = m_windows.view(label);
    if (!view) return promise->set_value(fail("window not found: " + label));
    Bridge::evaluate(view, script, [promise](Result<Json> result) { promise->set_value(std::move(result)); });
  });
  return future;
}

int run(HostConfig config) {
  g_set_prgname(std::string(config::identifier).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Failed to run the application: cannot open the display\n");
    return 1;
  }
  GtkApp app(std::move(config));
  return app.run();
}

} // namespace kelvane::host::gtk
