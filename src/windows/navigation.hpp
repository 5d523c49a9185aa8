#pragma once
#include <string>

#include <boost/asio/awaitable.hpp>

#include "host/app.hpp"
#include "host/command.hpp"
#include "core/result.hpp"

namespace kelvane::windows {

// Bring up one window, then close the other: a switch never passes through a moment with
// no window. Also called by the start-up decision.
boost::asio::awaitable<Result<void>> go_to_main(host::App& app);
boost::asio::awaitable<Result<void>> go_to_auth(host::App& app);
boost::asio::awaitable<Result<void>> close_window(host::App& app, std::string label);

// "go_to_main", "go_to_auth", "close_window".
std::vector<host::Command> commands();

} // namespace kelvane::windows
