#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace kelvane::audio::stt {

// One event of a transcription run as the page receives it. Variants in tag order:
// "intrim", "final", "error", "unMatch", "end".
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

// The run is over; sent once, last. `reason` is a fixed word the page maps to what the user
// should do ("stopped", "connect", "reconnect", "rejected", "capture", "play", "recognize",
// "failed"); `message` is the failure as the log line gives it ("" for "stopped").
struct RunEnd {
  std::string reason;
  std::string message;
};

using TranscriptionEvent = std::variant<Interim, Final, ErrorEvent, UnMatch, RunEnd>;

// The wire form: {"event":<tag>,"data":{fields in declaration order}}, compact, UTF-8 as
// is; invalid UTF-8 is replaced rather than thrown on a run thread.
std::string to_wire(const TranscriptionEvent& event);

} // namespace kelvane::audio::stt
