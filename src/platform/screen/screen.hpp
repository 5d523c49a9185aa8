#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kelvane::platform::screen {

// A rectangle in the global screen space, in device pixels.
struct Bounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Display {
  std::string name;
  Bounds bounds;
};

// Byte order of one 4-byte pixel as it lies in memory. In the "x" orders the fourth byte
// is padding, not alpha.
enum class ChannelOrder { bgra, bgrx, rgba, xrgb };

// Pixels exactly as the facility delivered them: rows top to bottom, `stride` bytes apart
// (at least width * 4; the tail of each row is padding).
struct Image {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  ChannelOrder order = ChannelOrder::bgra;
};

// What is on screen. Each call may block on the display server; use one object from one
// thread at a time.
class Screen {
public:
  virtual ~Screen() = default;
  // Active displays; the first is the main one.
  virtual Result<std::vector<Display>> displays() = 0;
  // Composite of everything on screen within bounds.
  virtual Result<Image> image(const Bounds& bounds) = 0;
};

// Opens a connection to the desktop's display server (its own, never the toolkit's).
// Fails when no display server can be reached or this platform has no capture facility.
Result<std::unique_ptr<Screen>> open_screen();

} // namespace kelvane::platform::screen
