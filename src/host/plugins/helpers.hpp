#pragma once
#include <string>

#include "host/invocation.hpp"
#include "host/plugins/plugins.hpp"

namespace kelvane::host::plugin_detail {

// A handler that answers before it returns.
template <class F>
Plugins::Handler now(F fn) {
  return [fn = std::move(fn)](const Invocation& inv, Responder& respond) { respond(fn(inv)); };
}

// Window commands name their window with "label"; without it they act on the caller.
inline Result<std::string> target_label(const Invocation& inv) {
  auto label = inv.optional_string_arg("label");
  if (!label) return label.failure();
  return label->value_or(inv.window_label());
}

inline Answer done(const Result<void>& r) {
  if (!r) return r.failure();
  return Json(nullptr);
}

} // namespace kelvane::host::plugin_detail
