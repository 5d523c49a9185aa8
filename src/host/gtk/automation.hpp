#pragma once
#include <vector>

#include <webkit2/webkit2.h>

#include "host/gtk/gobject.hpp"

namespace kelvane::host::gtk {

class GtkWindows;

// Lets WebKitWebDriver drive the app (--automation): each view the driver asks for is one of
// the app's own windows first, then a new window.
class Automation {
public:
  Automation(WebKitWebContext* web, GtkWindows& windows);
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

private:
  void started(WebKitAutomationSession* session);
  WebKitWebView* view_requested();

  GtkWindows& m_windows;
  int m_extra_windows = 0;
  SignalConnection m_started;
  std::vector<SignalConnection> m_sessions;
};

} // namespace kelvane::host::gtk
