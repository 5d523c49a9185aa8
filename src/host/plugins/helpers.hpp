#pragma once
#include <optional>
#include <string>

#include "host/invocation.hpp"
#include "host/plugins/plugins.hpp"

namespace kelvane::host::plugin_detail {

// A handler that answers before it returns.
template <class F>
Plugins::Handler now(F fn) {
  return [fn = std::move(fn)](const Invocation& inv, Responder& respond) { respond(fn(inv)); };
}

inline std::optional<std::string> optional_string(const Invocation& inv, std::string_view key) {
  auto it = inv.args().find(key);
  if (it == inv.args().end() || it->is_null()) return std::nullopt;
  return inv.string_arg(key);
}

// Window commands name their window with "label"; without it they act on the caller.
inline std::string target_label(const Invocation& inv) {
  return optional_string(inv, "label").value_or(inv.window_label());
}

inline Answer done(const Result<void>& r) {
  if (!r) return fail(r.error());
  return Json(nullptr);
}

} // namespace kelvane::host::plugin_detail
