/*
 * Holds one recognition session with a speech service over a WebSocket. connect() turns the
 * configuration into an endpoint and does the TCP, TLS and upgrade steps; recognize() then spawns
 * a reader, an audio pump and a writer on the same executor. Reader and pump feed the recognizer
 * and pass its results to two bounded channels: outgoing frames, drained by the writer, and
 * events, drained by next_event(). The session state has no locks because everything runs on that
 * one executor, so a flag such as aborted has to be read again after a suspension. close() and
 * abort() end the session.
 */
#include "audio/stt/speech_client.hpp"

#include "audio/stt/wire_audio.hpp"

#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <openssl/ssl.h>

namespace kelvane::audio::stt {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
// Awaiting with this token returns the error code as a value instead of throwing it.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

namespace {

// Passes the name localhost or a numeric loopback address. Any other name fails to parse as an
// address and counts as remote; no lookup is made here.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  error_code ec;
  auto address = asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

std::string stage_error(std::string_view stage, const error_code& ec) {
  return std::string(stage) + ": " + ec.message();
}

} // namespace

// An empty endpoint means the host is built from the region. Otherwise the configured URL is taken
// and the recognizer's query is added after its own: path /x with query a=1 gives the target
// /x?a=1& followed by the recognizer's query.
Result<Endpoint> resolve_endpoint(const SpeechConfig& config) {
  const std::string query = Recognizer::query(config.recognizer);
  if (config.endpoint.empty()) {
    if (config.region.empty()) return fail("no speech region configured");
    // The region is pasted into the host name, where a dot, slash or colon would change which host
    // is contacted. The cast is needed because isalnum is undefined for negative char values.
    for (char c : config.region) {
      if (!std::isalnum(static_cast<unsigned char>(c))) return fail("invalid speech region");
    }
    std::string suffix = "microsoft.com";
    if (config.region.starts_with("china")) suffix = "azure.cn";
    if (config.region.starts_with("usgov")) suffix = "azure.us";
    return Endpoint{true, config.region + ".stt.speech." + suffix, "443",
                    "/speech/recognition/conversation/cognitiveservices/v1?" + query};
  }
  auto url = boost::urls::parse_absolute_uri(config.endpoint);
  if (!url) return fail("invalid speech endpoint");
  Endpoint ep;
  if (url->scheme() == "wss") {
    ep.tls = true;
  } else if (url->scheme() == "ws") {
    ep.tls = false;
  } else {
    return fail("speech endpoint must be a ws:// or wss:// URL");
  }
  // host_address() gives an IPv6 literal without its brackets, the form make_address() accepts in
  // the loopback test below.
  ep.host = url->host_address();
  if (ep.host.empty()) return fail("speech endpoint without a host");
  if (!ep.tls && !is_loopback_host(ep.host)) return fail("plain ws:// is allowed only for a loopback speech endpoint");
  ep.port = url->has_port() ? std::string(url->port()) : (ep.tls ? "443" : "80");
  ep.target = url->encoded_path().empty() ? std::string("/") : std::string(url->encoded_path());
  ep.target += "?";
  if (url->has_query() && !url->encoded_query().empty()) ep.target += std::string(url->encoded_query()) + "&";
  ep.target += query;
  return ep;
}

// One WebSocket over plain TCP (loopback only) or verified TLS; the two differ only in the
// handshake, so the rest is written once over the stream type.
class Connection {
public:
  virtual ~Connection() = default;
  virtual asio::awaitable<error_code> handshake(const tcp::resolver::results_type& results, const Endpoint& ep,
                                                const std::string& key, const std::string& connection_id,
                                                std::chrono::milliseconds timeout) = 0;
  // Expects no other write to be in progress; the writer coroutine in recognize() sees to that by
  // sending one frame at a time.
  virtual asio::awaitable<error_code> write(const OutFrame& frame) = 0;
  // Returns (error, is_binary); the frame lands in `buffer`.
  virtual asio::awaitable<std::pair<error_code, bool>> read(beast::flat_buffer& buffer) = 0;
  // Meaningful once read() has returned the WebSocket "closed" error.
  virtual websocket::close_reason reason() const = 0;
  virtual asio::awaitable<void> close(std::uint16_t code) = 0;
  // Drops the socket without a close frame, so pending operations complete with an error.
  virtual void abort() = 0;
};

namespace {

template <class Stream>
class ConnectionOf final : public Connection {
public:
  // The arguments go down to the wrapped stream: an executor for plain TCP, an executor and a TLS
  // context for the encrypted one.
  template <class... Args>
  explicit ConnectionOf(Args&&... args) : m_ws(std::forward<Args>(args)...) {}

