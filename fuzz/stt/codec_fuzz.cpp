// Feeds arbitrary bytes to the speech codec and to a recognizer in the middle of a turn:
// every input must end in a value or a clean session end, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/stt/protocol.hpp"
#include "audio/stt/recognizer.hpp"

namespace {

std::string wav_header() {
  std::string h(44, '\0');
  h.replace(0, 4, "RIFF");
  h.replace(8, 8, "WAVEfmt ");
  h[16] = 16;
  h[20] = 1;
  h[22] = 1;
  h[24] = static_cast<char>(0x80);
  h[25] = 0x3E;
  h[29] = 0x7D;
  h[32] = 2;
  h[34] = 16;
  h.replace(36, 4, "data");
  return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane::audio::stt;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)protocol::decode_binary(input);
  (void)protocol::parse_service_message(input);

  static const std::string header = wav_header();
  Recognizer rec(RecognizerConfig{}, [] { return std::string("0123456789ABCDEF0123456789ABCDEF"); });
  (void)rec.on_audio({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
  // The same turn id makes the fuzzer's frames reach the turn logic, not just the parser.
  std::string frame = "Path: speech.phrase\r\nX-RequestId: 0123456789ABCDEF0123456789ABCDEF\r\n\r\n";
  (void)rec.on_text(input);
  (void)rec.on_text(frame.append(input));
  (void)rec.on_binary(input);
  (void)rec.on_audio(std::span<const std::uint8_t>(data, size));
  (void)rec.on_close(static_cast<std::uint16_t>(size), input);
  return 0;
}
