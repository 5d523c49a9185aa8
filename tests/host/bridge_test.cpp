// Invocations as a page sends them: routing, capability, argument errors, malformed input.
#include <gtest/gtest.h>

#include <fstream>

#include "host/headless/headless_app.hpp"
#include "host/fixture.hpp"
#include "host/plugins/plugins.hpp"

using namespace kelvane;
using host::Answer;
using host::headless::HeadlessApp;

namespace {

// A dispatcher with one inline command, enough to see routing and argument errors.
host::CommandHandler echo_dispatcher() {
  // Returning false says the command is not handled here; the host turns that into its "not found"
  // answer. Returning true means the responder has been or will be called.
  return [](host::Invocation inv, host::Responder respond) {
    if (inv.command() != "echo_text") return false;
    auto text = inv.string_arg("text");
    respond(text ? Answer(Json(*text)) : Answer(text.failure()));
    return true;
  };
}

// A success is turned into marked text too, so a comparison with an expected error fails with the
// value shown and error() is not called on a successful answer.
std::string error_of(const Answer& a) { return a.ok() ? "<ok: " + a.value().dump() + ">" : a.error(); }

} // namespace

// GoogleTest builds a new fixture for each test, so stores, logs and listeners do not carry over.
// The directory is declared before the app: it exists when the app is built and is removed after
// the app is destroyed.
class HostBridge : public ::testing::Test {
protected:
  test::TempPaths dirs;
  HeadlessApp app{dirs.paths(), echo_dispatcher()};
};

TEST_F(HostBridge, RoutesApplicationAndPluginCommands) {
  // The unknown argument "extra" is ignored by the handler, which reads only "text".
  auto echoed = app.invoke("main", "echo_text", {{"text", "hi"}, {"extra", 1}});
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(echoed.value(), "hi");

  auto platform = app.invoke("auth", "plugin:os|platform");
  ASSERT_TRUE(platform.ok());
  EXPECT_EQ(platform.value(), "linux");
  EXPECT_EQ(app.invoke("main", "plugin:app|name").value(), "Kelvane");
}

TEST_F(HostBridge, UnknownCommandsAndRefusedPluginsAreNamedInTheError) {
  struct Case {
    std::string command;
    std::string expected;
  };
  // Names are matched exactly, so another case or a trailing space makes an unknown command. The
  // double space in the third expected text is the name's own space followed by the message's.
  // Plugin commands that are refused say "not allowed" instead of "not found".
  const Case cases[] = {
      {"no_such_command", "command no_such_command not found"},
      {"Echo_text", "command Echo_text not found"},
      {"echo_text ", "command echo_text  not found"},
      {"", "command  not found"},
      {"plugin:window|set_size", "plugin:window|set_size not allowed"},
      {"plugin:window|unminimize", "plugin:window|unminimize not allowed"},
      {"plugin:opener|open_path", "plugin:opener|open_path not allowed"},
  };
  for (const auto& c : cases) {
    auto answer = app.invoke("main", c.command, Json::object());
    ASSERT_FALSE(answer.ok()) << c.command;
    // rfind with position 0 tests for a prefix, so the host may add more text after the expected
    // part.
    EXPECT_EQ(answer.error().rfind(c.expected, 0), 0u) << c.command << " -> " << answer.error();
  }
}

TEST_F(HostBridge, ArgumentErrorsNameKeyCommandAndReason) {
  // A missing key and a value of the wrong type share the first half of the message and differ in
  // the reason after the colon. Both texts are compared whole, so any change in wording shows up
  // here.
  auto missing = app.invoke("main", "echo_text", Json::object());
  EXPECT_EQ(error_of(missing),
            "invalid args `text` for command `echo_text`: command echo_text missing required key text");
  auto wrong = app.invoke("main", "echo_text", {{"text", 5}});
  EXPECT_EQ(error_of(wrong), "invalid args `text` for command `echo_text`: invalid type: number, expected a string");
  auto plugin = app.invoke("main", "plugin:store|load", {{"path", true}});
  // For plugin commands only the quoted key name is required, not the full wording.
  EXPECT_NE(error_of(plugin).find("`path`"), std::string::npos) << error_of(plugin);
}

