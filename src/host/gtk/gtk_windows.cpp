// Windows of the GTK host: creation from definitions, the web view with its bridge, the
// navigation guard, run-time flags, and the hand-over of windows to automation.
#include "host/gtk/gtk_windows.hpp"

#include "host/gtk/bridge.hpp"
#include "host/gtk/bridge_scripts.hpp"
#include "host/gtk/resize_edges.hpp"
#include "host/gtk/web_view_policy.hpp"

namespace kelvane::host::gtk {
namespace {

constexpr std::string_view origin = "kelvane://localhost";

bool is_ours(std::string_view uri) {
  return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/');
}

std::string start_url(const std::string& url) {
  std::string_view path = url;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(origin) + "/" + std::string(path);
}

// A window keeps the document the host loaded into it: the app changes pages through the
// history API, and only its own scripts run (the page's policy), so a link or a form is the one
// way content a service sent could load a page, and that would end a live session.
bool keeps_document(WebKitNavigationAction* action, std::string_view target) {
  if (!is_ours(target)) return false;
  switch (webkit_navigation_action_get_navigation_type(action)) {
  case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
  case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
  case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return false;
  default: return true; // the host's own loads, reloads, history steps
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && keeps_document(action, target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A web address the user followed goes to the browser; nothing else leaves the app.
  bool wanted = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action);
  if (wanted && g_ascii_strncasecmp(uri ? uri : "", "https://", 8) == 0) {
    static_cast<HostWindow*>(data)->owner.open_link(uri);
  }
  return TRUE;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  w->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  w->focused = event->new_window_state & GDK_WINDOW_STATE_FOCUSED;
  // GTK 3 has no true "not minimizable": put the window back when it was minimized anyway.
  if (w->minimized && !w->owner.minimizable(*w)) {
    gtk_window_deiconify(GTK_WINDOW(widget));
    gtk_window_present(GTK_WINDOW(widget));
  }
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  // A maximized window keeps the geometry it will return to.
  if (w->maximized) return FALSE;
  GtkWindow* win = GTK_WINDOW(widget);
  gtk_window_get_position(win, &w->geometry.x, &w->geometry.y);
  gtk_window_get_size(win, &w->geometry.width, &w->geometry.height);
  return FALSE;
}

// A screen taken away since (a monitor unplugged) must not leave the window out of sight.
bool on_some_monitor(GtkWidget* window, const WindowGeometry& g) {
  GdkDisplay* display = gtk_widget_get_display(window);
  constexpr int enough = 64; // of the window's top edge, to grab it by
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    GdkRectangle top{g.x, g.y, g.width, enough};
    GdkRectangle seen;
    if (gdk_rectangle_intersect(&area, &top, &seen) && seen.width >= enough) return true;
  }
  return false;
}

} // namespace

HostWindow::~HostWindow() {
  // Torn down by its owner rather than by the desktop: nothing may call back any more.
  view_signals.clear();
  window_signals.clear();
  if (!destroyed && window) gtk_widget_destroy(window);
}

GtkWindows::~GtkWindows() { forget_all(); }

const HostWindow* GtkWindows::find_host(std::string_view label) const {
  const Entry* entry = find(label);
  return entry ? &host(*entry->native) : nullptr;
}

bool GtkWindows::loaded(std::string_view label) const {
  const HostWindow* w = find_host(label);
  return w && w->load_finished;
}

GtkWidget* GtkWindows::native_window(std::string_view label) const {
  const HostWindow* w = find_host(label);
  return w ? w->window : nullptr;
}

WebKitWebView* GtkWindows::view(std::string_view label) const {
  const HostWindow* w = find_host(label);
  return w ? w->view.get() : nullptr;
}

void GtkWindows::destroyed(HostWindow& w) {
  w.destroyed = true;
  if (w.geometry.width > 0) {
    w.geometry.maximized = w.maximized;
    if (auto saved = m_state.save(w.label, w.geometry); !saved) m_parts.log.warn(saved.error());
  }
  forget(w); // frees w
  // The last window closing ends the application.
  if (labels().empty() && m_had_window && m_parts.last_closed) m_parts.last_closed();
}

void GtkWindows::page_committed(HostWindow& w) {
  // A new document replaced the page (reload, a followed link): what the old one started
  // over its channels is no longer anyone's.
  if (Entry* entry = find(w)) renew_channels(*entry);
}

bool GtkWindows::minimizable(const HostWindow& w) {
  const Entry* entry = find(w);
  return !entry || entry->minimizable;
}

void GtkWindows::receive(HostWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  m_parts.bridge.receive(w.label, channels(w.label), value, reply);
}

void GtkWindows::open_link(const char* uri) {
  if (auto opened = m_parts.opener.open(uri); !opened) m_parts.log.warn(opened.error());
}

void GtkWindows::attach_view(HostWindow& w, const WindowDef& def) {
  if (w.view) {
    // A new page: the old one gets no more messages.
    w.view_signals.clear();
    gtk_widget_destroy(GTK_WIDGET(w.view.get()));
    w.view.reset();
    w.content.reset();
    if (Entry* entry = find(w)) renew_channels(*entry);
  }
  w.content = adopt(webkit_user_content_manager_new());
  m_parts.bridge.install(w.content.get());
  w.view_signals.emplace_back(w.content.get(), "script-message-with-reply-received::kelvane",
                              G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                             WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                                auto* hw = static_cast<HostWindow*>(data);
                                hw->owner.receive(*hw, value, reply);
                                return TRUE;
                              }),
                              &w);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  WebViewPolicy::configure(settings);
  // The view starts floating: we take that reference; the window's container adds its own.
  w.view = adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", m_parts.web, "user-content-manager", w.content.get(), "settings", settings,
      "is-controlled-by-automation", gboolean(m_automated), nullptr))));
  WebKitWebView* view = w.view.get();
  GdkRGBA clear = {0, 0, 0, def.transparent ? 0.0 : 1.0};
  if (!def.transparent) clear = {1, 1, 1, 1};
  webkit_web_view_set_background_color(view, &clear);
  w.view_signals.push_back(m_parts.policy.attach(view));
  w.view_signals.emplace_back(view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  w.view_signals.emplace_back(view, "create",
                              G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                                return nullptr; // new windows are never opened by pages
                              }),
                              nullptr);
  w.view_signals.emplace_back(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                auto* hw = static_cast<HostWindow*>(data);
                                if (event == WEBKIT_LOAD_STARTED) hw->load_finished = false;
                                if (event == WEBKIT_LOAD_COMMITTED) hw->owner.page_committed(*hw);
                                if (event == WEBKIT_LOAD_FINISHED) hw->load_finished = true;
                              }),
                              &w);
  // The automation driver closes windows through the view.
  w.view_signals.emplace_back(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                                gtk_widget_destroy(static_cast<HostWindow*>(data)->window);
                              }),
                              &w);
  if (!def.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), def.width, def.height);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, start_url(def.url).c_str());
}

