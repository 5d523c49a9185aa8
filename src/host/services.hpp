#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/channel.hpp"
#include "core/result.hpp"
#include "host/window.hpp"

namespace kelvane::host {

// What a window looks like right now, for the window plugin's queries.
struct WindowState {
  std::string title;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = false;
  bool always_on_top = false;
  int x = 0, y = 0;
  int width = 0, height = 0; // logical pixels of the inner area
  double scale_factor = 1.0;
};

// The window operations the plugins need beyond WindowManager, on the same rules and
// backend. Main thread only.
class WindowControl : public WindowManager {
public:
  Result<void> hide(std::string_view label);
  Result<void> minimize(std::string_view label);
  Result<void> set_maximized(std::string_view label, bool on);
  Result<void> start_dragging(std::string_view label);
  Result<WindowState> state(std::string_view label) const;
  // The calling window's event-channel sink; null when the window is gone.
  std::shared_ptr<ChannelSink> channels(std::string_view label);

private:
  virtual void hide_impl(NativeWindow& w) = 0;
  virtual void minimize_impl(NativeWindow& w) = 0;
  virtual void set_maximized_impl(NativeWindow& w, bool on) = 0;
  virtual void start_dragging_impl(NativeWindow& w) = 0;
  // What only the desktop knows: visibility, focus, maximized/minimized, position, size
  // and scale. The rest of the answer comes from the definition and the manager's flags.
  virtual WindowState state_impl(const NativeWindow& w, const WindowDef& def) const = 0;
};

struct DialogRequest {
  enum class Buttons { ok, ok_cancel, yes_no };
  Buttons buttons = Buttons::ok;
  std::string title;
  std::string message;
  std::string kind = "info"; // info, warning, error
  std::string ok_label;      // empty: the platform's default
  std::string cancel_label;
};

// Native dialogs; the answer arrives later on the main thread (true: confirmed).
class Dialogs {
public:
  virtual ~Dialogs() = default;
  virtual void show(std::string_view parent_label, DialogRequest request,
                    std::function<void(Result<bool>)> done) = 0;
};

// Hands a web address to the desktop's default browser. Callers have checked the URL.
class UrlOpener {
public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open(const std::string& url) = 0;
};

} // namespace kelvane::host
