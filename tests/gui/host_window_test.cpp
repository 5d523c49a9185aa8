// The GTK host under Xvfb (with a compositor and a window manager): real windows, the
// bridge through the isolated relay, channels, and the page policy.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gui/gui_host.hpp"

using namespace kelvane;
using host::gtk::GtkApp;
using test::eventually;
using test::GuiHost;
using test::on_main;
using test::page;
using test::wait_loaded;

namespace {

host::WindowDef window_def(std::string label, std::string url, int width, int height, bool resizable) {
  return {.label = std::move(label), .title = "Kelvane", .url = std::move(url), .width = width, .height = height,
          .resizable = resizable};
}

const std::string index_html = R"(<!doctype html><html><head><title>Test UI</title>
<script type="module" src="/assets/main.js"></script></head><body></body></html>)";
const std::string main_js = R"(
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.effectiveDirective));
window.addEventListener('message', (e) => { window.frameReport = e.data; });
window.moduleRan = true;
)";

// A transparent page with one opaque red square in the bottom-right corner.
const std::string clear_html = R"(<!doctype html><html><head><style>
html, body { margin: 0; background: transparent; }
#red { position: fixed; right: 0; bottom: 0; width: 100px; height: 100px; background: #ff0000; }
</style></head><body><div id="red"></div></body></html>)";

// What the "watch" command saw: whether the page that made its channel has gone.
std::atomic<int> pages_gone{0};

host::CommandHandler test_dispatcher() {
  return [](host::Invocation inv, host::Responder respond) {
    if (inv.command() == "watch") {
      auto channel_arg = inv.channel_arg("onEvent");
      if (!channel_arg) {
        respond(host::Answer(channel_arg.failure()));
        return true;
      }
      // Kept for the rest of the test binary: the call must come while the handle lives.
      static std::vector<std::shared_ptr<void>> handles;
      handles.push_back(channel_arg->when_closed([] { ++pages_gone; }));
      respond(Json(nullptr));
      return true;
    }
    if (inv.command() == "echo") {
      auto text = inv.string_arg("text");
      respond(text ? host::Answer(Json(*text)) : host::Answer(text.failure()));
      return true;
    }
    if (inv.command() == "stream") {
      auto channel_arg = inv.channel_arg("onEvent");
      auto count_arg = inv.f32_arg("count");
      if (!channel_arg || !count_arg) {
        respond(host::Answer(channel_arg ? count_arg.failure() : channel_arg.failure()));
        return true;
      }
      std::thread([channel = *channel_arg, count = static_cast<int>(*count_arg), respond] {
        for (int i = 0; i < count; ++i) channel.send(Json{{"n", i}});
        respond(Json(nullptr));
      }).detach();
      return true;
    }
    return false;
  };
}

std::array<int, 3> root_pixel(int x, int y) {
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pb) return {-1, -1, -1};
  const guchar* p = gdk_pixbuf_get_pixels(pb);
  std::array<int, 3> rgb{p[0], p[1], p[2]};
  g_object_unref(pb);
  return rgb;
}

} // namespace

