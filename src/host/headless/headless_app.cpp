/*
 * Runs the host inside a test process without a desktop: one thread plays the main thread, three
 * more run tasks, and fakes record what would have reached the screen. A command given to invoke()
 * is posted to the main thread, goes through the router to the plugins or the dispatcher, and its
 * answer returns to the blocked caller through a future. The plugins see the scripted Desktop and
 * the recording HeadlessWindows as their services. The records are read from test threads while
 * the host threads write them, so the log lines and the Desktop's records each have their own
 * mutex.
 */
#include "host/headless/headless_app.hpp"

#include <algorithm>

#include "host/plugins/plugins.hpp"
#include "host/router.hpp"
#include "kelvane/config.hpp"

namespace kelvane::host::headless {

// Dialogs answer from a script; URLs are recorded, never opened.
class HeadlessApp::Desktop final : public Dialogs, public UrlOpener {
public:
  // Answers synchronously, before show() returns, with whatever the script says at that moment.
  void show(std::string_view, DialogRequest request, std::function<void(Result<bool>)> done) override {
    bool answer;
    {
      std::lock_guard lock(mutex);
      shown.push_back(std::move(request));
      answer = confirm;
    }
    // Called after the lock is released: the callback may show another dialog or open a URL, and
    // either would lock this non-recursive mutex again.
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
  // Lines arrive on whichever thread logs, hence the lock around the list.
  m_log->set_observer([this](const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_log_lines.push_back(line);
  });
  m_stores = std::make_unique<FileStores>(m_paths.data_dir);
  m_windows = std::make_unique<HeadlessWindows>([this](std::function<void()> work) { post_to_main(std::move(work)); });
  m_desktop = std::make_unique<Desktop>();
  // The one Desktop is passed twice, as the dialogs and as the URL opener.
  m_plugins = std::make_unique<Plugins>(PluginHost{*this, *m_windows, *m_desktop, *m_desktop, *m_stores, *m_log});
  m_router = std::make_unique<Router>(*this, *m_plugins, std::move(dispatcher));

  // The guards keep run() from returning while a queue is empty. The threads start last, when the
  // services they use exist.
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
}

void HeadlessApp::post_to_main(std::function<void()> work) { boost::asio::post(m_main, std::move(work)); }

// Blocks the calling thread, so it must not be called on the main thread: the posted work could
// not start there and the wait would end in the timeout. A timeout does not cancel the command.
Answer HeadlessApp::invoke(std::string_view label, std::string command, Json args,
                           std::chrono::milliseconds timeout) {
  // Shared because std::function needs a copyable callable and a promise can only be moved. It
  // also gives an answer that arrives after the timeout a place to go.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  std::string name = command;
  Request request{std::move(command), std::move(args), nullptr};
  // The label is copied into the closure, since after a timeout the caller's text may be gone
  // before this runs.
  post_to_main([this, label = std::string(label), request = std::move(request), promise]() mutable {
    m_router->invoke(label, std::move(request), m_windows->channels(label),
                     [promise](Answer answer) { promise->set_value(std::move(answer)); });
  });
  if (future.wait_for(timeout) != std::future_status::ready) {
    return fail("no answer from command " + name + " in time");
  }
  return future.get();
}

Answer HeadlessApp::invoke_raw(std::string_view label, std::string_view message, std::chrono::milliseconds timeout) {
  auto request = parse_request(message);
  // Text that does not parse is answered here and never reaches the router.
  if (!request) return fail(request.error());
  return invoke(label, std::move(request.value().command), std::move(request.value().args), timeout);
}

std::optional<WindowRecord> HeadlessApp::window(std::string_view label) const { return m_windows->window(label); }

std::vector<WindowRecord> HeadlessApp::window_history() const { return m_windows->history(); }

std::vector<std::string> HeadlessApp::log_lines() const {
  std::lock_guard lock(m_mutex);
  return m_log_lines;
}

std::vector<ChannelMessage> HeadlessApp::channel_messages(std::string_view label) const {
  return m_windows->channel_messages(label);
}

bool HeadlessApp::wait_for_channel_messages(std::string_view label, std::size_t count,
                                            std::chrono::milliseconds timeout) const {
  return m_windows->wait_for_channel_messages(label, count, timeout);
}

std::vector<std::string> HeadlessApp::opened_urls() const {
  std::lock_guard lock(m_desktop->mutex);
  return m_desktop->urls;
}

std::vector<DialogRequest> HeadlessApp::dialogs_shown() const {
  std::lock_guard lock(m_desktop->mutex);
  return m_desktop->shown;
}

// Affects dialogs shown from now on; earlier ones already have their answer.
void HeadlessApp::answer_dialogs(bool confirm) {
  std::lock_guard lock(m_desktop->mutex);
  m_desktop->confirm = confirm;
}

} // namespace kelvane::host::headless
