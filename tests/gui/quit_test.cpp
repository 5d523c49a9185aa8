// Quitting while a transcription runs, on the real GTK host, PulseAudio of scripts/test-env.sh
// and the speech stand-in: closing the last window, SIGTERM and SIGINT each stop the run first,
// so the service sees the session close normally and no capture stream of the app remains.
#include <unistd.h>

#include <csignal>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "audio/stt/commands.hpp"
#include "gui/gui_host.hpp"
#include "platform/audio/pulse/pulse_audio.hpp"
#include "tools/speech_standin/standin.hpp"

using namespace kelvane;
using namespace std::chrono_literals;
using test::eventually;
using test::on_main;
using test::page;
using test::wait_loaded;

namespace {

const std::string index_html = R"(<!doctype html><html><head><title>Quit</title></head><body></body></html>)";

// The source outputs (recording streams) PulseAudio holds for this process.
int own_source_outputs() {
  // GLib's spawn, not popen: the process is GLib's, with WebKit threads and its own child reaping.
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_command_line_sync("pactl list source-outputs", &out, nullptr, &status, nullptr)) return -1;
  std::string text(out ? out : "");
  // The text is already copied into a string, so GLib's buffer is released before the early return
  // below.
  g_free(out);
  // The spawn succeeding only means that pactl ran; its exit status is checked separately. A
  // failure gives -1, which matches neither the 0 nor the 1 the test compares with, so an error
  // cannot pass for "no streams".
  if (!g_spawn_check_wait_status(status, nullptr)) return -1;
  // The closing quote is part of the needle, so process 123 does not match a stream of process
  // 1234.
  const std::string ours = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
  int count = 0;
  for (auto at = text.find(ours); at != std::string::npos; at = text.find(ours, at + 1)) ++count;
  return count;
}

enum class Quit { close_window, sigterm, sigint };

// The name becomes the last part of the test's name, so it may hold only letters, digits and
// underscores.
struct Case {
  const char* name;
  Quit quit;
};

class QuitDuringTranscription : public ::testing::TestWithParam<Case> {};

TEST_P(QuitDuringTranscription, StopsTheRunAndReleasesTheCapture) {
  // Static, so GTK is initialised once per process and the later cases reuse the result.
  static const bool display = gtk_init_check(nullptr, nullptr);
  ASSERT_TRUE(display) << "no display: run inside scripts/test-env.sh";
  ASSERT_EQ(own_source_outputs(), 0) << "pactl is missing or a stream is left from before";

  tools::speech::Options options;
  options.script = tools::speech::Script::parse({{"connections", {{{"steps", Json::array()}}}}}).value();
  // Must equal the key given to the app's speech settings below.
  options.expected_key = "test-key";
  auto standin = tools::speech::Standin::start(std::move(options));
  ASSERT_TRUE(standin) << standin.error();

  platform::PulseAudioHost pulse;
  audio::stt::RunSlot transcription;
  // A copy of the configured environment, so the key and the endpoint can be replaced before the
  // commands share it.
  auto env = std::make_shared<audio::stt::RunEnvironment>(*audio::stt::configured_environment(pulse));
  env->speech.key = "test-key";
  env->speech.endpoint = "ws://127.0.0.1:" + std::to_string(standin.value()->port()) +
                         "/speech/recognition/conversation/cognitiveservices/v1";
  auto dispatcher = std::make_shared<const app::Dispatcher>(audio::stt::commands(transcription, env));

  test::TempPaths dirs;
  bool stopped_in_time = false;
  // Written by the worker and read by this thread only after the join, so a plain bool is enough.
  bool quit_requested = false;
  std::thread worker;
  // The callbacks are built before the app exists, so the worker reaches it through this pointer.
  // It has to be set before the worker starts using it, which is why it is assigned ahead of
  // run().
  host::gtk::GtkApp* app_ptr = nullptr;
  host::gtk::HostConfig config{
      .context = host::make_context({{"index.html", index_html}}),
      .dispatcher = [dispatcher](host::Invocation inv, host::Responder respond) {
        return (*dispatcher)(std::move(inv), std::move(respond));
      },
      .setup = {},
      .before_exit = [&](host::App& app) {
        stopped_in_time = app::stop_transcription_before_exit(app, transcription, 1500ms);
      },
      .paths = dirs.paths(),
  };
  // run() occupies the main thread, so the steps that drive the page and wait for results go on a
  // worker.
  config.setup = [&](host::App&) {
    worker = std::thread([&] {
      host::gtk::GtkApp& app = *app_ptr;
      // A failed ASSERT returns from the function it stands in. The inner lambda limits that to
      // the steps, so the check after it still runs and can end the app.
      [&] {
        ASSERT_TRUE(on_main(app, [&] {
                      return app.windows().create({.label = "main", .title = "Kelvane", .url = "index.html", .width = 400,
                                         .height = 300});
                    }).ok());
        ASSERT_TRUE(wait_loaded(app, "main"));
        auto started = page(app, "main", R"(
          const b = window.__KELVANE_BRIDGE__;
          const ch = b.channel(() => {});
          await b.invoke('start_mic_transcription', { onEvent: ch.ref });
          return true;)");
        ASSERT_EQ(started, true) << started.dump();
        // Received audio proves that the run is really streaming; quitting earlier could pass
        // without anything to stop.
        ASSERT_TRUE(standin.value()->wait_until([](const auto& o) { return o.audio_bytes > 0; }, 20s))
            << "no audio reached the stand-in";
        ASSERT_TRUE(eventually([] { return own_source_outputs() == 1; })) << "the capture stream is not visible";

        // Set just before the quit and after each check of the running state, so it stays false if
        // one of them fails.
        quit_requested = true;
        switch (GetParam().quit) {
          case Quit::close_window: ASSERT_TRUE(on_main(app, [&] { return app.windows().close("main"); }).ok()); break;
          case Quit::sigterm: ::kill(::getpid(), SIGTERM); break;
          case Quit::sigint: ::kill(::getpid(), SIGINT); break;
        }
      }();
      // If a step failed before the quit, nothing else would end run() and the test would hang.
      if (!quit_requested) app.quit(1);
    });
  };
  {
    host::gtk::GtkApp app(std::move(config));
    app_ptr = &app;
    app.run();
    // The worker uses the app through a reference, so it has to finish before the app goes out of
    // scope.
    worker.join();
    // Work the host queued for its loop must not outlive it (bounded: WebKit keeps timers).
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }
  // Failures in the worker end only its inner lambda; this stops the main test as well, before it
  // checks a quit that never happened.
  ASSERT_TRUE(quit_requested);

  EXPECT_TRUE(stopped_in_time) << "the run did not end before the quit's deadline";
  auto seen = standin.value()->observations();
  EXPECT_EQ(seen.closed_by_client, 1) << "the speech session was not closed by the app";
  // 1000 is the WebSocket code for a normal closure, and exactly one such close is expected.
  EXPECT_EQ(seen.client_close_codes, std::vector<int>{1000});
  EXPECT_EQ(seen.violations, std::vector<std::string>{});
  // Checked after the app object is gone, with up to two seconds for PulseAudio to drop the
  // stream.
  EXPECT_TRUE(eventually([] { return own_source_outputs() == 0; }, 2s)) << "a capture stream of the app remains";
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitDuringTranscription,
                         ::testing::Values(Case{"WindowClosed", Quit::close_window}, Case{"Sigterm", Quit::sigterm},
                                           Case{"Sigint", Quit::sigint}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
