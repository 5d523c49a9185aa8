// Invocations from pages and what goes back to them.
#include "host/gtk/bridge.hpp"

#include "host/gtk/bridge_scripts.hpp"
#include "host/gtk/gobject.hpp"
#include "host/router.hpp"

namespace kelvane::host::gtk {
namespace {

// An answer for the page: {"id", "ok", "value" | "error"} as JSON text, the id first (the relay
// recognises an answer without one by its opening).
std::string envelope(const Json& id, const Answer& answer) {
  auto text = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string out = "{\"id\":" + text(id);
  if (answer.ok()) out += ",\"ok\":true,\"value\":" + text(answer.value()) + "}";
  else out += ",\"ok\":false,\"error\":" + text(Json(answer.error())) + "}";
  return out;
}

// Holds a WebKit reply until the answer arrives, possibly from another thread; answered and
// released on the main thread.
class PendingReply {
public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : m_reply(webkit_script_message_reply_ref(reply)), m_js(retain(js)) {}
  ~PendingReply() { webkit_script_message_reply_unref(m_reply); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& text) {
    g_autoptr(JSCValue) value = jsc_value_new_string(m_js.get(), text.c_str());
    webkit_script_message_reply_return_value(m_reply, value);
  }

private:
  WebKitScriptMessageReply* m_reply;
  GObjectPtr<JSCContext> m_js;
};

} // namespace

void Bridge::install(WebKitUserContentManager* content) const {
  const char* allow[] = {"kelvane://*/*", nullptr};
  g_autoptr(WebKitUserScript) page = webkit_user_script_new(m_page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  const std::string relay(relay_script);
  g_autoptr(WebKitUserScript) bridge = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world,
      allow, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler, bridge_world);
}

void Bridge::receive(const std::string& label, std::weak_ptr<ChannelSink> channels, JSCValue* value,
                     WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    pending->send(envelope(nullptr, fail("invalid invocation: the message is not a string")));
    return;
  }
  g_autofree char* raw = jsc_value_to_string(value);
  auto request = parse_request(raw ? raw : "");
  if (!request) {
    // No id can be trusted from a message that was refused; the relay puts back the one it forwarded.
    pending->send(envelope(nullptr, fail(request.error())));
    return;
  }
  Json id = request.value().id;
  m_router->invoke(label, std::move(request).value(), std::move(channels), [pending, id](Answer answer) {
    auto text = std::make_shared<std::string>(envelope(id, answer));
    post_to_loop([pending, text] { pending->send(*text); });
  });
}

void Bridge::deliver(WebKitWebView* view, const std::vector<std::pair<std::uint64_t, std::string>>& batch) {
  std::string text = "[";
  for (const auto& [id, message] : batch) {
    if (text.size() > 1) text += ',';
    text += "{\"id\":";
    text += std::to_string(id);
    text += ",\"message\":";
    text += message;
    text += '}';
  }
  text += ']';
  // The batch is an argument of a body that never changes: a script text of its own for every
  // batch would stay in the script engine's code cache, and a long session's page would grow
  // by each one.
  static constexpr char body[] = "window.__kelvaneRelay && window.__kelvaneRelay.deliver(batch)";
  g_autofree char* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(valid));
  g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(view, body, -1, arguments, bridge_world, nullptr, nullptr, nullptr,
                                                 nullptr);
}

void Bridge::evaluate(WebKitWebView* view, const std::string& body, std::function<void(Result<Json>)> done) {
  using Done = std::function<void(Result<Json>)>;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) return (*finish)(fail(error ? error->message : "script failed"));
        if (jsc_value_is_undefined(value)) return (*finish)(Json(nullptr));
        g_autofree char* json = jsc_value_to_json(value, 0);
        (*finish)(json ? Json::parse(json, nullptr, false) : Json(nullptr));
      },
      new Done(std::move(done)));
}

} // namespace kelvane::host::gtk
