// CPU cost of the capture path (data callback -> audio queue -> consumer) for 48 kHz stereo
// float audio in 10 ms slices, as a ratio to a plain copy of the same bytes.
// Prints the figures; exits 1 when the ratio exceeds the target.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "audio/capture.hpp"
#include "platform/audio/fake/fake_audio.hpp"
#include "../cpu_cost.hpp"

using namespace kelvane;
using bench::measure;

namespace {

constexpr std::size_t rate = 48000, channels = 2, sample_bytes = 4;
constexpr std::size_t slice_frames = 480; // 10 ms, what the PulseAudio backend asks for
constexpr std::size_t slice_bytes = slice_frames * channels * sample_bytes;
constexpr std::size_t slices_per_second = rate / slice_frames;
constexpr double target_ratio = 3.0;

volatile std::uint8_t sink_byte; // keeps the copies observable

} // namespace

int main() {
  std::vector<std::uint8_t> slice(slice_bytes);
  for (std::size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> out(slice_bytes);
  const std::size_t seconds = 200;

  double plain = bench::plain_copy_cost(slice, slices_per_second, seconds);

  // The capture path on the fake host: callback builds one buffer per slice and try_send()s
  // it; the consumer takes it off the queue and hands the bytes on (copies them out).
  boost::asio::io_context io;
  auto host = bench::fake_output_host(channels, rate);
  auto capture = audio::listen_from_system_output(host, io.get_executor());
  if (!capture.ok() || !capture.value().stream->play().ok()) {
    std::fprintf(stderr, "cannot open the fake capture: %s\n",
                 capture.ok() ? "play failed" : capture.error().c_str());
    return 2;
  }
  auto& queue = *capture.value().queue;
  queue.try_receive([](boost::system::error_code, audio::AudioBuffer) {}); // the header
  auto* stream = host.last_stream();
  // The consumer takes each buffer and hands it on by move, as the speech sender does.
  audio::AudioBuffer handed_on;
  double path = measure(
      [&](std::size_t s) {
        for (std::size_t n = 0; n < s * slices_per_second; ++n) {
          stream->deliver(slice);
          queue.try_receive([&](boost::system::error_code, audio::AudioBuffer b) {
            handed_on = std::move(b);
          });
          sink_byte = handed_on[n % handed_on.size()];
        }
      },
      seconds);
  // The same with a consumer that copies the bytes out again (a second full copy).
  double path_copy_out = measure(
      [&](std::size_t s) {
        for (std::size_t n = 0; n < s * slices_per_second; ++n) {
          stream->deliver(slice);
          queue.try_receive([&](boost::system::error_code, audio::AudioBuffer b) {
            std::memcpy(out.data(), b.data(), b.size());
          });
          sink_byte = out[n % out.size()];
        }
      },
      seconds);

  // For scale: one buffer per sample (96,000 a second), the layout this path replaced.
  double per_sample = measure(
      [&](std::size_t s) {
        for (std::size_t n = 0; n < s * slices_per_second; ++n) {
          for (std::size_t i = 0; i < slice.size(); i += sample_bytes) {
            audio::AudioBuffer b(slice.begin() + static_cast<std::ptrdiff_t>(i),
                                 slice.begin() + static_cast<std::ptrdiff_t>(i + sample_bytes));
            queue.try_send(boost::system::error_code{}, std::move(b));
            queue.try_receive([&](boost::system::error_code, audio::AudioBuffer r) {
              std::memcpy(out.data() + i, r.data(), r.size());
            });
          }
          sink_byte = out[n % out.size()];
        }
      },
      seconds / 20);

  double ratio = path / plain;
  std::printf("plain copy:            %8.1f us CPU per second of 48 kHz stereo f32\n", plain * 1e6);
  std::printf("capture path:          %8.1f us CPU per second (10 ms slices)\n", path * 1e6);
  std::printf("  ... consumer copying out: %8.1f us CPU per second (%.2fx)\n", path_copy_out * 1e6,
              path_copy_out / plain);
  std::printf("one buffer per sample: %8.1f us CPU per second (for scale)\n", per_sample * 1e6);
  std::printf("capture path / plain copy = %.2fx (target <= %.1fx): %s\n", ratio, target_ratio,
              ratio <= target_ratio ? "ok" : "MISSED");
  std::printf("dropped buffers: %llu\n",
              static_cast<unsigned long long>(capture.value().dropped_buffers->load()));
  return ratio <= target_ratio ? 0 : 1;
}
