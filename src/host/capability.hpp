#pragma once
#include <string_view>

namespace kelvane::host {

// The one access-control capability granted to every window. Plugin commands arrive as
// "plugin:<family>|<command>"; application commands are not subject to it.
bool is_plugin_command(std::string_view name);
bool plugin_command_allowed(std::string_view name);

} // namespace kelvane::host
