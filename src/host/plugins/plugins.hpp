#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "host/file_log.hpp"
#include "host/file_stores.hpp"
#include "host/invocation.hpp"
#include "host/services.hpp"

namespace kelvane::host {

// What the plugins act on; owned by the host, alive while the plugins are.
struct PluginHost {
  App& app;
  WindowControl& windows;
  Dialogs& dialogs;
  UrlOpener& opener;
  FileStores& stores;
  FileLog& log;
};

// Event listeners one window may hold: an emit writes a message for each of them on the main thread.
inline constexpr std::size_t max_event_listeners = 100;

// The framework plugins (os, dialog, log, store, opener, then app, window, path, event).
// Handlers run on the main thread and answer through the responder, now or later.
class Plugins {
public:
  using Handler = std::function<void(const Invocation&, Responder&)>;

  explicit Plugins(PluginHost host);
  ~Plugins();
  Plugins(const Plugins&) = delete;
  Plugins& operator=(const Plugins&) = delete;

  // Answers a granted plugin command. False when no plugin implements it.
  bool handle(const Invocation& invocation, Responder& respond);

  struct Registry {
    std::map<std::string, Handler, std::less<>> handlers;
    void add(std::string name, Handler handler) { handlers.emplace(std::move(name), std::move(handler)); }
  };

private:
  struct Events;
  PluginHost m_host;
  std::unique_ptr<Events> m_events;
  Registry m_registry;
};

// Each plugin family fills the registry; `inline` answers run to completion.
void register_os(Plugins::Registry&);
void register_dialog(Plugins::Registry&, PluginHost&);
void register_log(Plugins::Registry&, PluginHost&);
void register_store(Plugins::Registry&, PluginHost&);
void register_opener(Plugins::Registry&, PluginHost&);
void register_app(Plugins::Registry&);
void register_window(Plugins::Registry&, PluginHost&);
void register_path(Plugins::Registry&, PluginHost&);

// Synchronous answers for the os plugin, also injected into pages before their scripts run.
Json os_info();

} // namespace kelvane::host
