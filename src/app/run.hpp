#pragma once

namespace kelvane::app {

// Builds and runs the application; returns when the event loop has ended.
int run(int argc, char** argv);

} // namespace kelvane::app
