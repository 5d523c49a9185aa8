#include "settings/commands.hpp"

// Placeholder until this area lands: every command answers that it is not available,
// never a fake success.
namespace kelvane::settings {

std::vector<host::Command> commands() {
  std::vector<host::Command> table;
  for (std::string_view name : {"read_settings", "update_opacity", "update_blackhole_steps_show", "update_content_protected"}) {
    table.push_back({name, host::InlineHandler{[name](const host::Invocation&) -> host::Answer {
                       return fail(std::string(name) + " is not available yet");
                     }}});
  }
  return table;
}

} // namespace kelvane::settings
