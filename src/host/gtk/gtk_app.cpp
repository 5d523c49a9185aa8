#include "host/gtk/gtk_app.hpp"

#include <csignal>

#include <glib-unix.h>
#include <libsoup/soup.h>

#include "config/runtime.hpp"
#include "host/gtk/bridge_scripts.hpp"
#include "kelvane/config.hpp"
#include "platform/paths/paths.hpp"

namespace kelvane::host::gtk {
namespace {

using Work = std::function<void()>;

gboolean run_work(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}
void free_work(gpointer data) { delete static_cast<Work*>(data); }

// An answer for the page: {"id", "ok", "value" | "error"} as JSON text, the id first (the relay
// recognises an answer without one by its opening).
std::string envelope(const Json& id, const Answer& answer) {
  auto text = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string out = "{\"id\":" + text(id);
  if (answer.ok()) out += ",\"ok\":true,\"value\":" + text(answer.value()) + "}";
  else out += ",\"ok\":false,\"error\":" + text(Json(answer.error())) + "}";
  return out;
}

// Holds a WebKit reply until the answer arrives, possibly from another thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  void send(const std::string& text) {
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

} // namespace

GtkApp::GtkApp(HostConfig config)
    : m_config(std::move(config)),
      m_paths(m_config.paths.data_dir.empty() ? platform::app_paths(config::identifier) : m_config.paths),
      m_log(m_paths.state_dir, std::string(config::product_name)),
      m_stores(m_paths.data_dir) {
  if (!m_config.context) throw std::runtime_error("the host needs an application context");
  std::string os = os_info().dump();
  m_page_script = std::string(page_script);
  m_page_script.replace(m_page_script.find("@OS@"), 4, os);
  m_page_script.replace(m_page_script.find("@CONFIG@"), 8, config::ui_config(config::current()).dump());
  m_plugins = std::make_unique<Plugins>(PluginHost{*this, *this, *this, *this, m_stores, m_log});
  m_router = std::make_unique<Router>(*this, *m_plugins, m_config.dispatcher);
}

GtkApp::~GtkApp() {
  for (guint source : m_signal_sources) g_source_remove(source);
  m_task_guard.reset();
  m_tasks.stop();
  for (auto& t : m_task_threads) t.join();
  while (!m_windows.empty()) gtk_widget_destroy(m_windows.back()->window);
  if (m_web) g_object_unref(m_web);
  if (m_loop) g_main_loop_unref(m_loop);
}

void GtkApp::post_to_main(std::function<void()> work) {
  // Always queued: g_main_context_invoke would run the work on the calling thread whenever
  // that thread manages to acquire the context (before the loop runs, for instance).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_work, new Work(std::move(work)), free_work);
}

void GtkApp::quit(int status) {
  // Always through the queue, so a quit from the main thread ends the loop after this event.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_work, new Work([this, status] {
                    m_status = status;
                    if (m_loop) g_main_loop_quit(m_loop);
                  }),
                  free_work);
}

