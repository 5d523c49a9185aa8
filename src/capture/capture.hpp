#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/screen/screen.hpp"

namespace kelvane::capture {

// 8-bit red, green, blue, alpha; rows top to bottom without padding.
struct Picture {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
};

// Drops each row's padding and reorders the channels to RGBA; padding bytes in the
// "x" orders become opaque alpha. Fails when the pixels cannot hold width x height.
Result<Picture> to_rgba(const platform::screen::Image& image);

// The main display (the first in the list) as it is on screen.
Result<Picture> capture_screen(platform::screen::Screen& screen);
// Opens a connection of its own to the desktop's display server (the app picks the backend).
using ScreenOpener = std::function<Result<std::unique_ptr<platform::screen::Screen>>()>;
// Same, over a connection of its own opened by `open`.
Result<Picture> capture_screen(const ScreenOpener& open);

// PNG file bytes: 8-bit RGBA, fast zlib settings (level 3, SUB filter).
Result<std::vector<std::uint8_t>> encode_png(const Picture& picture);

// RFC 4648 standard alphabet, padded, one line.
std::string base64(std::span<const std::uint8_t> bytes);

// Which step of a screenshot failed; each value's text is the command's answer.
enum class ScreenshotErrc {
  capture = 1, // the display server gave no picture
  convert,     // the picture does not hold its pixels
  encode,      // PNG encoding failed
};
const std::error_category& screenshot_category();
inline std::error_code make_error_code(ScreenshotErrc e) { return {static_cast<int>(e), screenshot_category()}; }

// The Screenshot answer {"data": base64 PNG, "timestamp": ms since the epoch}, or the failed
// step's text.
Result<Json> screenshot_all(const std::function<Result<Picture>()>& capture);

} // namespace kelvane::capture

template <>
struct std::is_error_code_enum<kelvane::capture::ScreenshotErrc> : std::true_type {};
