// The .env file found at start-up: only the variables the app honours get through.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/dotenv.hpp"

namespace fs = std::filesystem;
using kelvane::app::honoured_env_variable;
using kelvane::app::load_dotenv;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

} // namespace

TEST(DotEnvAllowList, OnlyHonouredVariablesAreSetFromAFileTwoDirectoriesUp) {
  const fs::path root = fs::temp_directory_path() / ("kelvane-env-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "repo/sub");
  struct Case {
    const char* name;
    std::string line_value;
    const char* before; // nullptr: unset before loading
    std::string after;  // what the process sees afterwards
  };
  const Case cases[] = {
      // allowed
      {"G_MESSAGES_DEBUG", "all", nullptr, "all"},
      {"LC_MESSAGES", "de_DE.UTF-8", nullptr, "de_DE.UTF-8"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1", nullptr, "1"},
      // already set: keeps its value
      {"GDK_SCALE", "3", "2", "2"},
      // code, ports, file redirection and locale paths: skipped
      {"GTK_MODULES", "evil", nullptr, "<unset>"},
      {"LD_PRELOAD", "/tmp/evil.so", nullptr, "<unset>"},
      {"GIO_EXTRA_MODULES", "/tmp/evil", nullptr, "<unset>"},
      {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9222", nullptr, "<unset>"},
      {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9223", nullptr, "<unset>"},
      {"GTK_DEBUG", "interactive", nullptr, "<unset>"},
      {"XDG_DATA_HOME", "/tmp/elsewhere", nullptr, "<unset>"},
      {"KELVANE_RESOURCE_DIR", "/tmp/elsewhere", nullptr, "<unset>"},
      {"LC_ALL", "/tmp/locale", nullptr, "<unset>"},
  };
  std::string file;
  for (const auto& c : cases) {
    if (c.before) ::setenv(c.name, c.before, 1);
    else ::unsetenv(c.name);
    file += std::string(c.name) + "=" + c.line_value + "\n";
  }
  file += "GTK_MODULES=twice\n";
  std::ofstream(root / ".env") << file;

  auto loaded = load_dotenv(root / "repo/sub", honoured_env_variable);
  EXPECT_EQ(loaded.file, root / ".env");
  std::vector<std::string> expected_skipped;
  for (const auto& c : cases) {
    EXPECT_EQ(env(c.name), c.after) << c.name;
    if (c.after == "<unset>") expected_skipped.push_back(c.name);
  }
  // Named once each, in file order; values never appear.
  EXPECT_EQ(loaded.skipped, expected_skipped);
  for (const auto& c : cases) ::unsetenv(c.name);
  fs::remove_all(root);
}
