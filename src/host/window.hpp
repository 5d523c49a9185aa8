#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kelvane::host {

// A window created on demand from its definition. Sizes are logical pixels of the inner area.
struct WindowDef {
  std::string label;
  std::string title;
  std::string url; // path inside the embedded UI, e.g. "index.html" or "/auth/mac"
  int width = 800;
  int height = 600;
  // Smallest size a resizable window may be given (0: no minimum).
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = false;
  bool transparent = true;
  bool visible = true;
  bool focused = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop = true;
  bool devtools = false;
};

// Window operations. Every method must be called on the main thread (use App::on_main
// from a task). Errors carry the host's own window error text.
class WindowManager {
public:
  virtual ~WindowManager() = default;

  virtual bool exists(std::string_view label) const = 0;
  // Debug description of a lookup: std::nullopt when there is no such window.
  virtual std::optional<std::string> describe(std::string_view label) const = 0;
  virtual std::vector<std::string> labels() const = 0;

  // Refuses a second window with the same label.
  virtual Result<void> create(const WindowDef& def) = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;
  virtual Result<void> close(std::string_view label) = 0;

  // Run-time appearance. A platform that cannot do one reports failure, never pretends.
  virtual Result<void> set_content_protected(std::string_view label, bool on) = 0;
  virtual Result<void> set_skip_taskbar(std::string_view label, bool on) = 0;
  virtual Result<void> set_always_on_top(std::string_view label, bool on) = 0;
  virtual Result<void> set_minimizable(std::string_view label, bool on) = 0;
  // macOS Dock presence; a no-op where the platform has no such policy.
  virtual Result<void> set_accessory_activation(bool accessory) = 0;
};

} // namespace kelvane::host
