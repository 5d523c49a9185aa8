#include "tools/speech_standin/offline_recognition.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <samplerate.h>

#include "audio/stt/protocol.hpp"

namespace kelvane::tools::speech {

namespace {

constexpr std::uint32_t model_rate = 16'000;
// A hypothesis costs a backtrace through the whole lattice; the service sends one about
// every 300 ms while someone speaks.
constexpr std::uint64_t hypothesis_every_ms = 300;


std::string display_text(std::string words) {
  if (!words.empty()) {
    words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    words += '.';
  }
  return words;
}

} // namespace

std::string SpeechModel::default_directory() { return KELVANE_POCKETSPHINX_MODEL_DIR "/en-us"; }

Result<std::shared_ptr<SpeechModel>> SpeechModel::load(const std::string& directory) {
  namespace fs = std::filesystem;
  const std::string hmm = directory + "/en-us", lm = directory + "/en-us.lm.bin",
                    dict = directory + "/cmudict-en-us.dict";
  for (const auto& path : {hmm, lm, dict}) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return fail("speech model file " + path + " is missing (package pocketsphinx-en-us)");
  }
  // The library's log is a page of model statistics per decoder; it is switched off for the
  // process rather than sent to a file, which the library would reopen under running decoders.
  err_set_logfp(nullptr);
  std::shared_ptr<SpeechModel> model(new SpeechModel);
  model->m_self = model;
  model->m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                dict.c_str(), "-samprate", "16000", nullptr);
  if (!model->m_config) return fail("pocketsphinx refused the model configuration for " + directory);
  // The first decoder is made now, so that a broken model shows before any client connects.
  std::unique_lock lock(model->m_mutex);
  model->prepare_spare();
  model->m_changed.wait(lock, [&] { return !model->m_preparing; });
  if (!model->m_spare) return fail("pocketsphinx could not load a decoder from " + directory);
  return model;
}

SpeechModel::~SpeechModel() {
  if (m_worker.joinable()) m_worker.join();
  for (auto* decoder : m_retired) ps_free(decoder);
  if (m_spare) ps_free(m_spare);
  if (m_config) cmd_ln_free_r(m_config);
}

void SpeechModel::prepare_spare() {
  if (m_worker.joinable()) m_worker.join(); // it has finished: m_preparing was false
  m_preparing = true;
  std::vector<ps_decoder_t*> retired;
  retired.swap(m_retired);
  m_worker = std::thread([this, retired] {
    for (auto* decoder : retired) ps_free(decoder);
    ps_decoder_t* made = ps_init(m_config);
    std::lock_guard lock(m_mutex);
    m_spare = made;
    m_preparing = false;
    m_changed.notify_all();
  });
}

void SpeechModel::Retire::operator()(ps_decoder_t* decoder) const {
  std::lock_guard lock(model->m_mutex);
  model->m_retired.push_back(decoder);
}

Result<SpeechModel::Decoder> SpeechModel::decoder() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return !m_preparing; });
  if (!m_spare) {
    prepare_spare(); // the last attempt failed; one more
    m_changed.wait(lock, [&] { return !m_preparing; });
  }
  ps_decoder_t* decoder = std::exchange(m_spare, nullptr);
  if (!decoder) return fail("pocketsphinx could not load a decoder from its model");
  prepare_spare();
  return Decoder(decoder, Retire{m_self.lock()});
}

Result<std::unique_ptr<OfflineRecognizer>> OfflineRecognizer::start(SpeechModel& model, AudioFormat format) {
  auto decoder = model.decoder();
  if (!decoder) return fail(decoder.error());
  SRC_STATE* resampler = nullptr;
  if (format.sample_rate != model_rate) {
    int error = 0;
    resampler = src_new(SRC_SINC_FASTEST, 1, &error);
    if (!resampler) return fail(std::string("resampler: ") + src_strerror(error));
  }
  if (ps_start_utt(decoder.value().get()) < 0) {
    if (resampler) src_delete(resampler);
    return fail("pocketsphinx could not start an utterance");
  }
  return std::unique_ptr<OfflineRecognizer>(new OfflineRecognizer(std::move(decoder).value(), format, resampler));
}

OfflineRecognizer::OfflineRecognizer(SpeechModel::Decoder decoder, AudioFormat format, SRC_STATE* resampler)
    : m_decoder(std::move(decoder)), m_format(format), m_resampler(resampler) {}

