#include "app/dotenv.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvane::app {
namespace fs = std::filesystem;
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool valid_key(std::string_view key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key.front()))) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
  }
  return true;
}

// KEY=VALUE with optional "export ", quotes and trailing comments; nullopt for a bad line.
std::optional<std::pair<std::string, std::string>> parse_line(std::string_view line) {
  line = trim(line);
  if (line.starts_with("export ")) line = trim(line.substr(7));
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto key = trim(line.substr(0, eq));
  if (!valid_key(key)) return std::nullopt;
  auto value = trim(line.substr(eq + 1));

  std::string out;
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    const char quote = value.front();
    auto close = value.find(quote, 1);
    if (close == std::string_view::npos) return std::nullopt;
    auto rest = trim(value.substr(close + 1));
    if (!rest.empty() && rest.front() != '#') return std::nullopt;
    auto body = value.substr(1, close - 1);
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (quote == '"' && body[i] == '\\' && i + 1 < body.size() && body[i + 1] == 'n') {
        out += '\n';
        ++i;
      } else {
        out += body[i];
      }
    }
  } else {
    if (auto hash = value.find(" #"); hash != std::string_view::npos) value = trim(value.substr(0, hash));
    out = value;
  }
  return std::pair{std::string(key), std::move(out)};
}

} // namespace

DotenvLoad load_dotenv(const fs::path& start, const DotenvFilter& allowed) {
  DotenvLoad result;
  std::error_code ec;
  fs::path dir = fs::absolute(start, ec);
  if (ec) return result;
  for (; !dir.empty(); dir = dir.parent_path()) {
    fs::path candidate = dir / ".env";
    std::error_code missing;
    if (fs::is_regular_file(candidate, missing)) {
      std::ifstream in(candidate);
      if (!in) return result;
      result.file = candidate;
      std::string line;
      while (std::getline(in, line)) {
        auto t = trim(line);
        if (t.empty() || t.front() == '#') continue;
        auto entry = parse_line(t);
        if (!entry) break;
        if (!allowed(entry->first, entry->second)) {
          if (std::ranges::find(result.skipped, entry->first) == result.skipped.end()) {
            result.skipped.push_back(entry->first);
          }
          continue;
        }
        ::setenv(entry->first.c_str(), entry->second.c_str(), /*overwrite=*/0);
      }
      return result;
    }
    if (dir == dir.root_path()) break;
  }
  return result;
}

bool honoured_env_variable(std::string_view name, std::string_view value) {
  // Locale names; glibc and gettext take a name holding a '/' as a path.
  static constexpr std::string_view locale[] = {"LANG",       "LANGUAGE", "LC_ALL",     "LC_MESSAGES", "LC_CTYPE",
                                                "LC_NUMERIC", "LC_TIME",  "LC_COLLATE", "LC_MONETARY"};
  static constexpr std::string_view behaviour[] = {
      "G_MESSAGES_DEBUG",                // GLib debug messages on standard error
      "GDK_SCALE", "GDK_DPI_SCALE",      // interface scale
      "WEBKIT_DISABLE_COMPOSITING_MODE", // rendering fallbacks for weak graphics drivers
      "WEBKIT_DISABLE_DMABUF_RENDERER",
      "NO_AT_BRIDGE",                    // no accessibility bus connection
  };
  if (std::ranges::find(locale, name) != std::end(locale)) return value.find('/') == std::string_view::npos;
  return std::ranges::find(behaviour, name) != std::end(behaviour);
}

} // namespace kelvane::app
