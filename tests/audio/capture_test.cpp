#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "audio/capture.hpp"
#include "audio/wav_header.hpp"
#include "fake_devices.hpp"
#include "platform/audio/fake/fake_audio.hpp"

namespace kelvane::audio {
namespace {

using platform::FakeAudioHost;
using platform::SampleFormat;
using namespace test;

std::vector<AudioBuffer> drain(AudioQueue& queue) {
  std::vector<AudioBuffer> out;
  while (queue.try_receive([&](boost::system::error_code, AudioBuffer b) {
    out.push_back(std::move(b));
  })) {
  }
  return out;
}

AudioBuffer ramp(std::size_t bytes, std::uint8_t start = 0) {
  AudioBuffer b(bytes);
  for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(start + i);
  return b;
}

class Capture : public ::testing::Test {
protected:
  boost::asio::io_context io;
};

TEST_F(Capture, MicrophoneQueuesHeaderThenOneBufferPerSlice) {
  FakeAudioHost host({.devices = {input("Desk Mic", "mic", config(1, SampleFormat::f32))},
                      .default_input_id = "mic"});
  ::testing::internal::CaptureStdout();
  auto capture = listen_from_microphone_input(host, io.get_executor());
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_NE(out.find("Using input device (microphone): Desk Mic\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Default input config: 1 channel, 48000 Hz, f32\n"), std::string::npos) << out;

  auto* stream = host.last_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(stream->playing()) << "built, not started";
  ASSERT_TRUE(capture.value().stream->play().ok());

  AudioBuffer a = ramp(4 * 480), b = ramp(4 * 3, 7);
  stream->deliver(a);
  stream->deliver({}); // a microphone slice without samples adds nothing
  stream->deliver(b);

  auto buffers = drain(*capture.value().queue);
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_EQ(buffers[0], wav_header(1, 48000, 32, SampleKind::floating).value());
  EXPECT_EQ(buffers[0].size(), 68u);
  EXPECT_EQ(buffers[1], a);
  EXPECT_EQ(buffers[2], b);
  EXPECT_EQ(*capture.value().dropped_buffers, 0u);
}

TEST_F(Capture, SystemOutputSliceWithoutASampleBecomes512ZeroSamples) {
  struct Case {
    SampleFormat format;
    std::uint16_t channels;
    std::size_t header_size;
    std::size_t silence_bytes;
  };
  for (auto c : {Case{SampleFormat::i16, 2, 44, 1024}, Case{SampleFormat::f32, 2, 68, 2048},
                 Case{SampleFormat::i16, 1, 44, 1024}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, " << platform::to_string(c.format));
    FakeAudioHost host({.devices = {output("Speakers", "spk", config(c.channels, c.format))},
                        .default_output_id = "spk"});
    auto capture = listen_from_system_output(host, io.get_executor());
    ASSERT_TRUE(capture.ok()) << capture.error();
    ASSERT_TRUE(capture.value().stream->play().ok());
    EXPECT_EQ(host.last_opened_device()->record_id, "spk.monitor");
    AudioBuffer frame(c.channels * platform::bytes_per_sample(c.format), 0x11);
    host.last_stream()->deliver({});
    host.last_stream()->deliver(frame);
    auto buffers = drain(*capture.value().queue);
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[0].size(), c.header_size);
    EXPECT_EQ(buffers[1], AudioBuffer(c.silence_bytes, 0));
    EXPECT_EQ(buffers[2], frame);
  }
}

TEST_F(Capture, SystemOutputPicksTheDevice) {
  auto cfg = config(2, SampleFormat::f32);
  auto mic = input("BlackHole Mic Only", "in", cfg);
  struct Case {
    const char* label;
    std::vector<platform::AudioDevice> devices;
    std::optional<std::string> device_name;
    std::string expected_id;
  };
  const Case cases[] = {
      {"first BlackHole in host order",
       {output("Speakers", "spk", cfg), output("BlackHole 16ch", "bh16", cfg),
        output("BlackHole 2ch", "bh2", cfg)},
       {},
       "bh16"},
      {"letter case matters; default output otherwise",
       {output("blackhole 2ch", "lower", cfg), output("Speakers", "spk", cfg)},
       {},
       "spk"},
      {"a record-only BlackHole does not count", {mic, output("Speakers", "spk", cfg)}, {}, "spk"},
      {"a named output device is honoured",
       {output("BlackHole 2ch", "bh2", cfg), output("Headset", "hs", cfg)},
       "Headset",
       "hs"},
      {"a name of the wrong kind falls back to the rule",
       {mic, output("BlackHole 2ch", "bh2", cfg), output("Speakers", "spk", cfg)},
       "BlackHole Mic Only",
       "bh2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeAudioHost host({.devices = c.devices, .default_output_id = "spk"});
    ::testing::internal::CaptureStdout();
    auto capture = listen_from_system_output(host, io.get_executor(), c.device_name);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(capture.ok()) << capture.error();
    EXPECT_EQ(host.last_opened_device()->id, c.expected_id);
  }
}

TEST_F(Capture, MicrophoneHonoursANamedInputElseTheDefault) {
  auto cfg = config(1, SampleFormat::i16);
  FakeAudioHost host({.devices = {input("Built-in", "builtin", cfg), input("USB Mic", "usb", cfg),
                                  output("Speakers", "spk", cfg)},
                      .default_input_id = "builtin"});
  for (auto [name, expected] : {std::pair<std::optional<std::string>, std::string>{"USB Mic", "usb"},
                                {"Speakers", "builtin"},
                                {"Nope", "builtin"},
                                {std::nullopt, "builtin"}}) {
    auto capture = listen_from_microphone_input(host, io.get_executor(), name);
    ASSERT_TRUE(capture.ok()) << capture.error();
    EXPECT_EQ(host.last_opened_device()->id, expected) << name.value_or("(none)");
  }
}

TEST_F(Capture, UnsignedSamplesAreShiftedToTheSignedPcmTheHeaderDeclares) {
  FakeAudioHost host({.devices = {input("Old Mic", "mic", config(2, SampleFormat::u16))},
                      .default_input_id = "mic"});
  auto capture = listen_from_microphone_input(host, io.get_executor());
  ASSERT_TRUE(capture.ok()) << capture.error();
  ASSERT_TRUE(capture.value().stream->play().ok());
  // u16 little-endian: 0x0000 (lowest), 0x8000 (middle), 0xFFFF (highest), 0x8001.
  host.last_stream()->deliver(AudioBuffer{0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0x01, 0x80});
  auto buffers = drain(*capture.value().queue);
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0], wav_header(2, 48000, 16, SampleKind::integer).value());
  // i16: -32768, 0, 32767, 1.
  EXPECT_EQ(buffers[1], (AudioBuffer{0x00, 0x80, 0x00, 0x00, 0xff, 0x7f, 0x01, 0x00}));
}

TEST_F(Capture, FullQueueDropsWholeSlicesAndCountsThem) {
  FakeAudioHost host({.devices = {output("Speakers", "spk", config(2, SampleFormat::f32))},
                      .default_output_id = "spk"});
  auto capture = listen_from_system_output(host, io.get_executor());
  ASSERT_TRUE(capture.ok()) << capture.error();
  ASSERT_TRUE(capture.value().stream->play().ok());
  const std::size_t slices = audio_queue_capacity + 100;
  for (std::size_t i = 0; i < slices; ++i) {
    host.last_stream()->deliver(ramp(8 * 480, static_cast<std::uint8_t>(i)));
  }
  auto buffers = drain(*capture.value().queue);
  // The header took one place; the rest hold the earliest slices, each intact.
  ASSERT_EQ(buffers.size(), audio_queue_capacity);
  EXPECT_EQ(*capture.value().dropped_buffers, slices - (audio_queue_capacity - 1));
  for (std::size_t i = 1; i < buffers.size(); ++i) {
    ASSERT_EQ(buffers[i], ramp(8 * 480, static_cast<std::uint8_t>(i - 1))) << i;
  }
  // Room again: capture goes on.
  host.last_stream()->deliver(ramp(8));
  EXPECT_EQ(drain(*capture.value().queue).size(), 1u);
}

// The audio thread pushes while the consumer receives on its own thread: every slice is
// either received whole, in order, or counted as dropped.
TEST_F(Capture, ProducerAndConsumerThreadsNeverTearOrLoseCount) {
  FakeAudioHost host({.devices = {input("Mic", "mic", config(2, SampleFormat::i16))},
                      .default_input_id = "mic"});
  auto capture = listen_from_microphone_input(host, io.get_executor());
  ASSERT_TRUE(capture.ok()) << capture.error();
  ASSERT_TRUE(capture.value().stream->play().ok());
  auto queue = capture.value().queue;

  const std::uint32_t slices = 20000;
  std::vector<std::uint32_t> seen;
  bool header_seen = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        for (;;) {
          auto [ec, buffer] =
              co_await queue->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
          if (ec) co_return;
          if (!header_seen) {
            header_seen = true;
            continue;
          }
          // Each slice: its sequence number repeated over 64 frames.
          EXPECT_EQ(buffer.size(), 256u);
          std::uint32_t first;
          std::memcpy(&first, buffer.data(), 4);
          for (std::size_t i = 4; i < buffer.size(); i += 4) {
            std::uint32_t v;
            std::memcpy(&v, buffer.data() + i, 4);
            if (v != first) ADD_FAILURE() << "torn slice " << first;
          }
          seen.push_back(first);
        }
      },
      boost::asio::detached);
  std::thread consumer([&] { io.run(); });

  auto* stream = host.last_stream();
  AudioBuffer slice(256);
  for (std::uint32_t n = 0; n < slices; ++n) {
    for (std::size_t i = 0; i < slice.size(); i += 4) std::memcpy(slice.data() + i, &n, 4);
    stream->deliver(slice);
  }
  // Let the consumer drain what was queued, then end it.
  while (queue->ready()) std::this_thread::yield();
  capture.value().stream.reset();
  queue->close();
  consumer.join();

  EXPECT_TRUE(header_seen);
  EXPECT_EQ(seen.size() + *capture.value().dropped_buffers, slices);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a slice arrived twice";
}

