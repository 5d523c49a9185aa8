#include "audio/stt/events.hpp"

#include "core/json.hpp"

namespace kelvane::audio::stt {
namespace {

OrderedJson data_of(const Interim& e) { return {{"uuid", e.uuid}, {"text", e.text}}; }
OrderedJson data_of(const Final& e) {
  return {{"timestamp", e.timestamp}, {"uuid", e.uuid}, {"text", e.text}};
}
OrderedJson data_of(const ErrorEvent& e) { return {{"message", e.message}}; }
OrderedJson data_of(const UnMatch& e) { return {{"reason", e.reason}}; }
OrderedJson data_of(const RunEnd& e) { return {{"reason", e.reason}, {"message", e.message}}; }

constexpr const char* tags[] = {"intrim", "final", "error", "unMatch", "end"};

} // namespace

std::string to_wire(const TranscriptionEvent& event) {
  OrderedJson record;
  record["event"] = tags[event.index()];
  record["data"] = std::visit([](const auto& e) { return data_of(e); }, event);
  return record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace kelvane::audio::stt
