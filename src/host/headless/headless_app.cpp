#include "host/headless/headless_app.hpp"

#include <algorithm>

#include "host/channel_queue.hpp"
#include "host/plugins/plugins.hpp"
#include "host/router.hpp"
#include "kelvane/config.hpp"

namespace kelvane::host::headless {
namespace {

Error no_window(std::string_view label) { return fail("window not found: " + std::string(label)); }

} // namespace

// Windows as records. Called on the main thread; records are read from test threads too.
class HeadlessApp::Windows final : public WindowControl {
public:
  explicit Windows(HeadlessApp& app) : m_app(app) {}

  bool exists(std::string_view label) const override {
    std::lock_guard lock(m_app.m_mutex);
    return find(label) != nullptr;
  }
  std::optional<std::string> describe(std::string_view label) const override {
    std::lock_guard lock(m_app.m_mutex);
    auto* w = find(label);
    if (!w) return std::nullopt;
    return "Window { label: \"" + w->def.label + "\", url: \"" + w->def.url + "\" }";
  }
  std::vector<std::string> labels() const override {
    std::lock_guard lock(m_app.m_mutex);
    std::vector<std::string> out;
    for (auto& w : m_records) if (!w.closed) out.push_back(w.def.label);
    return out;
  }

  Result<void> create(const WindowDef& def) override {
    {
      std::lock_guard lock(m_app.m_mutex);
      if (def.label.empty()) return fail("a window needs a label");
      if (find(def.label)) return fail("a window with label `" + def.label + "` already exists");
      if (def.content_protected && !m_protection) return fail("Content protection is not supported on this platform");
      WindowRecord r{.def = def};
      r.visible = def.visible;
      r.focused = def.visible && def.focused;
      r.content_protected = def.content_protected;
      r.skip_taskbar = def.skip_taskbar;
      r.always_on_top = def.always_on_top;
      r.minimizable = def.minimizable;
      if (r.focused) for (auto& other : m_records) other.focused = false;
      m_records.push_back(std::move(r));
    }
    m_app.channel_queue(def.label); // a fresh page: a fresh channel queue
    m_app.m_changed.notify_all();
    return {};
  }
  Result<void> show(std::string_view label) override {
    return update(label, [](WindowRecord& w) -> Result<void> { w.visible = true; w.minimized = false; return {}; });
  }
  Result<void> focus(std::string_view label) override {
    std::lock_guard lock(m_app.m_mutex);
    auto* w = find(label);
    if (!w) return no_window(label);
    for (auto& other : m_records) other.focused = false;
    w->focused = true;
    return {};
  }
  Result<void> close(std::string_view label) override {
    auto r = update(label, [](WindowRecord& w) -> Result<void> {
      w.closed = true;
      w.visible = false;
      w.focused = false;
      return {};
    });
    if (r) m_app.close_channels(std::string(label));
    return r;
  }
  Result<void> set_content_protected(std::string_view label, bool on) override {
    bool allowed = m_protection;
    return update(label, [&](WindowRecord& w) -> Result<void> {
      if (!allowed) return fail("Content protection is not supported on this platform");
      w.content_protected = on;
      return {};
    });
  }
  Result<void> set_skip_taskbar(std::string_view label, bool on) override {
    return update(label, [&](WindowRecord& w) -> Result<void> { w.skip_taskbar = on; return {}; });
  }
  Result<void> set_always_on_top(std::string_view label, bool on) override {
    return update(label, [&](WindowRecord& w) -> Result<void> { w.always_on_top = on; return {}; });
  }
  Result<void> set_minimizable(std::string_view label, bool on) override {
    return update(label, [&](WindowRecord& w) -> Result<void> { w.minimizable = on; return {}; });
  }
  Result<void> set_accessory_activation(bool) override { return {}; }

