#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace kelvane::audio::stt {

// One event of a transcription run as the page receives it. Variants in tag order:
// "intrim", "final", "error", "unMatch".
struct Interim {
  std::string uuid;
  std::string text;
};
struct Final {
  std::int64_t timestamp = 0; // ms since the Unix epoch when the result was handled
  std::string uuid;
  std::string text;
};
struct ErrorEvent {
  std::string message;
};
struct UnMatch {
  std::string reason = "Unmatched Speech";
};

using TranscriptionEvent = std::variant<Interim, Final, ErrorEvent, UnMatch>;

// The wire form: {"event":<tag>,"data":{fields in declaration order}}, compact, UTF-8 as
// is; invalid UTF-8 is replaced rather than thrown on a run thread.
std::string to_wire(const TranscriptionEvent& event);

} // namespace kelvane::audio::stt
