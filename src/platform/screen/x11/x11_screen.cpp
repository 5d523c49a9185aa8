/*
 * Copies rectangles of the X root window into 32-bit pixel buffers and lists the monitors they can
 * come from. open_screen connects, finds the screen chosen by the display string and hands both to
 * an X11Screen, which owns the connection from then on. A picture request is checked against the
 * screen size, then against the server's pixel layout, and then tries shared memory before falling
 * back to an ordinary GetImage reply. Both routes fill the same buffer with the same layout, so
 * the result does not show which one was used.
 */
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/screen/screen.hpp"

// XCB rather than Xlib: every request's error comes back to its caller. Xlib reports errors
// through one process-wide handler, which the toolkit owns on the main thread; a failed
// shared-memory attach on our connection would otherwise end the whole application.
namespace kelvane::platform::screen {
namespace {

// XCB allocates replies and errors with malloc, so they must go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// A reply can be missing without an error object, for instance when the connection breaks; the
// text then shows code 0.
std::string x_error_text(const char* what, const xcb_generic_error_t* e) {
  return std::string(what) + " (X error " + std::to_string(e ? e->error_code : 0) + ")";
}

// A System V segment the server writes the picture into; removed on every path out.
class ShmSegment {
public:
  // Ends in one of two states: id and address both set, or id -1 with a null address. That is why
  // ok() need only look at the address. Mode 0600 limits the segment to the same user.
  explicit ShmSegment(std::size_t size) {
    m_id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (m_id < 0) return;
    void* addr = shmat(m_id, nullptr, 0);
    // shmat signals failure with (void*)-1, so a null test would miss it.
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(m_id, IPC_RMID, nullptr);
      m_id = -1;
      return;
    }
    m_addr = static_cast<std::uint8_t*>(addr);
  }
  ~ShmSegment() {
    if (m_addr) shmdt(m_addr);
    if (m_id >= 0) shmctl(m_id, IPC_RMID, nullptr);
  }
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  bool ok() const { return m_addr != nullptr; }
  int id() const { return m_id; }
  const std::uint8_t* data() const { return m_addr; }

private:
  int m_id = -1;
  std::uint8_t* m_addr = nullptr;
};

class X11Screen final : public Screen {
public:
  X11Screen(Connection conn, xcb_screen_t* screen) : m_conn(std::move(conn)), m_screen(screen) {}

  Result<std::vector<Display>> displays() override {
    std::vector<Display> list = monitors();
    if (list.empty()) {
      // No RandR monitors (an old server or a bare one): the whole screen is the one display.
      list.push_back({"screen", {0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels}});
    }
    return list;
  }

