// Reads one credential item through the Secret Service backend in a process of its own,
// so a test can choose the D-Bus environment it starts in.
// Usage: credential_probe <timeout-ms> <service> <account> [<secret to write>]; prints
// "none", "found", "written" or "error: <text>".
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/credentials/credentials.hpp"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  auto store = kelvane::platform::make_secret_service_store(std::chrono::milliseconds(std::atoi(argv[1])));
  if (argc == 5) {
    auto w = store->write({argv[2], argv[3]}, argv[4]);
    if (!w) std::printf("error: %s\n", w.error().c_str());
    else std::printf("written\n");
    return 0;
  }
  auto r = store->read({argv[2], argv[3]});
  if (!r) std::printf("error: %s\n", r.error().c_str());
  else std::printf("%s\n", r.value() ? "found" : "none");
  return 0;
}
