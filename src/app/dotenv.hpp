#pragma once
#include <filesystem>
#include <optional>

namespace kelvane::app {

// Loads the first ".env" found in `start` or one of its parents into the environment.
// Variables already set keep their value; a bad line stops loading (earlier lines stay).
// Returns the file used, if any. No shell setting is read from it: it only affects
// libraries that consult the environment.
std::optional<std::filesystem::path> load_dotenv(const std::filesystem::path& start);

} // namespace kelvane::app
