#pragma once
#include <functional>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "host/invocation.hpp"

namespace kelvane::host {

// Runs on the main thread and answers before the dispatcher returns; must be quick.
using InlineHandler = std::function<Answer(const Invocation&)>;
// Runs as a coroutine on the task runtime; takes its arguments first, in table order.
using TaskHandler = std::function<boost::asio::awaitable<Answer>(const Invocation&)>;

struct Command {
  std::string_view name;
  std::variant<InlineHandler, TaskHandler> handler;
};

// Returns whether it took the invocation; an invocation not taken is answered by the
// framework with its command-not-found error.
using CommandHandler = std::function<bool(Invocation, Responder)>;

} // namespace kelvane::host
