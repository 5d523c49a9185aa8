// Screenshot cost on the X server named by DISPLAY: capture, PNG, base64, and the whole
// command path, each the median of several runs, against ImageMagick's `import` on the
// same screen. Optionally covers the screen with a given picture first.
//
//   capture_bench [--paint FILE.bgra] [--runs N] [--settings]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <spng.h>
#include <xcb/xcb.h>

#include "capture/capture.hpp"

// Times each stage of taking a screenshot and compares the full command with an external import
// process on the same screen. main() optionally paints a picture first, takes one capture as fixed
// input for the encoding and base64 runs, then times fresh captures, the whole command and the
// import runs through median_ms(). The verdict needs both the time ratio and the PNG size ratio to
// be within target, and it decides between exit codes 0 and 1. With the settings option,
// encode_with() also tries a table of encoder settings on that same picture, which leaves the
// verdict unchanged.
extern char** environ;

namespace {
using namespace kelvane;
using Clock = std::chrono::steady_clock;

// Needs at least one run, since the middle element is read without a check; main() clamps its
// count to 1 or more. With four runs of 3, 9, 5 and 7 ms the sorted middle pair is 5 and 7, giving
// 6 ms; with an odd count the single middle value is returned.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
}

// A full-screen override-redirect window showing raw BGRA pixels, kept while the process lives.
bool paint(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This connection is deliberately not closed on success: the X server destroys a client's
  // windows when its connection ends, and the picture must stay up for all the captures that
  // follow.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return false;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const int w = s->width_in_pixels, h = s->height_in_pixels;
  // The file has no header, so its size is the only check that it fits. A 1920x1080 screen needs
  // exactly 1920 * 1080 * 4 = 8,294,400 bytes.
  if (raw.size() != static_cast<std::size_t>(w) * h * 4) {
    std::fprintf(stderr, "picture is %zu bytes, the screen needs %dx%dx4\n", raw.size(), w, h);
    return false;
  }
  const xcb_window_t win = xcb_generate_id(c);
  // The values must follow the order of the mask bits: back pixel first, then override-redirect.
  // The 1 keeps a window manager from framing or moving the window.
  const std::uint32_t values[] = {s->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 0, 0, static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, win);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, win, 0, nullptr);
  // The picture is sent in strips of at most 4 MiB, or one row if a row is larger, because X
  // limits the length of a request. At 1920 pixels a row is 7,680 bytes, so a strip holds 546 rows
  // and a 1080-row screen takes two strips, of 546 and 534 rows.
  const int rows = std::max(1, 4 * 1024 * 1024 / (w * 4));
  for (int y = 0; y < h; y += rows) {
    const int n = std::min(rows, h - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(n),
                  0, static_cast<std::int16_t>(y), 0, s->root_depth, static_cast<std::uint32_t>(w) * n * 4,
                  reinterpret_cast<const std::uint8_t*>(raw.data()) + static_cast<std::size_t>(y) * w * 4);
  }
  // Asking for the input focus is just a round trip. Its reply comes after the server has handled
  // the earlier requests on this connection, so the drawing is done by then; the reply itself is
  // freed unused.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // Give a compositor time to show it; the connection stays open so the window stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  return true;
}

// One `import -window root png:-` with its output in a file; answers the file's size.
long run_import(const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opens the output file as the child's descriptor 1, so import's png:- output lands there.
  // O_TRUNC makes each run start from an empty file, which keeps the size returned below that of
  // one picture.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char* argv[] = {"import", "-window", "root", "png:-", nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "import", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  struct stat st {};
  // A child killed by a signal, a nonzero exit status and a missing output file all give -1, the
  // same answer as a failed spawn.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(out.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

// Encodes the picture as 8-bit RGBA and returns just the PNG's length. A negative level, filter or
// strategy is not passed on, which leaves the library's default for it in place.
std::size_t encode_with(const capture::Picture& p, int level, int filter, int strategy) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(p.width);
  ihdr.height = static_cast<std::uint32_t>(p.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_ihdr(ctx, &ihdr);
  if (level >= 0) spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
  if (filter >= 0) spng_set_option(ctx, SPNG_FILTER_CHOICE, filter);
  if (strategy >= 0) spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, strategy);
  spng_encode_image(ctx, p.pixels.data(), p.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t len = 0;
  int err = 0;
  // spng_get_png_buffer() hands ownership of the buffer to the caller, so it is freed here, apart
  // from the context. Only the length is kept.
  std::free(spng_get_png_buffer(ctx, &len, &err));
  spng_ctx_free(ctx);
  return len;
}

} // namespace

