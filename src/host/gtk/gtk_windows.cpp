// Windows of the GTK host: creation from definitions, the web view with its bridge, the
// navigation guard, run-time flags, and the hand-over of windows to automation.
#include <algorithm>

#include "host/gtk/bridge_scripts.hpp"
#include "host/gtk/gtk_app.hpp"
#include "host/gtk/web_view_policy.hpp"
#include "kelvane/config.hpp"

namespace kelvane::host::gtk {
namespace {

constexpr std::string_view origin = "kelvane://localhost";

Error no_window(std::string_view label) { return fail("window not found: " + std::string(label)); }

bool is_ours(std::string_view uri) {
  return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/');
}

std::string start_url(const std::string& url) {
  std::string_view path = url;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(origin) + "/" + std::string(path);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_ours(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A web address the user followed goes to the browser; nothing else leaves the app.
  bool wanted = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action);
  if (wanted && g_ascii_strncasecmp(uri ? uri : "", "https://", 8) == 0) {
    auto* app = static_cast<GtkApp*>(data);
    if (auto opened = app->open(uri); !opened) app->log().warn(opened.error());
  }
  return TRUE;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  w->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  w->focused = event->new_window_state & GDK_WINDOW_STATE_FOCUSED;
  // GTK 3 has no true "not minimizable": put the window back when it was minimized anyway.
  if (w->minimized && !w->minimizable) {
    gtk_window_deiconify(GTK_WINDOW(widget));
    gtk_window_present(GTK_WINDOW(widget));
  }
  return FALSE;
}

// Width of the band along a frameless window's edges that resizes it.
constexpr int resize_border = 6;

// The resize edge under a point of the window, if any.
std::optional<GdkWindowEdge> edge_at(GtkWidget* window, double x, double y) {
  int width = gtk_widget_get_allocated_width(window);
  int height = gtk_widget_get_allocated_height(window);
  bool left = x < resize_border, right = x >= width - resize_border;
  bool top = y < resize_border, bottom = y >= height - resize_border;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

// Without the window manager's frame, a thin band of the window itself around the web
// view takes the resize drags (the view keeps every event inside it).
void add_resize_edges(GtkWidget* window) {
  gtk_container_set_border_width(GTK_CONTAINER(window), resize_border);
  gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "motion-notify-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventMotion* event, gpointer) -> gboolean {
                     GdkWindow* gdk = gtk_widget_get_window(widget);
                     if (event->window != gdk) return FALSE;
                     auto edge = edge_at(widget, event->x, event->y);
                     GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget),
                                                                  edge ? cursor_name(*edge) : "default");
                     gdk_window_set_cursor(gdk, cursor);
                     if (cursor) g_object_unref(cursor);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* event, gpointer) -> gboolean {
                     if (event->window != gtk_widget_get_window(widget) || event->button != 1) return FALSE;
                     if (event->type != GDK_BUTTON_PRESS) return FALSE;
                     auto edge = edge_at(widget, event->x, event->y);
                     if (!edge) return FALSE;
                     gtk_window_begin_resize_drag(GTK_WINDOW(widget), *edge, event->button, int(event->x_root),
                                                  int(event->y_root), event->time);
                     return TRUE;
                   }),
                   nullptr);
}

} // namespace

HostWindow* GtkApp::find(std::string_view label) const {
  for (auto& w : m_windows) if (w->def.label == label) return w.get();
  return nullptr;
}

