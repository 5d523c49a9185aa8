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
  // Where the sound server records its outputs itself, the loopback is already there as
  // long as the default output has something that records it.
  if (!host.records_output_natively()) return false;
  auto output = host.default_output_device();
  return output && output.value() && !output.value()->record_id.empty();
}

std::vector<std::string> default_opener() { return {"gio", "open"}; }

Result<void> install_blackhole(const std::filesystem::path& resource_dir,
                               const std::vector<std::string>& opener) {
  if (resource_dir.empty()) return fail("Failed to resolve the resource directory");
  if (opener.empty()) return fail("No opener configured");
  auto package = resource_dir / blackhole_package;
  // Without a package there is nothing to install; the opener would only fail later or
  // pop up an error dialog of its own.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(package, ec)) return fail("Installer failed or was cancelled");
  std::vector<std::string> args = opener;
  args.push_back(package.string());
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
