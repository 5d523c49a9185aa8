#pragma once
#include <filesystem>
#include <string_view>

#include "host/app.hpp"

namespace kelvane::platform {

// XDG base directories (data, state) joined with the application identifier, and the
// resource directory beside the executable. Nothing is created here.
host::AppPaths app_paths(std::string_view identifier);

} // namespace kelvane::platform