Result<std::unique_ptr<NativeWindow>> GtkWindows::create_impl(const WindowDef& def) {
  auto owned = std::make_unique<HostWindow>(*this, def.label);
  HostWindow& w = *owned;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w.window);
  gtk_window_set_title(win, def.title.c_str());
  gtk_window_set_role(win, def.label.c_str());
  if (def.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window))) {
      gtk_widget_set_visual(w.window, rgba);
    }
    gtk_widget_set_app_paintable(w.window, TRUE);
  }
  gtk_window_set_decorated(win, def.decorations);
  gtk_window_set_resizable(win, def.resizable);
  if (def.resizable && !def.decorations) w.window_signals = add_resize_edges(w.window);
  gtk_window_set_default_size(win, def.width, def.height);
  if (def.resizable && def.min_width > 0 && def.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = def.min_width;
    hints.min_height = def.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Where the user left it last time; the size only where the user can change it.
  auto saved = m_state.load(def.label);
  if (saved && on_some_monitor(w.window, *saved)) {
    if (def.resizable) gtk_window_set_default_size(win, saved->width, saved->height);
    gtk_window_move(win, saved->x, saved->y);
    if (def.resizable && saved->maximized) gtk_window_maximize(win);
  } else {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_skip_taskbar_hint(win, def.skip_taskbar);
  gtk_window_set_keep_above(win, def.always_on_top);
  gtk_window_set_focus_on_map(win, def.focused);
  gtk_window_set_deletable(win, def.closable);
  w.window_signals.emplace_back(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  w.window_signals.emplace_back(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  w.window_signals.emplace_back(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                  auto* hw = static_cast<HostWindow*>(data);
                                  hw->owner.destroyed(*hw);
                                }),
                                &w);
  attach_view(w, def);
  m_had_window = true;
  if (def.visible) {
    gtk_widget_show(w.window);
    if (def.focused) gtk_window_present(win);
  }
  return std::unique_ptr<NativeWindow>(std::move(owned));
}

void GtkWindows::show_impl(NativeWindow& w) {
  gtk_widget_show(host(w).window);
  gtk_window_deiconify(GTK_WINDOW(host(w).window));
}

void GtkWindows::focus_impl(NativeWindow& w) { gtk_window_present(GTK_WINDOW(host(w).window)); }

void GtkWindows::close_impl(NativeWindow& w) { gtk_widget_destroy(host(w).window); }

// X11 cannot keep a window out of screen captures.
bool GtkWindows::content_protection_supported_impl() const { return false; }

Result<void> GtkWindows::set_content_protected_impl(NativeWindow&, bool) {
  return fail("Content protection is not supported on this platform");
}

Result<void> GtkWindows::set_skip_taskbar_impl(NativeWindow& w, bool on) {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(host(w).window), on);
  return {};
}

