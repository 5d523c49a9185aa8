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
  r.add("plugin:path|basename", now([](const Invocation& inv) -> Answer {
    auto p = fs::path(inv.string_arg("path"));
    auto name = (p.has_filename() ? p : p.parent_path()).filename().string();
    if (auto ext = optional_string(inv, "ext"); ext && name.ends_with(*ext)) name.resize(name.size() - ext->size());
    return Json(name);
  }));
  r.add("plugin:path|dirname", now([](const Invocation& inv) -> Answer {
    auto p = fs::path(inv.string_arg("path"));
    if (!p.has_filename()) p = p.parent_path();
    if (!p.has_parent_path()) return fail("path has no parent directory");
    return Json(p.parent_path().string());
  }));
  r.add("plugin:path|extname", now([](const Invocation& inv) -> Answer {
    auto ext = fs::path(inv.string_arg("path")).extension().string();
    if (ext.empty()) return fail("path has no extension");
    return Json(ext.substr(1));
  }));
  r.add("plugin:path|is_absolute", now([](const Invocation& inv) -> Answer {
    return Json(fs::path(inv.string_arg("path")).is_absolute());
  }));
  r.add("plugin:path|normalize", now([](const Invocation& inv) -> Answer {
    return Json(fs::path(inv.string_arg("path")).lexically_normal().string());
  }));
  auto join = [](const Invocation& inv, bool resolve) -> Answer {
    const Json& paths = inv.args().value("paths", Json());
    if (!paths.is_array()) {
      throw ArgumentError("invalid args `paths` for command `" + inv.command() + "`: expected an array of strings");
    }
    fs::path out;
    for (const auto& part : paths) {
      if (!part.is_string()) {
        throw ArgumentError("invalid args `paths` for command `" + inv.command() + "`: expected an array of strings");
      }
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
      throw ArgumentError("invalid args `directory` for command `resolve_directory`: expected a base directory number");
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
    if (auto sub = optional_string(inv, "path"); sub && !sub->empty()) base /= *sub;
    return Json(base.lexically_normal().string());
  }));
}

} // namespace kelvane::host
