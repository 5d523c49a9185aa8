#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error_category.hpp"
#include "core/result.hpp"

namespace kelvane::platform {

// Why the credential store failed; each value's text begins the error's message, and what
// was missing or went wrong follows it.
enum class CredentialErrc {
  unavailable = 1, // no session bus, no secret service, a locked keyring, no answer in time
  failed,          // the store answered with an error of its own
};
inline const std::error_category& credential_category() {
  static const auto& category = *new EnumCategory("credentials", {"Credential store unavailable", "Credential store error"});
  return category;
}
inline std::error_code make_error_code(CredentialErrc e) { return {static_cast<int>(e), credential_category()}; }

// One generic-password item of the system credential store, named by two attributes.
struct CredentialKey {
  std::string service; // the application identifier
  std::string account; // e.g. ".session"
};

// The system credential store. Calls block the caller until the store answers or the
// backend's own timeout ends them; errors say which part is missing (no session bus, no
// secret service, locked keyring, timeout) and never contain the secret.
class CredentialStore {
public:
  virtual ~CredentialStore() = default;
  // std::nullopt when no such item exists.
  virtual Result<std::optional<std::string>> read(const CredentialKey& key) = 0;
  // Creates or replaces the item.
  virtual Result<void> write(const CredentialKey& key, std::string_view secret) = 0;
  // Removing an item that does not exist succeeds.
  virtual Result<void> remove(const CredentialKey& key) = 0;
};

// The Secret Service (gnome-keyring, KWallet) through libsecret.
std::shared_ptr<CredentialStore> make_secret_service_store(
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace kelvane::platform

template <>
struct std::is_error_code_enum<kelvane::platform::CredentialErrc> : std::true_type {};
