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
  std::string path_of(const Invocation& inv) {
    const Json& rid = inv.args().value("rid", Json());
    std::lock_guard lock(m_mutex);
    if (!rid.is_number_unsigned() || rid.get<std::uint64_t>() == 0 || rid.get<std::uint64_t>() > m_paths.size()) {
      throw ArgumentError("invalid args `rid` for command `" + inv.command() + "`: unknown store resource id");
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

  r.add("plugin:store|load", now([&s, ids](const Invocation& inv) -> Answer {
    auto path = inv.string_arg("path");
    if (auto ok = s.load(path); !ok) return fail(ok.error());
    return Json(ids->id_for(path));
  }));
  r.add("plugin:store|get_store", now([ids](const Invocation& inv) -> Answer {
    auto id = ids->find(inv.string_arg("path"));
    return id ? Json(*id) : Json(nullptr);
  }));
  r.add("plugin:store|get", now([&s, ids](const Invocation& inv) -> Answer {
    auto object = s.snapshot(ids->path_of(inv));
    if (!object) return fail(object.error());
    auto key = inv.string_arg("key");
    auto it = object.value().find(key);
    if (it == object.value().end()) return Json::array({nullptr, false});
    return Json::array({*it, true});
  }));
  r.add("plugin:store|set", now([&s, ids](const Invocation& inv) -> Answer {
    auto path = ids->path_of(inv);
    auto key = inv.string_arg("key");
    return done(s.set(path, key, inv.args().value("value", Json())));
  }));
  r.add("plugin:store|has", now([&s, ids](const Invocation& inv) -> Answer {
    auto object = s.snapshot(ids->path_of(inv));
    if (!object) return fail(object.error());
    return Json(object.value().contains(inv.string_arg("key")));
  }));
  r.add("plugin:store|delete", now([&s, ids](const Invocation& inv) -> Answer {
    auto path = ids->path_of(inv);
    auto removed = s.remove(path, inv.string_arg("key"));
    if (!removed) return fail(removed.error());
    return Json(removed.value());
  }));
  auto whole = [&r, &s, ids](std::string name, auto shape) {
    r.add("plugin:store|" + name, now([&s, ids, shape](const Invocation& inv) -> Answer {
      auto object = s.snapshot(ids->path_of(inv));
      if (!object) return fail(object.error());
      return shape(object.value());
    }));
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
  auto op = [&r, &s, ids](std::string name, Result<void> (FileStores::*fn)(std::string_view)) {
    r.add("plugin:store|" + name, now([&s, ids, fn](const Invocation& inv) -> Answer {
      return done((s.*fn)(ids->path_of(inv)));
    }));
  };
  op("clear", &FileStores::clear);
  op("reset", &FileStores::clear);
  op("reload", &FileStores::reload);
  // Writing waits for the disk (or the credential store): never on the main thread.
  r.add("plugin:store|save", [&s, ids](const Invocation& inv, Responder& respond) {
    boost::asio::post(inv.app().task_executor(),
                      [&s, path = ids->path_of(inv), respond] { respond(done(s.save(path))); });
  });
}

} // namespace kelvane::host
