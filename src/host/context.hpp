#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kelvane::host {

// One file of the embedded UI, brotli-compressed.
struct Asset {
  std::string_view path; // without the leading slash: "index.html", "assets/index-abc.js"
  std::string_view mime;
  std::string_view brotli;
  std::size_t size = 0; // decompressed
};

// The compiled-in application context: the embedded UI and the page policy it is served with.
struct Context {
  std::vector<Asset> assets; // sorted by path
  std::string content_security_policy;

  // The asset for a request path; unknown paths get "index.html" (every route of the UI).
  // Null only when there is no index.html at all.
  const Asset* resolve(std::string_view request_path) const;
  const Asset* find(std::string_view path) const;

  // Bytes owned by contexts built at run time (tests).
  std::vector<std::unique_ptr<std::string>> owned;
};

// The policy every served page carries: our own scripts only, no frames or plugins, and
// connections only to ourselves and the configured services.
std::string content_security_policy();

// The UI embedded at build time. Pure (no GTK); throws std::runtime_error on failure.
std::unique_ptr<Context> build_context();

// A context over the given files (path -> content), compressed now. For tests and tools.
std::unique_ptr<Context> make_context(const std::map<std::string, std::string>& files);

Result<std::string> decompress(const Asset& asset);

} // namespace kelvane::host
