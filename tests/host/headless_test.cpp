// The headless host itself: windows as records, channels in order, main-thread work.
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>

#include "host/headless/headless_app.hpp"
#include "host/fixture.hpp"

using namespace kelvane;
using host::headless::HeadlessApp;

namespace {

host::WindowDef def(std::string label) {
  return {.label = std::move(label), .title = "Kelvane", .url = "index.html", .width = 950, .height = 550,
          .resizable = false};
}

// A task command that sends `count` numbered events from a worker thread, then answers.
host::CommandHandler streaming_dispatcher() {
  // Runs the sending on its own thread, so the handler returns at once and the command is answered
  // later from there.
  return [](host::Invocation inv, host::Responder respond) {
    if (inv.command() != "stream") return false;
    auto channel = *inv.channel_arg("onEvent");
    int count = static_cast<int>(*inv.f32_arg("count"));
    // The thread is detached and outlives this call, so it holds its own copies of the channel and
    // the responder. The answer goes out after the last send, which lets a caller take it as the
    // end of sending.
    std::thread([channel, count, respond] {
      for (int i = 0; i < count; ++i) channel.send(Json{{"n", i}});
      respond(Json(nullptr));
    }).detach();
    return true;
  };
}

} // namespace

TEST(HeadlessHost, WindowsFromTasksAndSecondLabelRefused) {
  test::TempPaths dirs;
  HeadlessApp app(dirs.paths());
  // The lambda captures by reference and is a coroutine, so its closure has to live until the
  // coroutine ends. It does: the temporary lasts for the whole statement, and run() returns only
  // with the result.
  auto created = app.run([&]() -> boost::asio::awaitable<bool> {
    auto first = co_await app.on_main([&] { return app.windows().create(def("auth")); });
    // The first window still holds the label, so the second create has to fail and not replace it.
    auto second = co_await app.on_main([&] { return app.windows().create(def("auth")); });
    co_return first.ok() && !second.ok();
  }());
  EXPECT_TRUE(created);
  auto w = app.window("auth");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->focused);
  EXPECT_FALSE(w->def.resizable);

  // Content protection is refused on this platform unless a test allows it.
  EXPECT_FALSE(app.on_main_sync([&] { return app.windows().set_content_protected("auth", true); }).ok());
  app.allow_content_protection(true);
  EXPECT_TRUE(app.on_main_sync([&] { return app.windows().set_content_protected("auth", true); }).ok());
  EXPECT_TRUE(app.window("auth")->content_protected);

  // The window plugin acts on the calling window.
  EXPECT_EQ(app.invoke("auth", "plugin:window|is_minimizable").value(), true);
  EXPECT_EQ(app.invoke("auth", "plugin:window|is_maximized").value(), false);
  EXPECT_TRUE(app.invoke("auth", "plugin:window|close").ok());
  EXPECT_FALSE(app.window("auth"));
  // A plugin call from a label whose window is closed fails instead of answering false.
  EXPECT_FALSE(app.invoke("auth", "plugin:window|is_visible").ok());
  // The history keeps closed windows, which lookup by label no longer finds. One entry also shows
  // that the refused second create left no record.
  ASSERT_EQ(app.window_history().size(), 1u);
  EXPECT_TRUE(app.window_history()[0].closed);
}

