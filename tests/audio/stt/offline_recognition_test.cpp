#include <gtest/gtest.h>

#include <algorithm>

#include "speech_audio.hpp"
#include "wav_text.hpp"
#include "tools/speech_standin/offline_recognition.hpp"

using namespace kelvane::tools::speech;
using kelvane::audio::SampleKind;
using kelvane::audio::stt::testing::RawLayout;
using kelvane::audio::stt::testing::spoken;
using kelvane::audio::stt::testing::wav_header_text;

namespace {

// In the plain 44-byte header, offset 34 holds the low byte of the bits-per-sample field. Writing
// 8 over the 16 gives an 8-bit format, as the high byte is already zero. It suits only that plain
// header, since longer forms are not needed here.
std::string with_bits(std::string h, char bits) {
  h[34] = bits;
  return h;
}

// The model is loaded on first use and kept for the whole process. A failed load yields null, so a
// test must assert on the result before it dereferences it.
std::shared_ptr<SpeechModel> model() {
  static auto loaded = SpeechModel::load(SpeechModel::default_directory());
  return loaded ? loaded.value() : nullptr;
}

} // namespace

TEST(OfflineRecognition, ReadsTheFormatsTheAppSendsAndRefusesOthers) {
  struct Case {
    const char* name;
    std::string header;
    bool accepted;
    AudioFormat expected;
  };
  // The 32-bit integer row has the same width as the accepted float row, so the sample kind has to
  // decide. The last row ends at byte 30, inside the format fields.
  const Case cases[] = {
      {"16 kHz mono s16", wav_header_text(1, 16000, 16, SampleKind::integer), true, {1, 16000, 16, false}},
      {"48 kHz stereo f32 (extensible)", wav_header_text(2, 48000, 32, SampleKind::floating), true, {2, 48000, 32, true}},
      {"44.1 kHz 6-channel s16 (extensible)", wav_header_text(6, 44100, 16, SampleKind::integer), true, {6, 44100, 16, false}},
      {"32-bit integer", wav_header_text(2, 48000, 32, SampleKind::integer), false, {}},
      {"8-bit integer", with_bits(wav_header_text(1, 8000, 16, SampleKind::integer), 8), false, {}},
      {"not RIFF", std::string(44, 'x'), false, {}},
      {"cut short", wav_header_text(1, 16000, 16, SampleKind::integer).substr(0, 30), false, {}},
  };
  for (const auto& c : cases) {
    auto format = parse_wav_format(c.header);
    ASSERT_EQ(format.ok(), c.accepted) << c.name << (format ? "" : ": " + format.error());
    // Refused rows stop here; their empty expected format is never compared.
    if (!format) continue;
    EXPECT_EQ(format.value().channels, c.expected.channels) << c.name;
    EXPECT_EQ(format.value().sample_rate, c.expected.sample_rate) << c.name;
    EXPECT_EQ(format.value().bits, c.expected.bits) << c.name;
    EXPECT_EQ(format.value().floating, c.expected.floating) << c.name;
  }
}

TEST(OfflineRecognition, AMissingModelIsReportedByName) {
  auto loaded = SpeechModel::load("/nonexistent/model");
  ASSERT_FALSE(loaded);
  // The error has to name the full path that was tried, including the en-us folder below the given
  // directory.
  EXPECT_NE(loaded.error().find("/nonexistent/model/en-us"), std::string::npos) << loaded.error();
}

