/*
 * Keeps store data in memory over replaceable backends. A first get, set or save on a path loads
 * it from its backend, later calls work on that copy, and save alone writes it back.
 */
#pragma once
// The store plugin's contract in miniature: one open store per path, loaded on first use.
#include <map>
#include <mutex>

#include "host/store.hpp"

namespace kelvane::testing {

class MemoryStores : public host::Stores {
public:
  void set_backend(std::string path, std::shared_ptr<host::StoreBackend> backend) override {
    std::lock_guard lock(m_mutex);
    // Replacing the backend of a path already open does not reload it; the new one is used from
    // the next save.
    m_backends[path] = std::move(backend);
  }
  Result<Json> get(std::string_view path, std::string_view key) override {
    std::lock_guard lock(m_mutex);
    auto open = opened(path);
    if (!open) return fail(open.error());
    auto& object = *open.value();
    auto it = object.find(key);
    return it == object.end() ? Json() : *it;
  }
  Result<void> set(std::string_view path, std::string_view key, Json value) override {
    std::lock_guard lock(m_mutex);
    auto open = opened(path);
    if (!open) return fail(open.error());
    (*open.value())[std::string(key)] = std::move(value);
    return {};
  }
  Result<void> save(std::string_view path) override {
    std::lock_guard lock(m_mutex);
    auto open = opened(path);
    if (!open) return fail(open.error());
    return m_backends.at(std::string(path))->save(*open.value());
  }

private:
  // Callers hold m_mutex. The pointer goes into m_open and stays valid as entries are added, since
  // std::map does not move them. A failed load is not kept, so the next call tries again.
  Result<Json*> opened(std::string_view path) {
    std::string p(path);
    if (auto it = m_open.find(p); it != m_open.end()) return &it->second;
    auto backend = m_backends.find(p);
    if (backend == m_backends.end()) return fail("no backend for " + p);
    auto loaded = backend->second->load();
    if (!loaded) return fail(loaded.error());
    return &(m_open[p] = std::move(loaded).value());
  }

  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<host::StoreBackend>> m_backends;
  std::map<std::string, Json> m_open;
};

} // namespace kelvane::testing
