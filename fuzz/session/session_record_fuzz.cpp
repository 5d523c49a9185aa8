// Any bytes as the credential item's secret: opening the store and reading the record
// answer a value or an error, and a parsed record's debug form never depends on a token.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/credentials/fake/fake_credentials.hpp"
#include "session/session.hpp"
#include "session/session_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane;
  auto credentials = std::make_shared<platform::FakeCredentialStore>();
  const platform::CredentialKey key{"dev.kelvane.fuzz", ".session"};
  (void)credentials->write(key, std::string(reinterpret_cast<const char*>(data), size));
  auto backend = session::make_session_store(AppPaths{}, "dev.kelvane.fuzz", credentials);
  auto object = backend->load();
  if (!object) return 0;
  auto it = object.value().find("userSession");
  if (it == object.value().end()) return 0;
  auto record = session::parse_session(*it);
  if (!record) return 0;
  // Masking means a token's value has no influence on the form beyond being empty or not.
  session::Session other = record.value();
  for (auto* token : {&other.access_token, &other.id_token, &other.refresh_token}) {
    if (*token && !(*token)->empty()) *token = "x";
  }
  if (session::debug_form(record.value()) != session::debug_form(other)) std::abort();
  (void)session::is_logged_in(record.value());
  return 0;
}
