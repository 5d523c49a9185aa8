// The os, app and path plugins: answers computed on the spot.
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include <sys/utsname.h>

#include "host/plugins/helpers.hpp"
#include "kelvane/config.hpp"

namespace kelvane::host {
using namespace plugin_detail;
namespace fs = std::filesystem;
namespace {

std::string locale_tag() {
  // "en_US.UTF-8" -> "en-US", as BCP 47 wants it.
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* var : vars) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string tag(v);
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX") return "en-US";
    for (char& c : tag) if (c == '_') c = '-';
    return tag;
  }
  return "en-US";
}

std::string kernel_release() {
  utsname u{};
  return ::uname(&u) == 0 ? std::string(u.release) : std::string();
}

} // namespace

Json os_info() {
  return {{"platform", "linux"}, {"os_type", "linux"}, {"family", "unix"},
          {"arch", "x86_64"},    {"exe_extension", ""}, {"version", kernel_release()},
          {"locale", locale_tag()}, {"eol", "\n"}};
}

void register_os(Plugins::Registry& r) {
  for (const char* key : {"platform", "os_type", "family", "arch", "exe_extension", "version", "locale"}) {
    r.add(std::string("plugin:os|") + key, now([key](const Invocation&) -> Answer { return os_info()[key]; }));
  }
}

void register_app(Plugins::Registry& r) {
  r.add("plugin:app|name", now([](const Invocation&) -> Answer { return Json(config::product_name); }));
  r.add("plugin:app|version", now([](const Invocation&) -> Answer { return Json(config::version); }));
  r.add("plugin:app|identifier", now([](const Invocation&) -> Answer { return Json(config::identifier); }));
  // The host framework is versioned with the application.
  r.add("plugin:app|tauri_version", now([](const Invocation&) -> Answer { return Json(config::version); }));
  r.add("plugin:app|bundle_type", now([](const Invocation&) -> Answer { return Json(nullptr); }));
}

void register_path(Plugins::Registry& r, PluginHost& host) {
  // The path commands all take "path": each works on it once it is read.
  auto on_path = [&r](std::string name, auto fn) {
    r.add("plugin:path|" + name, now([fn](const Invocation& inv) -> Answer {
      auto path = inv.string_arg("path");
      if (!path) return path.failure();
      return fn(inv, fs::path(*path));
    }));
  };
  on_path("basename", [](const Invocation& inv, const fs::path& p) -> Answer {
    auto name = (p.has_filename() ? p : p.parent_path()).filename().string();
    auto ext = inv.optional_string_arg("ext");
    if (!ext) return ext.failure();
    if (*ext && name.ends_with(**ext)) name.resize(name.size() - (*ext)->size());
    return Json(name);
  });
  on_path("dirname", [](const Invocation&, fs::path p) -> Answer {
    if (!p.has_filename()) p = p.parent_path();
    if (!p.has_parent_path()) return fail("path has no parent directory");
    return Json(p.parent_path().string());
  });
  on_path("extname", [](const Invocation&, const fs::path& p) -> Answer {
    auto ext = p.extension().string();
    if (ext.empty()) return fail("path has no extension");
    return Json(ext.substr(1));
  });
  on_path("is_absolute", [](const Invocation&, const fs::path& p) -> Answer { return Json(p.is_absolute()); });
  on_path("normalize", [](const Invocation&, const fs::path& p) -> Answer {
    return Json(p.lexically_normal().string());
  });
  auto join = [](const Invocation& inv, bool resolve) -> Answer {
    const Json& paths = inv.args().value("paths", Json());
    if (!paths.is_array()) return inv.invalid_arg("paths", "expected an array of strings");
    fs::path out;
    for (const auto& part : paths) {
      if (!part.is_string()) return inv.invalid_arg("paths", "expected an array of strings");
      out /= part.get<std::string>();
    }
    if (resolve && !out.is_absolute()) {
      std::error_code ec;
      out = fs::current_path(ec) / out;
    }
    return Json(out.lexically_normal().string());
  };
  r.add("plugin:path|join", now([join](const Invocation& inv) { return join(inv, false); }));
  r.add("plugin:path|resolve", now([join](const Invocation& inv) { return join(inv, true); }));
  // Base directories by the numbers the UI's path library uses.
  r.add("plugin:path|resolve_directory", now([&host](const Invocation& inv) -> Answer {
    const Json& dir = inv.args().value("directory", Json());
    if (!dir.is_number_integer()) {
      return invalid_args("resolve_directory", "directory", "expected a base directory number");
    }
    const char* home_env = std::getenv("HOME");
    fs::path home = home_env ? home_env : "/";
    const auto& paths = host.app.paths();
    fs::path base;
    switch (dir.get<int>()) {
      case 11: base = paths.resource_dir; break;                  // Resource
      case 12: base = fs::temp_directory_path(); break;           // Temp
      case 14: case 15: base = paths.data_dir; break;             // AppData, AppLocalData
      case 17: base = paths.state_dir; break;                     // AppLog
      case 21: base = home; break;                                // Home
      default: return fail("unknown or unsupported base directory");
    }
    auto sub = inv.optional_string_arg("path");
    if (!sub) return sub.failure();
    if (*sub && !(*sub)->empty()) base /= **sub;
    return Json(base.lexically_normal().string());
  }));
}

} // namespace kelvane::host
