#include "audio/stt/run.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "audio/stt/events.hpp"
#include "core/error_category.hpp"
#include "platform/audio/audio.hpp"

namespace kelvane::audio::stt {

namespace asio = boost::asio;
using namespace std::chrono;

void Backoff::session_ended(milliseconds lasted) {
  if (lasted >= m_quick) {
    m_quick_ends = 0;
    m_delay = milliseconds{0};
    return;
  }
  ++m_quick_ends;
  if (m_quick_ends == 1) {
    m_delay = milliseconds{0};
  } else {
    m_delay = m_quick_ends >= 2 + 16 ? m_max : std::min(m_max, m_first * (1 << (m_quick_ends - 2)));
  }
}

const std::error_category& transcription_category() {
  static const auto& category = *new EnumCategory("transcription", {"to connect to azure",
                                                       "failed to listen to system audio instead of microphone",
                                                       "play failed", "to recognize", "failed to send event",
                                                       "rejected by the speech service"});
  return category;
}

namespace {

const std::string hash_line(41, '#');

// What was said is the user's conversation: the console tells only how much.
std::string said(const std::string& text) {
  auto characters = std::ranges::count_if(text, [](unsigned char c) { return (c & 0xC0) != 0x80; });
  return "(" + std::to_string(characters) + " characters)";
}

// Capture set-up failures keep their own texts; anything else (an unreadable device name, an
// opener's own failure) is reported under one text for both sources.
Error capture_failure(const Error& error) {
  if (error.code.category() == capture_category() && error.code != CaptureErrc::unnamed_device) return error;
  return fail_with_cause(TranscriptionErrc::capture, error.message);
}

// The page's word for why a run ended; it decides what the user is told to do.
std::string end_reason(const Error& failure, bool had_session) {
  const auto& code = failure.code;
  if (code == TranscriptionErrc::connect) return had_session ? "reconnect" : "connect";
  if (code == TranscriptionErrc::rejected) return "rejected";
  if (code == TranscriptionErrc::capture || code.category() == capture_category()) return "capture";
  if (code == TranscriptionErrc::play) return "play";
  if (code == TranscriptionErrc::recognize) return "recognize";
  return "failed";
}

struct SessionOutcome {
  std::optional<Error> failure; // ends the run, unless the loop retries a failed reconnect
  milliseconds lasted{0};
  bool cancelled = false;       // the token was seen inside the session
};

class Run {
public:
  Run(const RunEnvironment& env, RunInputs inputs, async::CancellationToken token)
      : m_env(env), m_in(std::move(inputs)), m_token(std::move(token)) {}

  asio::awaitable<void> loop() {
    using namespace asio::experimental::awaitable_operators;
    Backoff backoff(m_env.quick_session, m_env.backoff_first, m_env.backoff_max);
    for (;;) {
      // The race is built apart from its co_await: GCC 12 destroys temporaries of a
      // co_await expression twice.
      std::shared_ptr<SpeechClient> client;
      auto race = watch(client) || session(client, backoff.next_delay());
      auto result = co_await std::move(race);
      if (result.index() == 0 || std::get<1>(result).cancelled) {
        // The service sees a normal closure, not a dropped connection; the bound keeps the
        // stop prompt.
        if (client) co_await client->close(m_env.speech.cancel_close_timeout);
        m_env.console.out("Transcription task cancelled");
        send(RunEnd{"stopped", ""});
        co_return;
      }
      const SessionOutcome& outcome = std::get<1>(result);
      if (outcome.failure) {
        // The first connect of a run is not retried; after a working session, one unlucky
        // attempt (a deploy, a reset) must not end transcription for the rest of the interview.
        const bool retry = outcome.failure->code == TranscriptionErrc::connect && m_had_session;
        const auto now = steady_clock::now();
        if (retry && !m_failing_since) m_failing_since = now;
        if (!retry || now - *m_failing_since >= m_env.reconnect_window) {
          m_env.console.err(outcome.failure->message);
          send(RunEnd{end_reason(*outcome.failure, m_had_session), outcome.failure->message});
          co_return;
        }
      }
      backoff.session_ended(outcome.lasted);
    }
  }

private:
  // The cancellation side of the race. A session stuck in a connect is aborted here, so it
  // ends at once; a connected one is closed politely by the loop.
  asio::awaitable<void> watch(std::shared_ptr<SpeechClient>& client) {
    co_await m_token.cancelled();
    if (client && !client->connected()) client->abort();
  }

