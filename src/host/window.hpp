#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace kelvane::host {

class ChannelQueue;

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

// What a backend keeps of one of its windows (widgets, records); the manager owns it.
class NativeWindow {
public:
  virtual ~NativeWindow() = default;
};

// Window operations. Every method must be called on the main thread (use App::on_main
// from a task). Errors carry the host's own window error text.
//
// The rules every host shares live here, once: labels are unique, a missing window is
// "window not found", what a description says, which window owns which channel queue. A
// backend (GTK, headless) only does what the rules let through, in its `*_impl` hooks.
class WindowManager {
public:
  WindowManager() = default;
  virtual ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool exists(std::string_view label) const;
  // Debug description of a lookup: std::nullopt when there is no such window.
  std::optional<std::string> describe(std::string_view label) const;
  std::vector<std::string> labels() const;

  // Refuses a second window with the same label.
  Result<void> create(const WindowDef& def);
  Result<void> show(std::string_view label);
  Result<void> focus(std::string_view label);
  Result<void> close(std::string_view label);

  // Run-time appearance. A platform that cannot do one reports failure, never pretends.
  Result<void> set_content_protected(std::string_view label, bool on);
  Result<void> set_skip_taskbar(std::string_view label, bool on);
  Result<void> set_always_on_top(std::string_view label, bool on);
  Result<void> set_minimizable(std::string_view label, bool on);
  // macOS Dock presence; a no-op where the platform has no such policy.
  Result<void> set_accessory_activation(bool accessory);

protected:
  // One open window as the manager keeps it.
  struct Entry {
    WindowDef def;
    bool minimizable = true;
    bool always_on_top = false;
    std::shared_ptr<ChannelQueue> channels; // the current page's
    std::unique_ptr<NativeWindow> native;
  };

  Entry* find(std::string_view label);
  const Entry* find(std::string_view label) const;
  // The entry of the window whose native part this is; nullptr once it is gone.
  Entry* find(const NativeWindow& native);
  // The backend saw the window go (closed by the user, the desktop or the manager): the
  // record and its channels go with it. Safe to call twice.
  void forget(const NativeWindow& native);
  // Every window goes; a backend calls it first thing in its destructor, while its hooks
  // still exist.
  void forget_all();
  // The window shows a new page: messages for the old one are dropped.
  void renew_channels(Entry& entry);

  using Batch = std::vector<std::pair<std::uint64_t, std::string>>;

private:
  void drain(const std::string& label, const ChannelQueue* queue);

  // Backend hooks. A hook only runs for a window that exists, with the rules already applied.
  virtual Result<std::unique_ptr<NativeWindow>> create_impl(const WindowDef& def) = 0;
  virtual void show_impl(NativeWindow& w) = 0;
  virtual void focus_impl(NativeWindow& w) = 0;
  // May end in forget() for this window before it returns.
  virtual void close_impl(NativeWindow& w) = 0;
  virtual bool content_protection_supported_impl() const = 0;
  virtual Result<void> set_content_protected_impl(NativeWindow& w, bool on) = 0;
  virtual Result<void> set_skip_taskbar_impl(NativeWindow& w, bool on) = 0;
  virtual Result<void> set_always_on_top_impl(NativeWindow& w, bool on) = 0;
  virtual Result<void> set_minimizable_impl(NativeWindow& w, bool on) = 0;
  virtual Result<void> set_accessory_activation_impl(bool accessory) = 0;
  // The address the page shows now.
  virtual std::string url_impl(const NativeWindow& w, const WindowDef& def) const = 0;
  // Runs work on a later turn of the main loop; any thread.
  virtual void post_impl(std::function<void()> work) = 0;
  // Hands a batch of channel messages (each valid JSON, in send order) to the page.
  virtual void deliver_impl(NativeWindow& w, Batch batch) = 0;

  std::vector<std::unique_ptr<Entry>> m_entries; // in creation order
};

} // namespace kelvane::host
