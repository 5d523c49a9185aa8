#include "platform/credentials/secret_service/glib_worker.hpp"

#include <thread>

namespace kelvane::platform::secret_service {

GlibWorker& GlibWorker::instance() {
  // Deliberately never destroyed: GLib objects cached by libsecret outlive static
  // destruction, and the thread only waits in its loop.
  static GlibWorker* worker = new GlibWorker();
  return *worker;
}

GlibWorker::GlibWorker() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
  std::thread([ctx = m_context, loop = m_loop] {
    g_main_context_push_thread_default(ctx);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(ctx);
  }).detach();
}

void GlibWorker::post(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, m_context);
  g_source_unref(source);
}

} // namespace kelvane::platform::secret_service
