/*
 * Listens on a loopback port and plays the service's side of the recognition protocol. One
 * background thread runs the accept loop and a coroutine per connection, which goes through TLS if
 * configured, the HTTP checks and the upgrade, then reads messages until the socket ends. PCM
 * bytes act as the clock: their count divided by the header's byte rate decides which script steps
 * are due, while a recognising connection feeds the same bytes to an offline recogniser. A client
 * must send speech.context, then a WAV header, then PCM under one request id. Findings go into
 * observations behind a mutex, which other threads read as copies.
 */
#include "tools/speech_standin/standin.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include <boost/algorithm/hex.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>

#include "audio/stt/protocol.hpp"
#include "tools/speech_standin/offline_recognition.hpp"

namespace kelvane::tools::speech {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace proto = audio::stt::protocol;
using tcp = asio::ip::tcp;
using boost::system::error_code;
// Makes an asynchronous operation yield its error code as the first tuple element instead of
// throwing, hence the `auto [ec, n]` pattern after each await that uses it.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// Checks the shape only down to the steps array; the fields of a step are read when it runs. The
// non-empty rule matters to accept_loop, which picks a plan with size() - 1.
Result<Script> Script::parse(const Json& document) {
  if (!document.is_object() || !document.contains("connections") || !document["connections"].is_array() ||
      document["connections"].empty()) {
    return fail("script needs a non-empty \"connections\" array");
  }
  Script script;
  for (const auto& c : document["connections"]) {
    if (!c.is_object()) return fail("each connection must be an object");
    if (c.contains("steps") && !c["steps"].is_array()) return fail("\"steps\" must be an array");
    script.connections.push_back(c);
  }
  return script;
}

Script Script::sample() {
  // The last step falls at 2800 ms and the period is 4000 ms, so each pass ends in 1200 ms of
  // silence and the second pass starts with its start_detected at 4300 ms.
  Json connection = {{"loop", true},
                     {"period_ms", 4000},
                     {"steps", Json::array({{{"at_ms", 300}, {"start_detected", true}},
                                            {{"at_ms", 900}, {"hypothesis", "hello"}},
                                            {{"at_ms", 1500}, {"hypothesis", "hello can you hear"}},
                                            {{"at_ms", 2100}, {"hypothesis", "hello can you hear me"}},
                                            {{"at_ms", 2700}, {"phrase", "Hello, can you hear me?"}},
                                            {{"at_ms", 2800}, {"end_detected", true}}})}};
  return Script{{connection}};
}

// With no steps, run_steps has nothing to do on such a connection, and the answers come from the
// recogniser alone.
Script Script::recognition() { return Script{{Json{{"recognize", true}}}}; }

// One recognising connection is enough: start() uses this to decide whether the model must be
// loaded up front.
bool Script::recognizes() const {
  return std::any_of(connections.begin(), connections.end(), [](const Json& c) { return c.value("recognize", false); });
}

// The coroutines run on `thread` through `ioc`, while the public methods of Standin are called
// from other threads, so what both touch goes through `mutex`. The acceptor is built from `ioc`
// and must stay declared after it.
struct Standin::Impl {
  explicit Impl(Options o) : options(std::move(o)), acceptor(ioc) {}

  Options options;
  asio::io_context ioc;
  tcp::acceptor acceptor;
  // Empty for plain ws; accept_loop chooses the stream type by it.
  std::optional<asio::ssl::context> tls;
  std::thread thread;
  mutable std::mutex mutex; // guards observations and script
  Observations seen;
  // Starts as a copy of options.script and is what accept_loop reads; set_script replaces this one
  // and leaves the options alone.
  Script script;
  // Loaded on first need. Loading takes most of a second, so it has its own lock rather than
  // holding up readers of the observations.
  std::mutex model_mutex;
  // Set once and kept for the life of Impl, so the raw pointers handed out by speech_model() stay
  // valid for the recognisers.
  std::shared_ptr<SpeechModel> model;

  // A failed load leaves `model` empty, so the next call tries again. Holding the lock through the
  // load makes a second caller wait for the first load instead of starting another.
  Result<SpeechModel*> speech_model() {
    std::lock_guard lock(model_mutex);
    if (!model) {
      auto dir = options.speech_model_dir.empty() ? SpeechModel::default_directory() : options.speech_model_dir;
      auto loaded = SpeechModel::load(dir);
      if (!loaded) return fail(loaded.error());
      model = std::move(loaded).value();
    }
    return model.get();
  }

