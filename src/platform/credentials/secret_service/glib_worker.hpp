#pragma once
#include <functional>

#include <glib.h>

namespace kelvane::platform::secret_service {

// One private thread running its own GMainContext, so the asynchronous libsecret calls
// and their callbacks never depend on the GTK main loop. Lives for the whole process.
class GlibWorker {
public:
  static GlibWorker& instance();
  GMainContext* context() const { return m_context; }
  // Runs fn on the worker thread (queued; never inline on the caller's thread).
  void post(std::function<void()> fn);

private:
  GlibWorker();
  GMainContext* m_context;
  GMainLoop* m_loop;
};

} // namespace kelvane::platform::secret_service
