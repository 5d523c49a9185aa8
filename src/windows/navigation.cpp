#include "windows/navigation.hpp"

#include <optional>

#include "windows/definitions.hpp"
#include "core/console.hpp"

namespace kelvane::windows {
namespace {

// The per-direction texts; "go_to_auth" is "go_to_main" with the labels exchanged.
struct Route {
  std::string_view label;
  std::string_view other;
  std::string_view name; // "main" / "auth" in the messages
  std::string_view capitalised;
  bool print_lookup;
  std::optional<std::string_view> start_url;
};

constexpr Route to_main{"main", "auth", "main", "Main", true, std::nullopt};
constexpr Route to_auth{"auth", "main", "auth", "Auth", false, "/auth/mac"};

std::optional<host::WindowDef> definition(std::string_view label) {
  for (auto def : {main_window(), auth_window()}) {
    if (def.label == label) return def;
  }
  return std::nullopt;
}

template <class... Parts>
std::string text(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

boost::asio::awaitable<Result<void>> navigate(host::App& app, const Route& route) {
  app.log().info(text("Opening ", route.name, " window"));
  auto lookup = co_await app.on_main([&] { return app.windows().describe(route.label); });
  if (route.print_lookup) {
    console::out(text(route.name, "_window: ", lookup ? "Some(" + *lookup + ")" : "None"));
  }

  if (!lookup) {
    app.log().info(text("Creating new ", route.name, " window"));
    auto def = definition(route.label);
    if (!def) co_return fail(text("Failed to create ", route.name, " window"));
    if (route.start_url) def->url = std::string(*route.start_url);
    // The definition shows and focuses the new window; no further request is made.
    auto created = co_await app.on_main([&] { return app.windows().create(*def); });
    if (!created) co_return fail(text("Failed to build ", route.name, " window"));
  } else {
    app.log().info(text(route.capitalised, " window already exists, showing it"));
    auto shown = co_await app.on_main([&] { return app.windows().show(route.label); });
    if (!shown) co_return fail(text("Failed to show ", route.name, " window: ", shown.error()));
    auto focused = co_await app.on_main([&] { return app.windows().focus(route.label); });
    if (!focused) co_return fail(text("Failed to focus ", route.name, " window: ", focused.error()));
  }

  auto closed = co_await app.on_main([&]() -> Result<void> {
    if (!app.windows().exists(route.other)) return {};
    return app.windows().close(route.other);
  });
  if (!closed) co_return fail(text("Failed to close window: ", closed.error()));
  co_return Result<void>{};
}

host::Answer to_answer(const Result<void>& r) {
  if (!r) return r.failure();
  return Json(nullptr);
}

} // namespace

boost::asio::awaitable<Result<void>> go_to_main(host::App& app) { return navigate(app, to_main); }
boost::asio::awaitable<Result<void>> go_to_auth(host::App& app) { return navigate(app, to_auth); }

boost::asio::awaitable<Result<void>> close_window(host::App& app, std::string label) {
  co_return co_await app.on_main([&]() -> Result<void> {
    if (!app.windows().exists(label)) return fail("Window not found");
    auto closed = app.windows().close(label);
    if (!closed) return fail("Failed to close window: " + closed.error());
    return {};
  });
}

std::vector<host::Command> commands() {
  return {
      {"go_to_main", host::TaskHandler{[](const host::Invocation& inv) -> boost::asio::awaitable<host::Answer> {
         co_return to_answer(co_await go_to_main(inv.app()));
       }}},
      {"go_to_auth", host::TaskHandler{[](const host::Invocation& inv) -> boost::asio::awaitable<host::Answer> {
         co_return to_answer(co_await go_to_auth(inv.app()));
       }}},
      {"close_window", host::TaskHandler{[](const host::Invocation& inv) -> boost::asio::awaitable<host::Answer> {
         auto label = inv.string_arg("label");
         if (!label) co_return label.failure();
         co_return to_answer(co_await close_window(inv.app(), std::move(*label)));
       }}},
  };
}

} // namespace kelvane::windows
