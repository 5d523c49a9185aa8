#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "fixture.hpp"

using kelvane::Json;
using Dispatcher = kelvane::testing::AppFixture;

namespace {

const std::set<std::string> all_commands = {
    "go_to_main", "go_to_auth", "close_window", "read_settings", "update_opacity",
    "update_content_protected", "update_blackhole_steps_show", "list_mics", "list_audios",
    "default_mic", "default_audio", "blackhole_installed", "install_blackhole",
    "start_mic_transcription", "start_audio_transcription", "stop_transcription", "screenshot_all"};

// The error names the command (control characters may be shown escaped).
bool not_found(const kelvane::host::Answer& a, const std::string& name) {
  auto printable = name.substr(0, name.find('\n'));
  return !a && a.error().find("not found") != std::string::npos &&
         a.error().find(printable) != std::string::npos;
}

} // namespace

TEST_F(Dispatcher, TableHoldsExactlyTheApplicationCommands) {
  std::set<std::string> names;
  for (const auto& command : kelvane::app::command_table(services)) names.emplace(command.name);
  EXPECT_EQ(names, all_commands);
}

TEST_F(Dispatcher, EveryCommandIsFoundAndNearMissesAreNot) {
  for (const auto& name : all_commands) {
    // Whatever the command answers, it must not be the framework's not-found error.
    EXPECT_FALSE(not_found(app->invoke("auth", name, {{"label", "nowhere"}}), name)) << name;
  }
  for (std::string name : {"Go_to_main", "GO_TO_AUTH", "go_to_main ", " go_to_main", "list_mic",
                           "list_micsx", "", "x", "update_blackhole_steps_shows", "screenshot",
                           "update_content_protected\n"}) {
    EXPECT_TRUE(not_found(app->invoke("auth", name), name)) << '"' << name << '"';
  }
}

TEST_F(Dispatcher, ArgumentErrorsNameKeyCommandAndReason) {
  struct Case {
    const char* command;
    Json args;
    const char* key;
    const char* reason;
  };
  const Case cases[] = {
      {"close_window", Json::object(), "label", "missing"},
      {"close_window", {{"label", 7}}, "label", "invalid type"},
      {"close_window", {{"Label", "main"}}, "label", "missing"},
      {"close_window", {{"label", nullptr}}, "label", "invalid type"},
  };
  for (const auto& c : cases) {
    auto answer = app->invoke("auth", c.command, c.args);
    ASSERT_FALSE(answer) << c.command << ' ' << c.args;
    EXPECT_NE(answer.error().find(std::string("`") + c.key + "`"), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find(c.command), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find(c.reason), std::string::npos) << answer.error();
  }
}

TEST_F(Dispatcher, MalformedPayloadsAreAnsweredWithoutCrashing) {
  const std::string huge(4 << 20, 'x');
  for (const std::string& raw :
       {std::string("not json"), std::string("[1,2]"), std::string("{\"cmd\": 5}"),
        std::string("{\"cmd\": \"close_window\", \"args\": [\"main\"]}"),
        std::string("{\"cmd\": \"close_window\", \"args\": \"main\"}"),
        "{\"cmd\": \"close_window\", \"args\": {\"label\": \"" + huge + "\"}}",
        "{\"cmd\": \"" + huge + "\", \"args\": {}}", std::string("{\"cmd\": \"go_to_main\"")}) {
    auto answer = app->invoke_raw("auth", raw);
    EXPECT_FALSE(answer) << raw.substr(0, 60);
  }
  // The host still works afterwards.
  EXPECT_EQ(app->invoke("auth", "close_window", {{"label", "nowhere"}}).error(), "Window not found");
}

TEST_F(Dispatcher, ExtraArgumentKeysAreIgnored) {
  auto answer = app->invoke("auth", "close_window", {{"label", "nowhere"}, {"extra", {1, 2}}});
  EXPECT_EQ(answer.error(), "Window not found");
}
