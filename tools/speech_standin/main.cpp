// kelvane-speech-standin: a loopback stand-in for the speech service.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/speech_standin/standin.hpp"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
extern "C" void on_signal(int) { stop_requested = 1; }

int usage() {
  std::cerr << "usage: kelvane-speech-standin [--host 127.0.0.1] [--port N] [--script file.json]\n"
               "                              [--tls-cert cert.pem --tls-key key.pem] [--key expected-key]\n"
               "                              [--token expected-bearer-token]\n"
               "                              [--demo [--model-dir dir]] [--quiet]\n"
               "--demo recognises the audio offline (pocketsphinx); without it or a script, a sample script answers.\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  using namespace kelvane::tools::speech;
  Options options;
  options.verbose = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--port" && (v = value())) {
      options.port = static_cast<std::uint16_t>(std::stoi(v));
    } else if (arg == "--host" && (v = value())) {
      options.host = v;
    } else if (arg == "--script" && (v = value())) {
      std::ifstream in(v);
      auto doc = kelvane::Json::parse(in, nullptr, false);
      if (!in || doc.is_discarded()) {
        std::cerr << "cannot read script " << v << " as JSON\n";
        return 2;
      }
      auto script = Script::parse(doc);
      if (!script) {
        std::cerr << "bad script " << v << ": " << script.error() << "\n";
        return 2;
      }
      options.script = std::move(script).value();
    } else if (arg == "--tls-cert" && (v = value())) {
      options.tls_cert = v;
    } else if (arg == "--tls-key" && (v = value())) {
      options.tls_key = v;
    } else if (arg == "--key" && (v = value())) {
      options.expected_key = v;
    } else if (arg == "--token" && (v = value())) {
      options.expected_token = v;
    } else if (arg == "--demo") {
      options.script = Script::recognition();
    } else if (arg == "--model-dir" && (v = value())) {
      options.speech_model_dir = v;
    } else if (arg == "--quiet") {
      options.verbose = false;
    } else {
      return usage();
    }
  }
  auto standin = Standin::start(std::move(options));
  if (!standin) {
    std::cerr << "kelvane-speech-standin: " << standin.error() << "\n";
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("kelvane-speech-standin listening on port %u\n", static_cast<unsigned>(standin.value()->port()));
  std::fflush(stdout);
  while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