TEST(HostGui, WindowOpensFramelessTransparentAtItsSizeAndCloses) {
  GuiHost host({{"index.html", index_html}, {"assets/main.js", main_js}, {"clear.html", clear_html}});
  host.run([](GtkApp& app) {
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(window_def("auth", "/clear.html", 950, 550, false)); }).ok());
    EXPECT_FALSE(on_main(app, [&] { return app.windows().create(window_def("auth", "/clear.html", 950, 550, false)); }).ok());
    ASSERT_TRUE(wait_loaded(app, "auth"));
    struct Geometry {
      int x, y, w, h, frame_w, frame_h;
      bool rgba, decorated, resizable;
    };
    auto g = on_main(app, [&] {
      GtkWidget* win = app.native_window("auth");
      Geometry out{};
      gtk_window_get_size(GTK_WINDOW(win), &out.w, &out.h);
      GdkWindow* gdk = gtk_widget_get_window(win);
      gdk_window_get_origin(gdk, &out.x, &out.y);
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      out.frame_w = frame.width;
      out.frame_h = frame.height;
      out.rgba = gtk_widget_get_visual(win) == gdk_screen_get_rgba_visual(gtk_widget_get_screen(win));
      out.decorated = gtk_window_get_decorated(GTK_WINDOW(win));
      out.resizable = gtk_window_get_resizable(GTK_WINDOW(win));
      return out;
    });
    EXPECT_EQ(g.w, 950);
    EXPECT_EQ(g.h, 550);
    EXPECT_EQ(g.frame_w, 950) << "the window manager added a frame";
    EXPECT_EQ(g.frame_h, 550);
    EXPECT_TRUE(g.rgba);
    EXPECT_FALSE(g.decorated);
    EXPECT_FALSE(g.resizable);

    // The red square gets painted (the compositor takes its time on a busy machine); the
    // transparent area shows what is behind the window.
    const std::array<int, 3> pure_red{255, 0, 0};
    std::array<int, 3> red{};
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         red != pure_red && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      red = on_main(app, [&] { return root_pixel(g.x + g.w - 50, g.y + g.h - 50); });
    }
    EXPECT_EQ(red, pure_red);
    auto through = on_main(app, [&] { return root_pixel(g.x + 20, g.y + 20); });

    // A second window keeps the app alive while the first one closes.
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(window_def("main", "index.html", 1200, 750, true)); }).ok());
    ASSERT_TRUE(on_main(app, [&] { return app.windows().close("auth"); }).ok());
    EXPECT_FALSE(on_main(app, [&] { return app.windows().exists("auth"); }));
    EXPECT_FALSE(on_main(app, [&] { return app.windows().close("auth"); }).ok());
    ASSERT_TRUE(on_main(app, [&] { return app.windows().hide("main"); }).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto behind = on_main(app, [&] { return root_pixel(g.x + 20, g.y + 20); });
    EXPECT_EQ(through, behind) << "the transparent area was painted over";

    auto size = on_main(app, [&] {
      int w = 0, h = 0;
      gtk_window_get_size(GTK_WINDOW(app.native_window("main")), &w, &h);
      return std::pair(w, h);
    });
    EXPECT_EQ(size, std::pair(1200, 750));
  });
}

TEST(HostGui, BridgeAnswersTheTopPageWithValuesAndErrors) {
  GuiHost host({{"index.html", index_html}, {"assets/main.js", main_js}}, test_dispatcher());
  host.run([](GtkApp& app) {
    // An unknown path is a route of the UI: it gets index.html.
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(window_def("main", "/auth/mac", 800, 600, true)); }).ok());
    ASSERT_TRUE(wait_loaded(app, "main"));
    auto r = page(app, "main", R"(
      const b = window.__KELVANE_BRIDGE__;
      const fail = async (p) => { try { await p; return 'resolved'; } catch (e) { return e; } };
      const raw = await new Promise((resolve) => {
        window.addEventListener('kelvane:reply', (e) => { const r = JSON.parse(e.detail); if (r.id === null) resolve(r); });
        window.dispatchEvent(new CustomEvent('kelvane:invoke', { detail: 'not json' }));
      });
      return {
        path: location.pathname, title: document.title, module: window.moduleRan === true,
        echo: await b.invoke('echo', { text: 'héllo "x"' }),
        platform: b.os.platform,
        name: await b.invoke('plugin:app|name'),
        unknown: await fail(b.invoke('no_such_command')),
        platformAttr: document.documentElement.getAttribute('data-kelvane-platform'),
        refused: await fail(b.invoke('plugin:window|set_size', { width: 1 })),
        badArg: await fail(b.invoke('echo', { text: 5 })),
        notObject: await fail(b.invoke('echo', [1, 2])),
        raw,
        webkit: typeof window.webkit,
      };)");
    EXPECT_EQ(r["path"], "/auth/mac") << r.dump();
    EXPECT_EQ(r["title"], "Test UI");
    EXPECT_EQ(r["module"], true);
    EXPECT_EQ(r["echo"], "héllo \"x\"");
    EXPECT_EQ(r["platform"], "linux");
    EXPECT_EQ(r["platformAttr"], "linux");
    EXPECT_EQ(r["name"], "Kelvane");
    EXPECT_EQ(r["unknown"], "command no_such_command not found");
    EXPECT_EQ(r["refused"].get<std::string>().rfind("plugin:window|set_size not allowed", 0), 0u) << r["refused"];
    EXPECT_NE(r["badArg"].get<std::string>().find("`text`"), std::string::npos);
    EXPECT_NE(r["notObject"].get<std::string>().find("not an object"), std::string::npos);
    EXPECT_EQ(r["raw"]["ok"], false);
    EXPECT_EQ(r["webkit"], "undefined") << "the native handler leaked into the page's world";
  });
}

