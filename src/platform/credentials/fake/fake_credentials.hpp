#pragma once
#include <map>
#include <mutex>
#include <utility>

#include "platform/credentials/credentials.hpp"

namespace kelvane::platform {

// In-memory credential store for unit tests. `unavailable` makes every call fail as a
// store without a secret service would.
class FakeCredentialStore : public CredentialStore {
public:
  Result<std::optional<std::string>> read(const CredentialKey& key) override {
    std::lock_guard lock(m_mutex);
    if (unavailable) return fail(CredentialErrc::unavailable, *unavailable);
    ++reads;
    auto it = m_items.find({key.service, key.account});
    if (it == m_items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<void> write(const CredentialKey& key, std::string_view secret) override {
    std::lock_guard lock(m_mutex);
    if (unavailable) return fail(CredentialErrc::unavailable, *unavailable);
    ++writes;
    m_items[{key.service, key.account}] = std::string(secret);
    return {};
  }
  Result<void> remove(const CredentialKey& key) override {
    std::lock_guard lock(m_mutex);
    if (unavailable) return fail(CredentialErrc::unavailable, *unavailable);
    m_items.erase({key.service, key.account});
    return {};
  }

  std::optional<std::string> peek(const CredentialKey& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find({key.service, key.account});
    if (it == m_items.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::string> unavailable;
  int reads = 0;
  int writes = 0;

private:
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::string> m_items;
};

} // namespace kelvane::platform
