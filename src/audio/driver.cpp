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

Result<void> install_blackhole(const std::filesystem::path& resource_dir, std::string_view opener) {
  if (resource_dir.empty()) return fail("Failed to resolve the resource directory");
  const std::string package = (resource_dir / blackhole_package).string();
  std::string program(opener);
  std::vector<char*> argv{program.data(), const_cast<char*>(package.c_str()), nullptr};

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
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
