#pragma once
#include <webkit2/webkit2.h>

#include "host/context.hpp"

namespace kelvane::host::gtk {

// Serves the embedded UI as kelvane://localhost/... to every view of `web`, with the
// context's security headers. The context must outlive the web context's views.
void serve_assets(WebKitWebContext* web, const Context& context);

} // namespace kelvane::host::gtk
