#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/audio/audio.hpp"

namespace kelvane::audio {

// The loopback driver's installer package, relative to the resource directory.
inline constexpr std::string_view blackhole_package = "res/BlackHole2ch-0.6.1.pkg";
// The desktop's opener: hands the file to its default application and exits at once
// (xdg-open, outside a desktop session, may wait for the application to quit).
std::vector<std::string> default_opener();

// True when any device's name contains "BlackHole" (exact case), or when the host records
// its outputs without a driver and the default output can be recorded; false when
// enumeration fails.
bool blackhole_installed(platform::AudioHost& host);

// Runs `opener` (program and leading arguments) with the package path as one more argv
// entry, no shell, and waits for the opener, not the installation, to exit. Errors: the
// start failure's description, or "Installer failed or was cancelled" for a missing
// package (nothing is started then) or a non-zero exit.
Result<void> install_blackhole(const std::filesystem::path& resource_dir,
                               const std::vector<std::string>& opener = default_opener());

} // namespace kelvane::audio
