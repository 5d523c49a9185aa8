// WebDriver sessions: the whole-app tests drive the real windows through WebKitWebDriver.
#include "host/gtk/automation.hpp"

#include <string>

#include "host/gtk/gtk_windows.hpp"
#include "kelvane/config.hpp"

namespace kelvane::host::gtk {

Automation::Automation(WebKitWebContext* web, GtkWindows& windows) : m_windows(windows) {
  webkit_web_context_set_automation_allowed(web, TRUE);
  m_started = SignalConnection(web, "automation-started",
                               G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                                 static_cast<Automation*>(self)->started(session);
                               }),
                               this);
}

void Automation::started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::product_name).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  m_sessions.emplace_back(session, "create-web-view",
                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                            return static_cast<Automation*>(self)->view_requested();
                          }),
                          this);
  m_windows.start_automation();
}

WebKitWebView* Automation::view_requested() {
  // The driver gets the app's own windows first; the start-up window may still be on its way,
  // so the main loop turns here (nested) until one exists or the wait is over.
  gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (m_windows.labels().empty() && g_get_monotonic_time() < deadline) {
    g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
  }
  if (WebKitWebView* view = m_windows.next_for_automation()) return view;
  WindowDef def{.label = "automation-" + std::to_string(++m_extra_windows),
                .title = std::string(config::product_name),
                .url = "index.html"};
  if (!m_windows.create(def)) return nullptr;
  return m_windows.next_for_automation();
}

} // namespace kelvane::host::gtk
