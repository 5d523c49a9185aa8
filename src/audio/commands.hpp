#pragma once
#include <vector>

#include "host/command.hpp"

namespace kelvane::audio {

// This area's entries of the command table.
std::vector<host::Command> commands();

} // namespace kelvane::audio