void GtkApp::attach_view(HostWindow& w) {
  if (w.view) {
    if (w.channels) w.channels->close();
    g_signal_handlers_disconnect_by_data(w.view, &w);
    g_signal_handlers_disconnect_by_data(w.content, &w);
    gtk_widget_destroy(GTK_WIDGET(w.view));
    g_object_unref(w.content);
    w.view = nullptr;
  }
  std::string label = w.def.label;
  // Channel batches: one drain per wake-up, always on a later main-loop turn.
  auto self = std::make_shared<ChannelQueue*>(nullptr);
  w.channels = std::make_shared<ChannelQueue>([this, label, self] {
    ChannelQueue* queue = *self;
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer d) -> gboolean {
      (*static_cast<std::function<void()>*>(d))();
      return G_SOURCE_REMOVE;
    }, new std::function<void()>([this, label, queue] { drain_channels(label, queue); }),
    [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  });
  *self = w.channels.get();

  w.content = webkit_user_content_manager_new();
  const char* allow[] = {"kelvane://*/*", nullptr};
  WebKitUserScript* page = webkit_user_script_new(m_page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  std::string relay(relay_script);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                              bridge_world, allow, nullptr);
  webkit_user_content_manager_add_script(w.content, bridge);
  webkit_user_content_manager_add_script(w.content, page);
  webkit_user_script_unref(bridge);
  webkit_user_script_unref(page);
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, bridge_handler, bridge_world);
  g_signal_connect(w.content, "script-message-with-reply-received::kelvane",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* hw = static_cast<HostWindow*>(data);
                     hw->app->on_bridge_message(*hw, value, reply);
                     return TRUE;
                   }),
                   &w);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web, "user-content-manager", w.content,
                                        "settings", settings, "is-controlled-by-automation",
                                        gboolean(m_automation_session), nullptr));
  g_object_unref(settings);
  GdkRGBA clear = {0, 0, 0, w.def.transparent ? 0.0 : 1.0};
  if (!w.def.transparent) clear = {1, 1, 1, 1};
  webkit_web_view_set_background_color(w.view, &clear);
  install_web_view_policy(w.view, log());
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(w.view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr; // new windows are never opened by pages
                   }),
                   nullptr);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* hw = static_cast<HostWindow*>(data);
                     if (event == WEBKIT_LOAD_STARTED) hw->load_finished = false;
                     if (event == WEBKIT_LOAD_FINISHED) hw->load_finished = true;
                   }),
                   &w);
  // The automation driver closes windows through the view.
  g_signal_connect(w.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(static_cast<HostWindow*>(data)->window);
                   }),
                   &w);
  if (!w.def.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), w.def.width, w.def.height);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  webkit_web_view_load_uri(w.view, start_url(w.def.url).c_str());
}

Result<void> GtkApp::create(const WindowDef& def) {
  if (def.label.empty()) return fail("a window needs a label");
  if (find(def.label)) return fail("a window with label `" + def.label + "` already exists");
  if (def.content_protected) return fail("Content protection is not supported on this platform");
  auto owned = std::make_unique<HostWindow>();
  HostWindow& w = *owned;
  w.app = this;
  w.def = def;
  w.minimizable = def.minimizable;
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
  if (def.resizable && !def.decorations) add_resize_edges(w.window);
  gtk_window_set_default_size(win, def.width, def.height);
  if (def.resizable && def.min_width > 0 && def.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = def.min_width;
    hints.min_height = def.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_skip_taskbar_hint(win, def.skip_taskbar);
  gtk_window_set_keep_above(win, def.always_on_top);
  gtk_window_set_focus_on_map(win, def.focused);
  gtk_window_set_deletable(win, def.closable);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* hw = static_cast<HostWindow*>(data);
                     hw->app->on_destroyed(hw);
                   }),
                   &w);
  attach_view(w);
  m_windows.push_back(std::move(owned));
  m_had_window = true;
  if (def.visible) {
    gtk_widget_show(w.window);
    if (def.focused) gtk_window_present(win);
  }
  return {};
}

void GtkApp::on_destroyed(HostWindow* w) {
  if (w->channels) w->channels->close();
  // The view outlives this handler briefly; it must not call back into a freed record.
  if (w->view) g_signal_handlers_disconnect_by_data(w->view, w);
  if (w->content) {
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_object_unref(w->content);
  }
  auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](auto& p) { return p.get() == w; });
  if (it != m_windows.end()) m_windows.erase(it);
  // The last window closing ends the application.
  if (m_windows.empty() && m_had_window && m_loop) g_main_loop_quit(m_loop);
}

bool GtkApp::exists(std::string_view label) const { return find(label) != nullptr; }