  asio::awaitable<error_code> handshake(const tcp::resolver::results_type& results, const Endpoint& ep,
                                        const std::string& key, const std::string& connection_id,
                                        std::chrono::milliseconds timeout) override {
    auto& tcp_layer = beast::get_lowest_layer(m_ws);
    // One deadline covers TCP, TLS and the upgrade; then WebSocket keep-alive takes over.
    tcp_layer.expires_after(timeout);
    // Tries the resolved addresses in turn until one accepts, all within the one deadline.
    auto [ec, endpoint] = co_await tcp_layer.async_connect(results, tuple_awaitable);
    if (ec) co_return ec;
    // Control messages and 20 ms audio frames are small: each goes out when written.
    error_code nodelay_ec;
    // Failing to set the option costs only latency, so the error is dropped.
    tcp_layer.socket().set_option(tcp::no_delay(true), nodelay_ec);
    // Decided at compile time, because a plain TCP stream has no TLS layer for these calls to
    // compile against.
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
      // SNI, and the name the certificate must carry.
      if (!SSL_set_tlsext_host_name(m_ws.next_layer().native_handle(), ep.host.c_str())) {
        co_return error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
      }
      // Both settings must precede the TLS handshake: verify_peer makes it fail on a bad
      // certificate chain, and the callback also requires the certificate to match the host name.
      m_ws.next_layer().set_verify_mode(asio::ssl::verify_peer);
      m_ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(ep.host));
      auto [tls_ec] = co_await m_ws.next_layer().async_handshake(asio::ssl::stream_base::client, tuple_awaitable);
      if (tls_ec) co_return tls_ec;
    }
    // The WebSocket layer's own handshake timer (30 s when suggested) stays off: the deadline
    // above already bounds the upgrade.
    m_ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
    // The lambda holds references and runs while async_handshake() builds the request, when the
    // caller's key and connection id are still alive. It has to be installed before that call.
    m_ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "Kelvane speech client");
      req.set("Ocp-Apim-Subscription-Key", key);
      req.set("X-ConnectionId", connection_id);
    }));
    std::string host_header = ep.host + ":" + ep.port;
    auto [ws_ec] = co_await m_ws.async_handshake(host_header, ep.target, tuple_awaitable);
    if (ws_ec) co_return ws_ec;
    // The connect deadline has to be lifted here; left armed, it would cut off reads and writes of
    // the live session.
    tcp_layer.expires_never();
    m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    co_return ws_ec;
  }

  asio::awaitable<error_code> write(const OutFrame& frame) override {
    // Sets the type of the next message, so it has to come before each write.
    m_ws.binary(frame.binary);
    auto [ec, n] = co_await m_ws.async_write(asio::buffer(frame.data), tuple_awaitable);
    co_return ec;
  }

  asio::awaitable<std::pair<error_code, bool>> read(beast::flat_buffer& buffer) override {
    auto [ec, n] = co_await m_ws.async_read(buffer, tuple_awaitable);
    // got_binary() describes the message just received; the flag means nothing when the error is
    // set.
    co_return std::pair{ec, m_ws.got_binary()};
  }

  websocket::close_reason reason() const override { return m_ws.reason(); }

  // Sends the close frame and waits for the peer's. The result is dropped because the connection
  // is finished with either way.
  asio::awaitable<void> close(std::uint16_t code) override {
    if (!m_ws.is_open()) co_return;
    co_await m_ws.async_close(websocket::close_reason(code), tuple_awaitable);
  }

  void abort() override {
    error_code ignored;
    beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(m_ws).close();
  }

private:
  websocket::stream<Stream> m_ws;
};

} // namespace

struct SpeechClient::Impl {
  using EventChannel = asio::experimental::channel<void(error_code, SpeechEvent)>;
  // Frames for the one writer; close_code set means "close the connection with it".
  struct Outgoing {
    // Left empty, and not sent, when close_code is set.
    OutFrame frame;
    std::optional<std::uint16_t> close_code;
  };
  using OutChannel = asio::experimental::channel<void(error_code, Outgoing)>;

  // The channels are bounded: with 256 events or 64 frames waiting, the next sender suspends, so a
  // caller that stops reading events in the end stalls the reader too. The single slot of
  // writer_done keeps the writer's signal even if nobody is waiting for it yet. config must stay
  // declared before recognizer, which is built from it.
  Impl(asio::any_io_executor ex, SpeechConfig cfg)
      : executor(ex), config(std::move(cfg)), resolver(ex), recognizer(config.recognizer), events(ex, 256),
        outgoing(ex, 64), writer_done(ex, 1) {}

