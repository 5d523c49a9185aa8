#pragma once
#include <filesystem>
#include <string_view>

#include "core/paths.hpp"

namespace kelvane::platform {

// XDG base directories (data, state) joined with the application identifier, and the
// resource directory beside the executable. Nothing is created here.
AppPaths app_paths(std::string_view identifier);

} // namespace kelvane::platform
