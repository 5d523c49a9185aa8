#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "host/file_stores.hpp"

namespace kelvane::host {

// Where a window last stood and how large it was, in logical pixels.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// The windows' geometry across restarts, one entry per window label, in the app's state
// directory: it is the app's own memory, not a setting the user edits.
class WindowStateFile {
public:
  explicit WindowStateFile(std::filesystem::path file) : m_file(std::move(file)) {}

  // None when the window was never saved or its entry does not make sense: the definition's
  // size then applies.
  std::optional<WindowGeometry> load(std::string_view label);
  Result<void> save(std::string_view label, const WindowGeometry& geometry);

private:
  JsonFileBackend m_file;
};

} // namespace kelvane::host
