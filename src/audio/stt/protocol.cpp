#include "audio/stt/protocol.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>

#include <openssl/rand.h>

#include "core/json.hpp"

namespace kelvane::audio::stt::protocol {
namespace {

constexpr std::string_view crlf = "\r\n";

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Header block: lines separated by CRLF (the last may or may not end with one).
Result<Headers> parse_headers(std::string_view block) {
  Headers headers;
  while (!block.empty()) {
    auto end = block.find(crlf);
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + crlf.size());
    if (line.empty()) continue;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail("header line without a name");
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return headers;
}

void append_headers(std::string& out, const Headers& headers) {
  for (const auto& [name, value] : headers) {
    out.append(name).append(": ").append(value).append(crlf);
  }
}

Result<std::uint64_t> ticks(const Json& body, const char* key, bool required) {
  auto it = body.find(key);
  if (it == body.end()) {
    if (required) return fail(std::string("missing ") + key);
    return std::uint64_t{0};
  }
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return fail(std::string(key) + " is not a non-negative integer");
}

Result<std::string> text_field(const Json& body, const char* key, bool required) {
  auto it = body.find(key);
  if (it == body.end()) {
    if (required) return fail(std::string("missing ") + key);
    return std::string{};
  }
  if (!it->is_string()) return fail(std::string(key) + " is not a string");
  return it->get<std::string>();
}

} // namespace

std::optional<std::string_view> Message::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::string encode_text(const Headers& headers, std::string_view body) {
  std::string out;
  append_headers(out, headers);
  out.append(crlf).append(body);
  return out;
}

std::string encode_binary(const Headers& headers, std::span<const std::uint8_t> payload) {
  std::string head;
  append_headers(head, headers);
  std::string out;
  out.reserve(2 + head.size() + payload.size());
  out.push_back(static_cast<char>((head.size() >> 8) & 0xFF));
  out.push_back(static_cast<char>(head.size() & 0xFF));
  out.append(head);
  out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  return out;
}

Result<Message> decode_text(std::string_view frame) {
  auto split = frame.find("\r\n\r\n");
  if (split == std::string_view::npos) return fail("text message without a header block");
  auto headers = parse_headers(frame.substr(0, split));
  if (!headers) return headers.failure();
  return Message{std::move(headers).value(), std::string(frame.substr(split + 4))};
}

Result<Message> decode_binary(std::string_view frame) {
  if (frame.size() < 2) return fail("binary message shorter than its length prefix");
  std::size_t length = (static_cast<unsigned char>(frame[0]) << 8) | static_cast<unsigned char>(frame[1]);
  if (length > max_binary_header) return fail("binary message header too long");
  if (length > frame.size() - 2) return fail("binary message header length past the end");
  auto headers = parse_headers(frame.substr(2, length));
  if (!headers) return headers.failure();
  return Message{std::move(headers).value(), std::string(frame.substr(2 + length))};
}

std::string timestamp(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  std::array<char, 40> buf{};
  std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  std::string out(buf.data(), n);
  std::array<char, 8> frac{};
  std::snprintf(frac.data(), frac.size(), ".%03dZ", static_cast<int>(ms % 1000));
  return out + frac.data();
}

std::string new_id() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The id only names a turn; it is not a secret. Fall back to the clock and a counter.
    static std::uint64_t counter = 0;
    auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(now >> (8 * i));
    ++counter;
    for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(counter >> (8 * i));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string id;
  for (auto b : bytes) {
    id.push_back(digits[b >> 4]);
    id.push_back(digits[b & 0x0F]);
  }
  return id;
}

bool is_wire_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

std::string uuid_text(std::string_view wire_id) {
  std::string out;
  for (std::size_t i = 0; i < wire_id.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(wire_id[i]))));
  }
  return out;
}

Result<Received> parse_service_message(std::string_view frame) {
  auto decoded = decode_text(frame);
  if (!decoded) return decoded.failure();
  const Message& msg = decoded.value();
  auto path = msg.header("Path");
  if (!path || path->empty()) return fail("service message without Path");
  auto request_id = msg.header("X-RequestId");
  if (!request_id || request_id->empty()) return fail("service message without X-RequestId");

  Received out{std::string(*request_id), Ignored{}};
  std::string lower_path(*path);
  std::transform(lower_path.begin(), lower_path.end(), lower_path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  if (lower_path == "turn.end") {
    out.message = TurnEnd{};
    return out;
  }
  const bool known = lower_path == "turn.start" || lower_path == "speech.startdetected" ||
                     lower_path == "speech.enddetected" || lower_path == "speech.hypothesis" ||
                     lower_path == "speech.fragment" || lower_path == "speech.phrase";
  if (!known) return out;

  // An empty body is allowed where the service may omit it (end detection, turn start).
  Json body = Json::object();
  if (!trim(msg.body).empty()) {
    body = Json::parse(msg.body, nullptr, false);
    if (body.is_discarded()) return fail(std::string(*path) + " body is not JSON");
    if (!body.is_object()) return fail(std::string(*path) + " body is not a JSON object");
  }

  if (lower_path == "turn.start") {
    out.message = TurnStart{};
  } else if (lower_path == "speech.startdetected" || lower_path == "speech.enddetected") {
    auto offset = ticks(body, "Offset", lower_path == "speech.startdetected");
    if (!offset) return offset.failure();
    if (lower_path == "speech.startdetected") {
      out.message = SpeechStartDetected{offset.value()};
    } else {
      out.message = SpeechEndDetected{offset.value()};
    }
  } else if (lower_path == "speech.hypothesis" || lower_path == "speech.fragment") {
    auto text = text_field(body, "Text", true);
    if (!text) return text.failure();
    auto offset = ticks(body, "Offset", false);
    if (!offset) return offset.failure();
    out.message = Hypothesis{std::move(text).value(), offset.value()};
  } else {
    // The status comes by name, or by its number in the service's enumeration.
    static constexpr const char* statuses[] = {"Success", "NoMatch", "InitialSilenceTimeout",
                                               "BabbleTimeout", "Error", "EndOfDictation",
                                               "TooManyRequests", "BadRequest", "Forbidden"};
    auto it = body.find("RecognitionStatus");
    if (it != body.end() && it->is_number_unsigned() && it->get<std::uint64_t>() < std::size(statuses)) {
      *it = statuses[it->get<std::uint64_t>()];
    }
    auto status = text_field(body, "RecognitionStatus", true);
    if (!status) return status.failure();
    auto text = text_field(body, "DisplayText", false);
    if (!text) return text.failure();
    auto offset = ticks(body, "Offset", false);
    if (!offset) return offset.failure();
    auto duration = ticks(body, "Duration", false);
    if (!duration) return duration.failure();
    out.message = Phrase{std::move(status).value(), std::move(text).value(), offset.value(), duration.value()};
  }
  return out;
}

} // namespace kelvane::audio::stt::protocol