  // The change runs with the mutex held, and the mutex is not recursive: a callback that called
  // note, violation or audio_account would deadlock.
  void note(const std::function<void(Observations&)>& change) {
    std::lock_guard lock(mutex);
    change(seen);
  }
  // Only records the fault. Whether the connection goes on, is refused or is closed is up to the
  // caller. The text is printed first because the next statement moves it away.
  void violation(std::string what) {
    if (options.verbose) std::printf("[speech-standin] violation: %s\n", what.c_str());
    note([&](Observations& o) { o.violations.push_back(std::move(what)); });
  }
  void log(const std::string& line) const {
    // Flushed per line so that a reader of a pipe sees events as they happen, not when the buffer
    // fills.
    if (options.verbose) std::printf("[speech-standin] %s\n", line.c_str()), std::fflush(stdout);
  }

  // How much audio came against the time it covered: the soak benchmark's account of loss.
  std::string audio_account() const {
    // Both figures are copied in one locked section, so they belong to the same moment, and are
    // formatted after it. Before any audio has come the time stays at 0.
    std::uint64_t bytes = 0;
    double since = 0;
    {
      std::lock_guard lock(mutex);
      bytes = seen.audio_bytes + seen.late_audio_bytes; // late audio came too, only after its turn
      if (seen.first_audio_at) since = std::chrono::duration<double>(std::chrono::steady_clock::now() - *seen.first_audio_at).count();
    }
    char account[80];
    std::snprintf(account, sizeof account, "audio so far %llu bytes, first audio %.1f s ago",
                  static_cast<unsigned long long>(bytes), since);
    return account;
  }

