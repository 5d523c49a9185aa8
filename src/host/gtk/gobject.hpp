#pragma once
// Ownership of GObjects and signal handlers for the parts of the GTK host. Locals use
// g_autoptr / g_autofree; members use these.
#include <functional>
#include <memory>
#include <utility>

#include <glib-object.h>

namespace kelvane::host::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// One strong reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already holds (a _new() result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Adds a reference of our own.
template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// A connected signal handler, disconnected when this goes. It keeps the instance alive so
// the disconnect is always valid; a handler GObject already dropped (the instance was
// disposed) is left alone.
class SignalConnection {
public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data)
      : m_instance(static_cast<GObject*>(g_object_ref(instance))),
        m_id(g_signal_connect(instance, signal, handler, data)) {}
  ~SignalConnection() { disconnect(); }
  SignalConnection(SignalConnection&& other) noexcept
      : m_instance(std::move(other.m_instance)), m_id(std::exchange(other.m_id, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      m_instance = std::move(other.m_instance);
      m_id = std::exchange(other.m_id, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

  void disconnect() {
    if (m_id && m_instance && g_signal_handler_is_connected(m_instance.get(), m_id)) {
      g_signal_handler_disconnect(m_instance.get(), m_id);
    }
    m_id = 0;
    m_instance.reset();
  }

private:
  GObjectPtr<GObject> m_instance;
  gulong m_id = 0;
};

// Runs work on a later turn of the default main loop; any thread. Always queued (never run
// in place, as g_main_context_invoke would when the caller can acquire the context), and the
// work is freed even when the loop never gets to it.
inline void post_to_loop(std::function<void()> work) {
  using Work = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), +[](gpointer data) { delete static_cast<Work*>(data); });
}

} // namespace kelvane::host::gtk
