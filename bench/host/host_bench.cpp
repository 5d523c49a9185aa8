// host_bench startup: process start -> first window load-finished (ms), then idle RSS (KiB)
//                     of this process and its WebKit children. One run per process.
// host_bench invoke N: page -> native inline command -> page round trips; median and p99 (ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "host/gtk/gtk_app.hpp"

using namespace kelvane;
namespace fs = std::filesystem;

namespace {

// Measures a GTK host application from inside its own process, in one of two modes. The startup
// mode opens a window, records the time from process start to page load, and after a pause sums
// the memory of the whole process tree. The invoke mode has a page call a trivial native command
// many times and reports the timings. In both, the main thread runs the application while a
// detached worker posts its load checks to it, waits for the answers, prints the figures and
// finally calls quit(), which supplies the exit code.
double since_process_start_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The second field is the program name in parentheses and may itself hold spaces or parentheses,
  // so parsing starts after the last one. Skipping two characters lands on field 3, which is why
  // the loop counts from 3.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // Field 22 is the process start time in clock ticks since boot.
  for (int i = 3; i <= 22 && rest >> field; ++i) if (i == 22) start_ticks = std::stoull(field);
  std::ifstream up("/proc/uptime");
  double uptime = 0;
  up >> uptime;
  // Both times count from boot. With an uptime of 5000.00 s, 499,900 start ticks and 100 ticks a
  // second, the process started at 4999.00 s and the result is 1000 ms.
  return (uptime - double(start_ticks) / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

// Gives 0 when the status file cannot be opened or has no VmRSS line, so a process that has just
// exited adds nothing to the total.
long rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// This process and every descendant (the WebKit web and network processes).
long tree_rss_kib(int root) {
  long total = rss_kib(root);
  for (auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    // A process can exit between the directory listing and this read. Its text is then empty and
    // it is skipped.
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    // Recursion reaches grandchildren too: each match scans /proc again for its own children.
    // Memory pages shared between processes are counted in each of them.
    if (ppid == root) total += tree_rss_kib(std::stoi(name));
  }
  return total;
}

// Puts data and state under a temporary directory named after the process id, so runs do not share
// them. setup is left empty for the caller to fill in.
host::gtk::HostConfig config(std::unique_ptr<host::Context> context, host::CommandHandler dispatcher) {
  auto dir = fs::temp_directory_path() / ("kelvane-bench-" + std::to_string(getpid()));
  return {.context = std::move(context), .dispatcher = std::move(dispatcher), .setup = {},
          .paths = {dir / "data", dir / "state", dir}};
}

int startup() {
  host::gtk::HostConfig cfg = config(host::build_context(), {});
  cfg.setup = [](host::App& app) {
    auto& gtk = static_cast<host::gtk::GtkApp&>(app);
    if (!gtk.windows().create({.label = "auth", .title = "Kelvane", .url = "/auth/mac", .width = 950, .height = 550,
                     .resizable = false})) {
      std::fprintf(stderr, "cannot create the window\n");
      gtk.quit(1);
      return;
    }
    std::thread([&gtk] {
      double loaded_ms = -1;
      for (int i = 0; i < 3000; ++i) {
        // The check runs on the application's side through post(), and the future brings the
        // answer back to this thread. A packaged_task cannot be copied, so it is held by a
        // shared_ptr that the posted lambda can copy.
        auto job = std::make_shared<std::packaged_task<bool()>>([&gtk] { return gtk.loaded("auth"); });
        auto done = job->get_future();
        gtk.post([job] { (*job)(); });
        if (done.get()) {
          loaded_ms = since_process_start_ms();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // Lets the page settle for three seconds so that the memory figure is an idle one. loaded_ms
      // was taken before this pause and does not include it.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      std::printf("load_ms %.1f\nrss_kib %ld\n", loaded_ms, tree_rss_kib(getpid()));
      std::fflush(stdout);
      // If the page never loaded, loaded_ms is still -1 and the comparison yields exit code 1;
      // otherwise it yields 0.
      gtk.quit(loaded_ms < 0);
    }).detach();
  };
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  host::gtk::GtkApp app(std::move(cfg));
  return app.run();
}

int invoke(int count) {
  auto context = host::make_context({{"index.html", "<!doctype html><title>bench</title>"}});
  host::gtk::HostConfig cfg = config(std::move(context), [](host::Invocation inv, host::Responder respond) {
    // Just the ping command is answered here; false reports that other commands were not handled.
    if (inv.command() != "ping") return false;
    respond(Json(1));
    return true;
  });
  int status = 0;
  cfg.setup = [count, &status](host::App& app) {
    auto& gtk = static_cast<host::gtk::GtkApp&>(app);
    gtk.windows().create({.label = "main", .title = "bench", .url = "index.html"});
    std::thread([&gtk, count, &status] {
      for (int i = 0; i < 2000; ++i) {
        auto job = std::make_shared<std::packaged_task<bool()>>([&gtk] { return gtk.loaded("main"); });
        auto done = job->get_future();
        gtk.post([job] { (*job)(); });
        if (done.get()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // The script makes 200 untimed warm-up calls, then times groups of ten. A count of 10000
      // gives 1000 group averages; once sorted, index 500 is the median and index 990 the p99.
      // Each figure is thus an average over ten round trips, which smooths out a single slow call.
      // The get() after the script blocks this worker until the page returns its result.
      auto result = gtk.evaluate("main", R"(
        const b = window.__KELVANE_BRIDGE__;
        for (let i = 0; i < 200; ++i) await b.invoke('ping');
        // The page clock ticks in whole milliseconds: time groups of 10 calls.
        const group = 10;
        const times = new Float64Array(Math.floor()" + std::to_string(count) + R"( / group));
        for (let i = 0; i < times.length; ++i) {
          const t0 = performance.now();
          for (let k = 0; k < group; ++k) await b.invoke('ping');
          times[i] = (performance.now() - t0) / group;
        }
        times.sort();
        return { median: times[Math.floor(times.length / 2)], p99: times[Math.floor(times.length * 0.99)],
                 max: times[times.length - 1] };)").get();
      if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        status = 1;
      } else {
        auto& r = result.value();
        std::printf("invoke_calls %d\ninvoke_median_ms %.3f\ninvoke_p99_ms %.3f\ninvoke_max_ms %.3f\n", count,
                    r["median"].get<double>(), r["p99"].get<double>(), r["max"].get<double>());
      }
      std::fflush(stdout);
      // status is a local of invoke(), captured by reference. It is set before quit(), while
      // invoke() is still inside run().
      gtk.quit(status);
    }).detach();
  };
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  host::gtk::GtkApp app(std::move(cfg));
  return app.run();
}

} // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "startup") return startup();
  if (mode == "invoke") return invoke(argc > 2 ? std::atoi(argv[2]) : 10000);
  std::fprintf(stderr, "usage: host_bench startup | invoke [count]\n");
  return 2;
}
