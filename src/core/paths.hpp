#pragma once
#include <filesystem>

namespace kelvane {

// Where the application keeps its files.
struct AppPaths {
  std::filesystem::path data_dir;     // XDG data home / application identifier
  std::filesystem::path state_dir;    // XDG state home / application identifier (log file)
  std::filesystem::path resource_dir; // read-only resources shipped beside the binary
};

} // namespace kelvane
