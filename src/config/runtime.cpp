#include "config/runtime.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "kelvane/config.hpp"

namespace kelvane::config {
namespace {

Runtime& slot() {
  static Runtime runtime = built_in();
  return runtime;
}

// "key" in `section` replaces `out` when present; anything but a string is refused.
void take(const nlohmann::json& section, const char* where, const char* key, std::string& out) {
  auto it = section.find(key);
  if (it == section.end()) return;
  if (!it->is_string()) throw std::runtime_error(std::string("\"") + where + key + "\" must be a string");
  out = it->get<std::string>();
}

const nlohmann::json& section(const nlohmann::json& root, const char* key) {
  static const nlohmann::json empty = nlohmann::json::object();
  auto it = root.find(key);
  if (it == root.end()) return empty;
  if (!it->is_object()) throw std::runtime_error(std::string("\"") + key + "\" must be an object");
  return *it;
}

} // namespace

Runtime built_in() {
  return {
      .speech_region = std::string(speech_region),
      .speech_key = std::string(speech_key),
      .speech_endpoint = std::string(speech_endpoint),
      .speech_ca_file = std::string(speech_ca_file),
      .backend_url = std::string(backend_url),
      .chat_url = std::string(chat_url),
      .interview_url = std::string(interview_url),
      .interview_ws_url = std::string(interview_ws_url),
      .help_url = std::string(help_url),
      .help_ws_url = std::string(help_ws_url),
      .web_sign_in_url = std::string(web_sign_in_url),
      .support_email = std::string(support_email),
      .cognito_user_pool_id = std::string(cognito_user_pool_id),
      .cognito_client_id = std::string(cognito_client_id),
      .cognito_endpoint = std::string(cognito_endpoint),
      .code_execution_url = std::string(code_execution_url),
      .code_execution_host = std::string(code_execution_host),
      .code_execution_key = std::string(code_execution_key),
  };
}

std::optional<std::filesystem::path> config_file(const GetEnv& getenv) {
  auto set = [&](const char* name) -> std::optional<std::filesystem::path> {
    const char* v = getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::filesystem::path(v);
  };
  // Named explicitly: used even when missing, so the mistake shows instead of the built-in one.
  if (auto named = set("KELVANE_CONFIG")) return named;
  std::filesystem::path base;
  if (auto xdg = set("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) {
    base = *xdg;
  } else if (auto home = set("HOME")) {
    base = *home / ".config";
  } else {
    return std::nullopt;
  }
  auto file = base / "kelvane" / "config.json";
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return file;
  return std::nullopt;
}

Runtime load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("configuration " + file.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  auto root = nlohmann::json::parse(text.str(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    throw std::runtime_error("configuration " + file.string() + ": not a JSON object");
  }
  Runtime r = built_in();
  try {
    const auto& speech = section(root, "speech");
    take(speech, "speech.", "region", r.speech_region);
    take(speech, "speech.", "key", r.speech_key);
    take(speech, "speech.", "endpoint", r.speech_endpoint);
    take(speech, "speech.", "caFile", r.speech_ca_file);
    const auto& services = section(root, "services");
    take(services, "services.", "backendUrl", r.backend_url);
    take(services, "services.", "chatUrl", r.chat_url);
    take(services, "services.", "interviewUrl", r.interview_url);
    take(services, "services.", "interviewWsUrl", r.interview_ws_url);
    take(services, "services.", "helpUrl", r.help_url);
    take(services, "services.", "helpWsUrl", r.help_ws_url);
    take(services, "services.", "webSignInUrl", r.web_sign_in_url);
    take(services, "services.", "supportEmail", r.support_email);
    const auto& cognito = section(root, "cognito");
    take(cognito, "cognito.", "userPoolId", r.cognito_user_pool_id);
    take(cognito, "cognito.", "clientId", r.cognito_client_id);
    take(cognito, "cognito.", "endpoint", r.cognito_endpoint);
    const auto& code = section(root, "codeExecution");
    take(code, "codeExecution.", "url", r.code_execution_url);
    take(code, "codeExecution.", "host", r.code_execution_host);
    take(code, "codeExecution.", "key", r.code_execution_key);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("configuration " + file.string() + ": " + e.what());
  }
  return r;
}

const Runtime& current() { return slot(); }

void use(Runtime runtime) { slot() = std::move(runtime); }

nlohmann::json ui_config(const Runtime& r) {
  return {
      {"productName", std::string(product_name)},
      {"identifier", std::string(identifier)},
      {"version", std::string(version)},
      {"services",
       {{"backendUrl", r.backend_url},
        {"chatUrl", r.chat_url},
        {"interviewUrl", r.interview_url},
        {"interviewWsUrl", r.interview_ws_url},
        {"helpUrl", r.help_url},
        {"helpWsUrl", r.help_ws_url},
        {"webSignInUrl", r.web_sign_in_url},
        {"supportEmail", r.support_email}}},
      {"cognito", {{"userPoolId", r.cognito_user_pool_id}, {"clientId", r.cognito_client_id}, {"endpoint", r.cognito_endpoint}}},
      {"codeExecution", {{"url", r.code_execution_url}, {"host", r.code_execution_host}, {"key", r.code_execution_key}}},
  };
}

} // namespace kelvane::config
