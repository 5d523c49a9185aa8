// What a page's links and scripts may load in a window of the GTK host: only the document the
// host loaded stays, and nothing is connected to on the way to a refused load.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "gui/gui_host.hpp"

using namespace kelvane;
using host::gtk::GtkApp;
using test::eventually;
using test::GuiHost;
using test::on_main;
using test::page;
using test::wait_loaded;

namespace {

// Counts the connections accepted on a loopback port of its own.
class ConnectionCounter {
public:
  ConnectionCounter() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t len = sizeof addr;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_fd, 16) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port = ntohs(addr.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop) {
        pollfd p{.fd = m_fd, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        if (int conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); conn >= 0) {
          ++accepted;
          ::close(conn);
        }
      }
    });
  }
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;
  ~ConnectionCounter() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_fd);
  }

  int port = 0;
  std::atomic<int> accepted{0};

private:
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

const std::string index_html = R"(<!doctype html><html><body><p>app</p></body></html>)";

} // namespace

TEST(PageNavigation, LinksNeitherReplaceTheDocumentNorConnectOutOnlyReloadsAndHistoryChangesStay) {
  ConnectionCounter outside;
  GuiHost host({{"index.html", index_html}, {"other.html", "<p>other</p>"}});
  host.run([&](GtkApp& app) {
    host::WindowDef def{.label = "main", .title = "Kelvane", .url = "index.html", .width = 600, .height = 400};
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(def); }).ok());
    ASSERT_TRUE(wait_loaded(app, "main"));
    page(app, "main", "window.kept = true; return null;");
    // Pressed with the real X pointer (XTest, through xdotool): the engine connects ahead only
    // for a click a user made, not for one a program sends to the window.
    auto click = [&] {
      auto [x, y] = on_main(app, [&] {
        int ox = 0, oy = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(app.windows().view("main"))), &ox, &oy);
        return std::pair{ox + 40, oy + 40};
      });
      std::string sx = std::to_string(x), sy = std::to_string(y);
      const char* argv[] = {"xdotool", "mousemove", sx.c_str(), sy.c_str(), "click", "1", nullptr};
      gint status = -1;
      ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                               nullptr, nullptr, &status, nullptr) &&
                  g_spawn_check_wait_status(status, nullptr))
          << "xdotool failed";
    };
    const std::string far = "http://127.0.0.1:" + std::to_string(outside.port);
    for (const std::string& href : {far + "/same-window", far + "/new-window\" target=\"_blank", std::string("/other.html"),
                                    std::string("?x=1"), std::string("kelvane://localhost/index.html"),
                                    std::string("kelvane://localhost/auth/mac")}) {
      page(app, "main", "document.body.innerHTML = '<a href=\"" + href +
                            "\" style=\"position:fixed;left:0;top:0;width:200px;height:100px\">link</a>'; return null;");
      click();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_EQ(page(app, "main", "return [window.kept === true, location.href];"),
                Json::array({true, "kelvane://localhost/index.html"}))
          << href;
    }
    // The engine's own connection ahead of a navigation would have arrived by now.
    EXPECT_EQ(outside.accepted.load(), 0);

    // The app's route changes are history entries, not loads; its own reload is a load.
    EXPECT_EQ(page(app, "main", "history.pushState({}, '', '/home'); return [window.kept === true, location.pathname];"),
              Json::array({true, "/home"}));
    page(app, "main", "location.reload(); return null;");
    EXPECT_TRUE(eventually([&] { return page(app, "main", "return window.kept === undefined;") == true; }));
  });
}
