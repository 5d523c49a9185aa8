#include "audio/driver.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace kelvane::audio {

bool blackhole_installed(platform::AudioHost& host) {
  auto devices = host.devices();
  if (!devices) return false;
  for (const auto& device : devices.value()) {
    if (device.name && device.name->find("BlackHole") != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> default_opener() { return {"gio", "open"}; }

Result<void> install_blackhole(const std::filesystem::path& resource_dir,
                               const std::vector<std::string>& opener) {
  if (resource_dir.empty()) return fail("Failed to resolve the resource directory");
  if (opener.empty()) return fail("No opener configured");
  std::vector<std::string> args = opener;
  args.push_back((resource_dir / blackhole_package).string());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("Installer failed or was cancelled");
  }
  return {};
}

} // namespace kelvane::audio