  asio::awaitable<SessionOutcome> session(std::shared_ptr<SpeechClient>& holder, milliseconds delay) {
    auto executor = co_await asio::this_coro::executor;
    if (delay > milliseconds{0}) {
      asio::steady_timer pause(executor, delay);
      co_await pause.async_wait(asio::use_awaitable);
    }
    const auto started = steady_clock::now();
    auto client = SpeechClient::create(executor, m_env.speech);
    holder = client;

    auto connected = co_await client->connect();
    if (!connected) co_return SessionOutcome{fail_with_cause(TranscriptionErrc::connect, connected.error())};
    m_had_session = true;
    m_failing_since.reset();

    auto capture = m_env.open_capture(m_in.source, m_in.device_name, executor);
    if (!capture) co_return SessionOutcome{capture_failure(capture.failure())};
    if (auto played = capture->stream->play(); !played) {
      co_return SessionOutcome{fail_with_cause(TranscriptionErrc::play, played.error())};
    }
    if (auto started_recognition = client->recognize(capture->queue); !started_recognition) {
      co_return SessionOutcome{fail_with_cause(TranscriptionErrc::recognize, started_recognition.error())};
    }
    m_env.console.out("... Starting to listen to system audio ...");

    std::optional<Error> failure;
    bool cancelled = false;
    for (;;) {
      auto event = co_await client->next_event();
      // Handling is synchronous, so checking the token right before it is the whole race:
      // once cancelled, no further event is printed or sent.
      if (m_token.is_cancelled()) {
        cancelled = true;
        break;
      }
      if (!event) break;
      if (const auto* error = std::get_if<SpeechError>(&*event); error && error->permanent) {
        // Reconnecting would only be refused the same way: the run ends, and says why once.
        failure = fail_with_cause(TranscriptionErrc::rejected, error->description);
        break;
      }
      if (!handle(*event)) {
        failure = fail_with_cause(TranscriptionErrc::send_event, "the event channel is closed");
        break;
      }
    }
    // Release in order: event stream, capture (stops it), connection (the loop closes it
    // after a cancellation).
    capture.value().queue.reset();
    capture.value().stream.reset();
    if (!cancelled) co_await client->close(m_env.speech.close_timeout);
    SessionOutcome outcome{failure, duration_cast<milliseconds>(steady_clock::now() - started)};
    outcome.cancelled = cancelled;
    co_return outcome;
  }

  bool send(const TranscriptionEvent& event) { return m_in.channel.send_text(to_wire(event)); }

  bool handle(const SpeechEvent& event) {
    const Console& c = m_env.console;
    return std::visit(
        [&](const auto& e) -> bool {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, SessionStarted>) {
            c.out("Session Started " + e.request_id);
          } else if constexpr (std::is_same_v<T, SessionEnded>) {
            c.out("Session Ended " + e.request_id);
          } else if constexpr (std::is_same_v<T, SpeechStartDetected>) {
            c.out(hash_line);
            c.out("OFFSET " + std::to_string(e.offset));
          } else if constexpr (std::is_same_v<T, SpeechEndDetected>) {
            c.out("OFFSET " + std::to_string(e.offset));
            c.out(hash_line);
          } else if constexpr (std::is_same_v<T, Recognizing>) {
            c.out("Recognizing => " + said(e.text));
            return send(Interim{e.request_id, e.text});
          } else if constexpr (std::is_same_v<T, Recognized>) {
            auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
            c.out("Recognized => " + said(e.text));
            return send(Final{now, e.request_id, e.text});
          } else if constexpr (std::is_same_v<T, NoMatch>) {
            c.out("Unmatched => " + e.request_id);
            return send(UnMatch{});
          } else if constexpr (std::is_same_v<T, SpeechError>) {
            return send(ErrorEvent{e.description});
          }
          return true;
        },
        event);
  }

  const RunEnvironment& m_env;
  RunInputs m_in;
  async::CancellationToken m_token;
  bool m_had_session = false; // a connect has succeeded in this run
  std::optional<steady_clock::time_point> m_failing_since; // first of the failed reconnects in a row
};

} // namespace

void run_transcription(std::shared_ptr<const RunEnvironment> env, RunInputs inputs, async::CancellationToken token) {
  if (env->on_run_task) env->on_run_task(+1);
  // A page that goes (reload, navigation, window closed) stops its run as Stop would, so no
  // page fault can leave the microphone open.
  const auto page_watch = inputs.channel.when_closed([token] { token.cancel(); });
  const host::Channel channel = inputs.channel;
  const auto fail = [&](const std::string& line) {
    env->console.err(line);
    channel.send_text(to_wire(RunEnd{"failed", line}));
  };
  try {
    asio::io_context runtime(1);
    Run run(*env, std::move(inputs), std::move(token));
    asio::co_spawn(runtime, run.loop(), [&](std::exception_ptr error) {
      if (!error) return;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        fail(std::string("transcription run failed: ") + e.what());
      }
    });
    runtime.run();
  } catch (const std::exception& e) {
    fail(std::string("failed to build local runtime: ") + e.what());
  }
  if (env->on_run_task) env->on_run_task(-1);
}

} // namespace kelvane::audio::stt