  // What was heard, so that the dev stack's log shows recognition at work.
  void log_phrases(const std::vector<Recognized>& found) const {
    // The account is logged once per batch, after its phrases, and not for a batch of hypotheses
    // alone.
    bool any = false;
    for (const auto& r : found) {
      if (r.kind != Recognized::Kind::phrase) continue;
      log("heard: " + r.text);
      any = true;
    }
    if (any) log(audio_account());
  }
  asio::awaitable<void> accept_loop();
  // The header is parsed before the model is asked for, so a bad format fails without the cost of
  // a load.
  Result<std::unique_ptr<OfflineRecognizer>> start_recognizer(std::string_view wav_header) {
    auto format = parse_wav_format(wav_header);
    if (!format) return fail(format.error());
    auto speech = speech_model();
    if (!speech) return fail(speech.error());
    return OfflineRecognizer::start(*speech.value(), format.value());
  }
  // Stream and plan are taken by value because the coroutine is detached and outlives the
  // accept_loop pass that started it.
  template <class Stream>
  asio::awaitable<void> serve(Stream stream, Json plan);
};

namespace {

// Two digits a byte: the 44-byte header becomes 88 characters.
std::string hex_of(std::string_view bytes) {
  std::string out;
  boost::algorithm::hex_lower(bytes.begin(), bytes.end(), std::back_inserter(out));
  return out;
}

using proto::le32;

using proto::le16;

// The service takes audio/x-wav only as 16 kHz, 16-bit, mono PCM in the plain 44-byte form.
std::optional<std::string> wav_problem(std::string_view h) {
  // This check comes first because the ones below read at fixed offsets up to byte 43.
  if (h.size() != 44) return "WAV header of " + std::to_string(h.size()) + " bytes, not the 44-byte PCM form";
  if (h.substr(0, 4) != "RIFF" || h.substr(8, 4) != "WAVE" || h.substr(12, 4) != "fmt ") return "not a RIFF/WAVE header";
  // A fmt chunk of 16 bytes with format tag 1 is uncompressed PCM without extension fields, which
  // is what puts the data chunk at byte 36.
  if (le32(h, 16) != 16 || le16(h, 20) != 1) return "WAV format is not plain PCM";
  if (h.substr(36, 4) != "data") return "no data chunk after fmt";
  const std::uint16_t channels = le16(h, 22), bits = le16(h, 34);
  const std::uint32_t rate = le32(h, 24);
  if (rate != 16000 || channels != 1 || bits != 16) {
    return "audio of " + std::to_string(rate) + " Hz, " + std::to_string(channels) + " channel(s), " +
           std::to_string(bits) + " bits; the service takes 16000 Hz, 1 channel, 16 bits";
  }
  // The derived fields must agree with the others: 16000 samples x 1 channel x 2 bytes = 32000
  // bytes a second, and 2 bytes a frame. Passing this also means that the byte rate serve()
  // divides by is not zero.
  if (le32(h, 28) != 32000 || le16(h, 32) != 2) return "byte rate or block align do not match 16 kHz 16-bit mono";
  return std::nullopt;
}

// Audio may arrive ahead of real time at the start (the public SDK sends its first 5 s as fast
// as it has them) but not keep ahead: a client that declares 16 kHz mono and streams more
// bytes than that (the device's 48 kHz, two channels) drifts past this bound within seconds.
constexpr double burst_seconds = 5.0, pace_tolerance = 1.25;

// Replaced as a whole by a fresh value when a speech.context arrives or the service ends the turn,
// so no count or flag leaks from one turn into the next.
struct Turn {
  // Empty while no turn is open; audio that arrives then is a violation.
  std::string id;
  // The first audio message of a turn must be the WAV header; the ones after it are PCM, or empty
  // for end of stream.
  bool expecting_header = true;
  // Zero until the header has been read, which the time calculations test before dividing.
  std::uint32_t byte_rate = 0;
  std::uint64_t bytes = 0;
  std::uint64_t starts_at_ms = 0; // connection audio time when the turn began
  // Set by the first PCM message, not by the header, so a pause between the two does not loosen
  // the pace check.
  std::optional<std::chrono::steady_clock::time_point> first_audio;
  // Keeps the pace violation to one per turn; otherwise each later message of a fast client would
  // add another.
  bool too_fast = false;
  std::size_t index = 0; // in Observations::turn_audio_bytes
};

// Kept out of coroutine bodies: GCC 12 miscompiles braced lists of string literals there.
const std::map<std::string, std::string>& wanted_query() {
  static const std::map<std::string, std::string> wanted = {
      {"language", "en-GB"}, {"format", "simple"}, {"profanity", "masked"}, {"storeAudio", "false"}};
  return wanted;
}

// The turn's own request id goes back on each message, which is how the client matches an answer
// to its turn.
proto::Headers service_headers(std::string_view path, const std::string& id) {
  return {{"Path", std::string(path)}, {"X-RequestId", id}, {"Content-Type", "application/json; charset=utf-8"}};
}

// Service messages as (path, body). Times are in the protocol's 100 ns ticks.
using Message = std::pair<std::string, std::string>;
// One millisecond is 10,000 ticks, so 300 ms becomes 3,000,000.
std::uint64_t ticks(std::uint64_t ms) { return ms * 10'000; }

Message offset_message(const std::string& path, std::uint64_t at_ms) {
  return {path, Json{{"Offset", ticks(at_ms)}}.dump()};
}
Message hypothesis_message(const std::string& text, std::uint64_t at_ms, std::uint64_t duration_ms) {
  return {"speech.hypothesis", Json{{"Text", text}, {"Offset", ticks(at_ms)}, {"Duration", ticks(duration_ms)}}.dump()};
}
Message phrase_message(const std::string& status, const std::string& text, std::uint64_t at_ms, std::uint64_t duration_ms) {
  Json body = {{"RecognitionStatus", status}, {"Offset", ticks(at_ms)}, {"Duration", ticks(duration_ms)}};
  // Only a successful phrase carries text; for other statuses the text argument is ignored.
  if (status == "Success") body["DisplayText"] = text;
  return {"speech.phrase", body.dump()};
}

// The service message a script step sends; none for control steps.
std::optional<Message> scripted_message(const Json& step, std::uint64_t at_ms) {
  // The first matching key wins, so a step holding both "hypothesis" and "phrase" sends only the
  // hypothesis. Scripted durations are fixed: 300 ms for a hypothesis and 500 ms for a phrase of
  // whatever status.
  if (step.contains("hypothesis")) return hypothesis_message(step["hypothesis"].get<std::string>(), at_ms, 300);
  if (step.contains("phrase")) return phrase_message("Success", step["phrase"].get<std::string>(), at_ms, 500);
  if (step.contains("nomatch")) return phrase_message("NoMatch", "", at_ms, 500);
  if (step.contains("status")) return phrase_message(step["status"].get<std::string>(), "", at_ms, 500);
  if (step.contains("start_detected")) return offset_message("speech.startDetected", at_ms);
  if (step.contains("end_detected")) return offset_message("speech.endDetected", at_ms);
  return std::nullopt;
}

Message recognized_message(const Recognized& r) {
  switch (r.kind) {
  case Recognized::Kind::start_detected: return offset_message("speech.startDetected", r.offset_ms);
  case Recognized::Kind::hypothesis: return hypothesis_message(r.text, r.offset_ms, r.duration_ms);
  case Recognized::Kind::phrase: return phrase_message("Success", r.text, r.offset_ms, r.duration_ms);
  // Leaves the switch for the return below it, which also gives the function a result on every
  // path.
  case Recognized::Kind::no_match: break;
  }
  return phrase_message("NoMatch", "", r.offset_ms, r.duration_ms);
}

// After the empty audio message the service finishes the turn, or the client waits forever.
std::vector<Message> end_of_stream_messages(std::uint64_t at_ms) {
  // turn.end comes last because it closes the turn for the client; the EndOfDictation phrase has
  // to arrive while the turn is still open.
  return {offset_message("speech.endDetected", at_ms), phrase_message("EndOfDictation", "", at_ms, 0), Message{"turn.end", ""}};
}

// A close frame's reason has room for 123 bytes.
websocket::close_reason closing(websocket::close_code code, std::string why) {
  if (why.size() > 123) why.resize(123);
  return websocket::close_reason(code, why);
}

websocket::close_reason close_reason_of(const Json& step) {
  return websocket::close_reason(static_cast<websocket::close_code>(step["close"].get<int>()),
                                 step.value("reason", std::string("closing")));
}

// Answers a connection request with an HTTP status instead of the upgrade.
template <class Stream>
asio::awaitable<void> refuse_upgrade(Stream& stream, unsigned version, http::status status) {
  http::response<http::string_body> res{status, version};
  res.set(http::field::content_type, "text/plain");
  res.body() = std::string(http::obsolete_reason(status));
  res.prepare_payload();
  // Announces that the connection will close. Callers return right after this coroutine, which
  // destroys the stream.
  res.keep_alive(false);
  co_await http::async_write(stream, res, tuple_awaitable);
}

// One accepted connection's answering side: the current turn and the script's progress.
template <class Ws>
struct Conversation {
  // Missing plan fields fall back to a plan that does nothing: no steps, no loop, no recogniser. A
  // loop without "period_ms" gets period 0, which run_steps treats as not looping.
  Conversation(Ws& w, const Json& plan)
      : ws(w), steps(plan.value("steps", Json::array())), loop(plan.value("loop", false)),
        period(plan.value("period_ms", std::uint64_t{0})), recognize(plan.value("recognize", false)) {}

  // Refers to the stream in serve()'s frame, so a Conversation must not outlive that coroutine.
  Ws& ws;
  Json steps;
  bool loop = false;
  std::uint64_t period = 0;
  bool recognize = false;
  std::size_t next_step = 0;
  // Connection audio time at which the current pass over the steps began; step times are relative
  // to it. It and next_step carry on across turns.
  std::uint64_t step_base_ms = 0;
  // Set by a "stall" step. Messages are still read and audio still counted, but send() goes quiet.
  bool stalled = false;
  Turn turn;
  std::string ended_id; // the turn the service ended last; its audio still in flight is dropped
  // Ids of the turns begun on this connection, kept to catch a client that reuses one.
  std::vector<std::string> used_ids;
  // Exists only on a recognising connection, from a turn's WAV header until its end of stream or
  // the next turn.
  std::unique_ptr<OfflineRecognizer> recognizer;
  // Told of each scripted phrase once written, with the wall clock from just before the write.
  std::function<void(const std::string&, std::chrono::system_clock::time_point)> phrase_sent;

  // The service ended the turn on its own: audio under its id may still be on the way, and
  // the client starts the next turn with a new speech.context.
  void end_turn() {
    // The id and the time must be taken before the turn is replaced. With a turn that began at
    // 3000 ms and received 64,000 bytes at 32,000 a second, heard_ms() gives 5000; the new turn
    // starts there with byte rate 0, so the connection's clock neither jumps nor falls back.
    ended_id = turn.id;
    const std::uint64_t at = heard_ms();
    turn = Turn{};
    turn.starts_at_ms = at;
    recognizer.reset();
  }

  // Arguments are named objects at every call: GCC 12 destroys temporaries of a co_await
  // expression twice.
  asio::awaitable<bool> send(const std::string& path, const std::string& body) {
    // Reports success without writing, so that a stalled script leaves the connection open instead
    // of ending it.
    if (stalled) co_return true;
    // The text flag belongs to the stream and applies to the next write, so it is set before each
    // one.
    ws.text(true);
    std::string frame = proto::encode_text(service_headers(path, turn.id), body);
    auto [ec, n] = co_await ws.async_write(asio::buffer(frame), tuple_awaitable);
    co_return !ec;
  }

  // Stops at the first failed write; false tells the caller to give up the connection.
  asio::awaitable<bool> send_all(const std::vector<Message>& messages) {
    for (const auto& [path, body] : messages) {
      const bool sent = co_await send(path, body);
      if (!sent) co_return false;
    }
    co_return true;
  }

  asio::awaitable<bool> send_recognized(const std::vector<Recognized>& found) {
    std::vector<Message> messages;
    for (const auto& r : found) messages.push_back(recognized_message(r));
    const bool sent = co_await send_all(messages);
    co_return sent;
  }

  // Runs the steps whose audio time has come; false when the connection is to end.
  // Connection audio time: earlier turns and this one.
  std::uint64_t heard_ms() const { return turn.starts_at_ms + (turn.byte_rate ? turn.bytes * 1000 / turn.byte_rate : 0); }

  // One call runs every step already due, which may be several after a large audio message. The
  // clock is read once on entry, because nothing can be received while the steps are being sent.
  asio::awaitable<bool> run_steps() {
    const std::uint64_t heard = heard_ms();
    for (;;) {
      if (next_step >= steps.size()) {
        // Without the tests for empty steps and a zero period, a finished loop would start again
        // at the same audio time and spin here without end.
        if (!loop || steps.empty() || period == 0) co_return true;
        next_step = 0;
        step_base_ms += period;
      }
      const Json step = steps[next_step];
      // A step without "at_ms" is due as soon as its pass has begun, so when it follows a step at
      // 900 ms it runs directly after that one.
      const std::uint64_t at = step_base_ms + step.value("at_ms", std::uint64_t{0});
      if (at > heard) co_return true;
      // Advanced before the step runs, so that a step is sent once even when it ends the turn.
      ++next_step;
      bool ok = true;
      // Step times count from the start of the connection, but the message needs an offset within
      // the turn: a step at 4300 ms in a turn begun at 3000 ms gives 1300. A step that was due
      // before the turn began gives 0, as the min keeps the unsigned subtraction from wrapping.
      if (auto message = scripted_message(step, at - std::min(at, turn.starts_at_ms))) {
        const auto leaving = std::chrono::system_clock::now();
        ok = co_await send(message->first, message->second);
        // send() also returns true when stalled, so the flag is tested too; otherwise a phrase
        // that was not written would be reported as sent.
        if (ok && !stalled && phrase_sent && step.contains("phrase")) {
          const std::string text = step["phrase"].get<std::string>();
          phrase_sent(text, leaving);
        }
      } else if (step.contains("end_turn")) {
        // turn.end must go out before end_turn(), because send() takes the request id from the
        // turn that end_turn() clears.
        const std::string path = "turn.end", empty;
        ok = co_await send(path, empty);
        end_turn();
      } else if (step.contains("raw")) {
        // Written exactly as scripted, without the Path and X-RequestId headers send() adds, so a
        // script can send malformed frames.
        ws.text(true);
        std::string raw = step["raw"].get<std::string>();
        auto [ec, n] = co_await ws.async_write(asio::buffer(raw), tuple_awaitable);
        ok = !ec;
      } else if (step.contains("close")) {
        auto reason = close_reason_of(step);
        co_await ws.async_close(reason, tuple_awaitable);
        co_return false;
      } else if (step.contains("stall")) {
        stalled = true;
      }
      if (!ok) co_return false;
    }
  }
};

} // namespace

asio::awaitable<void> Standin::Impl::accept_loop() {
  for (;;) {
    // Not through as_tuple: GCC 12 destroys a tuple result of co_await twice.
    tcp::socket socket(ioc);
    try {
      socket = co_await acceptor.async_accept(asio::use_awaitable);
    } catch (const boost::system::system_error&) {
      co_return;
    }
    Json plan;
    {
      std::lock_guard lock(mutex);
      // The count before this connection is its index, held at the last plan: with two plans, the
      // third connection has index 2 and gets plan 1. The plan is copied under the lock, so a
      // later set_script does not change a connection already accepted.
      auto index = static_cast<std::size_t>(seen.tcp_connections);
      ++seen.tcp_connections;
      plan = script.connections[std::min(index, script.connections.size() - 1)];
    }
    // Each connection becomes its own coroutine, so a stalled or slow one does not keep the next
    // from being accepted.
    if (tls) {
      asio::co_spawn(ioc, serve(beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls), plan), asio::detached);
    } else {
      asio::co_spawn(ioc, serve(beast::tcp_stream(std::move(socket)), plan), asio::detached);
    }
  }
}

template <class Stream>
asio::awaitable<void> Standin::Impl::serve(Stream stream, Json plan) {
  // Decided at compile time because a plain tcp_stream has no async_handshake to call.
  if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, tuple_awaitable);
    if (ec) {
      log("TLS handshake failed: " + ec.message());
      co_return;
    }
  }
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  if (plan.value("stall", false)) {
    // Holds the connection open and never answers: a hanging connect for the client.
    log("stalling a connection");
    for (;;) {
      // Reading goes on only to notice when the client gives up; the bytes are dropped at once so
      // that the buffer does not grow. This reads the TCP layer directly, so over TLS the data
      // stays encrypted.
      auto [ec, n] = co_await beast::get_lowest_layer(stream).async_read_some(buffer.prepare(4096), tuple_awaitable);
      if (ec) co_return;
      buffer.commit(n);
      buffer.consume(buffer.size());
    }
  }
  {
    auto [ec, n] = co_await http::async_read(stream, buffer, request, tuple_awaitable);
    if (ec) co_return;
  }
  // Comes before the request checks, so a scripted refusal records no violations about the
  // request.
  if (plan.contains("refuse")) {
    co_await refuse_upgrade(stream, request.version(), static_cast<http::status>(plan["refuse"].get<int>()));
    co_return;
  }

  // The connection request: path, recognizer query, key header, connection id.
  auto url = boost::urls::parse_origin_form(request.target());
  // The parse result is tested before its path is read, as the order of the || operands
  // guarantees.
  if (!websocket::is_upgrade(request) || !url ||
      url->path() != "/speech/recognition/conversation/cognitiveservices/v1") {
    violation("unexpected request target " + std::string(request.target()));
    co_await refuse_upgrade(stream, request.version(), http::status::not_found);
    co_return;
  }
  std::map<std::string, std::string> query;
  // If a parameter is repeated, the last value counts.
  for (auto param : url->params()) query[param.key] = param.value;
  for (const auto& [k, v] : wanted_query()) {
    // A missing parameter reads as an empty string and so counts as a mismatch. It is recorded but
    // does not stop the upgrade, unlike a bad path, credential or connection id.
    if (query[k] != v) violation("query " + k + "=" + query[k] + ", expected " + v);
  }
  // Credentials: the key or a bearer token, as headers, or copied into the query the way
  // browser clients (which cannot set headers) send them.
  std::string key(request["Ocp-Apim-Subscription-Key"]), authorization(request[http::field::authorization]);
  // Headers win: the query is looked at for credentials only when neither header is present.
  const bool in_url = key.empty() && authorization.empty() &&
                      (query.contains("Ocp-Apim-Subscription-Key") || query.contains("Authorization"));
  if (in_url) {
    key = query["Ocp-Apim-Subscription-Key"];
    authorization = query["Authorization"];
  }
  bool authorized = false, by_token = false;
  // A key takes precedence over a token. When both are sent, only the key is compared and the
  // connection does not count as authenticated by token.
  if (!key.empty()) {
    // An empty expected value accepts whatever non-empty credential came; the test for an empty
    // key or token has already been made.
    authorized = options.expected_key.empty() || key == options.expected_key;
  } else if (authorization.starts_with("Bearer ") && authorization.size() > 7) {
    by_token = true;
    const std::string token = authorization.substr(7);
    authorized = options.expected_token.empty() || token == options.expected_token;
  }
  if (!authorized) {
    violation("missing or wrong subscription key or token");
    co_await refuse_upgrade(stream, request.version(), http::status::unauthorized);
    co_return;
  }
  // Counted only after the check above, so refused connections do not appear in these figures.
  note([&](Observations& o) {
    o.key_in_url += in_url ? 1 : 0;
    o.bearer_tokens += by_token ? 1 : 0;
  });
  // Browser clients copy the connection id into the query as well.
  std::string connection_id(request["X-ConnectionId"]);
  if (connection_id.empty()) connection_id = query["X-ConnectionId"];
  if (!proto::is_wire_id(connection_id)) {
    violation("bad X-ConnectionId");
    co_await refuse_upgrade(stream, request.version(), http::status::bad_request);
    co_return;
  }

  // The stream is moved here, so refusing with a plain HTTP status is possible only before this
  // line; from here on a connection ends with a WebSocket close.
  websocket::stream<Stream> ws(std::move(stream));
  {
    // The request has already been read from the socket, so it is passed in for the handshake
    // instead of being read again.
    auto [ec] = co_await ws.async_accept(request, tuple_awaitable);
    if (ec) co_return;
  }
  note([](Observations& o) { ++o.upgrades; });
  log("connection accepted");

  Conversation<websocket::stream<Stream>> c(ws, plan);
  // The phrase-to-page benchmark pairs these wall-clock stamps with the page's, by text.
  c.phrase_sent = [this](const std::string& text, std::chrono::system_clock::time_point at) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", std::chrono::duration<double, std::milli>(at.time_since_epoch()).count());
    log(std::string("phrase sent at ") + stamp + " ms: " + text);
  };
  bool config_seen = false;
  // Stays valid across turns because a new turn is assigned into the same object.
  Turn& turn = c.turn;

  for (;;) {
    buffer.clear();
    auto [ec, n] = co_await ws.async_read(buffer, tuple_awaitable);
    if (ec) {
      // Tells a finished close handshake, which has a code to record, from a connection that
      // merely broke off.
      if (ec == websocket::error::closed) {
        const int code = ws.reason().code;
        note([&](Observations& o) {
          ++o.closed_by_client;
          o.client_close_codes.push_back(code);
        });
      }
      log("connection ended: " + ec.message() + "; " + audio_account());
      co_return;
    }
    // A view into the read buffer, good only until the buffer is cleared for the next message.
    std::string_view frame(static_cast<const char*>(buffer.data().data()), buffer.size());
    if (!ws.got_binary()) {
      auto msg = proto::decode_text(frame);
      if (!msg) {
        violation("malformed text message: " + msg.error());
        continue;
      }
      auto path = msg.value().header("Path").value_or("");
      auto id = msg.value().header("X-RequestId").value_or("");
      if (!proto::is_wire_id(id)) violation("text message " + std::string(path) + " with bad X-RequestId");
      if (path == "speech.config") {
        if (config_seen) violation("speech.config sent twice on one connection");
        config_seen = true;
        // The last argument turns exceptions off: invalid JSON comes back as a discarded value,
        // which is recorded like any other fault.
        auto body = Json::parse(msg.value().body, nullptr, false);
        if (body.is_discarded() || !body.contains("context")) violation("speech.config body is not the expected JSON");
      } else if (path == "speech.context") {
        if (!config_seen) violation("speech.context before speech.config");
        if (Json::parse(msg.value().body, nullptr, false).is_discarded()) violation("speech.context body is not JSON");
        if (std::find(c.used_ids.begin(), c.used_ids.end(), id) != c.used_ids.end()) {
          violation("speech.context reuses the request id of an earlier turn");
        }
        c.used_ids.emplace_back(id);
        // Taken before the old turn is overwritten, so that its audio stays in the connection's
        // clock and the script goes on from where it was.
        const std::uint64_t at = c.heard_ms();
        turn = Turn{};
        turn.id = std::string(id);
        turn.starts_at_ms = at;
        c.recognizer.reset();
        note([](Observations& o) { ++o.turns; });
      } else if (path == "telemetry") {
        note([](Observations& o) { ++o.telemetry; });
      } else {
        violation("unexpected text message path " + std::string(path));
      }
      continue;
    }
    auto msg = proto::decode_binary(frame);
    if (!msg) {
      violation("malformed binary message: " + msg.error());
      continue;
    }
    if (msg.value().header("Path").value_or("") != "audio") violation("binary message that is not audio");
    const auto audio_id = msg.value().header("X-RequestId").value_or("");
    // Tested before the check for the current turn, because audio already on its way when the
    // service ended the turn is not the client's fault. It is counted apart and does not advance
    // the script's clock.
    if (!c.ended_id.empty() && audio_id == c.ended_id) {
      note([&](Observations& o) {
        ++o.late_audio;
        o.late_audio_bytes += msg.value().body.size();
      });
      continue;
    }
    if (turn.id.empty() || audio_id != turn.id) {
      violation("audio outside the current turn");
      continue;
    }
    const std::string& payload = msg.value().body;
    if (payload.size() > proto::max_audio_payload) violation("audio payload of " + std::to_string(payload.size()) + " bytes");
    if (turn.expecting_header) {
      if (msg.value().header("Content-Type").value_or("") != "audio/x-wav") violation("WAV header without audio/x-wav");
      // A bad header ends the connection, while most other faults are only noted: without a valid
      // format, the audio after it could not be timed.
      if (auto problem = wav_problem(payload)) {
        violation(*problem);
        co_await ws.async_close(websocket::close_reason(websocket::close_code::bad_payload, "Incorrect message format."), tuple_awaitable);
        co_return;
      }
      if (c.recognize) {
        auto started = start_recognizer(payload);
        if (!started) {
          log("cannot recognise this turn: " + started.error());
          auto reason = closing(websocket::close_code::bad_payload, started.error());
          co_await ws.async_close(reason, tuple_awaitable);
          co_return;
        }
        c.recognizer = std::move(started).value();
      }
      turn.expecting_header = false;
      // Byte offset 28 holds the byte rate, which wav_problem has just confirmed to be 32000.
      turn.byte_rate = le32(payload, 28);
      note([&](Observations& o) {
        ++o.wav_headers;
        o.wav_header_hex.push_back(hex_of(payload));
        o.turn_audio_bytes.push_back(0);
        // Ties this turn to its slot, so later audio is added to the right entry even though
        // earlier turns stay in the list.
        turn.index = o.turn_audio_bytes.size() - 1;
      });
      // Sent once the header is accepted and before run_steps below, so even a step at 0 ms
      // reaches the client after turn.start.
      const std::string path = "turn.start", body = R"({"context":{"serviceTag":"0123456789ABCDEF0123456789ABCDEF"}})";
      const bool sent = co_await c.send(path, body);
      if (!sent) co_return;
    } else if (payload.empty()) {
      // End of stream: finish the turn as the service does.
      note([](Observations& o) { ++o.end_of_stream; });
      // The recogniser may still hold results for the last audio; they have to go out before the
      // messages that end the turn.
      if (c.recognizer) {
        const auto last = c.recognizer->finish();
        log_phrases(last);
        c.recognizer.reset();
        const bool sent = co_await c.send_recognized(last);
        if (!sent) co_return;
      }
      // Time within the turn, not the connection: 96,000 bytes at 32,000 a second give 3000 ms.
      // The turn object stays until the next speech.context, which adds this length to the
      // connection's clock.
      const std::uint64_t ms = turn.byte_rate ? turn.bytes * 1000 / turn.byte_rate : 0;
      const auto ending = end_of_stream_messages(ms);
      const bool sent = co_await c.send_all(ending);
      if (!sent) co_return;
      continue;
    } else {
      const auto now = std::chrono::steady_clock::now();
      if (!turn.first_audio) turn.first_audio = now;
      turn.bytes += payload.size();
      if (payload.size() % 2) violation("audio payload of an odd byte count: not whole 16-bit samples");
      const double elapsed = std::chrono::duration<double>(now - *turn.first_audio).count();
      const double sent_seconds = static_cast<double>(turn.bytes) / turn.byte_rate;
      // The allowance grows with the time since the first PCM: at once 5 s of audio, or 160,000
      // bytes, and after 4 s of waiting 5 + 4 x 1.25 = 10 s, or 320,000 bytes.
      if (!turn.too_fast && sent_seconds > burst_seconds + elapsed * pace_tolerance) {
        turn.too_fast = true;
        violation("audio arrives faster than real time: " + std::to_string(sent_seconds) + " s of audio in " +
                  std::to_string(elapsed) + " s");
      }
      note([&](Observations& o) {
        o.audio_bytes += payload.size();
        o.turn_audio_bytes[turn.index] += payload.size();
        ++o.audio_payload_sizes[payload.size()];
        if (!o.first_audio_at) o.first_audio_at = now;
      });
      // Results go out as soon as the audio yields them, and the continue passes over the script.
      if (c.recognizer) {
        const auto found = c.recognizer->feed(payload);
        log_phrases(found);
        const bool sent = co_await c.send_recognized(found);
        if (!sent) co_return;
        continue;
      }
    }
    // Reached after a WAV header and after PCM on a scripted connection, the two points at which
    // steps may have become due.
    const bool go_on = co_await c.run_steps();
    if (!go_on) co_return;
  }
}

