#include "app/run.hpp"

#include <cstdio>
#include <string_view>

#include "kelvane/config.hpp"

namespace kelvane::app {

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("%.*s %.*s\n", int(config::product_name.size()), config::product_name.data(),
                  int(config::version.size()), config::version.data());
      return 0;
    }
  }
  std::fprintf(stderr, "the desktop host is not built yet\n");
  return 1;
}

} // namespace kelvane::app
