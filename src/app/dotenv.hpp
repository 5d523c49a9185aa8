#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::app {

// Whether a ".env" line may set `name` to `value`.
using DotenvFilter = std::function<bool(std::string_view name, std::string_view value)>;

struct DotenvLoad {
  std::optional<std::filesystem::path> file; // the file used, if any
  std::vector<std::string> skipped;          // names the filter refused, each once, in file order
};

// Loads the first ".env" found in `start` or one of its parents into the environment, only the
// lines `allowed` accepts. Variables already set keep their value; a bad line stops loading
// (earlier lines stay).
DotenvLoad load_dotenv(const std::filesystem::path& start, const DotenvFilter& allowed);

// The variables the app honours from a ".env" found at start-up: the app and its libraries read
// them for behaviour and logging only. Anything that can load code (GTK_MODULES, LD_PRELOAD, GIO
// modules), open a port (the web inspector, a display server), or redirect files (HOME, XDG
// directories, locale paths) is refused, and so is a locale name holding a path.
bool honoured_env_variable(std::string_view name, std::string_view value);

} // namespace kelvane::app
