// Resize drags along the edges of a frameless window.
#include "host/gtk/resize_edges.hpp"

#include <optional>

namespace kelvane::host::gtk {
namespace {

// Width of the band along a frameless window's edges that resizes it.
constexpr int resize_border = 6;

// The resize edge under a point of the window, if any.
std::optional<GdkWindowEdge> edge_at(GtkWidget* window, double x, double y) {
  int width = gtk_widget_get_allocated_width(window);
  int height = gtk_widget_get_allocated_height(window);
  // Both bands are counted inwards: at a width of 100, x from 0 up to but not including 6 is left,
  // and x from 94 on is right.
  bool left = x < resize_border, right = x >= width - resize_border;
  bool top = y < resize_border, bottom = y >= height - resize_border;
  // Corners are tested before plain sides because a corner point lies in two bands: (3, 3) is both
  // top and left, and would come back as plain north if the sides went first.
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

} // namespace

std::vector<SignalConnection> add_resize_edges(GtkWidget* window) {
  // The border insets the child by the same width that edge_at tests, so the pointer over the band
  // reaches the toplevel itself; without it the child would cover the band.
  gtk_container_set_border_width(GTK_CONTAINER(window), resize_border);
  gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  std::vector<SignalConnection> connections;
  connections.emplace_back(window, "motion-notify-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventMotion* event, gpointer) -> gboolean {
                     GdkWindow* gdk = gtk_widget_get_window(widget);
                     // Events a child leaves unhandled bubble up here with coordinates relative to
                     // the child's own window: (3, 3) there would pass for a corner although it
                     // lies inside the border.
                     if (event->window != gdk) return FALSE;
                     auto edge = edge_at(widget, event->x, event->y);
                     // Off the band the cursor goes back to the default, or a resize arrow would
                     // stick after the pointer leaves an edge.
                     g_autoptr(GdkCursor) cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget),
                                                                            edge ? cursor_name(*edge) : "default");
                     gdk_window_set_cursor(gdk, cursor);
                     return FALSE;
                   }),
                   nullptr);
  connections.emplace_back(window, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* event, gpointer) -> gboolean {
                     if (event->window != gtk_widget_get_window(widget) || event->button != 1) return FALSE;
                     // A double click also sends GDK_2BUTTON_PRESS through this signal; only the
                     // plain presses start a drag.
                     if (event->type != GDK_BUTTON_PRESS) return FALSE;
                     auto edge = edge_at(widget, event->x, event->y);
                     if (!edge) return FALSE;
                     // The drag call takes root-window coordinates, unlike edge_at, which needs
                     // them relative to the window.
                     gtk_window_begin_resize_drag(GTK_WINDOW(widget), *edge, event->button, int(event->x_root),
                                                  int(event->y_root), event->time);
                     return TRUE;
                   }),
                   nullptr);
  return connections;
}

} // namespace kelvane::host::gtk
