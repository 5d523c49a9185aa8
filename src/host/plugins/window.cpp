// The window plugin: the window operations the UI's title bars need.
#include "host/plugins/helpers.hpp"

namespace kelvane::host {
using namespace plugin_detail;

void register_window(Plugins::Registry& r, PluginHost& host) {
  WindowControl& w = host.windows;
  auto action = [&r, &w](std::string name, auto op) {
    r.add("plugin:window|" + name, now([&w, op](const Invocation& inv) -> Answer {
      auto label = target_label(inv);
      if (!label) return label.failure();
      return done(op(w, *label));
    }));
  };
  action("close", [](WindowControl& c, const std::string& l) { return c.close(l); });
  action("hide", [](WindowControl& c, const std::string& l) { return c.hide(l); });
  action("show", [](WindowControl& c, const std::string& l) { return c.show(l); });
  action("set_focus", [](WindowControl& c, const std::string& l) { return c.focus(l); });
  action("minimize", [](WindowControl& c, const std::string& l) { return c.minimize(l); });
  action("maximize", [](WindowControl& c, const std::string& l) { return c.set_maximized(l, true); });
  action("unmaximize", [](WindowControl& c, const std::string& l) { return c.set_maximized(l, false); });
  auto toggle = [](WindowControl& c, const std::string& l) -> Result<void> {
    auto s = c.state(l);
    if (!s) return s.failure();
    return c.set_maximized(l, !s.value().maximized);
  };
  action("toggle_maximize", toggle);
  action("internal_toggle_maximize", toggle);
  action("start_dragging", [](WindowControl& c, const std::string& l) { return c.start_dragging(l); });

  r.add("plugin:window|set_skip_taskbar", now([&w](const Invocation& inv) -> Answer {
    auto label = target_label(inv);
    if (!label) return label.failure();
    auto value = inv.bool_arg("value");
    if (!value) return value.failure();
    return done(w.set_skip_taskbar(*label, *value));
  }));

  auto query = [&r, &w](std::string name, auto read) {
    r.add("plugin:window|" + name, now([&w, read](const Invocation& inv) -> Answer {
      auto label = target_label(inv);
      if (!label) return label.failure();
      auto s = w.state(*label);
      if (!s) return s.failure();
      return Json(read(s.value()));
    }));
  };
  query("is_visible", [](const WindowState& s) { return s.visible; });
  query("is_focused", [](const WindowState& s) { return s.focused; });
  query("is_maximized", [](const WindowState& s) { return s.maximized; });
  query("is_minimized", [](const WindowState& s) { return s.minimized; });
  query("is_fullscreen", [](const WindowState& s) { return s.fullscreen; });
  query("is_resizable", [](const WindowState& s) { return s.resizable; });
  query("is_maximizable", [](const WindowState& s) { return s.maximizable; });
  query("is_minimizable", [](const WindowState& s) { return s.minimizable; });
  query("is_closable", [](const WindowState& s) { return s.closable; });
  query("is_decorated", [](const WindowState& s) { return s.decorated; });
  query("is_always_on_top", [](const WindowState& s) { return s.always_on_top; });
  query("is_enabled", [](const WindowState&) { return true; });
  query("title", [](const WindowState& s) { return s.title; });
  query("scale_factor", [](const WindowState& s) { return s.scale_factor; });
  query("theme", [](const WindowState&) { return Json(nullptr); });
  auto size = [](int width, int height, double scale) {
    return Json{{"width", int(width * scale)}, {"height", int(height * scale)}};
  };
  auto position = [](int x, int y, double scale) { return Json{{"x", int(x * scale)}, {"y", int(y * scale)}}; };
  // Physical pixels, as the UI's window library expects.
  query("inner_size", [size](const WindowState& s) { return size(s.width, s.height, s.scale_factor); });
  query("outer_size", [size](const WindowState& s) { return size(s.width, s.height, s.scale_factor); });
  query("inner_position", [position](const WindowState& s) { return position(s.x, s.y, s.scale_factor); });
  query("outer_position", [position](const WindowState& s) { return position(s.x, s.y, s.scale_factor); });

  r.add("plugin:window|get_all_windows", now([&w](const Invocation&) -> Answer {
    return Json(w.labels());
  }));
}

} // namespace kelvane::host
