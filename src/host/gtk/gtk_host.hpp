#pragma once
#include <functional>
#include <memory>

#include "host/app.hpp"
#include "host/command.hpp"
#include "host/context.hpp"

namespace kelvane::host::gtk {

struct HostConfig {
  std::unique_ptr<Context> context;
  CommandHandler dispatcher;       // application commands; the plugins are the host's
  std::function<void(App&)> setup; // called once, after the plugins, before user events
  // Called once the main loop has ended (last window closed, quit, SIGTERM or SIGINT), while
  // the task runtime still runs: the app ends its live work here.
  std::function<void(App&)> before_exit;
  bool automation = false;         // let WebKitWebDriver drive the windows (--automation)
  // Where the app keeps its files; empty: the XDG directories of the configured identifier.
  AppPaths paths;
};

// GTK init, plugins, the setup hook, then the main loop until the last window closes, quit is
// called or SIGTERM / SIGINT arrives; then the before_exit hook. Returns the exit status.
int run(HostConfig config);

} // namespace kelvane::host::gtk
