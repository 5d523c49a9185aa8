#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "config/runtime.hpp"
#include "kelvane/config.hpp"

namespace fs = std::filesystem;
namespace config = kelvane::config;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ConfigLookup : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kelvane-config-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path write(const fs::path& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
    return root / rel;
  }
  std::optional<fs::path> lookup(std::map<std::string, std::string> env) {
    return config::config_file([&env, this](const char* name) -> const char* {
      auto it = env.find(name);
      if (it == env.end()) return nullptr;
      held = it->second;
      return held.c_str();
    });
  }
  fs::path root;
  std::string held;
};

TEST_F(ConfigLookup, ExplicitFileThenXdgFileThenBuiltIn) {
  auto xdg = write("xdg/kelvane/config.json", "{}");
  auto home = write("home/.config/kelvane/config.json", "{}");
  auto named = (root / "named.json").string();
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  } cases[] = {
      {"KELVANE_CONFIG wins over the XDG file", {{"KELVANE_CONFIG", named}, {"XDG_CONFIG_HOME", (root / "xdg").string()}}, named},
      {"a named file is used even when missing", {{"KELVANE_CONFIG", named}}, named},
      {"empty KELVANE_CONFIG counts as unset", {{"KELVANE_CONFIG", ""}, {"XDG_CONFIG_HOME", (root / "xdg").string()}}, xdg},
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", (root / "xdg").string()}, {"HOME", (root / "home").string()}}, xdg},
      {"~/.config when XDG_CONFIG_HOME is unset", {{"HOME", (root / "home").string()}}, home},
      {"~/.config when XDG_CONFIG_HOME is relative", {{"XDG_CONFIG_HOME", "xdg"}, {"HOME", (root / "home").string()}}, home},
      {"built-in when the XDG file is absent", {{"XDG_CONFIG_HOME", (root / "empty").string()}, {"HOME", (root / "home").string()}}, std::nullopt},
      {"built-in with no HOME at all", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.env), c.expected) << c.what;
}

TEST_F(ConfigLookup, FileReplacesOnlyTheKeysItHolds) {
  auto file = write("config.json", R"({"services": {"backendUrl": "https://api.example.test"},
                                      "speech": {"region": "westeurope"},
                                      "productName": "Other", "unknown": 1})");
  auto loaded = config::load(file);
  auto expected = config::built_in();
  expected.backend_url = "https://api.example.test";
  expected.speech_region = "westeurope";
  EXPECT_EQ(loaded, expected);
  // The identity of the build stays: it names the keyring item and the data folders.
  EXPECT_EQ(config::ui_config(loaded)["productName"], std::string(config::product_name));
  EXPECT_EQ(config::ui_config(loaded)["services"]["backendUrl"], "https://api.example.test");
  EXPECT_FALSE(has(config::ui_config(loaded).dump(), loaded.speech_key)) << "the speech key stays native";
}

TEST_F(ConfigLookup, BadFilesAreRefusedNamingTheKeyNeverTheValue) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"not json", "not a JSON object"},
      {"[1, 2]", "not a JSON object"},
      {R"({"services": "secret-value"})", "\"services\" must be an object"},
      {R"({"codeExecution": {"key": 12345}})", "\"codeExecution.key\" must be a string"},
  };
  for (const auto& c : cases) {
    auto file = write("bad.json", c.text);
    try {
      config::load(file);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const std::runtime_error& e) {
      std::string message = e.what();
      EXPECT_TRUE(has(message, file.string())) << message;
      EXPECT_TRUE(has(message, c.message)) << message;
      EXPECT_FALSE(has(message, "secret-value")) << message;
      EXPECT_FALSE(has(message, "12345")) << message;
    }
  }
  EXPECT_THROW(config::load(root / "missing.json"), std::runtime_error);
}

} // namespace
