#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/dotenv.hpp"
#include "app/services.hpp"
#include "app/startup.hpp"
#include "config/runtime.hpp"
#include "host/context.hpp"
#include "host/gtk/gtk_host.hpp"
#include "kelvane/config.hpp"
#include "platform/audio/pulse/pulse_audio.hpp"
#include "platform/credentials/credentials.hpp"
#include "platform/screen/screen.hpp"

namespace kelvane::app {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

struct ContextBuild {
  std::unique_ptr<host::Context> context;
  std::string error;
};

void* build_context_thread(void* out) {
  auto* build = static_cast<ContextBuild*>(out);
  try {
    build->context = host::build_context();
  } catch (const std::exception& e) {
    build->error = e.what();
  }
  return nullptr;
}

// The context (embedded assets, capability tables) is built on its own thread with a
// fixed 8 MiB stack, joined before the event loop starts.
std::unique_ptr<host::Context> build_context_on_big_stack() {
  ContextBuild build;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, context_stack_size) != 0 ||
      pthread_create(&thread, &attr, build_context_thread, &build) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!build.context) {
    std::fprintf(stderr, "failed to create the generated application context: %s\n", build.error.c_str());
    std::exit(101);
  }
  return std::move(build.context);
}

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: kelvane [--help] [--version] [--automation]\n"
               "\n"
               "  --help        print this help and exit\n"
               "  --version     print the version and exit\n"
               "  --automation  let a WebDriver session drive the windows (tests)\n");
}

} // namespace

int run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("%.*s %.*s\n", int(config::product_name.size()), config::product_name.data(),
                  int(config::version.size()), config::version.data());
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (arg == "--automation") automation = true;
  }

  // A stray .env (a cloned repository, an unpacked archive) must not reach past behaviour and logging.
  auto env = load_dotenv(std::filesystem::current_path(), honoured_env_variable);
  for (const auto& name : env.skipped) {
    std::fprintf(stderr, "Ignoring %s in %s: not a variable the app honours\n", name.c_str(), env.file->c_str());
  }

  // KELVANE_CONFIG, else the user's config.json, else the built-in configuration. A file that is
  // there but wrong stops the start: quietly using other services would be worse.
  if (auto file = config::config_file()) {
    try {
      config::use(config::load(*file));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }

  // The backends, chosen once here and handed down. Never destroyed: should a run not end in
  // time at quit, its capture stream still refers to the audio host while the process exits.
  auto* audio_host = new platform::PulseAudioHost();
  auto* transcription = new audio::stt::RunSlot();
  const Services services{
      .audio = *audio_host,
      .transcription = *transcription,
      .open_screen = platform::screen::open_screen,
      .credentials = [] { return platform::make_secret_service_store(); },
  };

  host::gtk::HostConfig host_config;
  auto dispatcher = std::make_shared<const Dispatcher>(command_table(services));
  host_config.dispatcher = [dispatcher](host::Invocation invocation, host::Responder respond) {
    return (*dispatcher)(std::move(invocation), std::move(respond));
  };
  host_config.setup = [services](host::App& app) { setup(app, startup_tasks(app, services.credentials())); };
  host_config.before_exit = [transcription](host::App& app) {
    // Well inside the two seconds a desktop session grants a quitting program.
    stop_transcription_before_exit(app, *transcription, std::chrono::milliseconds(1'500));
  };
  host_config.automation = automation;
  host_config.context = build_context_on_big_stack();

  int status = host::gtk::run(std::move(host_config));
  if (status != 0) std::fprintf(stderr, "error while running the application: exit status %d\n", status);
  return status;
}

} // namespace kelvane::app
