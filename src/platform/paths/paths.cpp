#include "platform/paths/paths.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace kelvane::platform {
namespace fs = std::filesystem;
namespace {

fs::path home() {
  const char* h = std::getenv("HOME");
  return h && *h ? fs::path(h) : fs::temp_directory_path();
}

// XDG rule: a relative value is invalid and must be ignored.
fs::path xdg(const char* var, const fs::path& fallback) {
  const char* v = std::getenv(var);
  if (v && *v && fs::path(v).is_absolute()) return v;
  return fallback;
}

fs::path resource_dir() {
  if (const char* v = std::getenv("KELVANE_RESOURCE_DIR"); v && *v) return v;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

} // namespace

AppPaths app_paths(std::string_view identifier) {
  const std::string id(identifier);
  return AppPaths{
      .data_dir = xdg("XDG_DATA_HOME", home() / ".local/share") / id,
      .state_dir = xdg("XDG_STATE_HOME", home() / ".local/state") / id,
      .resource_dir = resource_dir(),
  };
}

} // namespace kelvane::platform