OfflineRecognizer::~OfflineRecognizer() {
  if (m_resampler) src_delete(m_resampler);
}

std::vector<Recognized> OfflineRecognizer::feed(std::string_view bytes) {
  m_carry.append(bytes);
  const std::size_t frame = m_format.frame_bytes();
  const std::size_t frames = m_carry.size() / frame;
  m_mono.resize(frames);
  const char* p = m_carry.data();
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (std::uint16_t c = 0; c < m_format.channels; ++c, p += m_format.bits / 8) {
      if (m_format.floating) {
        float v;
        std::memcpy(&v, p, sizeof v);
        sum += std::isfinite(v) ? v : 0.0f;
      } else {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        sum += static_cast<float>(v) / 32768.0f;
      }
    }
    m_mono[i] = sum / static_cast<float>(m_format.channels);
  }
  m_carry.erase(0, frames * frame);
  std::vector<Recognized> out;
  decode(out, false);
  return out;
}

std::vector<Recognized> OfflineRecognizer::finish() {
  m_mono.clear();
  std::vector<Recognized> out;
  decode(out, true);
  if (m_in_phrase) end_phrase(out);
  return out;
}

void OfflineRecognizer::decode(std::vector<Recognized>& out, bool last) {
  const std::vector<float>* samples = &m_mono;
  if (m_resampler) {
    const double ratio = double{model_rate} / m_format.sample_rate;
    m_resampled.resize(static_cast<std::size_t>(std::ceil(m_mono.size() * ratio)) + 256);
    SRC_DATA data{};
    data.data_in = m_mono.data();
    data.input_frames = static_cast<long>(m_mono.size());
    data.data_out = m_resampled.data();
    data.output_frames = static_cast<long>(m_resampled.size());
    data.src_ratio = ratio;
    data.end_of_input = last ? 1 : 0;
    if (src_process(m_resampler, &data) != 0) data.output_frames_gen = 0;
    m_resampled.resize(static_cast<std::size_t>(data.output_frames_gen));
    samples = &m_resampled;
  }
  m_pcm.resize(samples->size());
  std::transform(samples->begin(), samples->end(), m_pcm.begin(), [](float v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
  });

  // Fed in 100 ms slices so that pauses and hypotheses fall where they happen in the audio.
  constexpr std::size_t slice = model_rate / 10;
  ps_decoder_t* ps = m_decoder.get();
  for (std::size_t at = 0; at < m_pcm.size(); at += slice) {
    const std::size_t n = std::min(slice, m_pcm.size() - at);
    ps_process_raw(ps, m_pcm.data() + at, n, FALSE, FALSE);
    m_samples_16k += n;
    const bool speaking = ps_get_in_speech(ps) != 0;
    if (speaking && !m_in_phrase) {
      m_in_phrase = true;
      m_phrase_start_ms = heard_ms();
      m_next_hypothesis_ms = heard_ms() + hypothesis_every_ms;
      m_last_hypothesis.clear();
      if (!m_started) out.push_back({Recognized::Kind::start_detected, {}, m_phrase_start_ms, 0});
      m_started = true;
    } else if (speaking && heard_ms() >= m_next_hypothesis_ms) {
      m_next_hypothesis_ms = heard_ms() + hypothesis_every_ms;
      const char* words = ps_get_hyp(ps, nullptr);
      if (words && *words && m_last_hypothesis != words) {
        m_last_hypothesis = words;
        out.push_back({Recognized::Kind::hypothesis, words, m_phrase_start_ms, heard_ms() - m_phrase_start_ms});
      }
    } else if (!speaking && m_in_phrase) {
      end_phrase(out);
    }
  }
}

void OfflineRecognizer::end_phrase(std::vector<Recognized>& out) {
  ps_decoder_t* ps = m_decoder.get();
  ps_end_utt(ps);
  const char* words = ps_get_hyp(ps, nullptr);
  const std::uint64_t duration = heard_ms() - m_phrase_start_ms;
  if (words && *words) {
    out.push_back({Recognized::Kind::phrase, display_text(words), m_phrase_start_ms, duration});
  } else {
    out.push_back({Recognized::Kind::no_match, {}, m_phrase_start_ms, duration});
  }
  m_in_phrase = false;
  ps_start_utt(ps);
}

} // namespace kelvane::tools::speech
