#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

// A loopback stand-in for the speech service: speaks the real-time recognition protocol,
// checks what a client sends, and answers from a script or by recognising the audio offline.
namespace kelvane::tools::speech {

// What one connection gets. Steps run in order, each once the connection has received
// `at_ms` of audio (from the WAV header's byte rate); a looping script repeats its steps
// every `period_ms` of audio.
//
//   {"refuse": 401}                      answer the upgrade with this HTTP status (503: a blip)
//   {"stall": true}                      accept TCP, never answer the upgrade
//   {"steps": [ {"at_ms": 500, "hypothesis": "hello"},
//               {"at_ms": 900, "phrase": "Hello."},
//               {"nomatch": true}, {"status": "Error"}, {"start_detected": true},
//               {"end_detected": true}, {"end_turn": true}, {"close": 1011, "reason": "bye"},
//               {"stall": true} (stop answering), {"raw": "<text frame>"} ],
//    "loop": false, "period_ms": 2000}
//   {"recognize": true}                  recognise the audio offline instead of a script
struct Script {
  std::vector<Json> connections; // the last one serves every further connection
  static Result<Script> parse(const Json& document);
  static Script sample();      // a looping scripted question
  static Script recognition(); // every connection recognised offline
  bool recognizes() const;
};

struct Options {
  std::string host = "127.0.0.1"; // loopback only
  std::uint16_t port = 0;         // 0: any free port
  Script script = Script::sample();
  std::string tls_cert;            // PEM files; both empty for plain ws
  std::string tls_key;
  std::string expected_key;        // empty: any non-empty key is accepted
  std::string expected_token;      // bearer token; empty: any non-empty token is accepted
  std::string speech_model_dir;    // empty: Debian's pocketsphinx-en-us; loaded only to recognise
  bool verbose = false;            // one line per event on standard output
};

// What the stand-in saw, for tests and the dev stack's log.
struct Observations {
  int tcp_connections = 0;
  int upgrades = 0;         // WebSocket sessions accepted
  int turns = 0;            // speech.context messages
  int wav_headers = 0;      // valid RIFF header messages
  std::uint64_t audio_bytes = 0;
  int end_of_stream = 0;    // empty audio messages
  int telemetry = 0;
  int closed_by_client = 0;
  std::vector<int> client_close_codes;     // of the client's close frames, in order
  std::vector<std::uint64_t> turn_audio_bytes; // PCM bytes of each turn, in turn order
  std::map<std::size_t, int> audio_payload_sizes; // audio messages by payload size (headers aside)
  int key_in_url = 0;       // connections whose key or token came in the query (browser form)
  int bearer_tokens = 0;    // connections authenticated by a token
  int late_audio = 0;       // audio of a turn the service had ended, ignored
  std::uint64_t late_audio_bytes = 0; // their payload bytes
  std::vector<std::string> violations; // protocol faults of the client
  std::vector<std::string> wav_header_hex;
  std::optional<std::chrono::steady_clock::time_point> first_audio_at;
};

class Standin {
public:
  static Result<std::unique_ptr<Standin>> start(Options options);
  ~Standin();
  std::uint16_t port() const;
  Observations observations() const;
  // Replaces the script; connections accepted from now on use it.
  void set_script(Script script);
  // Waits (polling) until pred holds or the timeout passes; returns whether it held.
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred(observations())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  struct Impl;

private:
  explicit Standin(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

} // namespace kelvane::tools::speech
