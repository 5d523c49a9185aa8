#pragma once
#include <functional>
#include <vector>

#include "host/command.hpp"

namespace kelvane::capture {

// This area's entries of the command table.
std::vector<host::Command> commands();

// "screenshot_all" around a given shot: the shot runs on the capture thread, never on
// the thread that delivered the invocation.
host::Command screenshot_command(std::function<host::Answer()> shoot);

} // namespace kelvane::capture
