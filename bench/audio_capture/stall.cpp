// Frames lost while the consumer of a real PulseAudio capture stalls: opens the named output
// device (run.sh makes a 48 kHz stereo float null sink), waits for the first audio, stops
// reading for the stall, then drains. Exits 1 when any buffer was dropped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "audio/capture.hpp"
#include "platform/audio/audio.hpp"
#include "platform/audio/pulse/pulse_audio.hpp"

using namespace kelvane;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// Measures whether a live capture loses audio while nobody reads it. main() opens the capture and
// spawns one coroutine that takes the header off the queue, waits for the first audio buffer,
// sleeps through the stall, drains what piled up and then reads on for two more seconds. The
// coroutine leaves its totals in locals captured by reference, which main() reads after io.run()
// has returned. Exit code 2 means the measurement could not be made, 1 that buffers were dropped
// and 0 that none were.
int main(int argc, char** argv) {
  const std::string device = argc > 1 ? argv[1] : "BenchFloat";
  const auto stall = std::chrono::milliseconds(argc > 2 ? std::stoi(argv[2]) : 2000);
  const auto after = 2s; // reading again after the stall

  platform::PulseAudioHost pulse;
  asio::io_context io;
  auto capture = audio::listen_from_system_output(pulse, io.get_executor(), device);
  if (!capture.ok()) {
    std::fprintf(stderr, "capture failed: %s\n", capture.error().c_str());
    return 2;
  }
  auto& cap = capture.value();
  auto queue = cap.queue;

  std::size_t frame_bytes = 0, header_size = 0, buffers = 0, bytes = 0, backlog = 0;
  std::size_t min_slice = SIZE_MAX, max_slice = 0;
  double received_seconds = 0;
  std::string failure;
  // Spawning only queues the coroutine on io. It runs no code before io.run(), so play() below can
  // still fail and end the program before anything is received.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto receive = [&]() { return queue->async_receive(asio::as_tuple(asio::use_awaitable)); };
        auto [ec, header] = co_await receive();
        // A receive error ends the coroutine without setting failure. If it happens here,
        // frame_bytes stays 0, which main() reports as no audio.
        if (ec) co_return;
        header_size = header.size();
        // The WAV header is little-endian: channel count in bytes 22 and 23, bits per sample in
        // bytes 34 and 35. Two channels of 32 bits give 2 * 32 / 8 = 8 bytes a frame.
        std::uint16_t channels = static_cast<std::uint16_t>(header[22] | header[23] << 8);
        std::uint16_t bits = static_cast<std::uint16_t>(header[34] | header[35] << 8);
        frame_bytes = channels * bits / 8u;
        std::printf("device %s: %u channels, %u-bit, header %zu bytes\n", device.c_str(), channels,
                    bits, header_size);
        auto count = [&](const audio::AudioBuffer& b) {
          ++buffers;
          bytes += b.size();
          min_slice = std::min(min_slice, b.size() / frame_bytes);
          max_slice = std::max(max_slice, b.size() / frame_bytes);
        };
        auto [ec1, first] = co_await receive(); // the null sink's first chunk takes a while
        if (ec1) co_return;
        // The first buffer is counted before the stall, so the stall begins with audio already
        // flowing rather than during start-up.
        count(first);
        asio::steady_timer timer(io, stall);
        co_await timer.async_wait(asio::use_awaitable);
        // What piled up while nobody read.
        while (queue->try_receive([&](boost::system::error_code, audio::AudioBuffer b) {
          count(b);
          // backlog counts just the buffers drained here, while buffers and bytes also include the
          // first one and those read afterwards.
          ++backlog;
        })) {
        }
        auto end = std::chrono::steady_clock::now() + after;
        // The deadline is checked between receives, so the loop ends after the first buffer that
        // arrives past it.
        while (std::chrono::steady_clock::now() < end) {
          auto [ec2, b] = co_await receive();
          if (ec2) co_return;
          count(b);
        }
        received_seconds = static_cast<double>(bytes) / static_cast<double>(frame_bytes) / 48000.0;
      },
      [&](std::exception_ptr e) {
        if (e) failure = "consumer failed";
      });

  if (auto played = cap.stream->play(); !played.ok()) {
    std::fprintf(stderr, "play failed: %s\n", played.error().c_str());
    return 2;
  }
  io.run();
  cap.stream.reset();
  if (!failure.empty() || frame_bytes == 0) {
    std::fprintf(stderr, "%s\n", failure.empty() ? "no audio arrived" : failure.c_str());
    return 2;
  }
  auto dropped = cap.dropped_buffers->load();
  // Average frames per buffer. At 48 frames a millisecond, 480 frames are 10 ms, so a backlog of
  // 200 such buffers is printed as 2000 ms of audio.
  double avg_slice = static_cast<double>(bytes) / static_cast<double>(frame_bytes) / static_cast<double>(buffers);
  std::printf("slices: %zu buffers, %zu..%zu frames (avg %.0f = %.1f ms)\n", buffers, min_slice, max_slice,
              avg_slice, avg_slice / 48.0);
  std::printf("after a %lld ms stall: %zu buffers were waiting (%.0f ms of audio); queue room %zu buffers = %.1f s\n",
              static_cast<long long>(stall.count()), backlog,
              static_cast<double>(backlog) * avg_slice / 48.0, audio::audio_queue_capacity - 1,
              static_cast<double>(audio::audio_queue_capacity - 1) * avg_slice / 48000.0);
  std::printf("received %.2f s of audio; dropped buffers: %llu (target 0): %s\n", received_seconds,
              static_cast<unsigned long long>(dropped), dropped == 0 ? "ok" : "MISSED");
  return dropped == 0 ? 0 : 1;
}
