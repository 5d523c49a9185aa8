/*
 * Builds the application context from the embedded UI: the content security policy, then one entry
 * per asset, located in a single shared blob by offset and length.
 */
#include <stdexcept>

#include "host/context.hpp"
#include "host/embedded_assets.hpp"

namespace kelvane::host {

std::unique_ptr<Context> build_context() {
  auto ctx = std::make_unique<Context>();
  ctx->content_security_policy = content_security_policy();
  const unsigned char* blob = embedded_blob();
  for (const auto& a : embedded_assets()) {
    ctx->assets.push_back({a.path, a.mime,
                           std::string_view(reinterpret_cast<const char*>(blob) + a.offset, a.length), a.size});
  }
  // Refuses to start without the entry page.
  if (!ctx->find("index.html")) throw std::runtime_error("the embedded UI has no index.html");
  return ctx;
}

} // namespace kelvane::host
