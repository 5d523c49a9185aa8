#include "session/session_store.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "session/session.hpp"

namespace kelvane::session {
namespace fs = std::filesystem;
namespace {

// Parse errors quote the input, which holds tokens: only a fixed text leaves here.
std::optional<Json> parse_object(const std::string& text) {
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

void wipe(std::string& s) { std::fill(s.begin(), s.end(), '\0'); }

} // namespace

CredentialStoreBackend::CredentialStoreBackend(std::shared_ptr<platform::CredentialStore> credentials,
                                               platform::CredentialKey key, fs::path plain_file)
    : m_credentials(std::move(credentials)), m_key(std::move(key)), m_plain_file(std::move(plain_file)) {}

Result<Json> CredentialStoreBackend::load() {
  std::lock_guard lock(m_mutex);
  auto item = m_credentials->read(m_key);
  if (!item) return item.failure();
  Json object = Json::object();
  if (item.value()) {
    auto parsed = parse_object(*item.value());
    wipe(*item.value());
    if (!parsed) return fail("The stored session is not a JSON object");
    object = std::move(*parsed);
  }
  return take_over_plain_file(std::move(object));
}

Result<Json> CredentialStoreBackend::take_over_plain_file(Json item) {
  std::error_code ec;
  if (m_plain_file.empty() || !fs::is_regular_file(m_plain_file, ec)) return item;
  std::string text;
  {
    std::ifstream in(m_plain_file, std::ios::binary);
    if (!in) return item; // unreadable: left alone, the credential item is what counts
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto plain = parse_object(text);
  wipe(text);
  if (!plain) {
    // Not ours to guess at; it stays where it is and the store opens from the item.
    std::fprintf(stderr, "Ignoring %s: it does not hold a JSON object\n", m_plain_file.c_str());
    return item;
  }
  // The credential item is the newer copy: its keys win, the file fills in the rest.
  Json merged = std::move(*plain);
  for (auto& [key, value] : item.items()) merged[key] = value;
  std::string secret = merged.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto written = m_credentials->write(m_key, secret);
  wipe(secret);
  if (!written) return written.failure(); // the file stays until the item holds its content
  if (!fs::remove(m_plain_file, ec) && ec) {
    return fail("Failed to delete the plain session file: " + ec.message());
  }
  return merged;
}

Result<void> CredentialStoreBackend::save(const Json& object) {
  if (!object.is_object()) return fail("The session store holds a JSON object");
  std::lock_guard lock(m_mutex);
  // Signing out empties the store: then there is nothing to keep, not an item holding "{}".
  if (object.empty()) return m_credentials->remove(m_key);
  std::string secret = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto written = m_credentials->write(m_key, secret);
  wipe(secret);
  return written;
}

std::shared_ptr<host::StoreBackend> make_session_store(const AppPaths& paths, std::string_view identifier,
                                                       std::shared_ptr<platform::CredentialStore> credentials) {
  platform::CredentialKey key{std::string(identifier), std::string(store_path)};
  fs::path plain = paths.data_dir.empty() ? fs::path() : paths.data_dir / std::string(store_path);
  return std::make_shared<CredentialStoreBackend>(std::move(credentials), std::move(key), std::move(plain));
}

} // namespace kelvane::session
