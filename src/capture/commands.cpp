#include "capture/commands.hpp"

// Placeholder until this area lands: every command answers that it is not available,
// never a fake success.
namespace kelvane::capture {

std::vector<host::Command> commands() {
  std::vector<host::Command> table;
  for (std::string_view name : {"screenshot_all"}) {
    table.push_back({name, host::InlineHandler{[name](const host::Invocation&) -> host::Answer {
                       return fail(std::string(name) + " is not available yet");
                     }}});
  }
  return table;
}

} // namespace kelvane::capture