TEST_F(HostBridge, MalformedMessagesAreAnsweredNeverCrash) {
  // 40 << 20 is 41,943,040 characters, so the size is tried together with text that is not JSON.
  const std::string huge(40u << 20, 'x');
  // The cases go from text that does not parse, through JSON of the wrong shape, to a missing or
  // non-string command, arguments that are not an object, and a command name that is not valid
  // UTF-8. The number 7 as arguments is refused even for the platform command, which reads none in
  // the other tests.
  const std::string cases[] = {
      "",
      "not json",
      "{\"cmd\":",
      "[1,2,3]",
      "\"echo_text\"",
      "null",
      "{}",
      "{\"cmd\":42}",
      "{\"cmd\":\"echo_text\",\"args\":[1]}",
      "{\"cmd\":\"echo_text\",\"args\":\"text\"}",
      "{\"cmd\":\"echo_text\",\"args\":{\"text\":{\"deep\":[[[[]]]]}}}",
      "{\"cmd\":\"plugin:os|platform\",\"args\":7}",
      "{\"cmd\":\"\xff\xfe\",\"args\":{}}",
      huge,
  };
  for (const auto& text : cases) {
    auto answer = app.invoke_raw("main", text);
    // Only the first 60 characters are printed, or a failure of the huge case would flood the log.
    EXPECT_FALSE(answer.ok()) << text.substr(0, 60);
  }
  // A large but legal string argument is carried through intact.
  std::string big(2u << 20, 'y');
  // 2 MiB, far below the huge case but still large for one argument. It goes through invoke_raw so
  // that the text is parsed as a page's message would be.
  auto answer = app.invoke_raw("main", Json{{"cmd", "echo_text"}, {"args", {{"text", big}}}}.dump());
  ASSERT_TRUE(answer.ok());
  // get_ref looks at the string in place instead of copying it; the lengths are compared, not the
  // contents.
  EXPECT_EQ(answer.value().get_ref<const std::string&>().size(), big.size());
  // The host still answers after all of that.
  EXPECT_TRUE(app.invoke("main", "plugin:os|platform").ok());
}

TEST_F(HostBridge, OpenerOpensOnlyHttpsAddresses) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://kelvane.example/sign-in", true},
      {"HTTPS://example.org/a?b=c#d", true},
      {"http://example.org/", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///path", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
  };
  for (const auto& c : cases) {
    auto answer = app.invoke("main", "plugin:opener|open_url", {{"url", c.url}});
    EXPECT_EQ(answer.ok(), c.opened) << c.url << " " << error_of(answer);
  }
  // The address alone would be accepted; the additional "with" argument is what gets the call
  // refused.
  EXPECT_FALSE(app.invoke("main", "plugin:opener|open_url", {{"url", "https://a.example"}, {"with", "sh"}}).ok());
  EXPECT_FALSE(app.invoke("main", "plugin:opener|reveal_item_in_dir", {{"path", "/tmp"}}).ok());
  // The exact list shows that no refused address reached the opener, and that an accepted one is
  // passed on as written, with its upper-case scheme.
  EXPECT_EQ(app.opened_urls(), (std::vector<std::string>{"https://kelvane.example/sign-in", "HTTPS://example.org/a?b=c#d"}));
}

TEST_F(HostBridge, DialogsAnswerTheUsersChoice) {
  Json args = {{"message", "Are you sure you want logout?"}, {"title", "Logout"}, {"kind", "warning"},
               {"okButtonLabel", "Logout"}};
  // The headless host has no user, so the choice has to be set before the dialog is requested. It
  // holds for the dialogs that follow until it is changed.
  app.answer_dialogs(false);
  EXPECT_EQ(app.invoke("main", "plugin:dialog|confirm", args).value(), false);
  app.answer_dialogs(true);
  EXPECT_EQ(app.invoke("main", "plugin:dialog|ask", args).value(), true);
  auto shown = app.dialogs_shown();
  ASSERT_EQ(shown.size(), 2u);
  // The first record belongs to the confirm call, and shows that the page's title, button label
  // and kind reach the dialog unchanged.
  EXPECT_EQ(shown[0].title, "Logout");
  EXPECT_EQ(shown[0].ok_label, "Logout");
  EXPECT_EQ(shown[0].kind, "warning");
  // The kind is checked against known values, so arbitrary text in it fails the call.
  EXPECT_FALSE(app.invoke("main", "plugin:dialog|ask", {{"message", "x"}, {"kind", "<script>"}}).ok());
}

