#pragma once
#include <vector>

#include <gtk/gtk.h>

#include "host/gtk/gobject.hpp"

namespace kelvane::host::gtk {

// Without the window manager's frame, a thin band of the window itself around the web
// view takes the resize drags (the view keeps every event inside it). The handlers stay
// connected while the answered connections live.
std::vector<SignalConnection> add_resize_edges(GtkWidget* window);

} // namespace kelvane::host::gtk
