#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kelvane::host {

// Where one key-value store keeps its JSON object. Plain stores are files in the app
// data directory; the ".session" store is a credential-store item (never a plain file).
class StoreBackend {
public:
  virtual ~StoreBackend() = default;
  // The stored object, or an empty object when nothing is stored yet.
  virtual Result<Json> load() = 0;
  virtual Result<void> save(const Json& object) = 0;
};

// The store plugin's open stores: one per path per process, shared by the shell and
// every window. All methods are thread-safe; a store is loaded on first use.
class Stores {
public:
  virtual ~Stores() = default;
  // Must be called before the store is first used (at start-up).
  virtual void set_backend(std::string path, std::shared_ptr<StoreBackend> backend) = 0;
  // The value under key; null when absent. Fails when the store cannot be opened.
  virtual Result<Json> get(std::string_view path, std::string_view key) = 0;
  virtual Result<void> set(std::string_view path, std::string_view key, Json value) = 0;
  virtual Result<void> save(std::string_view path) = 0;
};

} // namespace kelvane::host
