#pragma once
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// The app's diagnostic lines on standard output and standard error. A line (or a block of
// lines) is written whole and flushed under one lock, so lines from different threads never
// interleave. Never hand it a secret.
namespace kelvane::console {

inline std::mutex& lock() {
  static std::mutex m;
  return m;
}

// Writes `block` as it is (several lines that belong together).
inline void write(std::FILE* to, std::string_view block) {
  std::lock_guard guard(lock());
  std::fwrite(block.data(), 1, block.size(), to);
  std::fflush(to);
}

// One line; the newline is added.
inline void out(std::string_view line) { write(stdout, std::string(line) + '\n'); }
inline void err(std::string_view line) { write(stderr, std::string(line) + '\n'); }

} // namespace kelvane::console

namespace kelvane {

// Where a component's lines go, for components whose tests record them (transcription runs);
// standard() is the console above.
struct Console {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  static Console standard() { return Console{console::out, console::err}; }
};

} // namespace kelvane
