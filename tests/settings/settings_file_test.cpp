#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "settings/settings_file.hpp"
#include "settings/test_app.hpp"

namespace kelvane::settings {
namespace {
namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr const char* defaults_text =
    "{\n  \"opacity\": 1.0,\n  \"contentProtected\": false,\n  \"blackholeStepsShows\": true\n}";

class SettingsFile : public ::testing::Test {
protected:
  testing::TestApp app;
  const AppPaths& paths = app.paths();
  fs::path file() const { return paths.data_dir / "settings.json"; }
  void put(const std::string& text) {
    fs::create_directories(paths.data_dir);
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string contents() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(SettingsFile, FirstStartCreatesDirectoryAndDefaultsSilently) {
  EXPECT_EQ(read_settings(paths).error(), "Settings file does not exist");
  CaptureStdout();
  ASSERT_TRUE(ensure_settings_file(paths).ok());
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(contents(), defaults_text);
  auto s = read_settings(paths);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), default_settings);
  // no temporary file is left beside it
  EXPECT_EQ(std::distance(fs::directory_iterator(paths.data_dir), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, StartupCheckKeepsParsableFilesAndReplacesOthers) {
  struct Case {
    std::string stored;
    std::string printed;
    std::string after;
  };
  const std::string odd = R"({"opacity":2.0,"contentProtected":true,"blackholeStepsShows":false,"x":1})";
  const Case cases[] = {
      {odd, "", odd}, // parses; the range is not the start-up check's concern
      {R"({"opacity":0.5})", "Settings file corrupted, recreating...\n", defaults_text},
      {"", "Settings file corrupted, recreating...\n", defaults_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    put(c.stored);
    CaptureStdout();
    ASSERT_TRUE(ensure_settings_file(paths).ok());
    EXPECT_EQ(GetCapturedStdout(), c.printed);
    EXPECT_EQ(contents(), c.after);
  }
}

TEST_F(SettingsFile, UnreadableFileIsReportedAndAFailedWriteNamesTheSystemError) {
  fs::create_directories(file()); // a directory where the file should be
  CaptureStdout();
  auto r = ensure_settings_file(paths);
  EXPECT_EQ(GetCapturedStdout(), "Settings file unreadable, recreating...\n");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to write settings file: ")) << r.error();
  EXPECT_TRUE(read_settings(paths).error().starts_with("Failed to read settings file: "));
}

TEST_F(SettingsFile, PathErrors) {
  AppPaths none;
  EXPECT_EQ(read_settings(none).error(), "Failed to get app data directory");
  // a plain file where a parent directory must be created
  fs::create_directories(paths.data_dir.parent_path());
  std::ofstream(paths.data_dir.parent_path() / "blocker") << "x";
  AppPaths blocked{paths.data_dir.parent_path() / "blocker" / "app", {}, {}};
  auto r = ensure_settings_file(blocked);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to create app data directory: ")) << r.error();
}

TEST_F(SettingsFile, RangeIsEnforcedOnReadAndWrite) {
  put(R"({"opacity":1.5,"contentProtected":false,"blackholeStepsShows":true})");
  EXPECT_EQ(read_settings(paths).error(), "Opacity must be between 0.0 and 1.0");
  const std::string before = contents();
  EXPECT_EQ(write_settings(paths, Settings{-0.01f, false, true}).error(), "Opacity must be between 0.0 and 1.0");
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(write_settings(paths, Settings{0.25f, true, true}).value(), "Settings saved successfully");
  EXPECT_EQ(read_settings(paths).value(), (Settings{0.25f, true, true}));
}

// Overlapping read-modify-write cycles of different fields with reads in between: every
// read parses and each field ends at its writer's last value.
TEST_F(SettingsFile, ConcurrentUpdatesLoseNothingAndReadsAlwaysParse) {
  ASSERT_TRUE(ensure_settings_file(paths).ok());
  constexpr int rounds = 200;
  std::atomic<int> bad_reads{0};
  std::atomic<int> failed_updates{0};
  auto reader = [&] {
    auto r = read_settings(paths);
    if (!r.ok()) ++bad_reads;
  };
  auto update = [&](auto change) {
    auto r = update_settings(paths, [&](Settings& s) -> Result<void> {
      change(s);
      return {};
    });
    if (!r.ok()) ++failed_updates;
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] { // opacity writer, last value 0.75
    for (int i = 1; i <= rounds; ++i) {
      update([i, rounds](Settings& s) { s.opacity = i == rounds ? 0.75f : float(i % 100) / 100.0f; });
      reader();
    }
  });
  threads.emplace_back([&] { // contentProtected writer, last value true
    for (int i = 1; i <= rounds; ++i) {
      update([i](Settings& s) { s.content_protected = i % 2 == 0; });
      reader();
    }
  });
  threads.emplace_back([&] { // blackholeStepsShows writer, last value false
    for (int i = 1; i <= rounds; ++i) {
      update([i](Settings& s) { s.blackhole_steps_shows = i % 2 == 1; });
      reader();
    }
  });
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) reader();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(failed_updates.load(), 0);
  EXPECT_EQ(read_settings(paths).value(), (Settings{0.75f, true, false}));
}

} // namespace
} // namespace kelvane::settings
