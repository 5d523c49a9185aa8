// The speech stand-in's offline recognition: how fast a turn's decoder is made and how fast
// spoken audio is decoded, against real time (it must keep up with a live microphone).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "audio/stt/speech_audio.hpp" // tests/audio/stt
#include "audio/stt/wav_text.hpp"
#include "tools/speech_standin/offline_recognition.hpp"

using namespace kelvane::tools::speech;
using namespace kelvane::audio::stt::testing;
using clock_type = std::chrono::steady_clock;

namespace {

// Checks that offline speech recognition keeps up with live audio. For two audio layouts, main()
// makes the spoken sentences, derives their format from a WAV header, and runs a new recognizer
// over them five times, timing its creation and its decoding separately. The loaded model is
// shared by all the runs, so its load time is in neither figure. A missed target is printed but
// does not change the exit code.
double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Works on a copy, so the caller's samples keep their order. It needs at least one value; five
// runs give v[2], and for an even count it takes the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main() {
  auto model = SpeechModel::load(SpeechModel::default_directory());
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    return 1;
  }
  struct Layout {
    const char* name;
    RawLayout raw;
    kelvane::audio::SampleKind kind;
    unsigned bits;
  };
  const Layout layouts[] = {
      {"16 kHz mono s16", {16000, 1, false}, kelvane::audio::SampleKind::integer, 16},
      {"48 kHz stereo f32", {48000, 2, true}, kelvane::audio::SampleKind::floating, 32},
  };
  const std::vector<std::string> sentences = {"hello world", "tell me about yourself",
                                              "what is your greatest strength"};
  std::vector<double> starts;
  for (const auto& layout : layouts) {
    const std::string audio = spoken(sentences, layout.raw);
    const auto format = parse_wav_format(wav_header_text(static_cast<std::uint16_t>(layout.raw.channels),
                                                         layout.raw.rate, static_cast<std::uint16_t>(layout.bits),
                                                         layout.kind))
                            .value();
    // Bytes divided by bytes per second. 48 kHz stereo f32 has 8-byte frames, so 384,000 bytes are
    // one second.
    const double audio_seconds = double(audio.size()) / double(format.sample_rate * format.frame_bytes());
    // Dividing the rate first keeps the slice a whole number of frames: 4800 * 8 = 38,400 bytes
    // for 48 kHz stereo f32, and 1600 * 2 = 3,200 for 16 kHz mono s16.
    const std::size_t slice = format.sample_rate / 10 * format.frame_bytes(); // 100 ms messages
    std::vector<double> factors;
    for (int run = 0; run < 5; ++run) {
      auto t0 = clock_type::now();
      auto recognizer = OfflineRecognizer::start(*model.value(), format).value();
      // Kept in milliseconds and collected over both layouts, so the median printed at the end
      // covers ten starts.
      starts.push_back(seconds_since(t0) * 1000);
      // Restarting the clock keeps the recognizer's creation out of the decoding time.
      t0 = clock_type::now();
      // The last slice may be shorter, since substr() stops at the end of the audio.
      for (std::size_t at = 0; at < audio.size(); at += slice) recognizer->feed(std::string_view(audio).substr(at, slice));
      recognizer->finish();
      // finish() is inside the timed part, so work left until the end of the turn counts too.
      // Decoding 5 s of speech in 1 s gives 0.20, and a value below 1 is faster than real time.
      factors.push_back(seconds_since(t0) / audio_seconds);
    }
    const double factor = median(factors);
    std::printf("decode %-22s %.1f s of speech  median %.2f x real time  target < 1  %s\n", layout.name,
                audio_seconds, factor, factor < 1 ? "OK" : "MISSED");
  }
  // The next decoder is made while a turn runs; a turn waits only when turns come faster.
  std::printf("decoder ready at turn start            median %.1f ms\n", median(starts));
  return 0;
}
