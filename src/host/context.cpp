#include "host/context.hpp"

#include <algorithm>
#include <stdexcept>

#include <brotli/decode.h>
#include <brotli/encode.h>

#include "host/mime.hpp"
#include "config/runtime.hpp"

namespace kelvane::host {
namespace {

// "http://127.0.0.1:8091/api" -> "http://127.0.0.1:8091"; empty when it is not a URL.
std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  auto path = url.find_first_of("/?#", scheme_end + 3);
  auto origin = std::string(url.substr(0, path));
  for (char c : origin) {
    if (c == ' ' || c == ';' || c == ',' || c == '\'' || c == '"') return {}; // would break the policy
  }
  return origin;
}

std::string_view strip(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

} // namespace

std::string content_security_policy() {
  std::vector<std::string> origins;
  const auto& c = config::current();
  for (const auto& url : {c.backend_url, c.chat_url, c.interview_url, c.interview_ws_url, c.help_url, c.help_ws_url,
                          c.cognito_endpoint, c.code_execution_url}) {
    auto o = origin_of(url);
    if (!o.empty() && std::find(origins.begin(), origins.end(), o) == origins.end()) origins.push_back(o);
  }
  std::string connect = "connect-src 'self'";
  for (auto& o : origins) connect += " " + o;
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self' data:; " + connect +
         "; worker-src 'self' blob:; frame-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'";
}

const Asset* Context::find(std::string_view path) const {
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != assets.end() && it->path == path ? &*it : nullptr;
}

const Asset* Context::resolve(std::string_view request_path) const {
  auto path = strip(request_path);
  if (!path.empty()) {
    if (auto* a = find(path)) return a;
  }
  return find("index.html");
}

Result<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  auto status = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                        &size, reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    return fail("Failed to decompress embedded asset " + std::string(asset.path));
  }
  return out;
}

std::unique_ptr<Context> make_context(const std::map<std::string, std::string>& files) {
  auto ctx = std::make_unique<Context>();
  ctx->content_security_policy = content_security_policy();
  for (const auto& [path, content] : files) {
    std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    std::size_t size = packed.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const uint8_t*>(content.data()), &size,
                               reinterpret_cast<uint8_t*>(packed.data()))) {
      throw std::runtime_error("Failed to compress " + path);
    }
    packed.resize(size);
    const std::string* name = ctx->owned.emplace_back(std::make_unique<std::string>(strip(path))).get();
    const std::string* body = ctx->owned.emplace_back(std::make_unique<std::string>(std::move(packed))).get();
    ctx->assets.push_back({*name, mime_type(*name), *body, content.size()});
  }
  std::sort(ctx->assets.begin(), ctx->assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
  return ctx;
}

} // namespace kelvane::host
