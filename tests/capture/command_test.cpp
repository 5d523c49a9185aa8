#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "capture/commands.hpp"
#include "host/app.hpp"

namespace kelvane::capture {
namespace {
namespace asio = boost::asio;

// Just enough of an application to build an invocation; the command touches none of it.
class StubApp final : public host::App {
public:
  explicit StubApp(asio::io_context& io) : m_io(io) {}
  asio::any_io_executor task_executor() override { return m_io.get_executor(); }
  host::WindowManager& windows() override { throw std::logic_error("unused"); }
  host::Log& log() override { throw std::logic_error("unused"); }
  host::Stores& stores() override { throw std::logic_error("unused"); }
  const AppPaths& paths() const override { return m_paths; }

protected:
  void post_to_main(std::function<void()>) override { throw std::logic_error("unused"); }

private:
  asio::io_context& m_io;
  AppPaths m_paths;
};

// Runs "screenshot_all" the way the host runs a task command and returns its answer.
host::Answer run(asio::io_context& io, const host::Command& command, std::function<void()> meanwhile = {}) {
  StubApp app(io);
  host::Invocation invocation(app, "screenshot_all", Json::object(), "main");
  const auto& handler = std::get<host::TaskHandler>(command.handler);
  std::optional<host::Answer> answer;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { answer.emplace(co_await handler(invocation)); },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  if (meanwhile) asio::post(io, meanwhile);
  io.run_for(std::chrono::seconds(10));
  if (!answer) return fail("no answer");
  return std::move(*answer);
}

TEST(CaptureCommand, ShootsOffTheInvokingThreadWhichStaysFree) {
  asio::io_context io;
  std::promise<void> io_ran;
  auto io_ran_while_shooting = io_ran.get_future();
  std::thread::id shot_on;
  auto command = screenshot_command([&]() -> host::Answer {
    shot_on = std::this_thread::get_id();
    // Done on the invoking thread, the shot would hold it and the posted work never run.
    if (io_ran_while_shooting.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      return fail("invoking thread was blocked");
    }
    return Json{{"data", "x"}, {"timestamp", 1}};
  });
  EXPECT_EQ(command.name, "screenshot_all");
  auto answer = run(io, command, [&] { io_ran.set_value(); });
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), (Json{{"data", "x"}, {"timestamp", 1}}));
  EXPECT_NE(shot_on, std::this_thread::get_id());
}

TEST(CaptureCommand, PassesFailureTextsThroughUnchanged) {
  asio::io_context io;
  auto answer = run(io, screenshot_command([] { return host::Answer(fail("Failed to convert to png!")); }));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to convert to png!");
}

TEST(CaptureCommand, TableRegistersScreenshotAsATask) {
  auto table = commands(platform::screen::open_screen);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].name, "screenshot_all");
  EXPECT_TRUE(std::holds_alternative<host::TaskHandler>(table[0].handler));
}

} // namespace
} // namespace kelvane::capture
