#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "host/result.hpp"
#include "platform/audio/audio.hpp"

namespace kelvane::audio {

// The loopback driver's installer package, relative to the resource directory.
inline constexpr std::string_view blackhole_package = "res/BlackHole2ch-0.6.1.pkg";
// The desktop's opener for a file.
inline constexpr std::string_view default_opener = "xdg-open";

// True when any device's name contains "BlackHole" (exact case); false when enumeration fails.
bool blackhole_installed(platform::AudioHost& host);

// Hands the package to the desktop's opener (no shell; the path is one argv entry) and waits
// for the opener, not the installation, to exit. Errors: the start failure's description,
// or "Installer failed or was cancelled" for a non-zero exit.
Result<void> install_blackhole(const std::filesystem::path& resource_dir,
                               std::string_view opener = default_opener);

} // namespace kelvane::audio
