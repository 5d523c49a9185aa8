#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "windows/navigation.hpp"

using kelvane::Json;
using Windows = kelvane::testing::AppFixture;

namespace {

bool log_has(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

} // namespace

TEST_F(Windows, GoToMainCreatesMainThenClosesAuth) {
  ASSERT_TRUE(app->run(kelvane::windows::go_to_auth(*app)));
  ASSERT_TRUE(app->window("auth"));

  ::testing::internal::CaptureStdout();
  auto answer = app->invoke("auth", "go_to_main");
  auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_NE(out.find("main_window: None\n"), std::string::npos) << out;

  auto main = app->window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->def.width, 1200);
  EXPECT_EQ(main->def.height, 750);
  EXPECT_EQ(main->def.url, "index.html");
  EXPECT_TRUE(main->def.resizable);
  EXPECT_TRUE(main->def.transparent);
  EXPECT_FALSE(main->def.decorations);
  EXPECT_FALSE(main->def.devtools);
  EXPECT_TRUE(main->visible && main->focused);
  EXPECT_FALSE(app->window("auth"));

  // The new window came first: main was created before auth closed.
  auto history = app->window_history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].def.label, "main");

  auto lines = app->log_lines();
  EXPECT_TRUE(log_has(lines, "Opening main window"));
  EXPECT_TRUE(log_has(lines, "Creating new main window"));
}

TEST_F(Windows, GoToMainShowsAndFocusesAnExistingMainWindow) {
  ASSERT_TRUE(app->run(kelvane::windows::go_to_main(*app)));
  ::testing::internal::CaptureStdout();
  auto answer = app->invoke("main", "go_to_main");
  auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(out.find("main_window: Some("), std::string::npos) << out;
  EXPECT_TRUE(log_has(app->log_lines(), "Main window already exists, showing it"));
  EXPECT_EQ(app->window_history().size(), 1u);
  EXPECT_TRUE(app->window("main")->visible);
}

TEST_F(Windows, GoToAuthOpensTheDriverCheckPageAndClosesMain) {
  ASSERT_TRUE(app->run(kelvane::windows::go_to_main(*app)));
  ::testing::internal::CaptureStdout();
  auto answer = app->invoke("main", "go_to_auth");
  auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(out.find("auth_window"), std::string::npos) << "go_to_auth prints no lookup";

  auto auth = app->window("auth");
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->def.url, "/auth/mac");
  EXPECT_EQ(auth->def.width, 950);
  EXPECT_EQ(auth->def.height, 550);
  EXPECT_FALSE(auth->def.resizable);
  EXPECT_FALSE(app->window("main"));
  auto lines = app->log_lines();
  EXPECT_TRUE(log_has(lines, "Opening auth window"));
  EXPECT_TRUE(log_has(lines, "Creating new auth window"));
}

TEST_F(Windows, CloseWindow) {
  EXPECT_EQ(app->invoke("auth", "close_window", {{"label", "main"}}).error(), "Window not found");
  ASSERT_TRUE(app->run(kelvane::windows::go_to_main(*app)));
  auto answer = app->invoke("main", "close_window", {{"label", "main"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_FALSE(app->window("main"));
}

TEST_F(Windows, ConcurrentSwitchesNeverLeaveTwoWindowsWithOneLabel) {
  // Both may find "main" absent; the host refuses the second creation.
  std::vector<kelvane::host::Answer> answers;
  std::vector<std::thread> threads;
  std::mutex m;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      auto a = app->invoke("auth", "go_to_main");
      std::lock_guard lock(m);
      answers.push_back(std::move(a));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : answers) {
    if (!a) {
      EXPECT_EQ(a.error(), "Failed to build main window");
    }
  }
  int mains = 0;
  for (const auto& w : app->window_history()) mains += w.def.label == "main" && !w.closed;
  EXPECT_EQ(mains, 1);
}
