#pragma once
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::config {

// The service side of the configuration: what an installed copy may be pointed elsewhere with.
// Name, identifier and version stay those of the build (they name the keyring item and folders).
struct Runtime {
  std::string speech_region;
  std::string speech_key; // secret: only into the speech connection header
  std::string speech_endpoint;
  std::string speech_ca_file;

  std::string backend_url;
  std::string chat_url;
  std::string interview_url;
  std::string interview_ws_url;
  std::string help_url;
  std::string help_ws_url;
  std::string web_sign_in_url;
  std::string support_email;

  std::string cognito_user_pool_id;
  std::string cognito_client_id;
  std::string cognito_endpoint;

  std::string code_execution_url;
  std::string code_execution_host;
  std::string code_execution_key; // secret

  bool operator==(const Runtime&) const = default;
};

// The configuration compiled into the binary.
Runtime built_in();

using GetEnv = std::function<const char*(const char*)>;

// The file the configuration is read from, in this order: $KELVANE_CONFIG (it must exist), then
// $XDG_CONFIG_HOME/kelvane/config.json (~/.config when unset or relative) when present; none means
// the built-in configuration.
std::optional<std::filesystem::path> config_file(const GetEnv& getenv = std::getenv);

// The built-in configuration with the values of `file` laid over it (same shape as the build's
// config/default.json; keys it leaves out keep their built-in value). Throws std::runtime_error
// naming the file and the key, never a value, when the file is unreadable or malformed.
Runtime load(const std::filesystem::path& file);

// The configuration in force for this process: built-in until `use` is called at start-up.
const Runtime& current();
void use(Runtime runtime);

// What the pages get (the UI's configuration shape). Holds no speech values.
nlohmann::json ui_config(const Runtime& runtime);

} // namespace kelvane::config
