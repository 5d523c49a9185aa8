#include "host/plugins/plugins.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "host/plugins/helpers.hpp"

namespace kelvane::host {
using namespace plugin_detail;

// Page-to-page events: listeners are channels of the listening windows.
struct Plugins::Events {
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::string window;
    Channel channel;
  };
  std::vector<Listener> listeners; // main thread only
  std::uint64_t next_id = 1;

  void emit(std::string_view event, const Json& payload, const std::optional<std::string>& target) {
    // The payload is written once, not once per listener.
    const std::string event_text = Json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string payload_text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::erase_if(listeners, [&](const Listener& l) {
      if (l.event != event || (target && l.window != *target)) return false;
      std::string message = "{\"event\":" + event_text + ",\"id\":" + std::to_string(l.id) +
                            ",\"payload\":" + payload_text + "}";
      return !l.channel.send_text(std::move(message)); // the window is gone
    });
  }

  std::size_t count_in(const std::string& window) const {
    return static_cast<std::size_t>(std::ranges::count(listeners, window, &Listener::window));
  }

  void add(Registry& r) {
    r.add("plugin:event|listen", now([this](const Invocation& inv) -> Answer {
      auto event = inv.string_arg("event");
      if (!event) return event.failure();
      if (event->empty()) return invalid_args("listen", "event", "empty event name");
      auto channel = inv.channel_arg("handler");
      if (!channel) return channel.failure();
      std::erase_if(listeners, [](const Listener& l) { return !l.channel.connected(); }); // closed windows
      if (count_in(inv.window_label()) >= max_event_listeners) {
        return fail("too many event listeners: a window may have at most " + std::to_string(max_event_listeners));
      }
      listeners.push_back({next_id, std::move(*event), inv.window_label(), *channel});
      return Json(next_id++);
    }));
    r.add("plugin:event|unlisten", now([this](const Invocation& inv) -> Answer {
      auto id = inv.args().value("eventId", Json());
      if (!id.is_number_unsigned()) {
        return invalid_args("unlisten", "eventId", "expected an event id");
      }
      std::erase_if(listeners, [&](const Listener& l) { return l.id == id.get<std::uint64_t>(); });
      return Json(nullptr);
    }));
    r.add("plugin:event|emit", now([this](const Invocation& inv) -> Answer {
      auto event = inv.string_arg("event");
      if (!event) return event.failure();
      emit(*event, inv.args().value("payload", Json()), std::nullopt);
      return Json(nullptr);
    }));
    r.add("plugin:event|emit_to", now([this](const Invocation& inv) -> Answer {
      const Json& target = inv.args().value("target", Json());
      std::optional<std::string> label;
      if (target.is_string()) label = target.get<std::string>();
      else if (target.is_object() && target.value("label", Json()).is_string())
        label = target["label"].get<std::string>();
      else return invalid_args("emit_to", "target", "expected a window label");
      auto event = inv.string_arg("event");
      if (!event) return event.failure();
      emit(*event, inv.args().value("payload", Json()), label);
      return Json(nullptr);
    }));
  }
};

Plugins::Plugins(PluginHost host) : m_host(host), m_events(std::make_unique<Events>()) {
  // Registration order of the shell: os, dialog, log, store, opener; then the built-in ones.
  register_os(m_registry);
  register_dialog(m_registry, m_host);
  register_log(m_registry, m_host);
  register_store(m_registry, m_host);
  register_opener(m_registry, m_host);
  register_app(m_registry);
  register_window(m_registry, m_host);
  register_path(m_registry, m_host);
  m_events->add(m_registry);
}

Plugins::~Plugins() = default;

bool Plugins::handle(const Invocation& invocation, Responder& respond) {
  auto it = m_registry.handlers.find(invocation.command());
  if (it == m_registry.handlers.end()) return false;
  it->second(invocation, respond);
  return true;
}

} // namespace kelvane::host
