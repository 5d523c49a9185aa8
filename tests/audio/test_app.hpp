#pragma once
// The smallest App an inline audio command needs: paths and an executor; nothing else is
// used, so everything else refuses loudly.
#include <stdexcept>

#include <boost/asio/io_context.hpp>

#include "host/app.hpp"
#include "host/invocation.hpp"

namespace kelvane::audio::test {

class TestApp final : public host::App {
public:
  explicit TestApp(AppPaths paths = {}) : m_paths(std::move(paths)) {}
  boost::asio::any_io_executor task_executor() override { return m_io.get_executor(); }
  host::WindowManager& windows() override { throw std::logic_error("no windows in audio tests"); }
  host::Log& log() override { throw std::logic_error("no log in audio tests"); }
  host::Stores& stores() override { throw std::logic_error("no stores in audio tests"); }
  const AppPaths& paths() const override { return m_paths; }

protected:
  void post_to_main(std::function<void()> work) override { work(); }

private:
  boost::asio::io_context m_io;
  AppPaths m_paths;
};

// Runs the inline command `name` of `table` with an empty argument object.
inline host::Answer call(const std::vector<host::Command>& table, host::App& app,
                         std::string_view name) {
  for (const auto& command : table) {
    if (command.name == name) {
      host::Invocation invocation(app, std::string(name), Json::object(), "main");
      return std::get<host::InlineHandler>(command.handler)(invocation);
    }
  }
  throw std::logic_error("no command " + std::string(name));
}

} // namespace kelvane::audio::test