// Does everything that can fail before the thread exists, so an error simply drops Impl with
// nothing running, and the script can be set without the lock.
Result<std::unique_ptr<Standin>> Standin::start(Options options) {
  error_code ec;
  // Takes a literal address and does no name lookup, so "localhost" is turned down as well as a
  // non-loopback address.
  auto address = asio::ip::make_address(options.host, ec);
  if (ec || !address.is_loopback()) return fail("the stand-in listens on loopback addresses only");
  auto impl = std::make_unique<Impl>(std::move(options));
  impl->script = impl->options.script;
  if (impl->script.recognizes()) {
    // Loaded now so that a missing model stops the start instead of the first conversation.
    auto speech = impl->speech_model();
    if (!speech) return fail(speech.error());
  }
  // Either path alone switches TLS on, so a half-filled pair ends in a load error and not in a
  // silent fall back to plain ws.
  if (!impl->options.tls_cert.empty() || !impl->options.tls_key.empty()) {
    impl->tls.emplace(asio::ssl::context::tls_server);
    impl->tls->use_certificate_chain_file(impl->options.tls_cert, ec);
    if (ec) return fail("TLS certificate: " + ec.message());
    impl->tls->use_private_key_file(impl->options.tls_key, asio::ssl::context::pem, ec);
    if (ec) return fail("TLS key: " + ec.message());
  }
  tcp::endpoint endpoint(address, impl->options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen on " + impl->options.host + ":" + std::to_string(impl->options.port) + ": " + ec.message());
  // Queued before the thread starts, because run() returns at once when the context has no work.
  asio::co_spawn(impl->ioc, impl->accept_loop(), asio::detached);
  // Ownership moves to the Standin below, but the object stays at the same heap address, so this
  // pointer and the coroutine's `this` remain good until the destructor has joined the thread.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->ioc.run(); });
  return std::unique_ptr<Standin>(new Standin(std::move(impl)));
}

Standin::Standin(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Standin::~Standin() {
  // Stop makes run() return without waiting for open conversations, and the join must finish
  // before m_impl is destroyed, since the thread uses it.
  m_impl->ioc.stop();
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

// Asks the socket and not the options, so it gives the port the system chose when the option was
// 0.
std::uint16_t Standin::port() const { return m_impl->acceptor.local_endpoint().port(); }

// Returns a copy, so the caller can examine it without holding up the network thread; wait_until
// takes a new one at each poll.
Observations Standin::observations() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->seen;
}

void Standin::set_script(Script script) {
  std::lock_guard lock(m_impl->mutex);
  // The script needs at least one connection. The count of accepted connections is not reset:
  // after five of them, a new script with two plans serves the next client with its second.
  m_impl->script = std::move(script);
}

} // namespace kelvane::tools::speech
