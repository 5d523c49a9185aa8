#pragma once
#include <functional>
#include <vector>

#include "capture/capture.hpp"
#include "host/command.hpp"

namespace kelvane::capture {

// This area's entries of the command table, shooting the screens `open` connects to.
std::vector<host::Command> commands(ScreenOpener open);

// "screenshot_all" around a given shot: the shot runs on the capture thread, never on
// the thread that delivered the invocation.
host::Command screenshot_command(std::function<host::Answer()> shoot);

} // namespace kelvane::capture