// Two sentences with a pause between them, in the model's own layout and in a desktop's
// usual one (resampled and mixed down), fed in slices that split frames.
TEST(OfflineRecognition, SpeechBecomesHypothesesThenOnePhrasePerPause) {
  ASSERT_TRUE(model());
  struct Case {
    const char* name;
    RawLayout layout;
    std::string header;
  };
  const Case cases[] = {
      {"16 kHz mono s16", {16000, 1, false}, wav_header_text(1, 16000, 16, SampleKind::integer)},
      {"48 kHz stereo f32", {48000, 2, true}, wav_header_text(2, 48000, 32, SampleKind::floating)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string audio = spoken({"hello world", "tell me about yourself"}, c.layout);
    ASSERT_FALSE(audio.empty()) << "espeak-ng or sox failed";
    auto format = parse_wav_format(c.header);
    ASSERT_TRUE(format) << format.error();
    auto recognizer = OfflineRecognizer::start(*model(), format.value());
    ASSERT_TRUE(recognizer) << recognizer.error();

    std::vector<Recognized> found;
    // A tenth of a second plus 3 bytes: 3203 bytes for 16 kHz mono s16, 38403 for 48 kHz stereo
    // f32. The odd remainder makes slices end inside a frame, so the recognizer has to carry the
    // rest over to the next call.
    const std::size_t slice = format.value().sample_rate / 10 * format.value().frame_bytes() + 3;
    for (std::size_t at = 0; at < audio.size(); at += slice) {
      auto some = recognizer.value()->feed(std::string_view(audio).substr(at, slice));
      found.insert(found.end(), some.begin(), some.end());
    }
    // Finishing can release the last phrase, so its results are appended after those of the feed
    // loop to keep them in order.
    auto last = recognizer.value()->finish();
    found.insert(found.end(), last.begin(), last.end());

    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().kind, Recognized::Kind::start_detected);
    EXPECT_NEAR(static_cast<double>(found.front().offset_ms), 500.0, 400.0) << "speech starts after 0.5 s";
    std::vector<Recognized> phrases;
    std::copy_if(found.begin(), found.end(), std::back_inserter(phrases),
                 [](const Recognized& r) { return r.kind == Recognized::Kind::phrase; });
    ASSERT_EQ(phrases.size(), 2u) << "one phrase per sentence";
    auto first_hypothesis = std::find_if(found.begin(), found.end(),
                                         [](const Recognized& r) { return r.kind == Recognized::Kind::hypothesis; });
    auto first_phrase = std::find_if(found.begin(), found.end(),
                                     [](const Recognized& r) { return r.kind == Recognized::Kind::phrase; });
    // Both iterators point into the same vector, so comparing them compares arrival order. With no
    // hypothesis at all the left side is the end iterator and the check fails.
    EXPECT_LT(first_hypothesis, first_phrase) << "hypotheses arrive while the first sentence is spoken";
    for (const auto& p : phrases) {
      ASSERT_FALSE(p.text.empty());
      // The cast matters because isupper is undefined for negative values, which a plain char may
      // hold.
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(p.text.front()))) << p.text;
      EXPECT_EQ(p.text.back(), '.') << p.text;
      EXPECT_GT(p.duration_ms, 300u) << p.text;
    }
    EXPECT_NE(phrases[0].text.find("world"), std::string::npos) << phrases[0].text;
    EXPECT_NE(phrases[1].text.find("yourself"), std::string::npos) << phrases[1].text;
    // Strictly greater means there is a gap: a second phrase starting exactly where the first one
    // ends would fail.
    EXPECT_GT(phrases[1].offset_ms, phrases[0].offset_ms + phrases[0].duration_ms) << "the second starts after the pause";
  }
}

// A turn must not hear the turns before it: the same audio gives the same words every time.
TEST(OfflineRecognition, EachTurnStartsAfresh) {
  ASSERT_TRUE(model());
  auto format = parse_wav_format(wav_header_text(1, 16000, 16, SampleKind::integer)).value();
  const std::string audio = spoken({"hello world", "tell me about yourself"}, {});
  // Runs one whole turn on a new recognizer over the shared model. The separator after each result
  // makes a change in how the words are grouped show up, not only a change in the words.
  auto words = [&](std::string_view part) {
    auto recognizer = OfflineRecognizer::start(*model(), format).value();
    auto found = recognizer->feed(part);
    auto last = recognizer->finish();
    found.insert(found.end(), last.begin(), last.end());
    std::string all;
    for (const auto& r : found) all += r.text + "|";
    return all;
  };
  const std::string first = words(audio);
  words(std::string_view(audio).substr(0, audio.size() / 3)); // a turn cut off mid-sentence
  // 96000 zero bytes are three seconds of silence at 16 kHz s16. Together with the cut-off turn,
  // this gives the model both unfinished speech and silence to carry over, if it kept any state.
  words(std::string(32000 * 3, '\0'));
  EXPECT_EQ(words(audio), first);
}