TEST(HostGui, RefusedMessagesStillSettleTheirCalls) {
  GuiHost host({{"index.html", index_html}, {"assets/main.js", main_js}}, test_dispatcher());
  host.run([](GtkApp& app) {
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(window_def("main", "index.html", 800, 600, true)); }).ok());
    ASSERT_TRUE(wait_loaded(app, "main"));
    auto r = page(app, "main", R"(
      const b = window.__KELVANE_BRIDGE__;
      const fail = async (p) => {
        try { return await Promise.race([p.then(() => 'resolved'), new Promise((r) => setTimeout(() => r('timeout'), 3000))]); }
        catch (e) { return e; }
      };
      const nested = (n) => '['.repeat(n) + ']'.repeat(n);
      // Each of these settles or names itself as unsettled.
      const raw = (id, text) => new Promise((resolve) => {
        setTimeout(() => resolve('timeout'), 3000);
        const onReply = (e) => {
          const r = JSON.parse(e.detail);
          if (r.id === id) { window.removeEventListener('kelvane:reply', onReply); resolve(r); }
        };
        window.addEventListener('kelvane:reply', onReply);
        window.dispatchEvent(new CustomEvent('kelvane:invoke', { detail: text }));
      });
      let deepArg = [];
      for (let i = 0; i < 600; i++) deepArg = [deepArg];
      return {
        deepArgs: await fail(b.invoke('echo', { text: deepArg })),
        deepId: await raw(null, '{"id":' + nested(100000) + ',"cmd":"echo","args":{"text":"x"}}'),
        deepRaw: await raw('x1', '{"id":"x1","cmd":"echo","args":{"text":' + nested(100000) + '}}'),
        objectId: await raw(null, '{"id":{"a":1},"cmd":"echo","args":{"text":"x"}}'),
        broken: await raw(null, '{"id":7,"cmd":"echo",'), // no id to be had from text that is not JSON
        channel: await fail(b.invoke('stream', { onEvent: '__CHANNEL__:18446744073709551616', count: 1 })),
        after: await b.invoke('echo', { text: 'alive' }),
      };)");
    EXPECT_NE(r["deepArgs"].get<std::string>().find("nested deeper than 512 levels"), std::string::npos) << r.dump();
    ASSERT_TRUE(r["deepId"].is_object() && r["deepRaw"].is_object() && r["broken"].is_object()) << r.dump();
    EXPECT_EQ(r["deepId"]["ok"], false);
    EXPECT_EQ(r["deepRaw"]["ok"], false);
    EXPECT_NE(r["deepRaw"]["error"].get<std::string>().find("nested deeper"), std::string::npos);
    EXPECT_NE(r["objectId"]["error"].get<std::string>().find("call id"), std::string::npos);
    EXPECT_NE(r["broken"]["error"].get<std::string>().find("not JSON"), std::string::npos);
    EXPECT_NE(r["channel"].get<std::string>().find("channel reference"), std::string::npos);
    EXPECT_EQ(r["after"], "alive");
  });
}

TEST(HostGui, TenThousandChannelEventsArriveInOrder) {
  GuiHost host({{"index.html", index_html}, {"assets/main.js", main_js}}, test_dispatcher());
  host.run([](GtkApp& app) {
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(window_def("main", "index.html", 800, 600, true)); }).ok());
    ASSERT_TRUE(wait_loaded(app, "main"));
    auto r = page(app, "main", R"(
      const b = window.__KELVANE_BRIDGE__;
      const got = [];
      const done = new Promise((resolve) => {
        const ch = b.channel((m) => { got.push(m.n); if (got.length === 10000) resolve(); });
        b.invoke('stream', { onEvent: ch.ref, count: 10000 });
      });
      await done;
      return { count: got.length, ordered: got.every((n, i) => n === i) };)");
    EXPECT_EQ(r["count"], 10000) << r.dump();
    EXPECT_EQ(r["ordered"], true);
  });
}