int main(int argc, char** argv) {
  int runs = 10;
  bool settings = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--paint") && i + 1 < argc) {
      // Painting happens while the arguments are parsed, so the picture is on screen before the
      // first capture below.
      if (!paint(argv[++i])) return 2;
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--settings")) {
      settings = true;
    }
  }
  auto first = capture::capture_screen(platform::screen::open_screen);
  if (!first.ok()) {
    std::fprintf(stderr, "capture failed: %s\n", first.error().c_str());
    return 2;
  }
  // The encoding and base64 timings, and the settings table, all work on this one picture, so
  // changes on the screen during the run do not affect them.
  const capture::Picture picture = std::move(first).value();
  const auto png = capture::encode_png(picture).value();
  const auto screen = std::to_string(picture.width) + "x" + std::to_string(picture.height);

  const double capture_ms = median_ms(runs, [] { (void)capture::capture_screen(platform::screen::open_screen); });
  const double encode_ms = median_ms(runs, [&] { (void)capture::encode_png(picture); });
  const double base64_ms = median_ms(runs, [&] { (void)capture::base64(png); });
  // The whole command path; its "Capture base64" lines go to /dev/null.
  std::fflush(stdout);
  // Keeps a second descriptor for the real stdout, so that it can be put back after descriptor 1
  // has been pointed at /dev/null.
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  std::size_t answer_chars = 0;
  const double total_ms = median_ms(runs, [&] {
    auto a = capture::screenshot_all([] { return capture::capture_screen(platform::screen::open_screen); });
    // The length of the base64 text in the last successful answer; it stays 0 if no run succeeds.
    if (a.ok()) answer_chars = a.value().at("data").get<std::string>().size();
  });
  // Must come before stdout is restored. Text still buffered from the timed runs would otherwise
  // be written to the real stdout instead of /dev/null.
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);

  const std::string out = "/tmp/kelvane-bench-import-" + std::to_string(getpid()) + ".png";
  long import_bytes = -1;
  // Each run overwrites import_bytes, so the size check and the size ratio below use the last
  // run's result.
  const double import_ms = median_ms(runs, [&] { import_bytes = run_import(out); });
  std::remove(out.c_str());
  if (import_bytes < 0) {
    std::fprintf(stderr, "import failed\n");
    return 2;
  }

  std::printf("screen %s, median of %d\n", screen.c_str(), runs);
  std::printf("  capture+convert %8.1f ms\n  png encode      %8.1f ms  (%zu bytes)\n  base64          %8.1f ms  (%zu chars)\n",
              capture_ms, encode_ms, png.size(), base64_ms, answer_chars);
  std::printf("  screenshot_all  %8.1f ms\n  import          %8.1f ms  (%ld bytes)\n", total_ms, import_ms, import_bytes);
  const double time_ratio = total_ms / import_ms;
  const double size_ratio = static_cast<double>(png.size()) / static_cast<double>(import_bytes);
  // Both limits must hold. 120 ms against 300 ms for import is 0.4x and passes on time, but a PNG
  // of 1.6 times import's size would still miss the target.
  const bool met = time_ratio <= 0.5 && size_ratio <= 1.5;
  std::printf("  time %.2fx import (target <= 0.5x), size %.2fx import (target <= 1.5x): %s\n", time_ratio, size_ratio,
              met ? "target met" : "TARGET MISSED");

  if (settings) {
    // Other encoder settings on the same picture, for choosing ours.
    struct Setting {
      const char* name;
      // Here -1 means leave the library default. Rows in the table that give no strategy get it
      // from this initializer.
      int level, filter, strategy = -1;
    };
    constexpr int rle = 3; // zlib's Z_RLE
    const Setting table[] = {{"library defaults", -1, -1},
                             {"level 1, none", 1, SPNG_FILTER_CHOICE_NONE},
                             {"level 1, sub", 1, SPNG_FILTER_CHOICE_SUB},
                             {"level 1, up", 1, SPNG_FILTER_CHOICE_UP},
                             {"level 1, paeth", 1, SPNG_FILTER_CHOICE_PAETH},
                             {"level 1, adaptive", 1, SPNG_FILTER_CHOICE_ALL},
                             {"level 1, sub, rle", 1, SPNG_FILTER_CHOICE_SUB, rle},
                             {"level 1, paeth, rle", 1, SPNG_FILTER_CHOICE_PAETH, rle},
                             {"level 1, sub+paeth", 1, SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_PAETH},
                             {"level 2, sub", 2, SPNG_FILTER_CHOICE_SUB},
                             {"level 3, sub", 3, SPNG_FILTER_CHOICE_SUB}};
    for (const auto& s : table) {
      std::size_t bytes = 0;
      // At most five runs per setting keep the table quick even when a large run count was asked
      // for.
      const double ms = median_ms(std::min(runs, 5), [&] { bytes = encode_with(picture, s.level, s.filter, s.strategy); });
      std::printf("  setting %-30s %8.1f ms %9zu bytes\n", s.name, ms, bytes);
    }
  }
  return met ? 0 : 1;
}