  Result<void> hide(std::string_view label) override {
    return update(label, [](WindowRecord& w) -> Result<void> { w.visible = false; w.focused = false; return {}; });
  }
  Result<void> minimize(std::string_view label) override {
    return update(label, [](WindowRecord& w) -> Result<void> {
      if (!w.minimizable) return {}; // the window stays where it is, as on the desktop
      w.minimized = true;
      w.focused = false;
      return {};
    });
  }
  Result<void> set_maximized(std::string_view label, bool on) override {
    return update(label, [&](WindowRecord& w) -> Result<void> {
      if (on && (!w.def.resizable || !w.def.maximizable)) return {};
      w.maximized = on;
      return {};
    });
  }
  Result<void> start_dragging(std::string_view label) override {
    return update(label, [](WindowRecord&) -> Result<void> { return {}; });
  }
  Result<WindowState> state(std::string_view label) const override {
    std::lock_guard lock(m_app.m_mutex);
    auto* w = find(label);
    if (!w) return no_window(label);
    return WindowState{.title = w->def.title,
                       .visible = w->visible,
                       .focused = w->focused,
                       .maximized = w->maximized,
                       .minimized = w->minimized,
                       .resizable = w->def.resizable,
                       .maximizable = w->def.maximizable,
                       .minimizable = w->minimizable,
                       .closable = w->def.closable,
                       .decorated = w->def.decorations,
                       .always_on_top = w->always_on_top,
                       .width = w->def.width,
                       .height = w->def.height};
  }
  std::shared_ptr<ChannelSink> channels(std::string_view label) override {
    return m_app.channel_queue(std::string(label));
  }

  // Under m_app.m_mutex.
  const WindowRecord* find(std::string_view label) const {
    for (auto& w : m_records) if (!w.closed && w.def.label == label) return &w;
    return nullptr;
  }
  WindowRecord* find(std::string_view label) {
    for (auto& w : m_records) if (!w.closed && w.def.label == label) return &w;
    return nullptr;
  }
  std::vector<WindowRecord> records() const {
    std::lock_guard lock(m_app.m_mutex);
    return m_records;
  }

  std::atomic<bool> m_protection{false};

private:
  template <class F>
  Result<void> update(std::string_view label, F change) {
    Result<void> r;
    {
      std::lock_guard lock(m_app.m_mutex);
      auto* w = find(label);
      if (!w) return no_window(label);
      r = change(*w);
    }
    m_app.m_changed.notify_all();
    return r;
  }

  HeadlessApp& m_app;
  std::vector<WindowRecord> m_records;
};

// Dialogs answer from a script; URLs are recorded, never opened.
class HeadlessApp::Desktop final : public Dialogs, public UrlOpener {
public:
  void show(std::string_view, DialogRequest request, std::function<void(Result<bool>)> done) override {
    bool answer;
    {
      std::lock_guard lock(mutex);
      shown.push_back(std::move(request));
      answer = confirm;
    }
    done(answer);
  }
  Result<void> open(const std::string& url) override {
    std::lock_guard lock(mutex);
    urls.push_back(url);
    return {};
  }

