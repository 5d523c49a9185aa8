#pragma once
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/stt/wire_audio.hpp"
#include "core/result.hpp"

// Offline recognition for the stand-in's demo mode: pocketsphinx's US English model on
// 16 kHz mono, whatever rate, channel count and sample type the client streams.
typedef struct ps_decoder_s ps_decoder_t;
typedef struct cmd_ln_s cmd_ln_t;
typedef struct SRC_STATE_tag SRC_STATE;

namespace kelvane::tools::speech {

// The sample layout a turn's RIFF/WAVE header announces, read as the speech client reads it.
using audio::stt::AudioFormat;
using audio::stt::parse_wav_format;

// What recognition found, one service message each. Times count from the turn's first sample.
struct Recognized {
  enum class Kind { start_detected, hypothesis, phrase, no_match };
  Kind kind;
  std::string text; // raw words for a hypothesis; cased and punctuated for a phrase
  std::uint64_t offset_ms = 0;
  std::uint64_t duration_ms = 0;
};

// The acoustic model, language model and dictionary. A decoder adapts to the voice and the
// room as it goes, so every turn gets a fresh one; making one takes most of a second, so the
// next is made on a worker thread while the current one is in use.
class SpeechModel {
public:
  static std::string default_directory(); // Debian's pocketsphinx-en-us
  static Result<std::shared_ptr<SpeechModel>> load(const std::string& directory);
  ~SpeechModel();

  struct Retire {
    std::shared_ptr<SpeechModel> model;
    void operator()(ps_decoder_t* decoder) const;
  };
  using Decoder = std::unique_ptr<ps_decoder_t, Retire>;
  // A fresh decoder for one turn's exclusive use. Waits while the spare is being made.
  Result<Decoder> decoder();

private:
  SpeechModel() = default;
  void prepare_spare(); // with m_mutex held

  std::weak_ptr<SpeechModel> m_self;
  cmd_ln_t* m_config = nullptr;
  // The worker alone makes and frees decoders: the library counts references to the shared
  // configuration without atomics.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_preparing = false;
  ps_decoder_t* m_spare = nullptr;
  std::vector<ps_decoder_t*> m_retired;
  std::thread m_worker;
};

// One turn's recognition: audio in, messages out. Phrases end at each pause in the speech.
class OfflineRecognizer {
public:
  static Result<std::unique_ptr<OfflineRecognizer>> start(SpeechModel& model, AudioFormat format);
  ~OfflineRecognizer();
  std::vector<Recognized> feed(std::string_view bytes);
  // End of the audio stream: the phrase in progress, if any.
  std::vector<Recognized> finish();

private:
  OfflineRecognizer(SpeechModel::Decoder decoder, AudioFormat format, SRC_STATE* resampler);
  void decode(std::vector<Recognized>& out, bool last);
  void end_phrase(std::vector<Recognized>& out);
  std::uint64_t heard_ms() const { return m_samples_16k / 16; }

  SpeechModel::Decoder m_decoder;
  AudioFormat m_format;
  SRC_STATE* m_resampler; // null when the client already sends 16 kHz
  std::string m_carry;    // bytes of an incomplete frame
  std::vector<float> m_mono;
  std::vector<float> m_resampled;
  std::vector<std::int16_t> m_pcm;
  std::uint64_t m_samples_16k = 0;
  bool m_started = false; // speech seen in this turn
  bool m_in_phrase = false;
  std::uint64_t m_phrase_start_ms = 0;
  std::uint64_t m_next_hypothesis_ms = 0;
  std::string m_last_hypothesis;
};

} // namespace kelvane::tools::speech
