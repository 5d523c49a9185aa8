#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "audio/capture.hpp"
#include "audio/stt/recognizer.hpp"
#include "core/result.hpp"

namespace kelvane::audio::stt {

// Where and how to reach the speech service. `key` is a secret: it goes into the connection
// request header and nowhere else.
struct SpeechConfig {
  std::string region = "eastus";
  std::string key;
  std::string endpoint; // full ws(s) URL overriding the region's endpoint; empty for the region's
  std::string ca_file;  // extra trust anchor (a local test CA); empty for system roots only
  RecognizerConfig recognizer;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds close_timeout{1'000};      // a session's normal end
  std::chrono::milliseconds cancel_close_timeout{50}; // a stop: it must answer at once
};

struct Endpoint {
  bool tls = true;
  std::string host;
  std::string port;
  std::string target; // path and query
};

// The connection target for a configuration. Plain ws is refused unless the host is a
// loopback address: audio and key must never cross a network in clear.
Result<Endpoint> resolve_endpoint(const SpeechConfig& config);

class Connection;

// One speech service connection and its recognition, driven on one executor (the run's
// single-threaded io_context). Not thread-safe: every call from that executor.
class SpeechClient : public std::enable_shared_from_this<SpeechClient> {
public:
  static std::shared_ptr<SpeechClient> create(boost::asio::any_io_executor executor, SpeechConfig config);
  ~SpeechClient();

  // Resolve, TCP, TLS (verified, SNI), WebSocket upgrade. Errors name their stage.
  boost::asio::awaitable<Result<void>> connect();
  // Starts streaming the queue (first buffer: the WAV header) and reading results.
  Result<void> recognize(std::shared_ptr<AudioQueue> audio);
  // The next speech event; nullopt once the event stream has ended.
  boost::asio::awaitable<std::optional<SpeechEvent>> next_event();
  // Ends everything now: pending operations complete at once. Safe to call repeatedly.
  void abort();
  // Whether the upgrade succeeded and the connection was not aborted since.
  bool connected() const;
  // Closes the connection politely (close 1000 after what is queued), waits at most `bound`
  // for the service's answer, then aborts.
  boost::asio::awaitable<void> close(std::chrono::milliseconds bound);

private:
  struct Impl;
  SpeechClient(boost::asio::any_io_executor executor, SpeechConfig config);
  std::unique_ptr<Impl> m_impl;
};

} // namespace kelvane::audio::stt
