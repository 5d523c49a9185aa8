// The kelvane:// scheme: the embedded UI, decompressed on request.
#include "host/gtk/assets.hpp"

#include <string>

#include <libsoup/soup.h>

namespace kelvane::host::gtk {
namespace {

// Ends the request as a failed load, not as an HTTP answer with a 404 status, so the page gets no
// headers or body.
void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

// Answers one request before returning. An unparsable URI, a foreign host, an unknown path and a
// failed decompression all leave through the same not-found exit.
void serve(const Context& context, WebKitURISchemeRequest* request) {
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool ours = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  const Asset* asset = ours ? context.resolve(g_uri_get_path(uri)) : nullptr;
  // A missing asset becomes a failed Result, so one check covers it and a decompression error.
  // Past that check `asset` is non-null, which the MIME lookup below relies on.
  auto body = asset ? decompress(*asset) : Result<std::string>(fail("not found"));
  if (!body) return finish_not_found(request, body.error());

  // The bytes own the decompressed text until WebKit is done with it.
  auto* owned = new std::string(std::move(body).value());
  // The free function gets the string object, not its character data: deleting the string releases
  // both. The text must not be modified from here on, as the bytes point into its buffer.
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                       [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  const std::string mime(asset->mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // The response takes this reference.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", context.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

} // namespace

void serve_assets(WebKitWebContext* web, const Context& context) {
  webkit_web_context_register_uri_scheme(
      web, "kelvane",
      [](WebKitURISchemeRequest* request, gpointer data) { serve(*static_cast<const Context*>(data), request); },
      const_cast<Context*>(&context), nullptr);
}

} // namespace kelvane::host::gtk
