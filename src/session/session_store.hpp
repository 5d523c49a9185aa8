#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "host/app.hpp"
#include "host/store.hpp"
#include "platform/credentials/credentials.hpp"

namespace kelvane::session {

// The ".session" store kept as one credential item (service = application identifier,
// account = ".session") whose secret is the store's JSON object. Opening it takes over a
// plain ".session" file left in the app data directory and deletes that file. Nothing is
// ever written to a plain file; without a credential store, opening fails.
class CredentialStoreBackend final : public host::StoreBackend {
public:
  CredentialStoreBackend(std::shared_ptr<platform::CredentialStore> credentials, platform::CredentialKey key,
                         std::filesystem::path plain_file);

  Result<Json> load() override;
  Result<void> save(const Json& object) override;

private:
  Result<Json> take_over_plain_file(Json item);

  std::mutex m_mutex;
  std::shared_ptr<platform::CredentialStore> m_credentials;
  platform::CredentialKey m_key;
  std::filesystem::path m_plain_file;
};

// The backend start-up installs with app.stores().set_backend(".session", ...), over the
// credential store the app chose.
std::shared_ptr<host::StoreBackend> make_session_store(const AppPaths& paths, std::string_view identifier,
                                                       std::shared_ptr<platform::CredentialStore> credentials);

} // namespace kelvane::session
