/*
 * Compares plugin_command_allowed with a fixed table of command strings and expected answers. The
 * function is called directly, with no host, window or shared state, so the cases do not depend on
 * each other or on their order. A command added to or taken from the allowed set should get a row
 * here.
 */
#include <gtest/gtest.h>

#include "host/capability.hpp"

using kelvane::host::plugin_command_allowed;

TEST(HostCapability, GrantsExactlyTheListedPluginCommands) {
  struct Case {
    const char* name;
    bool allowed;
  };
  // The whole string has to match: "plugin:store|get" is granted, but a capital letter, a trailing
  // space or a second "|get" refuses it.
  const Case cases[] = {
      {"plugin:store|get", true},
      {"plugin:store|save", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|toggle_maximize", true},
      {"plugin:window|is_minimizable", true},
      {"plugin:dialog|ask", true},
      {"plugin:opener|open_url", true},
      {"plugin:os|platform", true},
      {"plugin:event|listen", true},
      {"plugin:app|version", true},
      // size, position, decorations, effects, background and unminimize are refused
      {"plugin:window|set_size", false},
      {"plugin:window|set_position", false},
      {"plugin:window|set_decorations", false},
      {"plugin:window|set_effects", false},
      {"plugin:window|set_background_color", false},
      {"plugin:window|unminimize", false},
      {"plugin:opener|open_path", false},
      {"plugin:fs|read_file", false},
      // near misses
      {"plugin:Store|get", false},
      {"plugin:store|get ", false},
      {"plugin:store|", false},
      {"plugin:store", false},
      {"plugin:|get", false},
      {"plugin:store|get|get", false},
      {"store|get", false},
      {"go_to_main", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin_command_allowed(c.name), c.allowed) << c.name;
}
