#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/dotenv.hpp"

namespace fs = std::filesystem;
using kelvane::app::load_dotenv;

namespace {

// The file format, apart from which variables the app honours.
std::optional<std::filesystem::path> load_every(const std::filesystem::path& start) {
  return load_dotenv(start, [](std::string_view, std::string_view) { return true; }).file;
}

class DotEnv : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kelvane-dotenv-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "a/b/c");
    for (auto* name : {"KV_ONE", "KV_TWO", "KV_THREE", "KV_KEEP", "KV_Q", "KV_SQ", "KV_EXP", "KV_AFTER",
                       "KV_NEAR", "KV_FAR", "KV_HASH", "KV_EMPTY"}) {
      ::unsetenv(name);
    }
  }
  void TearDown() override { fs::remove_all(root); }
  void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "<unset>";
  }
  fs::path root;
};

} // namespace

TEST_F(DotEnv, ParsesLinesAndNeverOverridesTheEnvironment) {
  ::setenv("KV_KEEP", "from-environment", 1);
  write(root / ".env",
        "# comment\n"
        "\n"
        "KV_ONE=1\n"
        "  KV_TWO = two words  \n"
        "KV_Q=\"double \\n quoted\" # trailing comment\n"
        "KV_SQ='single # not a comment'\n"
        "export KV_EXP=exported\n"
        "KV_HASH=value # comment\n"
        "KV_EMPTY=\n"
        "KV_KEEP=from-file\n");
  EXPECT_EQ(load_every(root), root / ".env");
  EXPECT_EQ(env("KV_ONE"), "1");
  EXPECT_EQ(env("KV_TWO"), "two words");
  EXPECT_EQ(env("KV_Q"), "double \n quoted");
  EXPECT_EQ(env("KV_SQ"), "single # not a comment");
  EXPECT_EQ(env("KV_EXP"), "exported");
  EXPECT_EQ(env("KV_HASH"), "value");
  EXPECT_EQ(env("KV_EMPTY"), "");
  EXPECT_EQ(env("KV_KEEP"), "from-environment");
}

TEST_F(DotEnv, BadLineStopsButEarlierLinesStay) {
  for (const char* bad : {"no equals sign", "1BAD=x", "KV_X=\"unterminated", "BAD KEY=x"}) {
    ::unsetenv("KV_ONE");
    ::unsetenv("KV_AFTER");
    write(root / ".env", std::string("KV_ONE=1\n") + bad + "\nKV_AFTER=2\n");
    load_every(root);
    EXPECT_EQ(env("KV_ONE"), "1") << bad;
    EXPECT_EQ(env("KV_AFTER"), "<unset>") << bad;
  }
}

TEST_F(DotEnv, NearestFileInParentsWins) {
  write(root / "a/.env", "KV_NEAR=near\n");
  write(root / ".env", "KV_FAR=far\n");
  EXPECT_EQ(load_every(root / "a/b/c"), root / "a/.env");
  EXPECT_EQ(env("KV_NEAR"), "near");
  EXPECT_EQ(env("KV_FAR"), "<unset>");
}
