/*
 * Keeps windows as rows in a vector instead of drawing them. Each native window handle carries
 * only the index of its row, and the hooks translate a window operation into a change of that row
 * under m_mutex. Delivered channel messages are kept apart from the rows, in a map by window
 * label. Changes to rows and messages signal m_changed, on which wait_for_channel_messages()
 * sleeps. Readers get copies, so a result does not change after it is returned.
 */
#include "host/headless/headless_windows.hpp"

namespace kelvane::host::headless {

// A window's place in the records, which keep closed windows too.
struct HeadlessWindows::Record final : NativeWindow {
  explicit Record(std::size_t i) : index(i) {}
  // Position in m_records. It stays valid because rows are only appended: closing a window marks
  // its row and never erases it.
  std::size_t index;
};

// Every native part of this backend is a Record.
std::size_t HeadlessWindows::index_of(const NativeWindow& w) { return static_cast<const Record&>(w).index; }

HeadlessWindows::HeadlessWindows(std::function<void(std::function<void()>)> post) : m_post(std::move(post)) {}

// Done here because the overrides and records of this class are already gone when the base
// destructor runs.
HeadlessWindows::~HeadlessWindows() { forget_all(); }

// Changes one row unless the operation is in the refused set; a refusal leaves the row untouched
// and wakes nobody. The check and the change share one lock, so refuse() cannot slip in between.
// `apply` runs with the mutex held and must not call a method that locks it.
template <class F>
Result<void> HeadlessWindows::change(NativeWindow& w, std::string_view operation, F apply) {
  {
    std::lock_guard lock(m_mutex);
    if (m_refused.contains(operation)) return fail("the desktop refused " + std::string(operation));
    apply(m_records[index_of(w)]);
  }
  m_changed.notify_all();
  return {};
}

// The same for operations that have no way to report a failure, so the refused set is not
// consulted.
template <class F>
void HeadlessWindows::change(NativeWindow& w, F apply) {
  {
    std::lock_guard lock(m_mutex);
    apply(m_records[index_of(w)]);
  }
  m_changed.notify_all();
}

Result<std::unique_ptr<NativeWindow>> HeadlessWindows::create_impl(const WindowDef& def) {
  std::size_t index = 0;
  {
    std::lock_guard lock(m_mutex);
    WindowRecord r{.def = def};
    r.visible = def.visible;
    // A window created hidden never starts with the focus, even if its definition asks for it.
    r.focused = def.visible && def.focused;
    r.content_protected = def.content_protected;
    r.skip_taskbar = def.skip_taskbar;
    r.always_on_top = def.always_on_top;
    r.minimizable = def.minimizable;
    // Keeps at most one row focused. It runs before the new row is appended, so that row keeps its
    // own flag.
    if (r.focused) for (auto& other : m_records) other.focused = false;
    // The size before the append is the new row's index: with two rows present, the third window
    // gets index 2.
    index = m_records.size();
    m_records.push_back(std::move(r));
  }
  m_changed.notify_all();
  return std::unique_ptr<NativeWindow>(std::make_unique<Record>(index));
}

// Showing also restores a minimized window, but does not give it the focus.
void HeadlessWindows::show_impl(NativeWindow& w) {
  change(w, [](WindowRecord& r) {
    r.visible = true;
    r.minimized = false;
  });
}

// Touches the other rows too, so it takes the lock itself instead of using change(). Visibility
// and the minimized flag stay as they were.
void HeadlessWindows::focus_impl(NativeWindow& w) {
  {
    std::lock_guard lock(m_mutex);
    for (auto& other : m_records) other.focused = false;
    m_records[index_of(w)].focused = true;
  }
  m_changed.notify_all();
}

// The row stays for history(), while window() skips it from now on, so a later window with the
// same label can be found.
void HeadlessWindows::close_impl(NativeWindow& w) {
  change(w, [](WindowRecord& r) {
    r.closed = true;
    r.visible = false;
    r.focused = false;
  });
}

bool HeadlessWindows::content_protection_supported_impl() const {
  std::lock_guard lock(m_mutex);
  return m_protection;
}

// Consults only the refused set. The m_protection switch is reported by
// content_protection_supported_impl() and does not block this call.
Result<void> HeadlessWindows::set_content_protected_impl(NativeWindow& w, bool on) {
  return change(w, "content_protected", [on](WindowRecord& r) { r.content_protected = on; });
}

Result<void> HeadlessWindows::set_skip_taskbar_impl(NativeWindow& w, bool on) {
  return change(w, "skip_taskbar", [on](WindowRecord& r) { r.skip_taskbar = on; });
}

Result<void> HeadlessWindows::set_always_on_top_impl(NativeWindow& w, bool on) {
  return change(w, "always_on_top", [on](WindowRecord& r) { r.always_on_top = on; });
}

Result<void> HeadlessWindows::set_minimizable_impl(NativeWindow& w, bool on) {
  return change(w, "minimizable", [on](WindowRecord& r) { r.minimizable = on; });
}

// Concerns the whole application, not one row, so it makes the refusal check itself.
Result<void> HeadlessWindows::set_accessory_activation_impl(bool accessory) {
  std::lock_guard lock(m_mutex);
  if (m_refused.contains("activation")) return fail("the desktop refused activation");
  m_accessory = accessory;
  return {};
}

std::string HeadlessWindows::url_impl(const NativeWindow&, const WindowDef& def) const { return def.url; }

void HeadlessWindows::post_impl(std::function<void()> work) { m_post(std::move(work)); }

// Messages are filed by label, not by row: a window closed and created again under the same label
// adds to the same list. A batch is appended under one lock, so readers see it whole or not at
// all.
void HeadlessWindows::deliver_impl(NativeWindow& w, Batch batch) {
  {
    std::lock_guard lock(m_mutex);
    auto& page = m_delivered[m_records[index_of(w)].def.label];
    for (auto& [id, text] : batch) page.push_back({id, std::move(text)});
  }
  m_changed.notify_all();
}

void HeadlessWindows::hide_impl(NativeWindow& w) {
  change(w, [](WindowRecord& r) {
    r.visible = false;
    r.focused = false;
  });
}

void HeadlessWindows::minimize_impl(NativeWindow& w) {
  change(w, [](WindowRecord& r) {
    r.minimized = true;
    r.focused = false;
  });
}

void HeadlessWindows::set_maximized_impl(NativeWindow& w, bool on) {
  change(w, [on](WindowRecord& r) { r.maximized = on; });
}

void HeadlessWindows::start_dragging_impl(NativeWindow&) {}

// Flags come from the row, but the size comes from the definition, as no hook here records a
// resize.
WindowState HeadlessWindows::state_impl(const NativeWindow& w, const WindowDef& def) const {
  std::lock_guard lock(m_mutex);
  const WindowRecord& r = m_records[index_of(w)];
  return WindowState{.visible = r.visible,
                     .focused = r.focused,
                     .maximized = r.maximized,
                     .minimized = r.minimized,
                     .width = def.width,
                     .height = def.height};
}

std::optional<WindowRecord> HeadlessWindows::window(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  for (const auto& r : m_records) if (!r.closed && r.def.label == label) return r;
  return std::nullopt;
}

std::vector<WindowRecord> HeadlessWindows::history() const {
  std::lock_guard lock(m_mutex);
  return m_records;
}

bool HeadlessWindows::accessory_activation() const {
  std::lock_guard lock(m_mutex);
  return m_accessory;
}

std::vector<ChannelMessage> HeadlessWindows::channel_messages(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_delivered.find(label);
  return it == m_delivered.end() ? std::vector<ChannelMessage>{} : it->second;
}

// Returns at once if enough messages are already there, counting those delivered before the call.
// A label without a list does not satisfy even a count of 0, so such a wait runs until a delivery
// or the timeout.
bool HeadlessWindows::wait_for_channel_messages(std::string_view label, std::size_t count,
                                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    auto it = m_delivered.find(label);
    return it != m_delivered.end() && it->second.size() >= count;
  });
}

void HeadlessWindows::allow_content_protection(bool allowed) {
  std::lock_guard lock(m_mutex);
  m_protection = allowed;
}

// Replaces the earlier set rather than adding to it, so an empty set lifts the refusals.
void HeadlessWindows::refuse(std::set<std::string> operations) {
  std::lock_guard lock(m_mutex);
  // Copied by range because the member has a different set type, whose transparent comparison lets
  // change() look up a string_view.
  m_refused = {operations.begin(), operations.end()};
}

} // namespace kelvane::host::headless