Result<void> GtkWindows::set_always_on_top_impl(NativeWindow& w, bool on) {
  gtk_window_set_keep_above(GTK_WINDOW(host(w).window), on);
  return {};
}

// GTK 3 has no such window property; on_window_state puts a minimized window back.
Result<void> GtkWindows::set_minimizable_impl(NativeWindow&, bool) { return {}; }

Result<void> GtkWindows::set_accessory_activation_impl(bool) { return {}; }

std::string GtkWindows::url_impl(const NativeWindow& w, const WindowDef&) const {
  const char* uri = webkit_web_view_get_uri(host(w).view.get());
  return uri ? uri : "";
}

void GtkWindows::post_impl(std::function<void()> work) { post_to_loop(std::move(work)); }

void GtkWindows::deliver_impl(NativeWindow& w, Batch batch) { Bridge::deliver(host(w).view.get(), batch); }

void GtkWindows::hide_impl(NativeWindow& w) { gtk_widget_hide(host(w).window); }

void GtkWindows::minimize_impl(NativeWindow& w) { gtk_window_iconify(GTK_WINDOW(host(w).window)); }

void GtkWindows::set_maximized_impl(NativeWindow& w, bool on) {
  if (on) gtk_window_maximize(GTK_WINDOW(host(w).window));
  else gtk_window_unmaximize(GTK_WINDOW(host(w).window));
}

void GtkWindows::start_dragging_impl(NativeWindow& w) {
  GtkWidget* window = host(w).window;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window)));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
}

WindowState GtkWindows::state_impl(const NativeWindow& native, const WindowDef&) const {
  const HostWindow& w = host(native);
  GtkWindow* win = GTK_WINDOW(w.window);
  WindowState s;
  s.visible = gtk_widget_get_visible(w.window);
  s.focused = gtk_window_is_active(win);
  s.maximized = gtk_window_is_maximized(win);
  s.minimized = w.minimized;
  gtk_window_get_position(win, &s.x, &s.y);
  gtk_window_get_size(win, &s.width, &s.height);
  s.scale_factor = gtk_widget_get_scale_factor(w.window);
  return s;
}

WebKitWebView* GtkWindows::next_for_automation() {
  for (const auto& label : labels()) {
    Entry* entry = find(label);
    HostWindow& w = host(*entry->native);
    if (w.handed_to_automation) continue;
    w.handed_to_automation = true;
    // A view only becomes drivable when it is created under automation.
    if (!webkit_web_view_is_controlled_by_automation(w.view.get())) attach_view(w, entry->def);
    return w.view.get();
  }
  return nullptr;
}

} // namespace kelvane::host::gtk
