// Runs against a real X server (the test session's Xvfb, plus one of its own without the
// shared-memory extension): a window painted with a known pattern must come back in the PNG.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "capture/capture.hpp"
#include "capture/png_probe.hpp"

extern char** environ;

namespace kelvane::capture {
namespace {
using testing::decode_base64;
using testing::decode_png;
using testing::Decoded;

struct Rgb {
  std::uint8_t r, g, b;
};
struct Spot {
  int x, y; // in screen coordinates
  Rgb colour;
};

// An override-redirect window (no window manager moves it) filled with three colours.
class PatternWindow {
public:
  static constexpr int left = 300, top = 200, width = 200, height = 100;
  static constexpr Rgb west{0xd0, 0x20, 0x30}, east{0x10, 0xa0, 0xf0}, square{0x40, 0x80, 0x20};

  PatternWindow() : m_conn(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(m_conn)) return;
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_window = xcb_generate_id(m_conn);
    const std::uint32_t values[] = {m_screen->black_pixel, 1};
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_screen->root, left, top, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_conn, m_window);
    m_gc = xcb_generate_id(m_conn);
    xcb_create_gc(m_conn, m_gc, m_window, 0, nullptr);
    paint();
  }
  ~PatternWindow() { xcb_disconnect(m_conn); }

  bool ok() const { return m_screen != nullptr; }
  int screen_width() const { return m_screen->width_in_pixels; }
  int screen_height() const { return m_screen->height_in_pixels; }
  xcb_connection_t* connection() const { return m_conn; }

  // Painted again before each look: an exposure or a late compositor must not lose it.
  void paint() {
    fill(west, 0, 0, width / 2, height);
    fill(east, width / 2, 0, width / 2, height);
    fill(square, 90, 40, 20, 20);
    xcb_aux_sync();
  }

  static std::vector<Spot> spots() {
    return {{left + 5, top + 5, west},          {left + 40, top + height - 3, west},
            {left + width - 2, top + 2, east},  {left + 150, top + 80, east},
            {left + 95, top + 45, square},      {left + 105, top + 55, square}};
  }

private:
  void fill(Rgb c, int x, int y, int w, int h) {
    const std::uint32_t pixel = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    xcb_change_gc(m_conn, m_gc, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t rect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                               static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
    xcb_poly_fill_rectangle(m_conn, m_window, m_gc, 1, &rect);
  }
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

  xcb_connection_t* m_conn;
  xcb_screen_t* m_screen = nullptr;
  xcb_window_t m_window = 0;
  xcb_gcontext_t m_gc = 0;
};

bool matches(const Decoded& png, const std::vector<Spot>& spots) {
  for (const auto& s : spots) {
    const std::uint8_t* p = png.at(static_cast<std::uint32_t>(s.x), static_cast<std::uint32_t>(s.y));
    if (p[0] != s.colour.r || p[1] != s.colour.g || p[2] != s.colour.b || p[3] != 0xff) return false;
  }
  return true;
}

struct Shot {
  std::string data;
  std::vector<std::uint8_t> file;
  Decoded png;
};

// Screenshots until the pattern shows (a compositor paints a little later) or time runs out.
std::optional<Shot> shoot_until_pattern(PatternWindow& window) {
  Shot shot;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    window.paint();
    auto answer = screenshot_all([] { return capture_screen(platform::screen::open_screen); });
    if (!answer.ok()) {
      ADD_FAILURE() << answer.error();
      return std::nullopt;
    }
    shot.data = answer.value().at("data").get<std::string>();
    shot.file = decode_base64(shot.data);
    shot.png = decode_png(shot.file);
    if (shot.png.ok && shot.png.width == static_cast<std::uint32_t>(window.screen_width()) &&
        shot.png.height == static_cast<std::uint32_t>(window.screen_height()) && matches(shot.png, window.spots())) {
      return shot;
    }
  }
  return shot;
}

void expect_pattern(const std::optional<Shot>& shot, const PatternWindow& window) {
  ASSERT_TRUE(shot);
  EXPECT_TRUE(testing::has_png_signature(shot->file));
  EXPECT_EQ(shot->data.find_first_of("\r\n"), std::string::npos);
  ASSERT_TRUE(shot->png.ok);
  EXPECT_EQ(shot->png.width, static_cast<std::uint32_t>(window.screen_width()));
  EXPECT_EQ(shot->png.height, static_cast<std::uint32_t>(window.screen_height()));
  for (const auto& s : PatternWindow::spots()) {
    const std::uint8_t* p = shot->png.at(static_cast<std::uint32_t>(s.x), static_cast<std::uint32_t>(s.y));
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{s.colour.r, s.colour.g, s.colour.b, 0xff}))
        << "at " << s.x << "," << s.y;
  }
}

TEST(CaptureX11, PaintedWindowComesBackInTheScreenshot) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/test-env.sh";
  PatternWindow window;
  ASSERT_TRUE(window.ok());
  auto shot = shoot_until_pattern(window);
  expect_pattern(shot, window);
  if (!shot) return;

  // A second opinion on the file from a decoder that is not ours.
  const auto path = std::filesystem::temp_directory_path() / ("kelvane-capture-" + std::to_string(getpid()) + ".png");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(shot->file.data()),
                                               static_cast<std::streamsize>(shot->file.size()));
  const int status = std::system(("pngcheck -q '" + path.string() + "' >/dev/null").c_str());
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0) << "pngcheck rejected the PNG";
}

// A server of its own, started and ended here by PID.
class OwnXvfb {
public:
  explicit OwnXvfb(std::vector<std::string> extra) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                                     "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The server writes the number and the newline separately; closing early kills it.
    std::string number;
    char c = 0;
    while (m_pid && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
  }
  ~OwnXvfb() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& display() const { return m_display; }

private:
  pid_t m_pid = 0;
  std::string m_display;
};

TEST(CaptureX11, WithoutSharedMemoryThePlainRequestServes) {
  OwnXvfb server({"-extension", "MIT-SHM"});
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  const char* saved = std::getenv("DISPLAY");
  const std::string old = saved ? saved : "";
  setenv("DISPLAY", server.display().c_str(), 1);
  {
    PatternWindow window;
    ASSERT_TRUE(window.ok()) << server.display();
    const auto* shm = xcb_get_extension_data(window.connection(), &xcb_shm_id);
    EXPECT_FALSE(shm && shm->present) << "the server still offers shared memory";
    expect_pattern(shoot_until_pattern(window), window);
  }
  setenv("DISPLAY", old.c_str(), 1);
}

} // namespace
} // namespace kelvane::capture
