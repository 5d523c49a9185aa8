// The dialog, log and opener plugins: they reach the desktop.
#include "host/plugins/helpers.hpp"

namespace kelvane::host {
using namespace plugin_detail;
namespace {

// Builds the request from the page's arguments and fails on the first bad one, before any dialog
// is shown. Only the message is required.
Result<DialogRequest> dialog_request(const Invocation& inv, DialogRequest::Buttons buttons) {
  DialogRequest req;
  req.buttons = buttons;
  auto message = inv.string_arg("message");
  if (!message) return message.failure();
  req.message = std::move(*message);
  struct Text {
    const char* key;
    std::string* field;
    const char* fallback;
  };
  // Each entry ties an argument name to the field it fills and the text used when it is absent or
  // null.
  for (const Text& t : {Text{"title", &req.title, ""}, Text{"kind", &req.kind, "info"},
                        Text{"okButtonLabel", &req.ok_label, ""}, Text{"cancelButtonLabel", &req.cancel_label, ""}}) {
    auto value = inv.optional_string_arg(t.key);
    if (!value) return value.failure();
    *t.field = value->value_or(t.fallback);
    // Checked after the fallback is applied, so a missing kind passes as "info" while an empty
    // string sent by the page is rejected.
    if (t.field == &req.kind && req.kind != "info" && req.kind != "warning" && req.kind != "error") {
      return inv.invalid_arg("kind", "expected info, warning or error");
    }
  }
  return req;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  // The scheme alone, 8 characters, is refused; this also keeps the loop below within the text.
  if (url.size() <= scheme.size() || url.size() > 8192) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  auto host = url.substr(scheme.size());
  if (host.empty() || host[0] == '/' || host[0] == '?' || host[0] == '#') return false;
  for (char c : url) {
    // Refuses spaces, control characters and DEL. Without the cast, bytes from 0x80 up would be
    // negative where char is signed and would be refused too.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

} // namespace

// The handlers keep a reference to `host`, so it must outlive the registry's commands. "ask" and
// "confirm" answer a JSON boolean, "message" the text "Ok" or "Cancel".
void register_dialog(Plugins::Registry& r, PluginHost& host) {
  auto ask = [&r, &host](std::string name, DialogRequest::Buttons buttons, bool answers_bool) {
    r.add("plugin:dialog|" + name, [&host, buttons, answers_bool](const Invocation& inv, Responder& respond) {
      auto req = dialog_request(inv, buttons);
      if (!req) return respond(req.failure());
      host.dialogs.show(inv.window_label(), std::move(*req),
                        [respond, answers_bool](Result<bool> answer) {
                          if (!answer) return respond(answer.failure());
                          if (answers_bool) return respond(Json(answer.value()));
                          respond(Json(answer.value() ? "Ok" : "Cancel"));
                        });
    });
  };
  ask("ask", DialogRequest::Buttons::yes_no, true);
  ask("confirm", DialogRequest::Buttons::ok_cancel, true);
  ask("message", DialogRequest::Buttons::ok, false);
  // File choosers are not offered by this host yet; say so instead of pretending.
  for (const char* name : {"open", "save"}) {
    r.add(std::string("plugin:dialog|") + name, now([](const Invocation& inv) -> Answer {
      return fail(inv.command() + " is not supported by this host");
    }));
  }
}

// Writes a page's log record to the host's log, marked with the label of the window it came from.
void register_log(Plugins::Registry& r, PluginHost& host) {
  r.add("plugin:log|log", now([&host](const Invocation& inv) -> Answer {
    // A missing level counts as 3, which is info.
    const Json& level = inv.args().value("level", Json(3));
    if (!level.is_number_integer()) return invalid_args("log", "level", "expected a level number 1-5");
    auto message = inv.string_arg("message");
    if (!message) return message.failure();
    static constexpr LogLevel levels[] = {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn,
                                          LogLevel::error};
    // Levels count from 1 and the table from 0: 3 picks levels[2], info, and 9 is clamped to 5 and
    // picks levels[4], error.
    int n = std::clamp(level.get<int>(), 1, 5);
    host.log.write(levels[n - 1], *message, "webview:" + inv.window_label());
    return Json(nullptr);
  }));
}

void register_opener(Plugins::Registry& r, PluginHost& host) {
  r.add("plugin:opener|open_url", now([&host](const Invocation& inv) -> Answer {
    auto url = inv.string_arg("url");
    if (!url) return url.failure();
    auto with = inv.optional_string_arg("with");
    if (!with) return with.failure();
    // An empty program name counts as no choice and passes; a named one is refused before the
    // address is examined.
    if (*with && !(*with)->empty()) return fail("Not allowed to open URLs with a chosen program");
    if (!is_https_url(*url)) return fail("Not allowed to open URL: only https addresses are opened");
    return done(host.opener.open(*url));
  }));
  // Registered only to refuse: it answers the same error whatever the arguments are.
  r.add("plugin:opener|reveal_item_in_dir", now([](const Invocation&) -> Answer {
    return fail("Not allowed to open local paths");
  }));
}

} // namespace kelvane::host
