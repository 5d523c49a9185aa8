#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/json.hpp"
#include "core/result.hpp"
#include "host/channel.hpp"

namespace kelvane::host {
class Router;
}

namespace kelvane::host::gtk {

// The page side of the host: the scripts every page gets, invocations in and answers out
// through the isolated relay, and channel batches into the page. Main thread only.
class Bridge {
public:
  // `page_script` runs in the page's own world before its scripts (platform, configuration).
  explicit Bridge(std::string page_script) : m_page_script(std::move(page_script)) {}

  // Where invocations go; set once the router exists, before any page runs.
  void route_to(Router& router) { m_router = &router; }

  // Gives a fresh content manager the page and relay scripts and the native message handler;
  // the caller connects "script-message-with-reply-received::<bridge_handler>" to receive().
  void install(WebKitUserContentManager* content) const;

  // One message of the page of window `label`: answered through `reply`, now or later.
  void receive(const std::string& label, std::weak_ptr<ChannelSink> channels, JSCValue* value,
               WebKitScriptMessageReply* reply);

  // Hands the page a batch of channel messages (each JSON text) in one event.
  static void deliver(WebKitWebView* view, const std::vector<std::pair<std::uint64_t, std::string>>& batch);

  // Runs a function body in the page's world and answers its JSON value (tests, benchmarks).
  static void evaluate(WebKitWebView* view, const std::string& body, std::function<void(Result<Json>)> done);

private:
  std::string m_page_script;
  Router* m_router = nullptr;
};

} // namespace kelvane::host::gtk
