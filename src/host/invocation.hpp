#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/channel.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kelvane::host {

class App;

// A missing or ill-typed argument: the text names the key, the command and the reason, and
// the command answers it as it stands without running.
Error invalid_args(std::string_view command, std::string_view key, std::string_view reason);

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

  // Typed arguments; a missing or ill-typed one fails with invalid_args().
  Result<std::string> string_arg(std::string_view key) const;
  Result<std::optional<std::string>> optional_string_arg(std::string_view key) const; // absent or null: none
  Result<bool> bool_arg(std::string_view key) const;
  Result<float> f32_arg(std::string_view key) const;     // any JSON number, narrowed to 32 bits
  Result<Channel> channel_arg(std::string_view key) const; // a channel id the page created
  // A command's own check of an argument, in the same words.
  Error invalid_arg(std::string_view key, std::string_view reason) const;

private:
  Result<const Json*> require(std::string_view key) const;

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
