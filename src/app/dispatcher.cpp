#include "app/dispatcher.hpp"

#include <exception>
#include <memory>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "audio/commands.hpp"
#include "capture/commands.hpp"
#include "host/app.hpp"
#include "settings/commands.hpp"
#include "windows/navigation.hpp"

namespace kelvane::app {
namespace {

constexpr std::size_t shortest_name = 9;
constexpr std::size_t longest_name = 27;

// No command failure ends the application: whatever escapes a handler becomes its answer.
host::Answer failure_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unknown error");
  }
}

// Failures reach the log as well as the page, so a user's report can be followed. The
// error texts name what failed, never argument values.
host::Responder logging_failures(host::App& app, std::string name, host::Responder respond) {
  return [&app, name = std::move(name), respond = std::move(respond)](host::Answer answer) {
    if (!answer) app.log().warn("command " + name + " failed: " + answer.error());
    respond(std::move(answer));
  };
}

} // namespace

std::vector<host::Command> command_table(const Services& services) {
  std::vector<host::Command> table;
  for (auto part : {windows::commands(), settings::commands(),
                    audio::commands(services.audio, services.transcription), capture::commands(services.open_screen)}) {
    for (auto& command : part) table.push_back(std::move(command));
  }
  return table;
}

Dispatcher::Dispatcher(std::vector<host::Command> table) {
  for (auto& command : table) {
    if (command.name.size() < shortest_name || command.name.size() > longest_name) {
      throw std::logic_error("command name outside 9 to 27 characters: " + std::string(command.name));
    }
    // The name is a view of a literal; kept apart because the command is moved from.
    const std::string_view name = command.name;
    if (!m_commands.emplace(name, std::move(command)).second) {
      throw std::logic_error("command registered twice: " + std::string(name));
    }
  }
}

bool Dispatcher::operator()(host::Invocation invocation, host::Responder respond) const {
  const auto& name = invocation.command();
  if (name.size() < shortest_name || name.size() > longest_name) return false;
  auto found = m_commands.find(name);
  if (found == m_commands.end()) return false;
  respond = logging_failures(invocation.app(), name, std::move(respond));

  if (auto* run_inline = std::get_if<host::InlineHandler>(&found->second.handler)) {
    host::Answer answer = fail("");
    try {
      answer = (*run_inline)(invocation);
    } catch (...) {
      answer = failure_of(std::current_exception());
    }
    respond(std::move(answer));
    return true;
  }

  // The coroutine frame owns the invocation: handlers take it by reference.
  auto task = std::get<host::TaskHandler>(found->second.handler);
  auto executor = invocation.app().task_executor();
  boost::asio::co_spawn(
      executor,
      [task = std::move(task), invocation = std::move(invocation),
       respond = std::move(respond)]() mutable -> boost::asio::awaitable<void> {
        host::Answer answer = fail("");
        try {
          answer = co_await task(invocation);
        } catch (...) {
          answer = failure_of(std::current_exception());
        }
        respond(std::move(answer));
      },
      boost::asio::detached);
  return true;
}

} // namespace kelvane::app