  mutable std::mutex mutex;
  std::vector<DialogRequest> shown;
  std::vector<std::string> urls;
  bool confirm = true;
};

HeadlessApp::HeadlessApp(AppPaths paths, CommandHandler dispatcher) : m_paths(std::move(paths)) {
  m_log = std::make_unique<FileLog>(m_paths.state_dir, std::string(config::product_name), false);
  m_log->set_observer([this](const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_log_lines.push_back(line);
  });
  m_stores = std::make_unique<FileStores>(m_paths.data_dir);
  m_windows = std::make_unique<Windows>(*this);
  m_desktop = std::make_unique<Desktop>();
  m_plugins = std::make_unique<Plugins>(PluginHost{*this, *m_windows, *m_desktop, *m_desktop, *m_stores, *m_log});
  m_router = std::make_unique<Router>(*this, *m_plugins, std::move(dispatcher));

  m_main_guard.emplace(m_main.get_executor());
  m_task_guard.emplace(m_tasks.get_executor());
  m_main_thread = std::thread([this] { m_main.run(); });
  for (int i = 0; i < 3; ++i) m_task_threads.emplace_back([this] { m_tasks.run(); });
}

HeadlessApp::~HeadlessApp() {
  // Tasks first (they post to the main thread), then the main thread.
  m_task_guard.reset();
  m_tasks.stop();
  for (auto& t : m_task_threads) t.join();
  m_main_guard.reset();
  m_main.stop();
  m_main_thread.join();
  std::lock_guard lock(m_mutex);
  for (auto& [label, queue] : m_queues) queue->close();
}

WindowManager& HeadlessApp::windows() { return *m_windows; }

void HeadlessApp::post_to_main(std::function<void()> work) { boost::asio::post(m_main, std::move(work)); }

std::shared_ptr<ChannelQueue> HeadlessApp::channel_queue(const std::string& label) {
  std::lock_guard lock(m_mutex);
  auto& queue = m_queues[label];
  if (!queue) {
    queue = std::make_shared<ChannelQueue>([this, label] { post_to_main([this, label] { drain(label); }); });
  }
  return queue;
}

void HeadlessApp::close_channels(const std::string& label) {
  std::shared_ptr<ChannelQueue> queue;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_queues.find(label);
    if (it == m_queues.end()) return;
    queue = std::move(it->second);
    m_queues.erase(it);
  }
  queue->close();
}

void HeadlessApp::drain(const std::string& label) {
  std::shared_ptr<ChannelQueue> queue;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_queues.find(label);
    if (it == m_queues.end()) return;
    queue = it->second;
  }
  auto batch = queue->take();
  {
    std::lock_guard lock(m_mutex);
    auto& page = m_delivered[label];
    for (auto& [id, text] : batch) page.push_back({id, std::move(text)});
  }
  m_changed.notify_all();
}

Answer HeadlessApp::invoke(std::string_view label, std::string command, Json args,
                           std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  std::string name = command;
  Request request{std::move(command), std::move(args), nullptr};
  post_to_main([this, label = std::string(label), request = std::move(request), promise]() mutable {
    auto sink = channel_queue(label);
    m_router->invoke(label, std::move(request), sink,
                     [promise](Answer answer) { promise->set_value(std::move(answer)); });
  });
  if (future.wait_for(timeout) != std::future_status::ready) {
    return fail("no answer from command " + name + " in time");
  }
  return future.get();
}

Answer HeadlessApp::invoke_raw(std::string_view label, std::string_view message, std::chrono::milliseconds timeout) {
  auto request = parse_request(message);
  if (!request) return fail(request.error());
  return invoke(label, std::move(request.value().command), std::move(request.value().args), timeout);
}

std::optional<WindowRecord> HeadlessApp::window(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto* w = m_windows->find(label);
  return w ? std::optional(*w) : std::nullopt;
}

std::vector<WindowRecord> HeadlessApp::window_history() const { return m_windows->records(); }

std::vector<std::string> HeadlessApp::log_lines() const {
  std::lock_guard lock(m_mutex);
  return m_log_lines;
}

std::vector<ChannelMessage> HeadlessApp::channel_messages(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_delivered.find(label);
  return it == m_delivered.end() ? std::vector<ChannelMessage>{} : it->second;
}

bool HeadlessApp::wait_for_channel_messages(std::string_view label, std::size_t count,
                                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    auto it = m_delivered.find(label);
    return it != m_delivered.end() && it->second.size() >= count;
  });
}

std::vector<std::string> HeadlessApp::opened_urls() const {
  std::lock_guard lock(m_desktop->mutex);
  return m_desktop->urls;
}

std::vector<DialogRequest> HeadlessApp::dialogs_shown() const {
  std::lock_guard lock(m_desktop->mutex);
  return m_desktop->shown;
}

void HeadlessApp::answer_dialogs(bool confirm) {
  std::lock_guard lock(m_desktop->mutex);
  m_desktop->confirm = confirm;
}

void HeadlessApp::allow_content_protection(bool allowed) { m_windows->m_protection = allowed; }

} // namespace kelvane::host::headless
