/*
 * Answers the commands that read and change the settings. commands() pairs the command names with
 * coroutine handlers, which check their argument, if they take one, and leave file access and
 * locking to read_settings and update_settings. A successful update answers true, and a failed one
 * passes on the error. Content protection also changes the window, through on_main, both before
 * and after the file is written.
 */
#include "settings/commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/app.hpp"
#include "core/json.hpp"
#include "settings/settings.hpp"
#include "settings/settings_file.hpp"
#include "core/console.hpp"

namespace kelvane::settings {
namespace {
using boost::asio::awaitable;
using host::Answer;
using host::Invocation;

void print_error_line(std::string_view line) { console::err(line); }

awaitable<Answer> read_command(const Invocation& inv) {
  auto settings = read_settings(inv.app().paths());
  if (!settings) co_return settings.failure();
  co_return to_answer(settings.value());
}

awaitable<Answer> update_opacity_command(const Invocation& inv) {
  auto arg = inv.f32_arg("opacity");
  if (!arg) co_return arg.failure();
  const float opacity = *arg;
  // The range test runs inside the callback, after the file has been read: 1.5 with no settings
  // file reports the missing file, not the range. A refusal here returns before anything is
  // written.
  auto updated = update_settings(inv.app().paths(), [opacity](Settings& s) -> Result<void> {
    if (!opacity_in_range(opacity)) return fail(SettingsErrc::out_of_range);
    s.opacity = opacity;
    return {};
  });
  if (!updated) co_return updated.failure();
  co_return Json(true);
}

awaitable<Answer> update_steps_command(const Invocation& inv) {
  auto arg = inv.bool_arg("show");
  if (!arg) co_return arg.failure();
  const bool show = *arg;
  auto updated = update_settings(inv.app().paths(), [show](Settings& s) -> Result<void> {
    s.blackhole_steps_shows = show;
    return {};
  });
  if (!updated) co_return updated.failure();
  co_return Json(true);
}

// Window protection, saved flag and the remaining window effects follow in that order, and a step
// runs only if the one before succeeded. Earlier steps stay in effect when a later one fails.
awaitable<Answer> update_content_protected_command(const Invocation& inv) {
  auto arg = inv.bool_arg("protected");
  if (!arg) co_return arg.failure();
  const bool on = *arg;
  host::App& app = inv.app();
  const std::string label = inv.window_label();

  // Capturing by reference works because label, on and app live in the coroutine frame, which
  // persists while this await is suspended.
  auto protection = co_await app.on_main([&] { return app.windows().set_content_protected(label, on); });
  if (!protection) {
    // A platform that cannot hide a window from capture ends here: nothing else changes.
    print_error_line("Failded to update content protected " + Json(protection.error()).dump());
    co_return Json(false);
  }

  auto updated = update_settings(app.paths(), [on](Settings& s) -> Result<void> {
    s.content_protected = on;
    return {};
  });
  if (!updated) co_return updated.failure();

  // The first failing call ends the sequence. With on true the window leaves the taskbar, stays on
  // top and cannot be minimized; false reverses all three.
  auto effects = co_await app.on_main([&]() -> Result<void> {
    auto& windows = app.windows();
    if (!windows.set_skip_taskbar(label, on)) return fail("Failed to hide app from taskbar!!!");
    if (!windows.set_always_on_top(label, on)) return fail("Failed to set always on top from taskbar!!!");
    if (!windows.set_minimizable(label, !on)) return fail("Failed to toggle window minimizable!");
    if (!windows.set_accessory_activation(on)) return fail("Failed to set activation policy!");
    return {};
  });
  if (!effects) co_return effects.failure();
  co_return Json(true);
}

} // namespace

// Opacity takes a detour through text: format_opacity turns the float into "0.35", which strtod
// reads as a double.
Json to_answer(const Settings& settings) {
  // The page should see 0.35, not the double nearest to the 32-bit value (0.3499999940…).
  return Json{{"opacity", std::strtod(format_opacity(settings.opacity).c_str(), nullptr)},
              {"contentProtected", settings.content_protected},
              {"blackholeStepsShows", settings.blackhole_steps_shows}};
}

std::vector<host::Command> commands() {
  return {
      {"read_settings", host::TaskHandler{read_command}},
      {"update_opacity", host::TaskHandler{update_opacity_command}},
      {"update_blackhole_steps_show", host::TaskHandler{update_steps_command}},
      {"update_content_protected", host::TaskHandler{update_content_protected_command}},
  };
}

} // namespace kelvane::settings
