#pragma once
#include "host/window.hpp"

namespace kelvane::windows {

// The two windows, created on demand; neither exists at start.
host::WindowDef main_window();
host::WindowDef auth_window();

} // namespace kelvane::windows
