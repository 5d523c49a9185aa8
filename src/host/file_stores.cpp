#include "host/file_stores.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace kelvane::host {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view session_store = ".session";

} // namespace

Result<Json> JsonFileBackend::load() {
  std::error_code ec;
  if (!fs::exists(m_file, ec)) return Json::object();
  std::ifstream in(m_file, std::ios::binary);
  if (!in) return fail("Failed to read store " + m_file.filename().string());
  std::stringstream text;
  text << in.rdbuf();
  Json object = Json::parse(text.str(), nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    return fail("Store " + m_file.filename().string() + " is not a JSON object");
  }
  return object;
}

Result<void> JsonFileBackend::save(const Json& object) {
  std::error_code ec;
  fs::create_directories(m_file.parent_path(), ec);
  if (ec) return fail("Failed to create the store directory: " + ec.message());
  auto temp = m_file;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << object.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return fail("Failed to write store " + m_file.filename().string());
    }
  }
  fs::rename(temp, m_file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return fail("Failed to write store " + m_file.filename().string() + ": " + ec.message());
  }
  return {};
}

FileStores::FileStores(fs::path data_dir) : m_dir(std::move(data_dir)) {}

Result<void> FileStores::check_name(std::string_view path) {
  if (path.empty() || path.size() > 200 || path == "." || path == "..") {
    return fail("Invalid store path \"" + std::string(path.substr(0, 200)) + "\"");
  }
  for (char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    if (!plain) return fail("Invalid store path \"" + std::string(path) + "\": use a plain file name");
  }
  return {};
}

void FileStores::set_backend(std::string path, std::shared_ptr<StoreBackend> backend) {
  std::lock_guard lock(m_mutex);
  auto& slot = m_stores[path];
  if (!slot) slot = std::make_shared<Open>();
  std::lock_guard store_lock(slot->mutex);
  slot->backend = std::move(backend);
  slot->loaded = false;
}

Result<std::shared_ptr<FileStores::Open>> FileStores::open(std::string_view path) {
  if (auto ok = check_name(path); !ok) return ok.failure();
  std::lock_guard lock(m_mutex);
  auto it = m_stores.find(path);
  if (it != m_stores.end() && it->second->backend) return it->second;
  if (path == session_store) {
    // Credentials never go to a plain file.
    return fail("The store \".session\" has no secure backend");
  }
  auto& slot = m_stores[std::string(path)];
  if (!slot) slot = std::make_shared<Open>();
  if (!slot->backend) slot->backend = std::make_shared<JsonFileBackend>(m_dir / std::string(path));
  return slot;
}

template <class F>
auto FileStores::with_loaded(std::string_view path, F fn) -> decltype(fn(std::declval<Open&>())) {
  auto store = open(path);
  if (!store) return store.failure();
  Open& s = *store.value();
  std::lock_guard lock(s.mutex);
  if (!s.loaded) {
    auto object = s.backend->load();
    if (!object) return object.failure();
    s.object = object.value().is_object() ? std::move(object).value() : Json::object();
    s.loaded = true;
  }
  return fn(s);
}

Result<Json> FileStores::get(std::string_view path, std::string_view key) {
  return with_loaded(path, [&](Open& s) -> Result<Json> {
    auto it = s.object.find(key);
    return it == s.object.end() ? Json(nullptr) : *it;
  });
}

Result<void> FileStores::set(std::string_view path, std::string_view key, Json value) {
  return with_loaded(path, [&](Open& s) -> Result<void> {
    std::optional<Json> previous;
    if (auto it = s.object.find(key); it != s.object.end()) previous = std::move(*it);
    Json& slot = s.object[std::string(key)];
    slot = std::move(value);
    const std::size_t size = s.object.dump(-1, ' ', false, Json::error_handler_t::replace).size();
    if (size <= max_store_bytes) return {};
    if (previous) slot = std::move(*previous);
    else s.object.erase(std::string(key));
    return fail("Store " + std::string(path) + " would grow to " + std::to_string(size) + " bytes, over its limit of " +
                std::to_string(max_store_bytes) + " bytes");
  });
}

Result<void> FileStores::save(std::string_view path) {
  Open* store = nullptr; // stores are never dropped while FileStores lives
  std::uint64_t generation = 0;
  auto copy = with_loaded(path, [&](Open& s) -> Result<Json> {
    store = &s;
    generation = ++s.snapshots;
    return s.object;
  });
  if (!copy) return copy.failure();
  // Written outside the store's lock, so readers never wait for the disk; of two saves racing,
  // the older snapshot never replaces the newer one.
  std::lock_guard lock(store->write_mutex);
  if (generation < store->written) return {};
  auto saved = store->backend->save(copy.value());
  if (saved) store->written = generation;
  return saved;
}

Result<void> FileStores::load(std::string_view path) {
  return with_loaded(path, [](Open&) -> Result<void> { return {}; });
}

Result<Json> FileStores::snapshot(std::string_view path) {
  return with_loaded(path, [](Open& s) -> Result<Json> { return s.object; });
}

Result<bool> FileStores::remove(std::string_view path, std::string_view key) {
  return with_loaded(path, [&](Open& s) -> Result<bool> {
    auto it = s.object.find(key);
    if (it == s.object.end()) return false;
    s.object.erase(it);
    return true;
  });
}

Result<void> FileStores::clear(std::string_view path) {
  return with_loaded(path, [](Open& s) -> Result<void> {
    s.object = Json::object();
    return {};
  });
}

Result<void> FileStores::reload(std::string_view path) {
  return with_loaded(path, [](Open& s) -> Result<void> {
    auto object = s.backend->load();
    if (!object) return object.failure();
    s.object = object.value().is_object() ? std::move(object).value() : Json::object();
    return {};
  });
}

} // namespace kelvane::host
