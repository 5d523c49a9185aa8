#include "host/router.hpp"

#include <atomic>

#include "host/capability.hpp"

namespace kelvane::host {
namespace {

// Names go back into messages; keep them short and printable.
std::string printable(std::string_view name) {
  std::string out;
  for (char c : name.substr(0, 120)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (name.size() > 120) out += "...";
  return out;
}

} // namespace

Result<Request> parse_request(std::string_view text) {
  if (text.size() > max_request_bytes) return fail("invalid invocation: the message is too large");
  JsonParseError error = JsonParseError::none;
  Json message = parse_json_bounded(text, &error);
  if (error == JsonParseError::too_deep) {
    return fail("invalid invocation: the message is nested deeper than " + std::to_string(max_json_depth) + " levels");
  }
  if (message.is_discarded()) return fail("invalid invocation: the message is not JSON");
  if (!message.is_object()) return fail("invalid invocation: the message is not an object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return fail("invalid invocation: missing command name");
  Request request;
  request.command = cmd->get<std::string>();
  if (auto id = message.find("id"); id != message.end()) {
    // Pages match answers by id: anything but a number or a string could never be matched.
    if (!id->is_number() && !id->is_string()) return fail("invalid invocation: the call id is not a number or a string");
    request.id = std::move(*id);
  }
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail("invalid args for command `" + printable(request.command) + "`: arguments are not an object");
    request.args = std::move(*args);
  }
  return request;
}

Responder once(Responder respond) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, respond = std::move(respond)](Answer answer) {
    if (!answered->exchange(true)) respond(std::move(answer));
  };
}

void Router::invoke(std::string window_label, Request request, std::weak_ptr<ChannelSink> channels,
                    Responder respond) {
  respond = once(std::move(respond));
  const std::string name = request.command;
  try {
    Invocation invocation(m_app, name, std::move(request.args), std::move(window_label), std::move(channels));
    if (is_plugin_command(name)) {
      if (!plugin_command_allowed(name)) {
        return respond(fail(printable(name) + " not allowed: the command is not granted to this window"));
      }
      if (!m_plugins.handle(invocation, respond)) {
        return respond(fail(printable(name) + " is not supported by this host"));
      }
      return;
    }
    if (!m_dispatcher || !m_dispatcher(std::move(invocation), respond)) {
      respond(fail("command " + printable(name) + " not found"));
    }
  } catch (const std::exception& e) {
    respond(fail("command " + printable(name) + " failed: " + e.what()));
  }
}

} // namespace kelvane::host
