#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "fixture.hpp"

using kelvane::Result;
using kelvane::app::StoredSession;
using Startup = kelvane::testing::AppFixture;

namespace {

kelvane::app::SessionReader reader(Result<std::optional<StoredSession>> stored) {
  return [stored](kelvane::host::App&) { return stored; };
}

} // namespace

TEST_F(Startup, FirstWindowFollowsTheStoredSession) {
  struct Case {
    const char* name;
    Result<std::optional<StoredSession>> stored;
    const char* window;
    const char* stdout_starts;
  };
  const Case cases[] = {
      {"no session", std::optional<StoredSession>{}, "auth", ""},
      {"signed in", std::optional<StoredSession>{StoredSession{"Session {..}", true}}, "main", "Session "},
      {"not signed in", std::optional<StoredSession>{StoredSession{"Session {..}", false}}, "auth",
       "Session "},
      {"unreadable", kelvane::fail("Failed to parse session!"), "auth", "Error Error {"},
  };
  for (const auto& c : cases) {
    SetUp(); // a fresh app per case
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    app->run(kelvane::app::decide_first_window(*app, reader(c.stored)));
    auto out = ::testing::internal::GetCapturedStdout();
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app->window(c.window)) << c.name;
    EXPECT_EQ(app->window_history().size(), 1u) << c.name;
    EXPECT_TRUE(out.starts_with(c.stdout_starts)) << c.name << ": " << out;
    EXPECT_EQ(err, "") << c.name;
    TearDown();
  }
}
