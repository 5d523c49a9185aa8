#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "host/command.hpp"
#include "host/invocation.hpp"
#include "host/plugins/plugins.hpp"

namespace kelvane::host {

// One call as the page sent it.
struct Request {
  std::string command;
  Json args = Json::object();
  Json id; // the page's call id, echoed in its answer
};

// Largest invocation a page may send.
inline constexpr std::size_t max_request_bytes = 32u << 20;

// Reads {"id": number | string, "cmd": string, "args": object} (id and args optional); anything else,
// JSON nested deeper than max_json_depth included, is a clear error, never a crash.
Result<Request> parse_request(std::string_view text);

// Makes a responder answer at most once, whatever its callers do.
Responder once(Responder respond);

// Routes invocations from pages: plugin commands through the capability to the plugins,
// everything else to the application's dispatcher. Main thread only.
class Router {
public:
  Router(App& app, Plugins& plugins, CommandHandler dispatcher)
      : m_app(app), m_plugins(plugins), m_dispatcher(std::move(dispatcher)) {}

  void invoke(std::string window_label, Request request, std::weak_ptr<ChannelSink> channels,
              Responder respond);

private:
  App& m_app;
  Plugins& m_plugins;
  CommandHandler m_dispatcher;
};

} // namespace kelvane::host