TEST_F(HostBridge, LogPluginWritesToTheStateDirectory) {
  // Level 3 from the page appears as INFO in the line checked below.
  ASSERT_TRUE(app.invoke("main", "plugin:log|log", {{"level", 3}, {"message", "page says hello"}}).ok());
  app.log().info("Opening main window");
  // Lines from the page and from the host share one log in call order, so the page's line is
  // first.
  auto lines = app.log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[webview:main][INFO] page says hello"), std::string::npos) << lines[0];
  // Read while the app is still running, so the line has to be in the file already and not wait
  // for shutdown.
  std::ifstream file(dirs.paths().state_dir / "Kelvane.log");
  std::string first;
  std::getline(file, first);
  EXPECT_EQ(first, lines[0]);
}

// Input meant to break the host: each one is answered or refused, and the host keeps answering.
TEST_F(HostBridge, HostileInvocationsAreAnsweredAndTheHostStaysAlive) {
  ASSERT_TRUE(app.on_main_sync([&] {
                   return app.windows().create({.label = "main", .title = "Kelvane", .url = "index.html",
                                                .width = 950, .height = 550, .resizable = false});
                 }).ok());
  auto rid = app.invoke("main", "plugin:store|load", {{"path", "prefs.json"}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  // Gives depth opening brackets and as many closing ones: nested(3) is "[[[]]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string deep = nested(100000);
  // The resource id is put back into hand-written messages, so it is kept as JSON text.
  const std::string rid_text = rid.value().dump();
  struct Case {
    std::string name;
    std::string message;
    std::string expected; // empty: answered
  };
  // The limit counts the whole message, not only the value. A payload of nested(509) sits inside
  // the message object and the args object, which makes 511 levels and stays within 512. The
  // 100000-level cases put the same nesting in the id, the arguments, an event payload and a store
  // value, since each place has to be covered.
  const Case cases[] = {
      {"deep id", R"({"id":)" + deep + R"(,"cmd":"echo_text","args":{"text":"x"}})", "nested deeper than 512 levels"},
      {"deep args", R"({"id":1,"cmd":"echo_text","args":{"text":)" + deep + "}}", "nested deeper than 512 levels"},
      {"deep emit payload", R"({"id":2,"cmd":"plugin:event|emit","args":{"event":"e","payload":)" + deep + "}}",
       "nested deeper than 512 levels"},
      {"deep store value",
       R"({"id":3,"cmd":"plugin:store|set","args":{"rid":)" + rid_text + R"(,"key":"k","value":)" + deep + "}}",
       "nested deeper than 512 levels"},
      {"emit payload at the depth limit",
       R"({"id":4,"cmd":"plugin:event|emit","args":{"event":"e","payload":)" + nested(509) + "}}", ""},
      {"store value at the depth limit",
       R"({"id":5,"cmd":"plugin:store|set","args":{"rid":)" + rid_text + R"(,"key":"k","value":)" + nested(509) + "}}",
       ""},
      {"object id", R"({"id":{"n":1},"cmd":"echo_text","args":{"text":"x"}})", "the call id is not a number or a string"},
      {"array id", R"({"id":[1],"cmd":"echo_text","args":{"text":"x"}})", "the call id is not a number or a string"},
      {"channel id 2^64",
       R"({"id":6,"cmd":"plugin:event|listen","args":{"event":"e","handler":"__CHANNEL__:18446744073709551616"}})",
       "expected a channel reference"},
      {"negative channel id",
       R"({"id":7,"cmd":"plugin:event|listen","args":{"event":"e","handler":"__CHANNEL__:-1"}})",
       "expected a channel reference"},
      {"non-JSON text", "{\"id\":8,\"cmd\":", "the message is not JSON"},
  };
  for (const auto& c : cases) {
    auto answer = app.invoke_raw("main", c.message);
    if (c.expected.empty()) {
      EXPECT_TRUE(answer.ok()) << c.name << ": " << answer.error();
    } else {
      // The expected text may stand anywhere in the error. If the call succeeded, error_of gives
      // its marked text and the search fails.
      EXPECT_NE(error_of(answer).find(c.expected), std::string::npos) << c.name << " -> " << error_of(answer);
    }
    // A normal call is answered promptly after each.
    auto normal = app.invoke("main", "echo_text", {{"text", "still here"}}, std::chrono::seconds(1));
    ASSERT_TRUE(normal.ok()) << "after " << c.name << ": " << normal.error();
  }
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. The case above with one
  // more does not fit and has to be refused, not wrapped round to 0.
  auto max = app.invoke_raw("main", R"({"cmd":"plugin:event|listen","args":{"event":"e","handler":"__CHANNEL__:18446744073709551615"}})");
  EXPECT_TRUE(max.ok()) << "the largest channel id is valid: " << error_of(max);
}

TEST_F(HostBridge, StoresAreBoundedAndSavedCompactly) {
  auto rid = app.invoke("main", "plugin:store|load", {{"path", "prefs.json"}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  // Each call sends the value under the same resource id, so the sizes below add up in one store.
  auto set = [&](const std::string& key, Json value) {
    return app.invoke("main", "plugin:store|set", {{"rid", rid.value()}, {"key", key}, {"value", std::move(value)}});
  };
  ASSERT_TRUE(set("nested", Json::parse(std::string(400, '[') + std::string(400, ']'))).ok());
  // 900 << 10 is 921,600 bytes, which fits under the limit of 1,048,576 together with the nested
  // value.
  ASSERT_TRUE(set("big", std::string(900u << 10, 'a')).ok());
  // Past the limit: refused with the limit named, and the store keeps its earlier value.
  auto over = set("big", std::string(2u << 20, 'b'));
  EXPECT_NE(error_of(over).find("over its limit of 1048576 bytes"), std::string::npos) << error_of(over);
  // 204,800 bytes would fit alone, but with the 921,600 already held the total is 1,126,400. The
  // limit is on the store as a whole, not on one value.
  EXPECT_NE(error_of(set("more", std::string(200u << 10, 'c'))).find("limit"), std::string::npos);
  EXPECT_EQ(app.invoke("main", "plugin:store|has", {{"rid", rid.value()}, {"key", "more"}}).value(), false);
  auto kept = app.invoke("main", "plugin:store|get", {{"rid", rid.value()}, {"key", "big"}});
  // The get command answers a pair of value and found flag, so the value is element 0. Its length
  // tells the kept string from the refused one of 2 MiB.
  EXPECT_EQ(kept.value()[0].get_ref<const std::string&>().size(), 900u << 10);

  ASSERT_TRUE(app.invoke("main", "plugin:store|save", {{"rid", rid.value()}}).ok());
  std::ifstream in(dirs.paths().data_dir / "prefs.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find('\n'), std::string::npos) << "not compact";
  // The nested value takes 800 bytes and the keys and punctuation about 20, so 1000 is enough for
  // compact text. Indenting 400 levels would go far beyond it.
  EXPECT_LT(text.size(), (900u << 10) + 1000);
  EXPECT_EQ(Json::parse(text)["nested"], Json::parse(std::string(400, '[') + std::string(400, ']')));
}

TEST_F(HostBridge, EventListenersPerWindowAreBounded) {
  ASSERT_TRUE(app.on_main_sync([&] {
                   return app.windows().create({.label = "main", .title = "Kelvane", .url = "index.html",
                                                .width = 950, .height = 550, .resizable = false});
                 }).ok());
  for (std::size_t i = 0; i < host::max_event_listeners; ++i) {
    // Event and channel are the same each time, and each registration still counts: duplicates are
    // not merged.
    auto id = app.invoke("main", "plugin:event|listen", {{"event", "e"}, {"handler", "__CHANNEL__:1"}});
    ASSERT_TRUE(id.ok()) << i << ": " << id.error();
  }
  auto refused = app.invoke("main", "plugin:event|listen", {{"event", "e"}, {"handler", "__CHANNEL__:1"}});
  // The number is written out, so changing max_event_listeners fails here until this text is
  // changed too.
  EXPECT_EQ(error_of(refused), "too many event listeners: a window may have at most 100");
  ASSERT_TRUE(app.invoke("main", "plugin:event|emit", {{"event", "e"}, {"payload", {{"n", 1}}}}).ok());
  // One emit gives one message per registration, even though they share a channel.
  ASSERT_TRUE(app.wait_for_channel_messages("main", host::max_event_listeners));
  // The id in the message is that of the listener, here the first one registered, so the page can
  // tell registrations apart.
  EXPECT_EQ(Json::parse(app.channel_messages("main")[0].json_text),
            (Json{{"event", "e"}, {"id", 1}, {"payload", {{"n", 1}}}}));
}
