// CPU cost of capture to wire for 48 kHz stereo f32 in 10 ms slices: the data callback, the
// audio queue, the conversion to 16 kHz mono s16, 20 ms framing and the audio messages'
// encoding — as a ratio to a plain copy of the same bytes. Exits 1 when over the target.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "audio/capture.hpp"
#include "audio/stt/recognizer.hpp"
#include "audio/stt/wire_audio.hpp"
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

volatile std::uint8_t sink_byte;

} // namespace

int main() {
  // Speech-like content: a few tones at half scale.
  std::vector<std::uint8_t> slice(slice_bytes);
  for (std::size_t i = 0; i < slice_frames; ++i) {
    const float v = 0.3f * static_cast<float>(i % 97) / 97.0f - 0.15f;
    for (std::size_t c = 0; c < channels; ++c) std::memcpy(slice.data() + (i * channels + c) * 4, &v, 4);
  }
  const std::size_t seconds = 60;

  double plain = bench::plain_copy_cost(slice, slices_per_second, seconds);

  boost::asio::io_context io;
  auto host = bench::fake_output_host(channels, rate);
  auto capture = audio::listen_from_system_output(host, io.get_executor());
  if (!capture.ok() || !capture.value().stream->play().ok()) {
    std::fprintf(stderr, "cannot open the fake capture\n");
    return 2;
  }
  auto& queue = *capture.value().queue;
  audio::AudioBuffer header;
  queue.try_receive([&](boost::system::error_code, audio::AudioBuffer b) { header = std::move(b); });
  auto wire = audio::stt::WireAudio::open({reinterpret_cast<const char*>(header.data()), header.size()});
  if (!wire) {
    std::fprintf(stderr, "%s\n", wire.error().c_str());
    return 2;
  }
  audio::stt::Recognizer recognizer{audio::stt::RecognizerConfig{}};
  const auto& wire_header = wire.value()->header();
  (void)recognizer.on_audio({reinterpret_cast<const std::uint8_t*>(wire_header.data()), wire_header.size()});
  auto* stream = host.last_stream();
  std::vector<std::uint8_t> frame;
  std::size_t messages = 0;
  std::size_t total_slices = 0;

  double path = measure(
      [&](std::size_t s) {
        for (std::size_t n = 0; n < s * slices_per_second; ++n) {
          stream->deliver(slice);
          queue.try_receive([&](boost::system::error_code, audio::AudioBuffer b) { wire.value()->push(b); });
          while (wire.value()->next_frame(frame)) {
            auto step = recognizer.on_audio(frame);
            messages += step.out.size();
            sink_byte = static_cast<std::uint8_t>(step.out.back().data.back());
          }
          ++total_slices;
        }
      },
      seconds);

  // The conversion alone (the capture's slices straight into it), to show where the time goes.
  auto convert_only = audio::stt::WireAudio::open({reinterpret_cast<const char*>(header.data()), header.size()});
  double conversion = measure(
      [&](std::size_t s) {
        for (std::size_t n = 0; n < s * slices_per_second; ++n) {
          convert_only.value()->push(slice);
          while (convert_only.value()->next_frame(frame)) sink_byte = frame.back();
        }
      },
      seconds);

  const double ratio = path / plain;
  const double per_second = static_cast<double>(messages) / (static_cast<double>(total_slices) / slices_per_second);
  std::printf("plain copy:             %8.1f us CPU per second of 48 kHz stereo f32\n", plain * 1e6);
  std::printf("capture to wire:        %8.1f us CPU per second (conversion to 16 kHz mono s16, 20 ms frames)\n",
              path * 1e6);
  std::printf("  of which the conversion: %8.1f us CPU per second\n", conversion * 1e6);
  std::printf("capture to wire / plain copy = %.2fx (target <= %.1fx): %s\n", ratio, target_ratio,
              ratio <= target_ratio ? "ok" : "MISSED");
  std::printf("audio messages per second of audio: %.1f (target <= 50): %s\n", per_second,
              per_second <= 50.0 ? "ok" : "MISSED");
  std::printf("CPU share of one core: %.3f %%\n", path * 100);
  return ratio <= target_ratio && per_second <= 50.0 ? 0 : 1;
}
