#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/gtk/gobject.hpp"
#include "host/log.hpp"
#include "host/services.hpp"
#include "host/window_state.hpp"

namespace kelvane::host::gtk {

class Bridge;
class GtkWindows;
class WebViewPolicy;

// One window: a GTK toplevel holding one web view with its own user-content manager, so a
// bridge message always tells which window sent it.
struct HostWindow final : NativeWindow {
  HostWindow(GtkWindows& owner, std::string label) : owner(owner), label(std::move(label)) {}
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  ~HostWindow() override;

  GtkWindows& owner;
  std::string label;
  // GTK owns a toplevel until it is destroyed; ~HostWindow destroys one still standing.
  GtkWidget* window = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  GObjectPtr<WebKitWebView> view;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool load_finished = false;
  bool handed_to_automation = false;
  bool destroyed = false;
  // Where the window last stood un-maximized; kept for the next start.
  WindowGeometry geometry;
  // Declared last: disconnected before the objects above are released.
  std::vector<SignalConnection> window_signals;
  std::vector<SignalConnection> view_signals;
};

// The window backend of the GTK host. Main thread only.
class GtkWindows final : public WindowControl {
public:
  struct Parts {
    WebKitWebContext* web;
    Bridge& bridge;
    const WebViewPolicy& policy;
    UrlOpener& opener;
    Log& log;
    std::function<void()> last_closed; // the last window went
    std::filesystem::path state_file;   // the windows' geometry across restarts
  };
  explicit GtkWindows(Parts parts) : m_parts(std::move(parts)), m_state(m_parts.state_file) {}
  ~GtkWindows() override;

  bool loaded(std::string_view label) const;
  GtkWidget* native_window(std::string_view label) const;
  WebKitWebView* view(std::string_view label) const;

  // Views made from now on can be driven by automation.
  void start_automation() { m_automated = true; }
  // The first window not yet handed to automation, its view made drivable; null when none.
  WebKitWebView* next_for_automation();

  // Called from the window's signal handlers.
  void destroyed(HostWindow& w);
  void page_committed(HostWindow& w);
  bool minimizable(const HostWindow& w);
  void receive(HostWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
  void open_link(const char* uri);

private:
  static HostWindow& host(NativeWindow& w) { return static_cast<HostWindow&>(w); }
  static const HostWindow& host(const NativeWindow& w) { return static_cast<const HostWindow&>(w); }
  const HostWindow* find_host(std::string_view label) const;
  void attach_view(HostWindow& w, const WindowDef& def);

  Result<std::unique_ptr<NativeWindow>> create_impl(const WindowDef& def) override;
  void show_impl(NativeWindow& w) override;
  void focus_impl(NativeWindow& w) override;
  void close_impl(NativeWindow& w) override;
  bool content_protection_supported_impl() const override;
  Result<void> set_content_protected_impl(NativeWindow& w, bool on) override;
  Result<void> set_skip_taskbar_impl(NativeWindow& w, bool on) override;
  Result<void> set_always_on_top_impl(NativeWindow& w, bool on) override;
  Result<void> set_minimizable_impl(NativeWindow& w, bool on) override;
  Result<void> set_accessory_activation_impl(bool accessory) override;
  std::string url_impl(const NativeWindow& w, const WindowDef& def) const override;
  void post_impl(std::function<void()> work) override;
  void deliver_impl(NativeWindow& w, Batch batch) override;
  void hide_impl(NativeWindow& w) override;
  void minimize_impl(NativeWindow& w) override;
  void set_maximized_impl(NativeWindow& w, bool on) override;
  void start_dragging_impl(NativeWindow& w) override;
  WindowState state_impl(const NativeWindow& w, const WindowDef& def) const override;

  Parts m_parts;
  WindowStateFile m_state;
  bool m_automated = false;
  bool m_had_window = false;
};

} // namespace kelvane::host::gtk