  Result<Image> image(const Bounds& b) override {
    // The far edge may touch the border: on a screen 1920 wide, x 1900 with width 20 passes, width
    // 21 is refused.
    if (b.width <= 0 || b.height <= 0 || b.x < 0 || b.y < 0 ||
        b.x + b.width > m_screen->width_in_pixels || b.y + b.height > m_screen->height_in_pixels) {
      return fail("Bounds lie outside the screen");
    }
    // Settled before the size is computed, because 4 bytes per pixel holds only for the layout
    // pixel_order accepts.
    auto order = pixel_order();
    if (!order.ok()) return order.failure();

    Image img;
    img.width = b.width;
    img.height = b.height;
    // At 32 bits per pixel the rows need no padding: 100 by 50 pixels give a stride of 400 and a
    // size of 20000 bytes.
    img.stride = static_cast<std::size_t>(b.width) * 4;
    img.order = order.value();
    const std::size_t size = img.stride * static_cast<std::size_t>(b.height);

    // On false, img.pixels is still untouched and the second route starts afresh.
    if (shm_image(b, size, img.pixels)) return img;
    // A remote or sandboxed server cannot map our memory: ask for the pixels on the wire.
    auto cookie = xcb_get_image(m_conn.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root,
                                static_cast<std::int16_t>(b.x), static_cast<std::int16_t>(b.y),
                                static_cast<std::uint16_t>(b.width), static_cast<std::uint16_t>(b.height),
                                ~0u);
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(m_conn.get(), cookie, &err));
    // Keeps the error alive until its code has been put into the message below.
    Reply<xcb_generic_error_t> err_owner(err);
    if (!reply) return fail(x_error_text("GetImage failed", err));
    const auto* data = xcb_get_image_data(reply.get());
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    // The copy reads exactly size bytes, so a shorter reply must stop here; surplus bytes are
    // ignored.
    if (length < size) return fail("GetImage returned a short picture");
    img.pixels.assign(data, data + size);
    return img;
  }

private:
  // Failures come back as an empty list, which displays() turns into the single whole-screen
  // entry.
  std::vector<Display> monitors() {
    std::vector<Display> list;
    // This points into the connection's own cache and must not be freed, hence no Reply around it.
    const auto* ext = xcb_get_extension_data(m_conn.get(), &xcb_randr_id);
    if (!ext || !ext->present) return list;
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(m_conn.get(), xcb_randr_query_version(m_conn.get(), 1, 5), nullptr));
    // GetMonitors arrived with RandR 1.5: a server answering 1.4 gives up here, 1.5 goes on.
    if (!version || (version->major_version == 1 && version->minor_version < 5)) return list;
    Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        m_conn.get(), xcb_randr_get_monitors(m_conn.get(), m_screen->root, 1), nullptr));
    if (!reply) return list;
    bool primary_seen = false;
    int index = 0;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
      const auto* m = it.data;
      // Numbers follow the server's order, before the primary moves to the front: if the second of
      // two is primary, the list reads monitor-1, monitor-0.
      Display d{"monitor-" + std::to_string(index++), {m->x, m->y, m->width, m->height}};
      // The primary monitor plays the main display, like the first entry of a display list.
      if (m->primary && !primary_seen) {
        primary_seen = true;
        list.insert(list.begin(), std::move(d));
      } else {
        list.push_back(std::move(d));
      }
    }
    return list;
  }

  // Only 8 bits per channel in a 32-bit pixel is handled; anything else is refused honestly.
  Result<ChannelOrder> pixel_order() const {
    const xcb_setup_t* setup = xcb_get_setup(m_conn.get());
    int bpp = 0;
    // Depth is not storage size: a depth of 24 is commonly kept in 32 bits, so the width is looked
    // up in the server's format table.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
      if (it.data->depth == m_screen->root_depth) bpp = it.data->bits_per_pixel;
    }
    const xcb_visualtype_t* visual = nullptr;
    // The break below leaves only the inner loop; the test on visual ends this one.
    for (auto d = xcb_screen_allowed_depths_iterator(m_screen); d.rem && !visual; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == m_screen->root_visual) {
          visual = v.data;
          break;
        }
      }
    }
    // A depth without a table entry leaves bpp at 0 and is refused here too.
    if (bpp != 32 || !visual || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff) {
      return fail("Unsupported screen pixel format (depth " + std::to_string(m_screen->root_depth) + ")");
    }
    // The masks put red in bits 16 to 23 and blue in bits 0 to 7. Stored low byte first, that is
    // blue, green, red, unused; high byte first, it is unused, red, green, blue.
    return setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? ChannelOrder::bgrx : ChannelOrder::xrgb;
  }

  bool shm_image(const Bounds& b, std::size_t size, std::vector<std::uint8_t>& out) {
    const auto* ext = xcb_get_extension_data(m_conn.get(), &xcb_shm_id);
    if (!ext || !ext->present) return false;
    ShmSegment segment(size);
    if (!segment.ok()) return false;
    const xcb_shm_seg_t seg = xcb_generate_id(m_conn.get());
    // The checked request waits for the server's verdict, so a refusal is known before an image
    // request names the segment. The final 0 means not read-only, since the server has to write
    // into it.
    Reply<xcb_generic_error_t> attach_err(xcb_request_check(
        m_conn.get(), xcb_shm_attach_checked(m_conn.get(), seg, static_cast<std::uint32_t>(segment.id()), 0)));
    if (attach_err) return false;
    auto cookie = xcb_shm_get_image(m_conn.get(), m_screen->root, static_cast<std::int16_t>(b.x),
                                    static_cast<std::int16_t>(b.y), static_cast<std::uint16_t>(b.width),
                                    static_cast<std::uint16_t>(b.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0);
    // The reply carries no pixels, but its arrival means the server has finished writing them into
    // the segment.
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(m_conn.get(), cookie, nullptr));
    bool ok = reply && reply->size >= size;
    if (ok) out.assign(segment.data(), segment.data() + size);
    // Detach before the segment goes away; the check makes it reach the server first.
    Reply<xcb_generic_error_t>(xcb_request_check(m_conn.get(), xcb_shm_detach_checked(m_conn.get(), seg)));
    return ok;
  }

  // m_screen points into setup data owned by this connection, so it must not outlive m_conn.
  Connection m_conn;
  xcb_screen_t* m_screen;
};

} // namespace

Result<std::unique_ptr<Screen>> open_screen() {
  int screen_number = 0;
  Connection conn(xcb_connect(nullptr, &screen_number));
  // xcb_connect returns an object even when connecting failed, so the error test is the one that
  // decides.
  if (!conn || xcb_connection_has_error(conn.get())) return fail("Cannot connect to the X display");
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
  // The display string ":0.1" gives screen_number 1, hence one step; running out of screens leaves
  // rem at 0.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return fail("The X display has no such screen");
  xcb_screen_t* screen = it.data;
  return std::unique_ptr<Screen>(std::make_unique<X11Screen>(std::move(conn), screen));
}

} // namespace kelvane::platform::screen
