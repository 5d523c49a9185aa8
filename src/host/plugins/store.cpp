// The store plugin: a store is named by its path and addressed by a resource id.
#include <mutex>
#include <vector>

#include <boost/asio/post.hpp>

#include "host/plugins/helpers.hpp"

namespace kelvane::host {
using namespace plugin_detail;
namespace {

// Resource ids are process-wide; every window and load of the same path shares the store.
class StoreIds {
public:
  std::uint64_t id_for(const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_paths.size(); ++i) if (m_paths[i] == path) return i + 1;
    m_paths.push_back(path);
    return m_paths.size();
  }
  std::optional<std::uint64_t> find(const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_paths.size(); ++i) if (m_paths[i] == path) return i + 1;
    return std::nullopt;
  }
  Result<std::string> path_of(const Invocation& inv) {
    const Json& rid = inv.args().value("rid", Json());
    std::lock_guard lock(m_mutex);
    if (!rid.is_number_unsigned() || rid.get<std::uint64_t>() == 0 || rid.get<std::uint64_t>() > m_paths.size()) {
      return inv.invalid_arg("rid", "unknown store resource id");
    }
    return m_paths[rid.get<std::uint64_t>() - 1];
  }

private:
  std::mutex m_mutex;
  std::vector<std::string> m_paths;
};

} // namespace

void register_store(Plugins::Registry& r, PluginHost& host) {
  auto ids = std::make_shared<StoreIds>();
  FileStores& s = host.stores;

  // Most store commands name their store by resource id: each runs once it is found.
  auto on_store = [&r, ids](std::string name, auto fn) {
    r.add("plugin:store|" + name, now([ids, fn](const Invocation& inv) -> Answer {
      auto path = ids->path_of(inv);
      if (!path) return path.failure();
      return fn(inv, *path);
    }));
  };
  r.add("plugin:store|load", now([&s, ids](const Invocation& inv) -> Answer {
    auto path = inv.string_arg("path");
    if (!path) return path.failure();
    if (auto ok = s.load(*path); !ok) return ok.failure();
    return Json(ids->id_for(*path));
  }));
  r.add("plugin:store|get_store", now([ids](const Invocation& inv) -> Answer {
    auto path = inv.string_arg("path");
    if (!path) return path.failure();
    auto id = ids->find(*path);
    return id ? Json(*id) : Json(nullptr);
  }));
  on_store("get", [&s](const Invocation& inv, const std::string& path) -> Answer {
    auto object = s.snapshot(path);
    if (!object) return object.failure();
    auto key = inv.string_arg("key");
    if (!key) return key.failure();
    auto it = object->find(*key);
    if (it == object->end()) return Json::array({nullptr, false});
    return Json::array({*it, true});
  });
  on_store("set", [&s](const Invocation& inv, const std::string& path) -> Answer {
    auto key = inv.string_arg("key");
    if (!key) return key.failure();
    return done(s.set(path, *key, inv.args().value("value", Json())));
  });
  on_store("has", [&s](const Invocation& inv, const std::string& path) -> Answer {
    auto object = s.snapshot(path);
    if (!object) return object.failure();
    auto key = inv.string_arg("key");
    if (!key) return key.failure();
    return Json(object->contains(*key));
  });
  on_store("delete", [&s](const Invocation& inv, const std::string& path) -> Answer {
    auto key = inv.string_arg("key");
    if (!key) return key.failure();
    auto removed = s.remove(path, *key);
    if (!removed) return removed.failure();
    return Json(removed.value());
  });
  auto whole = [&on_store, &s](std::string name, auto shape) {
    on_store(std::move(name), [&s, shape](const Invocation&, const std::string& path) -> Answer {
      auto object = s.snapshot(path);
      if (!object) return object.failure();
      return shape(object.value());
    });
  };
  whole("keys", [](const Json& o) {
    Json out = Json::array();
    for (auto& [k, v] : o.items()) out.push_back(k);
    return out;
  });
  whole("values", [](const Json& o) {
    Json out = Json::array();
    for (auto& [k, v] : o.items()) out.push_back(v);
    return out;
  });
  whole("entries", [](const Json& o) {
    Json out = Json::array();
    for (auto& [k, v] : o.items()) out.push_back(Json::array({k, v}));
    return out;
  });
  whole("length", [](const Json& o) { return Json(o.size()); });
  auto op = [&on_store, &s](std::string name, Result<void> (FileStores::*fn)(std::string_view)) {
    on_store(std::move(name), [&s, fn](const Invocation&, const std::string& path) -> Answer {
      return done((s.*fn)(path));
    });
  };
  op("clear", &FileStores::clear);
  op("reset", &FileStores::clear);
  op("reload", &FileStores::reload);
  // Writing waits for the disk (or the credential store): never on the main thread.
  r.add("plugin:store|save", [&s, ids](const Invocation& inv, Responder& respond) {
    auto path = ids->path_of(inv);
    if (!path) return respond(path.failure());
    boost::asio::post(inv.app().task_executor(),
                      [&s, path = std::move(*path), respond] { respond(done(s.save(path))); });
  });
}

} // namespace kelvane::host
