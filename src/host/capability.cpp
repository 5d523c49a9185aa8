#include "host/capability.hpp"

#include <algorithm>
#include <array>

namespace kelvane::host {
namespace {

struct Grant {
  std::string_view family;
  std::string_view commands; // blank-separated
};

// What the user interface may reach of the plugins; everything else is refused.
constexpr std::array grants{
    Grant{"app", "bundle_type identifier name version tauri_version"},
    Grant{"dialog", "ask confirm message open save"},
    Grant{"event", "emit emit_to listen unlisten"},
    Grant{"image", "new from_bytes from_path rgba size"},
    Grant{"log", "log"},
    Grant{"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove "
                  "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
                  "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    Grant{"opener", "open_url reveal_item_in_dir"},
    Grant{"os", "arch exe_extension family locale os_type platform version"},
    Grant{"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    Grant{"resources", "close"},
    Grant{"store", "clear delete entries get get_store has keys length load reload reset save set values"},
    Grant{"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
                  "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    Grant{"webview", "get_all_webviews internal_toggle_devtools webview_close webview_hide "
                     "webview_position webview_show webview_size"},
    Grant{"window", "available_monitors close current_monitor cursor_position get_all_windows hide "
                    "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
                    "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
                    "is_minimizable is_minimized is_resizable is_visible maximize minimize "
                    "monitor_from_point outer_position outer_size primary_monitor scale_factor set_focus "
                    "set_skip_taskbar show start_dragging theme title toggle_maximize unmaximize"},
};

constexpr std::string_view prefix = "plugin:";

bool listed(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    auto end = words.find(' ');
    if (words.substr(0, end) == word) return true;
    if (end == std::string_view::npos) break;
    words.remove_prefix(end + 1);
  }
  return false;
}

} // namespace

bool is_plugin_command(std::string_view name) { return name.starts_with(prefix); }

bool plugin_command_allowed(std::string_view name) {
  if (!is_plugin_command(name)) return false;
  name.remove_prefix(prefix.size());
  auto bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  auto family = name.substr(0, bar);
  auto command = name.substr(bar + 1);
  if (command.empty() || command.find(' ') != std::string_view::npos) return false;
  return std::ranges::any_of(grants, [&](const Grant& g) {
    return g.family == family && listed(g.commands, command);
  });
}

} // namespace kelvane::host
