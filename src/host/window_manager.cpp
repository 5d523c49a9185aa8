// The window rules every host shares; the backends only carry them out.
#include <algorithm>

#include "host/channel_queue.hpp"
#include "host/services.hpp"
#include "host/window.hpp"

namespace kelvane::host {
namespace {

Error no_window(std::string_view label) { return fail("window not found: " + std::string(label)); }

constexpr std::string_view no_protection = "Content protection is not supported on this platform";

} // namespace

WindowManager::~WindowManager() { forget_all(); }

void WindowManager::forget_all() {
  while (!m_entries.empty()) forget(*m_entries.back()->native);
}

WindowManager::Entry* WindowManager::find(std::string_view label) {
  for (auto& entry : m_entries) if (entry->def.label == label) return entry.get();
  return nullptr;
}

const WindowManager::Entry* WindowManager::find(std::string_view label) const {
  for (const auto& entry : m_entries) if (entry->def.label == label) return entry.get();
  return nullptr;
}

WindowManager::Entry* WindowManager::find(const NativeWindow& native) {
  for (auto& entry : m_entries) if (entry->native.get() == &native) return entry.get();
  return nullptr;
}

void WindowManager::forget(const NativeWindow& native) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](auto& e) { return e->native.get() == &native; });
  if (it == m_entries.end()) return;
  (*it)->channels->close();
  // Out of the list before the native part goes, so its teardown sees the window gone.
  std::unique_ptr<Entry> gone = std::move(*it);
  m_entries.erase(it);
}

void WindowManager::renew_channels(Entry& entry) {
  if (entry.channels) entry.channels->close();
  // Batches drain one per wake-up, on a later main-loop turn, and only into the page that
  // owned the queue (a reloaded page gets a queue of its own).
  auto self = std::make_shared<const ChannelQueue*>(nullptr);
  entry.channels = std::make_shared<ChannelQueue>([this, label = entry.def.label, self] {
    post_impl([this, label, queue = *self] { drain(label, queue); });
  });
  *self = entry.channels.get();
}

void WindowManager::drain(const std::string& label, const ChannelQueue* queue) {
  Entry* entry = find(label);
  if (!entry || entry->channels.get() != queue) return; // the page is gone
  auto batch = entry->channels->take();
  if (!batch.empty()) deliver_impl(*entry->native, std::move(batch));
}

bool WindowManager::exists(std::string_view label) const { return find(label) != nullptr; }

std::optional<std::string> WindowManager::describe(std::string_view label) const {
  const Entry* entry = find(label);
  if (!entry) return std::nullopt;
  return "Window { label: \"" + entry->def.label + "\", url: \"" + url_impl(*entry->native, entry->def) + "\" }";
}

std::vector<std::string> WindowManager::labels() const {
  std::vector<std::string> out;
  out.reserve(m_entries.size());
  for (const auto& entry : m_entries) out.push_back(entry->def.label);
  return out;
}

Result<void> WindowManager::create(const WindowDef& def) {
  if (def.label.empty()) return fail("a window needs a label");
  if (find(def.label)) return fail("a window with label `" + def.label + "` already exists");
  if (def.content_protected && !content_protection_supported_impl()) return fail(std::string(no_protection));
  auto native = create_impl(def);
  if (!native) return fail(native.error());
  auto entry = std::make_unique<Entry>();
  entry->def = def;
  entry->minimizable = def.minimizable;
  entry->always_on_top = def.always_on_top;
  entry->native = std::move(native).value();
  renew_channels(*entry);
  m_entries.push_back(std::move(entry));
  return {};
}

Result<void> WindowManager::show(std::string_view label) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  show_impl(*entry->native);
  return {};
}

Result<void> WindowManager::focus(std::string_view label) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  focus_impl(*entry->native);
  return {};
}

Result<void> WindowManager::close(std::string_view label) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  const std::string closing(label);
  close_impl(*entry->native);
  // A backend that closes asynchronously has not forgotten the window yet.
  if (Entry* still = find(closing)) forget(*still->native);
  return {};
}

Result<void> WindowManager::set_content_protected(std::string_view label, bool on) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  if (!content_protection_supported_impl()) return fail(std::string(no_protection));
  return set_content_protected_impl(*entry->native, on);
}

Result<void> WindowManager::set_skip_taskbar(std::string_view label, bool on) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  return set_skip_taskbar_impl(*entry->native, on);
}

Result<void> WindowManager::set_always_on_top(std::string_view label, bool on) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  auto done = set_always_on_top_impl(*entry->native, on);
  if (done) entry->always_on_top = on;
  return done;
}

Result<void> WindowManager::set_minimizable(std::string_view label, bool on) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  auto done = set_minimizable_impl(*entry->native, on);
  if (done) entry->minimizable = on;
  return done;
}

Result<void> WindowManager::set_accessory_activation(bool accessory) {
  return set_accessory_activation_impl(accessory);
}

Result<void> WindowControl::hide(std::string_view label) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  hide_impl(*entry->native);
  return {};
}

Result<void> WindowControl::minimize(std::string_view label) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  // A window that may not be minimized stays where it is, as on the desktop.
  if (entry->minimizable) minimize_impl(*entry->native);
  return {};
}

Result<void> WindowControl::set_maximized(std::string_view label, bool on) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  if (on && !(entry->def.resizable && entry->def.maximizable)) return {};
  set_maximized_impl(*entry->native, on);
  return {};
}

Result<void> WindowControl::start_dragging(std::string_view label) {
  Entry* entry = find(label);
  if (!entry) return no_window(label);
  start_dragging_impl(*entry->native);
  return {};
}

Result<WindowState> WindowControl::state(std::string_view label) const {
  const Entry* entry = find(label);
  if (!entry) return no_window(label);
  const WindowDef& def = entry->def;
  WindowState s = state_impl(*entry->native, def);
  s.title = def.title;
  s.resizable = def.resizable;
  s.maximizable = def.resizable && def.maximizable;
  s.minimizable = entry->minimizable;
  s.closable = def.closable;
  s.decorated = def.decorations;
  s.always_on_top = entry->always_on_top;
  return s;
}

std::shared_ptr<ChannelSink> WindowControl::channels(std::string_view label) {
  Entry* entry = find(label);
  return entry ? entry->channels : nullptr;
}

} // namespace kelvane::host
