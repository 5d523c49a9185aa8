#pragma once
#include <string_view>

namespace kelvane::host {

// The logging plugin: information records go to standard output and to the app's log
// file in its XDG state directory. Thread-safe. Never hand it a secret.
class Log {
public:
  virtual ~Log() = default;
  virtual void info(std::string_view message) = 0;
  virtual void warn(std::string_view message) = 0;
  virtual void error(std::string_view message) = 0;
};

} // namespace kelvane::host
