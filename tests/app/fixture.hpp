#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "host/headless/headless_app.hpp"
#include "platform/audio/fake/fake_audio.hpp"
#include "platform/credentials/fake/fake_credentials.hpp"

namespace kelvane::testing {

// A headless app with the real command table and its own empty data directories.
class AppFixture : public ::testing::Test {
protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("kelvane-app-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    auto dispatcher = std::make_shared<const app::Dispatcher>(app::command_table(services));
    app = std::make_unique<host::headless::HeadlessApp>(
        AppPaths{root / "data", root / "state", root / "resources"},
        [dispatcher](host::Invocation inv, host::Responder respond) {
          return (*dispatcher)(std::move(inv), std::move(respond));
        });
  }
  void TearDown() override {
    // A test may have started a transcription; the slot outlives the app only briefly.
    if (app) app::stop_transcription_before_exit(*app, transcription, std::chrono::seconds(10));
    app.reset();
    std::filesystem::remove_all(root);
  }

  std::filesystem::path root;
  platform::FakeAudioHost audio;
  audio::stt::RunSlot transcription;
  app::Services services{
      .audio = audio,
      .transcription = transcription,
      .open_screen = [] { return Result<std::unique_ptr<platform::screen::Screen>>(fail("no screen in tests")); },
      .credentials = [] { return std::make_shared<platform::FakeCredentialStore>(); },
  };
  std::unique_ptr<host::headless::HeadlessApp> app;
};

} // namespace kelvane::testing
