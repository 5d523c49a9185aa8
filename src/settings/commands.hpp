#pragma once
#include <vector>

#include "host/command.hpp"
#include "core/json.hpp"
#include "settings/settings.hpp"

namespace kelvane::settings {

// This area's entries of the command table: "read_settings", "update_opacity",
// "update_blackhole_steps_show", "update_content_protected" (all task commands).
std::vector<host::Command> commands();

// The record as "read_settings" answers it.
Json to_answer(const Settings& settings);

} // namespace kelvane::settings