  asio::any_io_executor executor;
  SpeechConfig config;
  tcp::resolver resolver;
  std::optional<asio::ssl::context> tls;
  std::unique_ptr<Connection> connection;
  Recognizer recognizer;
  EventChannel events;
  OutChannel outgoing;
  asio::experimental::channel<void(error_code)> writer_done;
  // True from recognize() until the writer leaves its loop; tells close() who has to send the
  // close frame.
  bool writer_running = false;
  // Set by recognize() and never reset, so a client can recognize only once.
  std::shared_ptr<AudioQueue> audio;
  // One signal per coroutine, since a cancellation slot holds a single handler; this also lets
  // close() stop the pump alone.
  asio::cancellation_signal stop_reader, stop_writer, stop_pump;
  // Never goes back to false: an aborted client cannot be connected or reused.
  bool aborted = false;
  bool connected = false;
  bool closing = false;
  int loops_running = 0;
};

SpeechClient::SpeechClient(asio::any_io_executor executor, SpeechConfig config)
    : m_impl(std::make_unique<Impl>(executor, std::move(config))) {}

// The spawned coroutines share ownership of the client, so dropping the caller's pointer does not
// stop a running session; abort() or close() does.
SpeechClient::~SpeechClient() { abort(); }

// The private constructor rules out make_shared, and shared ownership is required because
// recognize() calls shared_from_this().
std::shared_ptr<SpeechClient> SpeechClient::create(asio::any_io_executor executor, SpeechConfig config) {
  return std::shared_ptr<SpeechClient>(new SpeechClient(executor, std::move(config)));
}

