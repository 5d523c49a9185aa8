#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/json.hpp"

namespace kelvane::host {

// Where a window's channel messages go. The host implements it with one FIFO per
// window drained on the main thread, so order is send order whatever thread sends.
class ChannelSink {
public:
  virtual ~ChannelSink() = default;
  // Thread-safe. Returns false once the window is gone (the message is dropped).
  virtual bool deliver(std::uint64_t channel_id, std::string json_text) = 0;
  // Calls `gone` once, on the thread that closes the sink, when its page goes (reload,
  // navigation, window closed), unless the returned handle was dropped first. A sink that
  // never closes returns null and never calls.
  virtual std::shared_ptr<void> when_closed(std::function<void()> gone) {
    (void)gone;
    return nullptr;
  }
};

// A per-call event channel that a page created and passed as an argument ("onEvent").
// Copyable; sends from any thread; a closed window drops messages quietly.
class Channel {
public:
  Channel() = default;
  Channel(std::weak_ptr<ChannelSink> sink, std::uint64_t id) : m_sink(std::move(sink)), m_id(id) {}

  std::uint64_t id() const { return m_id; }
  // False once the window's sink is gone for good.
  bool connected() const { return !m_sink.expired(); }
  bool send_text(std::string json_text) const {
    auto sink = m_sink.lock();
    return sink && sink->deliver(m_id, std::move(json_text));
  }
  // `gone` runs when the page that made this channel goes; at once when it already has.
  // Keep the handle for as long as the call is wanted.
  std::shared_ptr<void> when_closed(std::function<void()> gone) const {
    auto sink = m_sink.lock();
    if (!sink) {
      gone();
      return nullptr;
    }
    return sink->when_closed(std::move(gone));
  }
  // Invalid UTF-8 from a peer must not throw on a worker thread: it is replaced.
  bool send(const Json& message) const {
    return send_text(message.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  bool send(const OrderedJson& message) const {
    return send_text(message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
  }

private:
  std::weak_ptr<ChannelSink> m_sink;
  std::uint64_t m_id = 0;
};

} // namespace kelvane::host