TEST(HostGui, AReloadedPageLetsGoOfWhatItsChannelsStarted) {
  GuiHost host({{"index.html", index_html}, {"assets/main.js", main_js}}, test_dispatcher());
  host.run([](GtkApp& app) {
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(window_def("main", "index.html", 800, 600, true)); }).ok());
    ASSERT_TRUE(wait_loaded(app, "main"));
    const std::string watch = R"(
      const b = window.__KELVANE_BRIDGE__;
      await b.invoke('watch', { onEvent: b.channel(() => {}).ref });
      return true;)";
    const int before = pages_gone.load();
    ASSERT_EQ(page(app, "main", watch), true);
    // Moving within the document is not leaving it.
    page(app, "main", "history.pushState({}, '', '/elsewhere'); return true;");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pages_gone.load(), before);
    // A reload replaces the document: what the old one watched hears of it.
    page(app, "main", "setTimeout(() => location.reload(), 0); return true;");
    EXPECT_TRUE(eventually([&] { return pages_gone.load() == before + 1; }, std::chrono::seconds(5)));
  });
}

TEST(HostGui, IframesNeverReachTheBridge) {
  // A policy that lets a frame load, to see what the frame itself can reach.
  const std::string with_frame = R"(<!doctype html><html><head>
    <script type="module" src="/assets/main.js"></script></head>
    <body><iframe src="/frame.html"></iframe></body></html>)";
  const std::string frame_html = R"(<!doctype html><html><head><script src="/frame.js"></script></head></html>)";
  const std::string frame_js = R"(
    let replied = false;
    window.addEventListener('kelvane:reply', () => { replied = true; });
    window.dispatchEvent(new CustomEvent('kelvane:invoke',
      { detail: JSON.stringify({ id: 1, cmd: 'plugin:app|name', args: {} }) }));
    setTimeout(() => parent.postMessage({ webkit: typeof window.webkit,
      bridge: typeof window.__KELVANE_BRIDGE__, replied }, '*'), 500);
  )";
  GuiHost host({{"index.html", with_frame}, {"assets/main.js", main_js}, {"frame.html", frame_html},
                {"frame.js", frame_js}},
               test_dispatcher(), "default-src 'self'; frame-src 'self'");
  host.run([](GtkApp& app) {
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(window_def("main", "index.html", 800, 600, true)); }).ok());
    ASSERT_TRUE(wait_loaded(app, "main"));
    Json report;
    ASSERT_TRUE(eventually([&] {
      report = page(app, "main", "return window.frameReport ?? null;");
      return report.is_object();
    })) << report.dump();
    EXPECT_EQ(report["webkit"], "undefined");
    EXPECT_EQ(report["bridge"], "undefined");
    EXPECT_EQ(report["replied"], false);
    // The top page still works.
    EXPECT_EQ(page(app, "main", "return await window.__KELVANE_BRIDGE__.invoke('echo', {text: 'top'});"), "top");
  });
}

TEST(HostGui, ServedPagesEnforceTheContentSecurityPolicy) {
  const std::string strict = R"(<!doctype html><html><head>
    <script type="module" src="/assets/main.js"></script>
    <script>window.inlineRan = true;</script></head>
    <body><iframe src="/frame.html"></iframe><img src="/pixel.png"></body></html>)";
  GuiHost host({{"index.html", strict}, {"assets/main.js", main_js}, {"frame.html", "<p>frame</p>"}});
  host.run([](GtkApp& app) {
    ASSERT_TRUE(on_main(app, [&] { return app.windows().create(window_def("main", "index.html", 800, 600, true)); }).ok());
    ASSERT_TRUE(wait_loaded(app, "main"));
    auto r = page(app, "main", R"(
      const attempt = async (url) => { try { await fetch(url); return 'ok'; } catch (e) { return 'failed'; } };
      await attempt('http://127.0.0.1:9/blocked');
      await attempt('http://127.0.0.1:8091/allowed');
      await new Promise((r) => setTimeout(r, 300));
      const frame = document.querySelector('iframe');
      let frameText = null;
      try { frameText = frame.contentDocument ? frame.contentDocument.body?.textContent ?? '' : null; } catch (e) {}
      return { inline: window.inlineRan === true, module: window.moduleRan === true,
               violations: window.violations, frameText };)");
    EXPECT_EQ(r["module"], true) << r.dump();
    EXPECT_EQ(r["inline"], false);
    auto violated = [&](const std::string& directive) {
      for (auto& v : r["violations"]) if (v == directive) return true;
      return false;
    };
    EXPECT_NE(r["frameText"], "frame") << r.dump();
    EXPECT_TRUE(violated("connect-src")) << r.dump();
    // Only the blocked address was refused by the policy; the configured service was not.
    int connect = 0;
    for (auto& v : r["violations"]) connect += v == "connect-src";
    EXPECT_EQ(connect, 1);
  });
}
