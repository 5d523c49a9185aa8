#include "windows/definitions.hpp"

#include "kelvane/config.hpp"

namespace kelvane::windows {

host::WindowDef main_window() {
  return {.label = "main",
          .title = std::string(config::product_name),
          .url = "index.html",
          .width = 1200,
          .height = 750,
          .min_width = 720,
          .min_height = 480,
          .resizable = true};
}

host::WindowDef auth_window() {
  return {.label = "auth",
          .title = std::string(config::product_name),
          .url = "/auth/step1",
          .width = 950,
          .height = 550,
          .resizable = false};
}

} // namespace kelvane::windows
