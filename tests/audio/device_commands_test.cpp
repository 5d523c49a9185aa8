/*
 * Runs the device commands against a scripted audio host and checks their answers, error texts and
 * printed listings. A typical test puts device records in a FakeAudioHost script, makes a command
 * table with commands_on() and runs a command by name through call(). The listing commands print
 * as they work, so their tests capture stdout around the calls. The installer tests add a resource
 * directory on disk and small shell scripts as openers, which leave their arguments in a file that
 * the test reads back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/device_commands.hpp"
#include "audio/driver.hpp"
#include "fake_devices.hpp"
#include "platform/audio/fake/fake_audio.hpp"
#include "test_app.hpp"

namespace kelvane::audio {
namespace {

using platform::FakeAudioHost;
using platform::SampleFormat;
using namespace test;

// The table's getter captures a reference, so the host must outlive the table. The default opener
// is the program "false", which exits non-zero, so a test that does not care about the installer
// opens nothing.
std::vector<host::Command> commands_on(FakeAudioHost& host, std::string opener = "false") {
  return device_commands([&host]() -> platform::AudioHost& { return host; }, {std::move(opener)});
}

platform::AudioDevice headset() {
  auto d = input("USB Headset", "headset", config(1, SampleFormat::i16));
  d.can_play = true;
  d.default_output = config(2, SampleFormat::i16);
  return d;
}

TEST(DeviceCatalogue, ListsEachDirectionInHostOrder) {
  auto f32 = config(2, SampleFormat::f32);
  // Has an id and a configuration but no name. It is left out of the expected microphone list, and
  // the listing still succeeds.
  auto unnamed = input("x", "noname", f32);
  unnamed.name.reset();
  FakeAudioHost host({.devices = {output("Speakers", "spk", f32), headset(),
                                  input("Mic", "mic1", f32), unnamed, input("Mic", "mic2", f32)},
                      .default_input_id = "mic1",
                      .default_output_id = "spk"});
  TestApp app;
  auto table = commands_on(host);

  ::testing::internal::CaptureStdout();
  auto mics = call(table, app, "list_mics");
  auto audios = call(table, app, "list_audios");
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(mics.ok()) << mics.error();
  ASSERT_TRUE(audios.ok()) << audios.error();
  // Duplicates stay; a device that both records and plays is in both lists once.
  EXPECT_EQ(mics.value(), Json({"USB Headset", "Mic", "Mic"}));
  EXPECT_EQ(audios.value(), Json({"Speakers", "USB Headset"}));

  const std::string rule(28, '#');
  EXPECT_NE(out.find("Available output devices:\n" + rule + "\n# Name \"Speakers\"\n" +
                     "# Support output true\n# Config 2 channels, 48000 Hz, f32\n" + rule + "\n"),
            std::string::npos)
      << out;
  // The headset shows its recording side in this block, 1 channel, while its playing side has 2.
  // One channel is printed in the singular.
  EXPECT_NE(out.find("# Name \"USB Headset\"\n# Support input true\n# Config 1 channel, 48000 Hz, i16\n"),
            std::string::npos)
      << out;
}

TEST(DeviceCatalogue, FailuresAndEmptyLists) {
  auto f32 = config(2, SampleFormat::f32);
  auto unreadable = output("Broken", "broken", f32);
  unreadable.default_output.reset();
  TestApp app;
  {
    FakeAudioHost host({.enumeration_error = "Connection refused"});
    ::testing::internal::CaptureStdout();
    // The host's own text, "Connection refused", is not passed on; both commands answer with the
    // fixed message.
    for (auto name : {"list_mics", "list_audios"}) {
      auto answer = call(commands_on(host), app, name);
      ASSERT_FALSE(answer.ok()) << name;
      EXPECT_EQ(answer.error(), "Failed to get list of devices");
    }
    ::testing::internal::GetCapturedStdout();
  }
  {
    // One unreadable configuration fails the whole listing; no partial list.
    FakeAudioHost host({.devices = {output("Speakers", "spk", f32), unreadable}});
    ::testing::internal::CaptureStdout();
    auto answer = call(commands_on(host), app, "list_audios");
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Failed to get list of devices");
  }
  {
    FakeAudioHost host({.devices = {output("Speakers", "spk", f32)}});
    ::testing::internal::CaptureStdout();
    auto answer = call(commands_on(host), app, "list_mics");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok());
    // Devices that only play give an empty array, not null and not an error.
    EXPECT_EQ(answer.value(), Json::array());
  }
}

// The headset is the default in both directions, so the null answers do not come from a lack of
// devices.
TEST(DeviceCatalogue, DefaultsAnswerNullEvenWithDevices) {
  FakeAudioHost host({.devices = {headset()}, .default_input_id = "headset",
                      .default_output_id = "headset"});
  TestApp app;
  for (auto name : {"default_mic", "default_audio"}) {
    auto answer = call(commands_on(host), app, name);
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer.value().is_null()) << name;
  }
}

// Two ways lead to true: a device name that contains "BlackHole" in that letter case, on either
// side, or a host that records output natively and whose default output has a monitor. Speakers
// with id "s" has the monitor "s.monitor", yet counts only once default_output_id is "s". A failed
// enumeration answers false, not an error.
TEST(LoopbackDriver, InstalledWithABlackHoleDeviceOrANativeMonitorOfTheDefaultOutput) {
  auto f32 = config(2, SampleFormat::f32);
  auto unmonitored = output("HDMI", "hdmi", f32);
  unmonitored.record_id.clear();
  struct Case {
    const char* label;
    FakeAudioHost::Script script;
    bool expected;
  };
  // The BlackHole rule alone is seen on a host that needs a driver for loopback.
  const Case cases[] = {
      {"no devices", {.records_output_natively = false}, false},
      {"inside a longer name", {.devices = {output("Speakers", "s", f32), output("BlackHole 16ch", "b", f32)}, .records_output_natively = false}, true},
      {"input side only", {.devices = {input("My BlackHole", "b", f32)}, .records_output_natively = false}, true},
      {"other letter case", {.devices = {output("blackhole 2ch", "b", f32), output("BLACKHOLE", "c", f32)}, .default_output_id = "b", .records_output_natively = false}, false},
      {"enumeration fails", {.enumeration_error = "Connection refused"}, false},
      {"native monitor of the default output", {.devices = {output("Speakers", "s", f32)}, .default_output_id = "s"}, true},
      {"native host, default output has no monitor", {.devices = {unmonitored}, .default_output_id = "hdmi"}, false},
      {"native host, no default output", {.devices = {output("Speakers", "s", f32)}}, false},
      {"native host and a BlackHole device", {.devices = {output("BlackHole 2ch", "b", f32)}}, true},
  };
  TestApp app;
  for (const auto& c : cases) {
    FakeAudioHost host(c.script);
    auto answer = call(commands_on(host), app, "blackhole_installed");
    ASSERT_TRUE(answer.ok()) << c.label;
    EXPECT_EQ(answer.value(), Json(c.expected)) << c.label;
  }
}

// Gives each test a dummy package and openers that write to the record file. That file lies beside
// the resource directory, not in it, so TearDown removes the two separately.
class InstallBlackhole : public ::testing::Test {
protected:
  // Through a shell, the $(touch pwned) part of the name would run and leave a file "pwned" in the
  // working directory, which the first installer test looks for.
  void SetUp() override {
    // A resource directory whose name a shell would act on.
    dir = std::filesystem::temp_directory_path() /
          ("kelvane-res-" + std::to_string(::getpid()) + " $(touch pwned); x");
    std::filesystem::create_directories(dir / "res");
    std::ofstream(dir / "res/BlackHole2ch-0.6.1.pkg") << "pkg";
    record = dir.parent_path() / ("kelvane-opener-" + std::to_string(::getpid()) + ".txt");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    std::filesystem::remove(record);
  }

  // An opener stand-in that records its arguments and exits with `status`.
  std::string opener(int status) {
    auto path = dir / ("opener-" + std::to_string(status));
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string()
                        << "'\nexit " << status << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  // Empty when no opener has run, because the file does not exist then.
  std::string recorded() {
    std::ifstream in(record);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path dir;
  std::filesystem::path record;
};

TEST_F(InstallBlackhole, HandsThePackagePathAsOneArgumentAndMapsTheExitStatus) {
  FakeAudioHost host;
  TestApp app({.resource_dir = dir});
  const std::string package = (dir / "res/BlackHole2ch-0.6.1.pkg").string();

  auto ok = call(commands_on(host, opener(0)), app, "install_blackhole");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(ok.value().is_null());
  // A count of 1 shows that the spaces and the semicolon in the directory name did not split the
  // path.
  EXPECT_EQ(recorded(), "1\n" + package + "\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));

  // This opener starts and exits with 3, which becomes the general message. The missing program
  // below cannot start at all and gives the system's error text instead.
  auto cancelled = call(commands_on(host, opener(3)), app, "install_blackhole");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "Installer failed or was cancelled");

  auto missing = call(commands_on(host, (dir / "no-such-opener").string()), app, "install_blackhole");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(InstallBlackhole, LeadingOpenerArgumentsComeBeforeThePath) {
  // The first element is the program and the rest go before the package path, so the script counts
  // 3 arguments.
  auto answer = install_blackhole(dir, {opener(0), "open", "--flag"});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(recorded(), "3\nopen\n--flag\n" + (dir / "res/BlackHole2ch-0.6.1.pkg").string() + "\n");
}

TEST_F(InstallBlackhole, WithoutThePackageNothingIsStarted) {
  std::filesystem::remove(dir / "res/BlackHole2ch-0.6.1.pkg");
  FakeAudioHost host;
  TestApp app({.resource_dir = dir});
  auto answer = call(commands_on(host, opener(0)), app, "install_blackhole");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Installer failed or was cancelled");
  // TearDown removes the record after each test, so a file found here could only come from this
  // test's opener.
  EXPECT_FALSE(std::filesystem::exists(record)) << "the opener ran";

  // An app without a resource directory gets a different error from one whose directory lacks the
  // package.
  TestApp nowhere;
  auto unresolved = call(device_commands(host), nowhere, "install_blackhole");
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error(), "Failed to resolve the resource directory");
}

} // namespace
} // namespace kelvane::audio