int GtkApp::run() {
  // The engine gives memory back (a full collection, caches dropped, free pages returned) only
  // once a web process's private memory passes half its limit, by default half the machine's
  // RAM up to 3 GB: a long live session piles up collectable garbage far below that. The page
  // needs about 200 MB; from 250 MB it is collected every 10 s, and it is never killed for its size.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 500); // MB
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.45);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10); // seconds
  m_web = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // Only the app's own bundle is loaded, from memory: no page or resource cache is worth keeping.
  webkit_web_context_set_cache_model(m_web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(
      m_web, "kelvane",
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkApp*>(self)->serve(request); }, this,
      nullptr);
  if (m_config.automation) {
    webkit_web_context_set_automation_allowed(m_web, TRUE);
    g_signal_connect(m_web, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(config::product_name).c_str());
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                                          return static_cast<GtkApp*>(app)->on_automation_view_requested();
                                        }),
                                        self);
                       static_cast<GtkApp*>(self)->m_automation_session = true;
                     }),
                     this);
  }

  m_task_guard.emplace(m_tasks.get_executor());
  for (int i = 0; i < 3; ++i) m_task_threads.emplace_back([this] { m_tasks.run(); });

  m_loop = g_main_loop_new(nullptr, FALSE);
  // A terminal's Ctrl+C or the session's SIGTERM quits as closing the last window does.
  for (int signum : {SIGINT, SIGTERM}) {
    m_signal_sources.push_back(g_unix_signal_add(
        signum, +[](gpointer self) -> gboolean {
          static_cast<GtkApp*>(self)->quit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  if (m_config.setup) m_config.setup(*this);
  g_main_loop_run(m_loop);
  if (m_config.before_exit) m_config.before_exit(*this);
  return m_status;
}

void GtkApp::serve(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  bool ours = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  const Asset* asset = ours ? m_config.context->resolve(path) : nullptr;
  auto body = asset ? decompress(*asset) : Result<std::string>(fail("not found"));
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, body.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::string(std::move(body).value());
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  std::string mime(asset->mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", m_config.context->content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkApp::on_bridge_message(HostWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    pending->send(envelope(nullptr, fail("invalid invocation: the message is not a string")));
    return;
  }
  char* raw = jsc_value_to_string(value);
  std::string text(raw ? raw : "");
  g_free(raw);
  auto request = parse_request(text);
  if (!request) {
    // No id can be trusted from a message that was refused; the relay puts back the one it forwarded.
    pending->send(envelope(nullptr, fail(request.error())));
    return;
  }
  Json id = request.value().id;
  m_router->invoke(w.def.label, std::move(request).value(), w.channels,
                   [this, pending, id](Answer answer) {
                     auto text_out = std::make_shared<std::string>(envelope(id, answer));
                     post_to_main([pending, text_out] { pending->send(*text_out); });
                   });
}

void GtkApp::drain_channels(const std::string& label, ChannelQueue* queue) {
  HostWindow* w = find(label);
  if (!w || w->channels.get() != queue) return; // the page is gone
  auto batch = w->channels->take();
  if (batch.empty()) return;
  std::string text = "[";
  for (auto& [id, message] : batch) {
    if (text.size() > 1) text += ',';
    text += "{\"id\":";
    text += std::to_string(id);
    text += ",\"message\":";
    text += message;
    text += '}';
  }
  text += ']';
  std::string script = "window.__kelvaneRelay && window.__kelvaneRelay.deliver(" +
                       Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), bridge_world,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::future<Result<Json>> GtkApp::evaluate(std::string label, std::string script) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  post_to_main([this, label = std::move(label), script = std::move(script), promise] {
    HostWindow* w = find(label);
    if (!w) return promise->set_value(fail("window not found: " + label));
    auto* held = new std::shared_ptr<std::promise<Result<Json>>>(promise);
    webkit_web_view_call_async_javascript_function(
        w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<Result<Json>>>> p(
              static_cast<std::shared_ptr<std::promise<Result<Json>>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (!value) {
            (*p)->set_value(fail(error ? error->message : "script failed"));
            if (error) g_error_free(error);
            return;
          }
          if (jsc_value_is_undefined(value)) {
            (*p)->set_value(Json(nullptr));
          } else {
            char* json = jsc_value_to_json(value, 0);
            (*p)->set_value(json ? Json::parse(json, nullptr, false) : Json(nullptr));
            g_free(json);
          }
          g_object_unref(value);
        },
        held);
  });
  return future;
}

bool GtkApp::loaded(std::string_view label) const {
  HostWindow* w = find(label);
  return w && w->load_finished;
}

GtkWidget* GtkApp::native_window(std::string_view label) const {
  HostWindow* w = find(label);
  return w ? w->window : nullptr;
}

int run(HostConfig config) {
  g_set_prgname(std::string(config::identifier).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Failed to run the application: cannot open the display\n");
    return 1;
  }
  GtkApp app(std::move(config));
  return app.run();
}

} // namespace kelvane::host::gtk
