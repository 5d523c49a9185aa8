/*
 * Runs the settings commands through a test application with a main and an auth window, and
 * compares the answer, the bytes of settings.json and the state of the windows. An update reads
 * the stored record, changes one value and writes the complete record back, so the file has to
 * exist and hold valid values first. Tests therefore create it with ensure_settings_file,
 * write_settings or put before an update that should succeed. Content protection also changes the
 * calling window and the host.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "settings/commands.hpp"
#include "settings/settings_file.hpp"
#include "settings/test_app.hpp"

namespace kelvane::settings {
namespace {
namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class SettingsCommands : public ::testing::Test {
protected:
  SettingsCommands() {
    for (auto& c : commands()) table.emplace(std::string(c.name), c);
    app.open_window("main");
    app.open_window("auth");
  }
  host::Answer call(const std::string& name, Json args, std::string window = "main") {
    // at throws for a name missing from the command table, which fails the test. The window is the
    // one the command counts as its caller.
    return app.run(table.at(name), std::move(args), std::move(window));
  }
  fs::path file() const { return app.paths().data_dir / "settings.json"; }
  std::string contents() const {
    // Binary mode keeps line ends as they are, so contents() compares exact bytes.
    std::ifstream in(file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void put(const std::string& text) {
    fs::create_directories(app.paths().data_dir);
    std::ofstream(file(), std::ios::binary) << text;
  }
  Settings stored() { return read_settings(app.paths()).value(); }

  testing::TestApp app;
  std::map<std::string, host::Command> table;
};

TEST_F(SettingsCommands, ReadAnswersTheRecordWithPageFriendlyNumbers) {
  EXPECT_EQ(call("read_settings", Json::object()).error(), "Settings file does not exist");
  ASSERT_TRUE(write_settings(app.paths(), Settings{0.35f, true, false}).ok());
  auto r = call("read_settings", Json::object());
  ASSERT_TRUE(r.ok()) << r.error();
  // 0.35f widened to double is about 0.34999999404; the answer has to be the short 0.35 that was
  // meant, hence the exact comparison.
  EXPECT_EQ(r.value(), (Json{{"opacity", 0.35}, {"contentProtected", true}, {"blackholeStepsShows", false}}));
}

TEST_F(SettingsCommands, UpdateOpacityAcceptsTheEndsAndRefusesOutsideWithoutTouchingTheFile) {
  ASSERT_TRUE(ensure_settings_file(app.paths()).ok());
  for (double v : {0.0, 1.0, 0.5}) {
    SCOPED_TRACE(v);
    auto r = call("update_opacity", {{"opacity", v}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), Json(true));
    // 0, 1 and 0.5 have exact float forms, so equality holds without a tolerance.
    EXPECT_EQ(stored().opacity, float(v));
  }
  const std::string before = contents();
  // 1e300 does not fit a float, yet it has to give the range error like the near misses, not a
  // type error.
  for (double v : {1.01, -0.01, 1e300}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(call("update_opacity", {{"opacity", v}}).error(), "Opacity must be between 0.0 and 1.0");
    EXPECT_EQ(contents(), before);
  }
  EXPECT_EQ(call("update_opacity", {{"opacity", "0.5"}}).error(),
            "invalid args `opacity` for command `update_opacity`: invalid type: string, expected f32");
  EXPECT_EQ(call("update_opacity", Json::object()).error(),
            "invalid args `opacity` for command `update_opacity`: command update_opacity missing required key opacity");
  EXPECT_EQ(contents(), before);
}

TEST_F(SettingsCommands, UpdatesAnswerTheStoredRangeErrorAndMissingFile) {
  EXPECT_EQ(call("update_opacity", {{"opacity", 0.5}}).error(), "Settings file does not exist");
  EXPECT_EQ(call("update_blackhole_steps_show", {{"show", false}}).error(), "Settings file does not exist");
  EXPECT_FALSE(fs::exists(file()));
  // The stored opacity of 2.0 is out of range. Even the valid new value 0.5 is refused, and so is
  // an update of another field, because the old record is checked too; the commands do not repair
  // the file.
  put(R"({"opacity":2.0,"contentProtected":false,"blackholeStepsShows":true})");
  const std::string before = contents();
  EXPECT_EQ(call("update_opacity", {{"opacity", 0.5}}).error(), "Opacity must be between 0.0 and 1.0");
  EXPECT_EQ(call("update_blackhole_steps_show", {{"show", false}}).error(), "Opacity must be between 0.0 and 1.0");
  EXPECT_EQ(contents(), before);
}

TEST_F(SettingsCommands, UpdateRewritesTheWholeFileDroppingExtraKeys) {
  put(R"({"extra":1,"opacity":0.5,"contentProtected":true,"blackholeStepsShows":true})");
  // Unknown arguments are ignored, just as unknown keys in the file are, but a rewrite drops the
  // latter.
  auto r = call("update_blackhole_steps_show", {{"show", false}, {"ignored", 3}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The exact text fixes key order, two-space indent and no line end after the brace.
  EXPECT_EQ(contents(),
            "{\n  \"opacity\": 0.5,\n  \"contentProtected\": true,\n  \"blackholeStepsShows\": false\n}");
  EXPECT_EQ(call("update_blackhole_steps_show", {{"show", "no"}}).error(),
            "invalid args `show` for command `update_blackhole_steps_show`: invalid type: string, expected a boolean");
}

// On this platform the window cannot be hidden from capture: the command says so and
// changes nothing at all.
TEST_F(SettingsCommands, ContentProtectionRefusedAnswersFalseAndTouchesNothing) {
  ASSERT_TRUE(ensure_settings_file(app.paths()).ok());
  const std::string before = contents();
  CaptureStderr();
  auto r = call("update_content_protected", {{"protected", true}});
  const std::string err = GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  // Refusal is an answer of false, not an error, with a message on standard error.
  EXPECT_EQ(r.value(), Json(false));
  EXPECT_TRUE(err.starts_with("Failded to update content protected ")) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_EQ(contents(), before);
  const auto w = app.window("main");
  EXPECT_FALSE(w.skip_taskbar || w.always_on_top || !w.minimizable || app.host().accessory_activation());
}

TEST_F(SettingsCommands, ContentProtectionAppliesEveryEffectToTheCallingWindowAndReverses) {
  app.host().allow_content_protection(true);
  ASSERT_TRUE(ensure_settings_file(app.paths()).ok());
  auto r = call("update_content_protected", {{"protected", true}}, "auth");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), Json(true));
  auto auth = app.window("auth");
  EXPECT_TRUE(auth.content_protected && auth.skip_taskbar && auth.always_on_top && !auth.minimizable);
  // Activation belongs to the host and not to one window, so it is checked apart from the flags.
  EXPECT_TRUE(app.host().accessory_activation());
  // The other window must stay as it was: the effects go to the caller alone.
  const auto main = app.window("main");
  EXPECT_FALSE(main.content_protected || main.skip_taskbar || main.always_on_top || !main.minimizable);
  EXPECT_TRUE(stored().content_protected);

  ASSERT_EQ(call("update_content_protected", {{"protected", false}}, "auth").value(), Json(true));
  auth = app.window("auth");
  EXPECT_FALSE(auth.content_protected || auth.skip_taskbar || auth.always_on_top || !auth.minimizable);
  EXPECT_FALSE(app.host().accessory_activation());
  EXPECT_FALSE(stored().content_protected);
}

TEST_F(SettingsCommands, ContentProtectionStopsAtTheFirstFailingStep) {
  app.host().allow_content_protection(true);
  // Missing file: protection already set, no other effect.
  EXPECT_EQ(call("update_content_protected", {{"protected", true}}).error(), "Settings file does not exist");
  auto w = app.window("main");
  // Protection is switched on before the missing file is noticed, so it stays on although the
  // command fails.
  EXPECT_TRUE(w.content_protected);
  EXPECT_FALSE(w.skip_taskbar || w.always_on_top);

  struct Case {
    const char* failing;
    const char* message;
  };
  // The names in the first column tell the host which operation to refuse; each one has a message
  // of its own.
  const Case cases[] = {
      {"skip_taskbar", "Failed to hide app from taskbar!!!"},
      {"always_on_top", "Failed to set always on top from taskbar!!!"},
      {"minimizable", "Failed to toggle window minimizable!"},
      {"activation", "Failed to set activation policy!"},
  };
  ASSERT_TRUE(ensure_settings_file(app.paths()).ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    app.open_window("main");
    app.host().refuse_window_operations({c.failing});
    EXPECT_EQ(call("update_content_protected", {{"protected", true}}).error(), c.message);
    w = app.window("main");
    EXPECT_TRUE(stored().content_protected); // the file was written before the window effects
    // later steps did not run
    if (std::string(c.failing) == "skip_taskbar") {
      EXPECT_FALSE(w.always_on_top);
    }
    if (std::string(c.failing) == "always_on_top") {
      EXPECT_TRUE(w.minimizable);
    }
    // Puts the default record back, so the next round does not read the value this one wrote.
    ASSERT_TRUE(write_settings(app.paths(), default_settings).ok());
  }
  // No conversion from numbers: 1 is not taken as true.
  EXPECT_EQ(call("update_content_protected", {{"protected", 1}}).error(),
            "invalid args `protected` for command `update_content_protected`: invalid type: number, expected a boolean");
}

} // namespace
} // namespace kelvane::settings
