#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "host/headless/headless_app.hpp"

namespace kelvane::testing {

// A headless app with the real command table and its own empty data directories.
class AppFixture : public ::testing::Test {
protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("kelvane-app-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    auto dispatcher = std::make_shared<const app::Dispatcher>(app::command_table());
    app = std::make_unique<host::headless::HeadlessApp>(
        host::AppPaths{root / "data", root / "state", root / "resources"},
        [dispatcher](host::Invocation inv, host::Responder respond) {
          return (*dispatcher)(std::move(inv), std::move(respond));
        });
  }
  void TearDown() override {
    app.reset();
    std::filesystem::remove_all(root);
  }

  std::filesystem::path root;
  std::unique_ptr<host::headless::HeadlessApp> app;
};

} // namespace kelvane::testing