std::optional<std::string> GtkApp::describe(std::string_view label) const {
  HostWindow* w = find(label);
  if (!w) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(w->view);
  return "Window { label: \"" + w->def.label + "\", url: \"" + (uri ? uri : "") + "\" }";
}

std::vector<std::string> GtkApp::labels() const {
  std::vector<std::string> out;
  for (auto& w : m_windows) out.push_back(w->def.label);
  return out;
}

Result<void> GtkApp::show(std::string_view label) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  gtk_widget_show(w->window);
  gtk_window_deiconify(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkApp::focus(std::string_view label) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  gtk_window_present(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkApp::close(std::string_view label) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  gtk_widget_destroy(w->window);
  return {};
}

Result<void> GtkApp::set_content_protected(std::string_view label, bool) {
  if (!find(label)) return no_window(label);
  // X11 cannot keep a window out of screen captures.
  return fail("Content protection is not supported on this platform");
}

Result<void> GtkApp::set_skip_taskbar(std::string_view label, bool on) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->window), on);
  return {};
}

Result<void> GtkApp::set_always_on_top(std::string_view label, bool on) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  gtk_window_set_keep_above(GTK_WINDOW(w->window), on);
  return {};
}

Result<void> GtkApp::set_minimizable(std::string_view label, bool on) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  w->minimizable = on;
  return {};
}

Result<void> GtkApp::set_accessory_activation(bool) { return {}; }

Result<void> GtkApp::hide(std::string_view label) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  gtk_widget_hide(w->window);
  return {};
}

Result<void> GtkApp::minimize(std::string_view label) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  if (w->minimizable) gtk_window_iconify(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkApp::set_maximized(std::string_view label, bool on) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  if (on && w->def.resizable && w->def.maximizable) gtk_window_maximize(GTK_WINDOW(w->window));
  if (!on) gtk_window_unmaximize(GTK_WINDOW(w->window));
  return {};
}

Result<void> GtkApp::start_dragging(std::string_view label) {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  GdkDisplay* display = gtk_widget_get_display(w->window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

Result<WindowState> GtkApp::state(std::string_view label) const {
  HostWindow* w = find(label);
  if (!w) return no_window(label);
  GtkWindow* win = GTK_WINDOW(w->window);
  WindowState s;
  s.title = gtk_window_get_title(win) ? gtk_window_get_title(win) : "";
  s.visible = gtk_widget_get_visible(w->window);
  s.focused = gtk_window_is_active(win);
  s.maximized = gtk_window_is_maximized(win);
  s.minimized = w->minimized;
  s.resizable = gtk_window_get_resizable(win);
  s.maximizable = w->def.maximizable && w->def.resizable;
  s.minimizable = w->minimizable;
  s.closable = gtk_window_get_deletable(win);
  s.decorated = gtk_window_get_decorated(win);
  s.always_on_top = w->def.always_on_top;
  gtk_window_get_position(win, &s.x, &s.y);
  gtk_window_get_size(win, &s.width, &s.height);
  s.scale_factor = gtk_widget_get_scale_factor(w->window);
  return s;
}

std::shared_ptr<ChannelSink> GtkApp::channels(std::string_view label) {
  HostWindow* w = find(label);
  return w ? w->channels : nullptr;
}

WebKitWebView* GtkApp::on_automation_view_requested() {
  // The driver gets the app's own windows first; the start-up window may still be on its way.
  gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (m_windows.empty() && g_get_monotonic_time() < deadline) {
    g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
  }
  for (auto& w : m_windows) {
    if (w->handed_to_automation) continue;
    w->handed_to_automation = true;
    // A view only becomes drivable when it is created under automation.
    if (!webkit_web_view_is_controlled_by_automation(w->view)) attach_view(*w);
    return w->view;
  }
  WindowDef def{.label = "automation-" + std::to_string(++m_automation_windows),
                .title = std::string(config::product_name),
                .url = "index.html"};
  if (!create(def)) return nullptr;
  HostWindow* w = find(def.label);
  w->handed_to_automation = true;
  return w->view;
}

} // namespace kelvane::host::gtk
