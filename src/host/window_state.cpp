#include "host/window_state.hpp"

namespace kelvane::host {
namespace {

// Beyond any screen: such a value was not written by us.
constexpr int largest = 1 << 15;

std::optional<int> read_int(const Json& entry, const char* key, int low) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<std::int64_t>();
  if (v < low || v > largest) return std::nullopt;
  return static_cast<int>(v);
}

} // namespace

std::optional<WindowGeometry> WindowStateFile::load(std::string_view label) {
  auto object = m_file.load();
  if (!object) return std::nullopt;
  auto it = object.value().find(std::string(label));
  if (it == object.value().end() || !it->is_object()) return std::nullopt;
  auto x = read_int(*it, "x", -largest), y = read_int(*it, "y", -largest);
  auto width = read_int(*it, "width", 1), height = read_int(*it, "height", 1);
  if (!x || !y || !width || !height) return std::nullopt;
  auto maximized = it->find("maximized");
  return WindowGeometry{*x, *y, *width, *height, maximized != it->end() && maximized->is_boolean() && maximized->get<bool>()};
}

Result<void> WindowStateFile::save(std::string_view label, const WindowGeometry& g) {
  // A file we cannot read is replaced: the other window's entry is all it could lose.
  auto object = m_file.load();
  Json all = object ? std::move(object.value()) : Json::object();
  all[std::string(label)] = {{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}, {"maximized", g.maximized}};
  return m_file.save(all);
}

} // namespace kelvane::host
