#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/services.hpp"

namespace kelvane::host::headless {

// What the headless host remembers of one window.
struct WindowRecord {
  WindowDef def;
  bool visible = false;
  bool focused = false;
  bool closed = false;
  bool minimized = false;
  bool maximized = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool minimizable = true;
};

struct ChannelMessage {
  std::uint64_t channel_id;
  std::string json_text;
};

// The window backend of the headless host: windows are records, a page is the list of
// channel messages it received. Hooks run on the main thread; the records and switches may
// be used from any thread.
class HeadlessWindows final : public WindowControl {
public:
  // `post` runs work on the main thread, later.
  explicit HeadlessWindows(std::function<void(std::function<void()>)> post);
  ~HeadlessWindows() override;

  std::optional<WindowRecord> window(std::string_view label) const; // the open one
  std::vector<WindowRecord> history() const;                         // every window ever created
  bool accessory_activation() const;
  std::vector<ChannelMessage> channel_messages(std::string_view label) const;
  // Waits until `count` messages reached the page of `label`; false on timeout.
  bool wait_for_channel_messages(std::string_view label, std::size_t count, std::chrono::milliseconds timeout) const;

  // Switches for failure paths. Content protection is refused unless allowed, as on X11.
  void allow_content_protection(bool allowed);
  // These operations fail from now on (the others succeed): "content_protected",
  // "skip_taskbar", "always_on_top", "minimizable", "activation".
  void refuse(std::set<std::string> operations);

private:
  struct Record;
  static std::size_t index_of(const NativeWindow& w);

  template <class F>
  Result<void> change(NativeWindow& w, std::string_view operation, F apply);
  template <class F>
  void change(NativeWindow& w, F apply);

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

  std::function<void(std::function<void()>)> m_post;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<WindowRecord> m_records;
  std::map<std::string, std::vector<ChannelMessage>, std::less<>> m_delivered;
  std::set<std::string, std::less<>> m_refused;
  bool m_protection = false;
  bool m_accessory = false;
};

} // namespace kelvane::host::headless
