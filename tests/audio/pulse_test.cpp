/*
 * Checks the PulseAudio host and the capture functions against real sound servers, with speech
 * played in and measured again by sox. A capture puts a header and then sample buffers in a queue;
 * a Collector drains it on its own thread and keeps counts and bytes under a mutex for the test to
 * read. The device and capture tests share one host and skip themselves outside the test
 * environment. The connection tests point PULSE_SERVER at a server they control, a private daemon
 * or a mute socket, before they make their own host.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "audio/capture.hpp"
#include "audio/device_commands.hpp"
#include "platform/audio/pulse/pulse_audio.hpp"
#include "command_output.hpp"
#include "test_app.hpp"

extern char** environ;

namespace kelvane::audio {
namespace {

using namespace std::chrono_literals;
using kelvane::audio::testing::command_output;

// The test daemon's host, shared by the tests as the app shares its one host.
platform::AudioHost& system_audio_host() {
  // Made on the first call and never deleted, so no host destructor runs during static destruction
  // at exit.
  static auto* host = new platform::PulseAudioHost();
  return *host;
}
using kelvane::audio::testing::stat_value;
namespace fs = std::filesystem;

// These tests need the daemon that scripts/test-env.sh starts (null sink "Speakers" as the
// default output, "VirtualMic" fed through the "micsink" sink as the default input).
#define REQUIRE_TEST_DAEMON()                                                                  \
  if (!std::getenv("KELVANE_TEST_ENV_INNER"))                                                  \
  GTEST_SKIP() << "run inside scripts/test-env.sh"

// The process id keeps the files of parallel test processes apart.
fs::path temp_file(const std::string& name) {
  return fs::temp_directory_path() / ("kelvane-pulse-" + std::to_string(::getpid()) + "-" + name);
}

// Receives a capture's queue on its own thread, like a transcription run.
class Collector {
public:
  // The coroutine is spawned before the thread starts, because run() returns at once when the
  // context has no work. The thread starts in the body, not in the initializer list, since loop()
  // uses members that are declared after m_thread.
  explicit Collector(CaptureStream& capture) : m_queue(capture.queue) {
    boost::asio::co_spawn(m_io, loop(), boost::asio::detached);
    m_thread = std::thread([this] { m_io.run(); });
  }
  ~Collector() { stop(); }

  // Closing the queue makes the pending receive fail, loop() returns, run() is out of work and the
  // join can finish. A second call, such as the destructor's after an explicit stop(), finds the
  // thread no longer joinable and does nothing.
  void stop() {
    if (!m_thread.joinable()) return;
    m_queue->close();
    m_thread.join();
  }

  // The first buffer is the header, so samples have arrived only when the count is above 1. False
  // means the limit passed first.
  bool wait_for_audio(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_buffers > 1; });
  }
  std::size_t buffers() {
    std::lock_guard lock(m_mutex);
    return m_buffers;
  }
  // Sample bytes only; the header is kept apart and not counted.
  std::size_t bytes() {
    std::lock_guard lock(m_mutex);
    return m_bytes.size();
  }
  std::vector<std::uint8_t> header() {
    std::lock_guard lock(m_mutex);
    return m_header;
  }
  // Header then every sample received, as a file sox can read.
  fs::path save(const std::string& name) {
    std::lock_guard lock(m_mutex);
    auto path = temp_file(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(m_header.data()), static_cast<std::streamsize>(m_header.size()));
    out.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    return path;
  }
  // Counts sample buffers that end inside a frame. With 4-byte frames, 1920 bytes is whole and
  // 1922 is not. The header's size is never put in m_sizes.
  std::size_t odd_sized_buffers(std::size_t frame) {
    std::lock_guard lock(m_mutex);
    return std::count_if(m_sizes.begin(), m_sizes.end(), [&](auto s) { return s % frame != 0; });
  }

private:
  boost::asio::awaitable<void> loop() {
    for (;;) {
      // as_tuple returns the error as a value, so a closed queue ends the loop without an
      // exception. The lock is taken only after the wait, so the mutex is not held while the
      // coroutine is suspended.
      auto [ec, buffer] = co_await m_queue->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return;
      std::lock_guard lock(m_mutex);
      // The old count is tested: 0 marks the header, and everything later is samples.
      if (m_buffers++ == 0) {
        m_header = std::move(buffer);
      } else {
        m_sizes.push_back(buffer.size());
        m_bytes.insert(m_bytes.end(), buffer.begin(), buffer.end());
      }
      m_changed.notify_all();
    }
  }

  std::shared_ptr<AudioQueue> m_queue;
  boost::asio::io_context m_io;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Includes the header, unlike m_sizes and m_bytes.
  std::size_t m_buffers = 0;
  std::vector<std::uint8_t> m_header;
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::size_t> m_sizes;
};

// The speech is made on the first call and reused by the later cases. A failing espeak-ng is not
// noticed here but in the caller's length check, where a NaN from stat_value() fails the
// comparison.
const fs::path& speech_file() {
  static const fs::path path = [] {
    auto p = temp_file("speech.wav");
    command_output("espeak-ng -w '" + p.string() + "' 'Tell me about a project you are proud of, and why.'");
    return p;
  }();
  return path;
}

TEST(PulseAudio, CommandsListTheSessionDevices) {
  REQUIRE_TEST_DAEMON();
  test::TestApp app;
  auto table = device_commands(system_audio_host());
  ::testing::internal::CaptureStdout();
  auto audios = test::call(table, app, "list_audios");
  auto mics = test::call(table, app, "list_mics");
  auto blackhole = test::call(table, app, "blackhole_installed");
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(audios.ok()) << audios.error();
  ASSERT_TRUE(mics.ok()) << mics.error();
  const auto& a = audios.value();
  const auto& m = mics.value();
  EXPECT_NE(std::find(a.begin(), a.end(), "Speakers"), a.end()) << a.dump();
  EXPECT_NE(std::find(m.begin(), m.end(), "VirtualMic"), m.end()) << m.dump();
  EXPECT_EQ(std::find(m.begin(), m.end(), "Speakers"), m.end()) << "outputs are not microphones";
  // rfind with position 0 matches only at the start of the name, so this rejects names that begin
  // with "Monitor of" and no others.
  for (const auto& name : m) {
    EXPECT_EQ(name.get<std::string>().rfind("Monitor of", 0), std::string::npos) << m.dump();
  }
  EXPECT_NE(out.find("# Name \"Speakers\"\n# Support output true\n# Config 2 channels, 48000 Hz, "),
            std::string::npos)
      << out;
  // The default sink's monitor is the loopback here: no driver to install.
  EXPECT_EQ(blackhole.value(), Json(true));
}

// One source to capture from. play_args sends the speech to the matching sink, and empty means the
// default one. frame_bytes is channels times 2 bytes for 16-bit samples: 4 for stereo, 2 for mono.
struct SpeechCase {
  const char* label;
  bool system_output;
  const char* play_args;
  const char* device;
  std::size_t frame_bytes;
};

// GoogleTest finds this by argument lookup and prints the label in place of the struct's raw
// bytes.
void PrintTo(const SpeechCase& c, std::ostream* os) { *os << c.label; }

class PulseCapture : public ::testing::TestWithParam<SpeechCase> {};

TEST_P(PulseCapture, ReceivesSpeechPlayedIntoTheDevice) {
  REQUIRE_TEST_DAEMON();
  const auto& c = GetParam();
  auto speech = speech_file();
  const std::string speech_stat = command_output("sox '" + speech.string() + "' -n stat");
  // The key becomes part of a regular expression, so its parentheses must be escaped.
  double speech_length = stat_value(speech_stat, "Length \\(seconds\\)");
  double speech_peak = stat_value(speech_stat, "Maximum amplitude");
  ASSERT_GT(speech_length, 1.0) << "espeak-ng produced no speech";

  // Only lends its executor and is never run in this test; the buffers are received on the
  // Collector's thread.
  boost::asio::io_context unused;
  ::testing::internal::CaptureStdout();
  auto capture = c.system_output ? listen_from_system_output(system_audio_host(), unused.get_executor())
                                 : listen_from_microphone_input(system_audio_host(), unused.get_executor());
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_NE(out.find(c.device), std::string::npos) << out;

  Collector collector(capture.value());
  ASSERT_TRUE(capture.value().stream->play().ok());
  // The null sink's first chunk takes a while; speech played before it would be lost.
  ASSERT_TRUE(collector.wait_for_audio(5s)) << "no audio arrived";
  auto before = collector.bytes();
  // paplay returns when playback is over and prints nothing on success, so any output here is an
  // error message.
  std::string played = command_output(std::string("paplay ") + c.play_args + " '" + speech.string() + "'");
  ASSERT_EQ(played, "") << played;
  // Leaves time for the end of the speech to arrive. The stream is then destroyed before the queue
  // is closed, so the capture ends before its receiver does.
  std::this_thread::sleep_for(300ms);
  capture.value().stream.reset();
  collector.stop();

  EXPECT_EQ(collector.header().size(), 44u) << "16-bit PCM header";
  EXPECT_EQ(collector.odd_sized_buffers(c.frame_bytes), 0u);
  EXPECT_EQ(*capture.value().dropped_buffers, 0u);
  // About 10 ms per buffer, not 2-second bursts.
  EXPECT_GT(collector.buffers(), static_cast<std::size_t>(speech_length * 40));

  auto file = collector.save(std::string(c.label) + ".wav");
  std::string stat = command_output("sox '" + file.string() + "' -n stat");
  fs::remove(file);
  double length = stat_value(stat, "Length \\(seconds\\)");
  // Recording starts before playback and ends after it, so it cannot be shorter than the speech.
  // The 8 seconds above that allow for silence around it.
  EXPECT_GE(length, speech_length) << stat;
  EXPECT_LT(length, speech_length + 8) << stat;
  EXPECT_GT(collector.bytes() - before, 0u);
  // Allows 35 percent either way: a speech peak of 0.60 accepts 0.39 to 0.81. Silence fails, and
  // so does a NaN from an unreadable report.
  EXPECT_NEAR(stat_value(stat, "Maximum amplitude"), speech_peak, speech_peak * 0.35) << stat;
}

// The label ends up in the test name, so it may hold only letters, digits and underscores. It also
// names the saved recording.
INSTANTIATE_TEST_SUITE_P(
    Sources, PulseCapture,
    ::testing::Values(SpeechCase{"system_output", true, "", "Using system output device: Speakers", 4},
                      SpeechCase{"microphone", false, "--device=micsink",
                                 "Using input device (microphone): VirtualMic", 2}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(PulseAudio, VanishedDeviceReportsAStreamErrorAndStops) {
  REQUIRE_TEST_DAEMON();
  std::string name = "kelvane_gone_" + std::to_string(::getpid());
  std::string module = command_output("pactl load-module module-null-sink sink_name=" + name +
                           " sink_properties=device.description=" + name);
  ASSERT_FALSE(module.empty());
  // pactl prints the new module's index with a newline, "23\n" for example; the bare number is
  // needed for the unload command below.
  module.erase(module.find_last_not_of("\n") + 1);

  boost::asio::io_context unused;
  ::testing::internal::CaptureStdout();
  auto capture = listen_from_system_output(system_audio_host(), unused.get_executor(), name);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(capture.ok()) << capture.error();
  Collector collector(capture.value());
  ASSERT_TRUE(capture.value().stream->play().ok());

  ::testing::internal::CaptureStderr();
  command_output("pactl unload-module " + module);
  // Gives the stream time to notice the loss and report it on stderr, which is still being
  // captured.
  std::this_thread::sleep_for(1500ms);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Stream error: "), std::string::npos) << err;
  // Buffers may have come in before the sink went away, so the test compares two later counts
  // instead of expecting zero.
  auto settled = collector.buffers();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(collector.buffers(), settled) << "no data after the device vanished";
}

// A daemon of our own (its PID is ours to end) to see the host come back after the server
// went away and returned.
class OwnDaemon {
public:
  // Only prepares the directories and the socket path. No server exists until start(), which the
  // reconnect test relies on.
  OwnDaemon() : m_dir(temp_file("own-daemon")) {
    fs::create_directories(m_dir / "run");
    fs::permissions(m_dir / "run", fs::perms::owner_all);
    m_socket = (m_dir / "socket").string();
  }
  // The daemon must be gone before the directory that holds its socket and home is removed.
  ~OwnDaemon() {
    stop();
    fs::remove_all(m_dir);
  }
  std::string server() const { return "unix:" + m_socket; }

  bool start() {
    std::string runtime = "XDG_RUNTIME_DIR=" + (m_dir / "run").string();
    std::string home = "HOME=" + m_dir.string();
    // With -n no default script is loaded, so the daemon has just the socket and the sink "own".
    // It stays in the foreground so that m_pid is the daemon itself, which stop() signals and
    // waits for.
    std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                  "--disallow-exit", "--use-pid-file=no",
                                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_socket,
                                  "--load=module-null-sink sink_name=own rate=48000"};
    // This replaces the whole environment, so the daemon sees none of the session's sound
    // settings, such as PULSE_SERVER.
    std::vector<std::string> env{runtime, home, "PATH=/usr/bin:/bin"};
    // These arrays point into the strings of args and env, which must stay unchanged until the
    // spawn. Both need a null pointer at the end.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Its warnings (running as root, no cookie, no D-Bus) are expected here.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&m_pid, "pulseaudio", &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0) return false;
    // The socket's appearance is the sign that the server is up. 100 rounds of 50 ms wait about 5
    // seconds, after which start() answers false.
    for (int i = 0; i < 100 && !fs::exists(m_socket); ++i) std::this_thread::sleep_for(50ms);
    return fs::exists(m_socket);
  }
  void stop() {
    // Makes a second call harmless. It also matters because kill() with pid 0 would signal the
    // test's own process group.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
    // A socket file left behind would make the next start() report success before the new daemon
    // listens.
    fs::remove(m_socket);
  }

private:
  fs::path m_dir;
  std::string m_socket;
  pid_t m_pid = 0;
};

// Sets an environment variable for one scope and then restores it, telling a variable that was
// unset from one that was empty.
class ScopedEnv {
public:
  ScopedEnv(const char* key, const std::string& value) : m_key(key) {
    // The old value is copied, because setenv() may invalidate the pointer from getenv().
    if (const char* old = std::getenv(key)) m_old = old;
    setenv(key, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old) setenv(m_key, m_old->c_str(), 1);
    else unsetenv(m_key);
  }

private:
  // Not copied, so the key must outlive the object; the tests pass string literals.
  const char* m_key;
  std::optional<std::string> m_old;
};

TEST(PulseAudio, MissingServerFailsAndAReturningServerIsReconnected) {
  OwnDaemon daemon;
  // Set before the host is made, and restored only after the host is destroyed, since locals go in
  // reverse order.
  ScopedEnv server("PULSE_SERVER", daemon.server());
  platform::PulseAudioHost host;
  test::TestApp app;
  auto table = device_commands([&host]() -> platform::AudioHost& { return host; }, {"false"});

  auto absent = host.devices();
  ASSERT_FALSE(absent.ok());
  EXPECT_FALSE(absent.error().empty());
  ::testing::internal::CaptureStdout();
  auto listed = test::call(table, app, "list_audios");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(listed.error(), "Failed to get list of devices");

  ASSERT_TRUE(daemon.start()) << "pulseaudio did not start";
  auto present = host.devices();
  ASSERT_TRUE(present.ok()) << present.error();
  auto def = host.default_output_device();
  ASSERT_TRUE(def.ok() && def.value()) << "default sink";
  EXPECT_EQ(def.value()->record_id, "own.monitor");

  // The same host object must fail while the server is away and work again on the next call after
  // its return, without being rebuilt.
  daemon.stop();
  EXPECT_FALSE(host.devices().ok());
  ASSERT_TRUE(daemon.start());
  auto back = host.devices();
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_FALSE(back.value().empty());
}

// A server that takes the connection and never answers must not hold the caller (inline
// commands run on the main thread): the call gives up at the host's timeout.
TEST(PulseAudio, SilentServerTimesOut) {
  auto path = temp_file("silent.sock");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the zeroed struct supplies the terminator.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0); // connections wait in the backlog, unanswered

  ScopedEnv server("PULSE_SERVER", "unix:" + path.string());
  platform::PulseAudioHost host(300ms);
  auto devices = host.devices();
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error(), "Timed out connecting to the sound server");
  platform::AudioDevice device;
  // Any id will do, because no server answers to look it up.
  device.record_id = "anything";
  auto stream = host.open_input(device, {2, 48000, platform::SampleFormat::f32}, [](auto) {}, [](auto) {});
  EXPECT_FALSE(stream.ok());
  ::close(fd);
  fs::remove(path);
}

} // namespace
} // namespace kelvane::audio