TEST(HeadlessHost, ChannelEventsArriveInSendOrder) {
  test::TempPaths dirs;
  HeadlessApp app(dirs.paths(), streaming_dispatcher());
  ASSERT_TRUE(app.on_main_sync([&] { return app.windows().create(def("main")); }).ok());
  constexpr int count = 10000;
  // The page's channel reference is plain text; the number after the colon comes back as the
  // channel_id of each message.
  auto answer = app.invoke("main", "stream", {{"onEvent", "__CHANNEL__:7"}, {"count", count}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The answer only tells that the sends were made, so delivery is waited for separately.
  ASSERT_TRUE(app.wait_for_channel_messages("main", count));
  auto messages = app.channel_messages("main");
  ASSERT_EQ(messages.size(), std::size_t(count));
  for (int i = 0; i < count; ++i) {
    // ASSERT stops at the first message out of place, where EXPECT could print thousands of
    // failures.
    ASSERT_EQ(messages[i].channel_id, 7u);
    ASSERT_EQ(Json::parse(messages[i].json_text)["n"], i);
  }
}

TEST(HeadlessHost, ClosedWindowDropsItsChannelsQuietly) {
  test::TempPaths dirs;
  // Hands the channel from the command handler to the test. A promise can be set only once, so
  // this handler can serve a single invocation.
  std::promise<host::Channel> captured;
  HeadlessApp app(dirs.paths(), [&](host::Invocation inv, host::Responder respond) {
    captured.set_value(*inv.channel_arg("onEvent"));
    respond(Json(nullptr));
    return true;
  });
  ASSERT_TRUE(app.on_main_sync([&] { return app.windows().create(def("main")); }).ok());
  // The handler does not look at the command name, so any name the host passes on would do.
  ASSERT_TRUE(app.invoke("main", "keep_channel", {{"onEvent", "__CHANNEL__:1"}}).ok());
  auto channel = captured.get_future().get();
  EXPECT_TRUE(channel.send(Json{{"before", true}}));
  ASSERT_TRUE(app.wait_for_channel_messages("main", 1));
  ASSERT_TRUE(app.on_main_sync([&] { return app.windows().close("main"); }).ok());
  // The channel object outlives its window; sending on it then returns false instead of failing
  // harder.
  EXPECT_FALSE(channel.send(Json{{"after", true}}));
  // Messages delivered before the close can still be read, and the later one was not added.
  EXPECT_EQ(app.channel_messages("main").size(), 1u);
}

// The hosts share this rule through their channel queue: text that is not JSON never reaches
// the page, and the messages around it still do.
TEST(HeadlessHost, ChannelTextThatIsNotJsonIsDropped) {
  test::TempPaths dirs;
  std::promise<host::Channel> captured;
  HeadlessApp app(dirs.paths(), [&](host::Invocation inv, host::Responder respond) {
    captured.set_value(*inv.channel_arg("onEvent"));
    respond(Json(nullptr));
    return true;
  });
  ASSERT_TRUE(app.on_main_sync([&] { return app.windows().create(def("main")); }).ok());
  ASSERT_TRUE(app.invoke("main", "keep_channel", {{"onEvent", "__CHANNEL__:3"}}).ok());
  auto channel = captured.get_future().get();
  EXPECT_TRUE(channel.send(Json{{"n", 1}}));
  // Sent in order, so a message let through would come before {"n": 3}.
  EXPECT_TRUE(channel.send_text("{\"n\": 2"));
  // True here only means that the window is open and the text was taken; the dropping shows in the
  // list of messages, not in the return value.
  EXPECT_TRUE(channel.send_text("not json"));
  EXPECT_TRUE(channel.send(Json{{"n", 3}}));
  ASSERT_TRUE(app.wait_for_channel_messages("main", 2));
  auto messages = app.channel_messages("main");
  // Exactly two, so both broken texts were dropped: the unfinished object as well as the plain
  // words.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(Json::parse(messages[0].json_text)["n"], 1);
  EXPECT_EQ(Json::parse(messages[1].json_text)["n"], 3);
}

TEST(HeadlessHost, EventsReachListenersInOtherWindows) {
  test::TempPaths dirs;
  HeadlessApp app(dirs.paths());
  ASSERT_TRUE(app.on_main_sync([&] { return app.windows().create(def("main")); }).ok());
  ASSERT_TRUE(app.on_main_sync([&] { return app.windows().create(def("auth")); }).ok());
  // The listener belongs to the main window while the events below are sent from the auth window.
  // The id in the answer is needed to unlisten.
  auto id = app.invoke("main", "plugin:event|listen", {{"event", "signed-in"}, {"handler", "__CHANNEL__:3"}});
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(app.invoke("auth", "plugin:event|emit", {{"event", "signed-in"}, {"payload", {{"u", 1}}}}).ok());
  // Nobody listens for this name, so it must not add to the single message counted below.
  ASSERT_TRUE(app.invoke("auth", "plugin:event|emit", {{"event", "other"}, {"payload", 2}}).ok());
  ASSERT_TRUE(app.wait_for_channel_messages("main", 1));
  auto got = app.channel_messages("main");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Json::parse(got[0].json_text)["payload"]["u"], 1);
  ASSERT_TRUE(app.invoke("main", "plugin:event|unlisten", {{"event", "signed-in"}, {"eventId", id.value()}}).ok());
  ASSERT_TRUE(app.invoke("auth", "plugin:event|emit", {{"event", "signed-in"}, {"payload", 3}}).ok());
  // Passes an empty task through the main thread, so work queued there by the emit has its turn
  // before the count. Without it the check could succeed merely by being early.
  app.on_main_sync([] { return 0; });
  EXPECT_EQ(app.channel_messages("main").size(), 1u);
}
