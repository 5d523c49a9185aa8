#pragma once
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/services.hpp"
#include "host/command.hpp"

namespace kelvane::app {

// All 17 application commands, from every area.
std::vector<host::Command> command_table(const Services& services);

// The one handler for application commands. Inline commands answer before operator()
// returns; task commands are spawned on the task runtime and answer when they end.
class Dispatcher {
public:
  explicit Dispatcher(std::vector<host::Command> table);
  // Returns whether it took the invocation (the host answers "not found" otherwise).
  bool operator()(host::Invocation invocation, host::Responder respond) const;

private:
  std::unordered_map<std::string_view, host::Command> m_commands;
};

} // namespace kelvane::app
