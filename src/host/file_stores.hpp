#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "host/store.hpp"

namespace kelvane::host {

// Largest store, as compact JSON text; a set that would pass it is refused.
inline constexpr std::size_t max_store_bytes = 1u << 20;

// Stores kept as JSON files in the app data directory, unless a backend was installed for a
// path. ".session" has no file form: without an installed backend it fails.
class FileStores final : public Stores {
public:
  explicit FileStores(std::filesystem::path data_dir);

  void set_backend(std::string path, std::shared_ptr<StoreBackend> backend) override;
  Result<Json> get(std::string_view path, std::string_view key) override;
  Result<void> set(std::string_view path, std::string_view key, Json value) override;
  Result<void> save(std::string_view path) override;

  // The rest of the store plugin's operations.
  Result<void> load(std::string_view path);
  Result<Json> snapshot(std::string_view path); // the whole object
  Result<bool> remove(std::string_view path, std::string_view key);
  Result<void> clear(std::string_view path);
  Result<void> reload(std::string_view path);

  // A store name is one plain file name: no directories, nothing outside the data directory.
  static Result<void> check_name(std::string_view path);

private:
  struct Open {
    std::mutex mutex;
    std::shared_ptr<StoreBackend> backend;
    bool loaded = false;
    Json object = Json::object();
    std::uint64_t snapshots = 0; // saves begun, under `mutex`
    std::mutex write_mutex;
    std::uint64_t written = 0; // the newest snapshot saved, under `write_mutex`
  };
  Result<std::shared_ptr<Open>> open(std::string_view path);
  template <class F>
  auto with_loaded(std::string_view path, F fn) -> decltype(fn(std::declval<Open&>()));

  std::filesystem::path m_dir;
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<Open>, std::less<>> m_stores;
};

// A store object in a JSON file, written atomically (temporary file, then rename).
class JsonFileBackend final : public StoreBackend {
public:
  explicit JsonFileBackend(std::filesystem::path file) : m_file(std::move(file)) {}
  Result<Json> load() override;
  Result<void> save(const Json& object) override;

private:
  std::filesystem::path m_file;
};

} // namespace kelvane::host
