#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/channel.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kelvane::host {

class App;

// A missing or ill-typed argument. The text names the key, the command and the reason;
// the framework answers it and the command does not run.
class ArgumentError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One call from a page: command name, its argument object and the calling window.
class Invocation {
public:
  Invocation(App& app, std::string command, Json args, std::string window_label,
             std::weak_ptr<ChannelSink> channels = {})
      : m_app(&app), m_command(std::move(command)), m_args(std::move(args)),
        m_window(std::move(window_label)), m_channels(std::move(channels)) {}

  App& app() const { return *m_app; }
  const std::string& command() const { return m_command; }
  const std::string& window_label() const { return m_window; }
  const Json& args() const { return m_args; }

  // Typed arguments; each throws ArgumentError.
  std::string string_arg(std::string_view key) const;
  bool bool_arg(std::string_view key) const;
  float f32_arg(std::string_view key) const;   // any JSON number, narrowed to 32 bits
  Channel channel_arg(std::string_view key) const; // a channel id the page created

private:
  const Json& require(std::string_view key) const;
  [[noreturn]] void reject(std::string_view key, std::string_view reason) const;

  App* m_app;
  std::string m_command;
  Json m_args;
  std::string m_window;
  std::weak_ptr<ChannelSink> m_channels;
};

using Answer = Result<Json>;
// Answers one invocation; callable once, from any thread.
using Responder = std::function<void(Answer)>;

} // namespace kelvane::host
