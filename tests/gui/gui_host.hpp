#pragma once
// Runs a real GTK host with a small page set while a test body drives it from a worker thread.
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/fixture.hpp"
#include "host/gtk/gtk_app.hpp"

namespace kelvane::test {

class GuiHost {
public:
  explicit GuiHost(std::map<std::string, std::string> pages, host::CommandHandler dispatcher = {},
                   std::string csp = {})
      : m_pages(std::move(pages)), m_dispatcher(std::move(dispatcher)), m_csp(std::move(csp)) {}

  // The body runs on its own thread; the host's main loop runs on this one until it returns.
  void run(const std::function<void(host::gtk::GtkApp&)>& body) {
    static const bool display = gtk_init_check(nullptr, nullptr);
    ASSERT_TRUE(display) << "no display: run inside scripts/test-env.sh";
    auto context = host::make_context(m_pages);
    if (!m_csp.empty()) context->content_security_policy = m_csp;
    std::thread worker;
    host::gtk::HostConfig config{.context = std::move(context),
                                 .dispatcher = m_dispatcher,
                                 .setup = {},
                                 .paths = m_dirs.paths()};
    host::gtk::GtkApp* app_ptr = nullptr;
    config.setup = [&](host::App&) {
      worker = std::thread([&] {
        body(*app_ptr);
        app_ptr->quit(0);
      });
    };
    host::gtk::GtkApp app(std::move(config));
    app_ptr = &app;
    app.run();
    worker.join();
  }

private:
  TempPaths m_dirs;
  std::map<std::string, std::string> m_pages;
  host::CommandHandler m_dispatcher;
  std::string m_csp;
};

// Runs fn on the host's main thread and waits for its result.
template <class F>
auto on_main(host::gtk::GtkApp& app, F fn) -> std::invoke_result_t<F> {
  auto job = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(fn));
  auto future = job->get_future();
  app.post([job] { (*job)(); });
  return future.get();
}

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

inline bool wait_loaded(host::gtk::GtkApp& app, const std::string& label) {
  return eventually([&] { return on_main(app, [&] { return app.loaded(label); }); });
}

// The page's answer to a function body (may await); failures come back as {"__error": text}.
inline Json page(host::gtk::GtkApp& app, const std::string& label, const std::string& body) {
  auto result = app.evaluate(label, body).get();
  return result.ok() ? result.value() : Json{{"__error", result.error()}};
}

} // namespace kelvane::test