// Returns at the first step that fails, and sets connected only after the last one. The aborted
// flag is tested after both waits, since abort() may run while this is suspended and its
// cancellation would otherwise be reported as a network error.
asio::awaitable<Result<void>> SpeechClient::connect() {
  auto& im = *m_impl;
  auto endpoint = resolve_endpoint(im.config);
  if (!endpoint) co_return endpoint.failure();
  const Endpoint& ep = endpoint.value();

  // No tuple results holding non-trivial values from co_await: GCC 12 destroys them twice.
  error_code resolve_ec;
  tcp::resolver::results_type results;
  try {
    results = co_await im.resolver.async_resolve(ep.host, ep.port, asio::use_awaitable);
  } catch (const boost::system::system_error& e) {
    resolve_ec = e.code();
  }
  if (im.aborted) co_return fail("connect: cancelled");
  if (resolve_ec) co_return fail(stage_error("resolve " + ep.host, resolve_ec));
  if (!ep.tls) {
    // resolve_endpoint() tested only the name. This tests the addresses it resolved to, as
    // localhost can be mapped elsewhere; a single non-loopback entry refuses the whole connection.
    for (const auto& entry : results) {
      if (!entry.endpoint().address().is_loopback()) co_return fail("plain ws:// resolved to a non-loopback address");
    }
  }

  if (ep.tls) {
    im.tls.emplace(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(im.tls->native_handle(), TLS1_2_VERSION);
    error_code ec;
    // Missing system roots are not an error at this point; a certificate that needs them then
    // fails in the handshake.
    im.tls->set_default_verify_paths(ec);
    if (!im.config.ca_file.empty()) {
      im.tls->load_verify_file(im.config.ca_file, ec);
      if (ec) co_return fail(stage_error("load CA file", ec));
    }
    im.connection = std::make_unique<ConnectionOf<beast::ssl_stream<beast::tcp_stream>>>(im.executor, *im.tls);
  } else {
    im.connection = std::make_unique<ConnectionOf<beast::tcp_stream>>(im.executor);
  }
  const std::string connection_id = protocol::new_id();
  auto ec = co_await im.connection->handshake(results, ep, im.config.key, connection_id, im.config.connect_timeout);
  if (im.aborted) co_return fail("connect: cancelled");
  if (ec) co_return fail(stage_error("connect to " + ep.host + ":" + ep.port, ec));
  im.connected = true;
  co_return Result<void>{};
}

// Returns as soon as the three coroutines are spawned, so a later failure is not in this result
// but goes through the recognizer and comes out of next_event().
Result<void> SpeechClient::recognize(std::shared_ptr<AudioQueue> audio) {
  auto& im = *m_impl;
  if (!im.connection || im.aborted) return fail("not connected");
  if (im.audio) return fail("already recognizing");
  im.audio = std::move(audio);
  auto self = shared_from_this();
  Impl* raw = m_impl.get();

  // GCC 12 destroys temporaries of a co_await expression twice: every value handed across
  // a co_await here is a named object passed by reference.
  auto deliver = [raw](Step& step) -> asio::awaitable<void> {
    const error_code ok;
    // The order matters: frames first, then events, then the close request, so the writer sends
    // what was queued before it closes. Closing the event channel last lets next_event() hand out
    // the buffered events before it reports the end.
    for (auto& frame : step.out) {
      Impl::Outgoing item{std::move(frame), std::nullopt};
      // A closed channel or a cancelled wait throws here, which ends the coroutine that called
      // deliver.
      co_await raw->outgoing.async_send(ok, std::move(item), asio::use_awaitable);
    }
    for (auto& event : step.events) {
      co_await raw->events.async_send(ok, std::move(event), asio::use_awaitable);
    }
    if (step.finished) {
      Impl::Outgoing close{{}, step.close_code};
      co_await raw->outgoing.async_send(ok, std::move(close), asio::use_awaitable);
      raw->events.close();
    }
  };

  // Reader: service frames → recognizer → events (and replies such as telemetry).
  asio::co_spawn(im.executor,
      [self, raw, deliver]() -> asio::awaitable<void> {
        beast::flat_buffer buffer;
        while (!raw->recognizer.finished()) {
          // Reading appends to the buffer, so the previous message has to be removed first.
          buffer.clear();
          auto [ec, binary] = co_await raw->connection->read(buffer);
          if (raw->aborted) co_return;
          // A view into the buffer, valid only until it is cleared for the next read.
          std::string_view frame(static_cast<const char*>(buffer.data().data()), buffer.size());
          Step step;
          if (ec == websocket::error::closed) {
            auto reason = raw->connection->reason();
            step = raw->recognizer.on_close(static_cast<std::uint16_t>(reason.code), std::string(reason.reason.data(), reason.reason.size()));
          } else if (ec) {
            // 1006 is the WebSocket code for a connection lost without a close frame. Using it
            // sends a broken connection down the same on_close() path as a regular close.
            step = raw->recognizer.on_close(1006, "connection lost: " + ec.message());
          } else if (binary) {
            step = raw->recognizer.on_binary(frame);
          } else {
            step = raw->recognizer.on_text(frame);
          }
          co_await deliver(step);
        }
      },
      asio::bind_cancellation_slot(im.stop_reader.slot(), asio::detached));

  // Pump: audio queue → wire format → 20 ms audio frames. Takes what is queued before
  // converting, so a burst of small capture slices costs one pass.
  asio::co_spawn(im.executor,
      [self, raw, deliver]() -> asio::awaitable<void> {
        // Stays null until the first buffer, the device's WAV header, has been accepted.
        std::unique_ptr<WireAudio> wire;
        std::vector<std::uint8_t> frame;
        // Passes each frame that is ready through the recognizer and gathers the resulting
        // messages in one step, so they are delivered together and in order.
        auto send_frames = [raw, &wire, &frame](Step& step) {
          while (wire->next_frame(frame)) {
            Step more = raw->recognizer.on_audio(frame);
            for (auto& f : more.out) step.out.push_back(std::move(f));
          }
        };
        while (!raw->recognizer.finished()) {
          AudioBuffer buffer;
          bool ended = false;
          try {
            buffer = co_await raw->audio->async_receive(asio::use_awaitable);
          } catch (const boost::system::system_error&) {
            ended = true; // the capture closed its queue, or we were aborted
          }
          // abort() sets the flag before it cancels the wait, so an aborted receive is not
          // mistaken for the end of the audio.
          if (raw->aborted) co_return;
          if (!wire) {
            // If the queue ended before a header came, the buffer is empty and open() fails on its
            // length; the ended test below then reports an end of audio instead of a refusal.
            const std::string_view header(reinterpret_cast<const char*>(buffer.data()), buffer.size());
            auto opened = WireAudio::open(header);
            Step opening;
            if (opened) {
              wire = std::move(opened).value();
              // What is sent is the header of the converted audio, not the one the device
              // supplied.
              const auto& h = wire->header();
              opening = raw->recognizer.on_audio({reinterpret_cast<const std::uint8_t*>(h.data()), h.size()});
            } else if (ended) {
              opening = raw->recognizer.on_audio_end();
            } else {
              opening = raw->recognizer.refuse_audio("The capture's audio cannot be sent: " + opened.error());
            }
            co_await deliver(opening);
            if (ended) co_return;
            continue;
          }
          Step step;
          if (ended) {
            // finish() has to come first: it releases the resampler's tail and the last short
            // frame, which send_frames can then collect. The end-of-audio messages are appended
            // after them.
            wire->finish();
            send_frames(step);
            Step last = raw->recognizer.on_audio_end();
            for (auto& f : last.out) step.out.push_back(std::move(f));
            co_await deliver(step);
            co_return;
          }
          wire->push(buffer);
          // The cap of 64 bounds a pass when capture outruns this loop, so the reader and writer
          // on the same executor get their turn. An empty queue ends the pass early, and a closed
          // one is noticed by the next async_receive().
          for (int taken = 0; taken < 64; ++taken) {
            bool more = raw->audio->try_receive([&](error_code rec, AudioBuffer next) {
              if (!rec) wire->push(next);
            });
            if (!more) break;
          }
          send_frames(step);
          if (!step.out.empty()) co_await deliver(step);
        }
      },
      asio::bind_cancellation_slot(im.stop_pump.slot(), asio::detached));

  // Writer: the only one writing to the socket (closing included), one frame at a time.
  im.writer_running = true;
  asio::co_spawn(im.executor,
      [self, raw]() -> asio::awaitable<void> {
        for (;;) {
          Impl::Outgoing item;
          try {
            item = co_await raw->outgoing.async_receive(asio::use_awaitable);
          } catch (const boost::system::system_error&) {
            break;
          }
          if (raw->aborted) break;
          // A close request ends the loop, so anything queued behind it is not sent.
          if (item.close_code) {
            co_await raw->connection->close(*item.close_code);
            break;
          }
          // On failure the reader sees the same broken connection and ends the session.
          const error_code written = co_await raw->connection->write(item.frame);
          if (written) break;
        }
        // The flag drops before the signal goes out, so a close() that starts later does not wait
        // for a writer that is gone.
        raw->writer_running = false;
        raw->writer_done.try_send(error_code{});
      },
      asio::bind_cancellation_slot(im.stop_writer.slot(), asio::detached));
  return {};
}

// Closing a channel stops new sends but keeps what is buffered, so remaining events still come out
// before nullopt, even after abort().
asio::awaitable<std::optional<SpeechEvent>> SpeechClient::next_event() {
  // Values come out of channels through use_awaitable, not as_tuple: GCC 12 destroys a
  // tuple result of co_await twice.
  try {
    co_return co_await m_impl->events.async_receive(asio::use_awaitable);
  } catch (const boost::system::system_error&) {
    co_return std::nullopt;
  }
}

// The flag is set first so that coroutines woken by the cancellations below see it and leave. They
// may still be unwinding when this returns, kept valid by their own reference to the client.
void SpeechClient::abort() {
  if (!m_impl || m_impl->aborted) return;
  auto& im = *m_impl;
  im.aborted = true;
  im.resolver.cancel();
  im.stop_reader.emit(asio::cancellation_type::terminal);
  im.stop_pump.emit(asio::cancellation_type::terminal);
  im.stop_writer.emit(asio::cancellation_type::terminal);
  im.events.close();
  im.outgoing.close();
  if (im.connection) im.connection->abort();
}

bool SpeechClient::connected() const { return m_impl->connected && !m_impl->aborted; }

// With a running writer the close request is queued behind its frames; without one the close frame
// is sent from here. A client that is not connected goes straight to the abort.
asio::awaitable<void> SpeechClient::close(std::chrono::milliseconds bound) {
  using namespace asio::experimental::awaitable_operators;
  auto& im = *m_impl;
  // A second close while one is under way leaves the first to finish within its bound.
  if (im.closing) co_return;
  im.closing = true;
  // However this ends (a cancelled wait included), the connection is dropped after it.
  struct AbortAfter {
    SpeechClient* client;
    ~AbortAfter() { client->abort(); }
  } abort_after{this};
  if (im.connected && !im.aborted) {
    asio::steady_timer deadline(im.executor, bound);
    if (im.writer_running) {
      // The writer owns the socket's write side: ask it to close after what it has queued.
      im.stop_pump.emit(asio::cancellation_type::terminal);
      // Stopping the pump first keeps new audio from getting in ahead of the request. If the queue
      // is full, try_send() fails and the connection is dropped without a close frame.
      if (im.outgoing.try_send(error_code{}, Impl::Outgoing{{}, std::uint16_t{1000}})) {
        // Resumes when either side finishes and cancels the other, so the wait lasts no longer
        // than the bound.
        auto race = im.writer_done.async_receive(tuple_awaitable) || deadline.async_wait(tuple_awaitable);
        co_await std::move(race);
      }
    } else {
      // Recognition was not started or the writer has already left, so nothing else is writing to
      // the socket.
      auto race = im.connection->close(1000) || deadline.async_wait(tuple_awaitable);
      co_await std::move(race);
    }
  }
}

} // namespace kelvane::audio::stt
