#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "core/paths.hpp"
#include "core/result.hpp"
#include "settings/settings.hpp"

namespace kelvane::settings {

inline constexpr std::string_view saved_message = "Settings saved successfully";

// settings.json in the app data directory; creates the directory (and parents) if missing.
Result<std::filesystem::path> get_settings_path(const AppPaths& paths);

// Every function below takes one process-wide lock, so a read never sees a half-written
// file and overlapping updates never lose a field.
Result<Settings> read_settings(const AppPaths& paths);
// Answers "Settings saved successfully". The file is replaced atomically.
Result<std::string> write_settings(const AppPaths& paths, const Settings& settings);
// Start-up check: keeps a file that parses, otherwise writes the defaults (printing why on
// standard output).
Result<void> ensure_settings_file(const AppPaths& paths);

// Read, change, write as one step under the lock. change may refuse with its own error,
// in which case nothing is written.
Result<void> update_settings(const AppPaths& paths,
                             const std::function<Result<void>(Settings&)>& change);

} // namespace kelvane::settings
