#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/any_io_executor.hpp>

#include "async/async_event.hpp"
#include "audio/capture.hpp"
#include "audio/stt/speech_client.hpp"
#include "host/channel.hpp"
#include "core/result.hpp"
#include "core/console.hpp"

namespace kelvane::audio::stt {

enum class Source { microphone, system_output };

// Which step of a session failed; each value's text begins the line the run ends with.
enum class TranscriptionErrc {
  connect = 1, // the speech service could not be reached
  capture,     // the source could not be opened (capture set-up failures keep their own code)
  play,        // the opened stream would not start
  recognize,   // recognition could not be started
  send_event,  // the page's event channel is gone
  rejected,    // the service closed for a request it will never accept
};
const std::error_category& transcription_category();
inline std::error_code make_error_code(TranscriptionErrc e) { return {static_cast<int>(e), transcription_category()}; }

// Opens the source's device with its queue on `executor` (tests hand in synthetic streams);
// errors carry the failure text. Releasing the stream stops capture.
using CaptureOpener = std::function<Result<CaptureStream>(Source, const std::optional<std::string>& device_name,
                                                          boost::asio::any_io_executor executor)>;


// Reconnect pacing. A session that ends within `quick` of its start counts as quick; the
// first quick end reconnects at once, each further one waits twice as long as the last
// (from `first` up to `max`), and a session that lasted resets the pacing.
class Backoff {
public:
  Backoff(std::chrono::milliseconds quick, std::chrono::milliseconds first, std::chrono::milliseconds max)
      : m_quick(quick), m_first(first), m_max(max) {}
  std::chrono::milliseconds next_delay() const { return m_delay; }
  void session_ended(std::chrono::milliseconds lasted);

private:
  std::chrono::milliseconds m_quick, m_first, m_max;
  std::chrono::milliseconds m_delay{0};
  int m_quick_ends = 0;
};

struct RunEnvironment {
  SpeechConfig speech;
  CaptureOpener open_capture;
  Console console = Console::standard();
  std::chrono::milliseconds quick_session{1'000};
  std::chrono::milliseconds backoff_first{250};
  std::chrono::milliseconds backoff_max{5'000};
  // How long failed reconnects go on, once the run has had a working session, before the
  // run ends. The first connect of a run is not retried.
  std::chrono::milliseconds reconnect_window{60'000};
  // Observes run tasks beginning (+1) and ending (-1); lets tests see overlapping runs.
  std::function<void(int)> on_run_task;
};

struct RunInputs {
  Source source = Source::microphone;
  host::Channel channel;
  std::optional<std::string> device_name;
};

// The body of one run task: builds the run's own single-threaded io_context on the calling
// thread and drives sessions on it until the token is cancelled, a set-up step fails, or the
// page that made the channel goes (which ends it exactly as a stop does). Whatever ends it,
// the channel's last event is one "end" with the reason.
void run_transcription(std::shared_ptr<const RunEnvironment> env, RunInputs inputs,
                       async::CancellationToken token);

} // namespace kelvane::audio::stt

template <>
struct std::is_error_code_enum<kelvane::audio::stt::TranscriptionErrc> : std::true_type {};