TEST_F(Capture, StreamErrorIsWrittenAndEndsDelivery) {
  FakeAudioHost host({.devices = {input("Mic", "mic", config(1, SampleFormat::i16))},
                      .default_input_id = "mic"});
  auto capture = listen_from_microphone_input(host, io.get_executor());
  ASSERT_TRUE(capture.ok());
  ASSERT_TRUE(capture.value().stream->play().ok());
  ::testing::internal::CaptureStderr();
  host.last_stream()->fail("The requested device is no longer available");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Stream error: The requested device is no longer available\n");
  host.last_stream()->deliver(ramp(4));
  EXPECT_EQ(drain(*capture.value().queue).size(), 1u) << "only the header";
}

TEST_F(Capture, FailureTexts) {
  auto f32 = config(2, SampleFormat::f32);
  auto unnamed_mic = input("x", "mic", f32);
  unnamed_mic.name.reset();
  auto no_config_mic = input("Mic", "mic", f32);
  no_config_mic.default_input.reset();
  auto no_config_out = output("Speakers", "spk", f32);
  no_config_out.default_output.reset();
  auto no_input_side = output("Speakers", "spk", f32);
  no_input_side.record_id.clear();

  enum Kind { mic, sys };
  struct Case {
    Kind kind;
    FakeAudioHost::Script script;
    std::string expected; // the text, or its start when the cause follows
  };
  const Case cases[] = {
      {mic, {}, "No default input device found"},
      {mic, {.enumeration_error = "Connection refused"}, "No default input device found: Connection refused"},
      {mic, {.devices = {no_config_mic}, .default_input_id = "mic"}, "Failed to get default input config"},
      {mic, {.devices = {unnamed_mic}, .default_input_id = "mic"}, "Failed to read the name"},
      {mic, {.devices = {input("Mic", "mic", config(2, SampleFormat::f64))}, .default_input_id = "mic"},
       "Failed to send WAV header: no WAV header form for 64-bit samples"},
      {mic, {.devices = {input("Mic", "mic", config(2, SampleFormat::i32))}, .default_input_id = "mic"},
       "Unsupported sample format for microphone input"},
      {mic, {.devices = {input("Mic", "mic", f32)}, .default_input_id = "mic", .open_error = "busy"},
       "Failed to build input stream for microphone: busy"},
      {sys, {.enumeration_error = "Connection refused"}, "No default output device found: Connection refused"},
      {sys, {.devices = {input("Mic", "mic", f32)}}, "No output device available"},
      {sys, {.devices = {no_config_out}, .default_output_id = "spk"}, "Failed to get default output config"},
      {sys, {.devices = {output("Spk", "spk", config(2, SampleFormat::i32))}, .default_output_id = "spk"},
       "Unsupported sample format for system output capture"},
      {sys, {.devices = {no_input_side}, .default_output_id = "spk"},
       "Failed to build input stream for system audio: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    FakeAudioHost host(c.script);
    ::testing::internal::CaptureStdout();
    auto capture = c.kind == mic ? listen_from_microphone_input(host, io.get_executor())
                                 : listen_from_system_output(host, io.get_executor());
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(capture.ok());
    EXPECT_EQ(capture.error().substr(0, c.expected.size()), c.expected) << capture.error();
  }
}

} // namespace
} // namespace kelvane::audio
