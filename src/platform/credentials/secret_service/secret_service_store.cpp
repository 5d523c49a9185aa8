#include <libsecret/secret.h>

#include <future>
#include <memory>
#include <string>
#include <variant>

#include "platform/credentials/credentials.hpp"
#include "platform/credentials/secret_service/glib_worker.hpp"

namespace kelvane::platform {
namespace {
using secret_service::GlibWorker;
using std::chrono::milliseconds;

Error unavailable(std::string_view what) { return fail_with_cause(CredentialErrc::unavailable, what); }
Error no_answer(milliseconds timeout) {
  return unavailable("the secret service did not answer within " + std::to_string(timeout.count()) + " ms");
}

enum class Kind { read, write, remove };

using Outcome = std::variant<std::optional<std::string>, Error>;

// One request walking bus → service → (lock check) → item call on the worker thread.
// Whatever finishes first — the chain or the timer — answers; the other only cleans up.
struct Op {
  Kind kind;
  CredentialKey key;
  std::string secret;
  milliseconds timeout;
  std::promise<Outcome> answer;
  bool answered = false;
  bool timed_out = false;
  GCancellable* cancellable = g_cancellable_new();
  GSource* timer = nullptr;
  SecretService* service = nullptr;
  SecretSchema* schema = nullptr;
  GHashTable* attributes = nullptr;

  ~Op() {
    if (timer) {
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    if (service) g_object_unref(service);
    if (attributes) g_hash_table_unref(attributes);
    if (schema) secret_schema_unref(schema);
    g_object_unref(cancellable);
    // The secret is not left lying in freed memory.
    std::fill(secret.begin(), secret.end(), '\0');
  }

  void finish(Outcome outcome) {
    if (answered) return;
    answered = true;
    if (timer) g_source_destroy(timer);
    answer.set_value(std::move(outcome));
  }
};

using OpRef = std::shared_ptr<Op>;

// user_data for one pending callback: a strong reference to the request.
gpointer hold(const OpRef& op) { return new OpRef(op); }
OpRef take(gpointer data) {
  std::unique_ptr<OpRef> holder(static_cast<OpRef*>(data));
  return *holder;
}

Error error_from(const OpRef& op, const GError* e) {
  if (op->timed_out || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return no_answer(op->timeout);
  }
  if (e->domain == G_DBUS_ERROR &&
      (e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return unavailable(std::string("no secret service on the session bus (") + e->message + ")");
  }
  return fail_with_cause(CredentialErrc::failed, e->message);
}

Error locked() { return unavailable("the keyring is locked"); }

void on_stored(GObject* source, GAsyncResult* result, gpointer data) {
  OpRef op = take(data);
  GError* e = nullptr;
  if (!secret_service_store_finish(SECRET_SERVICE(source), result, &e)) {
    op->finish(error_from(op, e));
    g_error_free(e);
    return;
  }
  op->finish(std::optional<std::string>());
}

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  OpRef op = take(data);
  GError* e = nullptr;
  secret_service_clear_finish(SECRET_SERVICE(source), result, &e); // false also means "nothing to clear"
  if (e) {
    op->finish(error_from(op, e));
    g_error_free(e);
    return;
  }
  op->finish(std::optional<std::string>());
}

void store_item(const OpRef& op) {
  SecretValue* value = secret_value_new(op->secret.data(), static_cast<gssize>(op->secret.size()),
                                        "application/json");
  const std::string label = op->key.service + " " + op->key.account;
  secret_service_store(op->service, op->schema, op->attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                       value, op->cancellable, on_stored, hold(op));
  secret_value_unref(value);
}

// The default collection tells a locked keyring (where lookups quietly find nothing)
// from a keyring that simply holds no item.
void on_default_collection(GObject*, GAsyncResult* result, gpointer data) {
  OpRef op = take(data);
  GError* e = nullptr;
  SecretCollection* collection = secret_collection_for_alias_finish(result, &e);
  if (e) {
    op->finish(error_from(op, e));
    g_error_free(e);
    return;
  }
  const bool is_locked = collection && secret_collection_get_locked(collection);
  if (collection) g_object_unref(collection);
  if (is_locked) return op->finish(locked());
  if (op->kind == Kind::write) return store_item(op);
  op->finish(std::optional<std::string>()); // read: no item
}

void check_default_collection(const OpRef& op) {
  secret_collection_for_alias(op->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, op->cancellable,
                              on_default_collection, hold(op));
}

void on_searched(GObject* source, GAsyncResult* result, gpointer data) {
  OpRef op = take(data);
  GError* e = nullptr;
  GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &e);
  if (e) {
    op->finish(error_from(op, e));
    g_error_free(e);
    return;
  }
  if (!items) return check_default_collection(op);
  bool any_locked = false;
  std::optional<std::string> found;
  for (GList* l = items; l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    if (secret_item_get_locked(item)) {
      any_locked = true;
      continue;
    }
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      found.emplace(bytes, length);
      secret_value_unref(value);
      break;
    }
  }
  g_list_free_full(items, g_object_unref);
  if (found) return op->finish(std::move(found));
  if (any_locked) return op->finish(locked());
  op->finish(unavailable("the item's secret could not be loaded"));
}

void on_service(GObject*, GAsyncResult* result, gpointer data) {
  OpRef op = take(data);
  GError* e = nullptr;
  op->service = secret_service_get_finish(result, &e);
  if (e) {
    op->finish(error_from(op, e));
    g_error_free(e);
    return;
  }
  switch (op->kind) {
  case Kind::read:
    secret_service_search(op->service, op->schema, op->attributes,
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                          op->cancellable, on_searched, hold(op));
    break;
  case Kind::write:
    check_default_collection(op);
    break;
  case Kind::remove:
    secret_service_clear(op->service, op->schema, op->attributes, op->cancellable, on_cleared, hold(op));
    break;
  }
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  OpRef op = take(data);
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &e);
  if (!bus) {
    if (op->timed_out) {
      op->finish(error_from(op, e));
    } else {
      op->finish(unavailable(std::string("no D-Bus session bus (") + (e ? e->message : "unknown") + ")"));
    }
    if (e) g_error_free(e);
    return;
  }
  g_object_unref(bus); // libsecret shares the same session connection
  secret_service_get(SECRET_SERVICE_OPEN_SESSION, op->cancellable, on_service, hold(op));
}

void start(const OpRef& op) {
  op->schema = secret_schema_new((op->key.service + ".Credential").c_str(), SECRET_SCHEMA_DONT_MATCH_NAME,
                                 "service", SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                 SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  op->attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  g_hash_table_insert(op->attributes, const_cast<char*>("service"), g_strdup(op->key.service.c_str()));
  g_hash_table_insert(op->attributes, const_cast<char*>("account"), g_strdup(op->key.account.c_str()));

  op->timer = g_timeout_source_new(static_cast<guint>(op->timeout.count()));
  g_source_set_callback(
      op->timer,
      [](gpointer data) -> gboolean {
        auto& timed = *static_cast<OpRef*>(data);
        timed->timed_out = true;
        g_cancellable_cancel(timed->cancellable);
        // A call that ignores cancellation must not hold the caller past the timeout.
        timed->finish(no_answer(timed->timeout));
        return G_SOURCE_REMOVE;
      },
      hold(op), [](gpointer data) { delete static_cast<OpRef*>(data); });
  g_source_attach(op->timer, GlibWorker::instance().context());

  g_bus_get(G_BUS_TYPE_SESSION, op->cancellable, on_bus, hold(op));
}

class SecretServiceStore final : public CredentialStore {
public:
  explicit SecretServiceStore(milliseconds timeout) : m_timeout(timeout) {}

  Result<std::optional<std::string>> read(const CredentialKey& key) override {
    auto outcome = run(Kind::read, key, {});
    if (auto* e = std::get_if<Error>(&outcome)) return std::move(*e);
    return std::move(std::get<0>(outcome));
  }
  Result<void> write(const CredentialKey& key, std::string_view secret) override {
    auto outcome = run(Kind::write, key, secret);
    if (auto* e = std::get_if<Error>(&outcome)) return std::move(*e);
    return {};
  }
  Result<void> remove(const CredentialKey& key) override {
    auto outcome = run(Kind::remove, key, {});
    if (auto* e = std::get_if<Error>(&outcome)) return std::move(*e);
    return {};
  }

private:
  Outcome run(Kind kind, const CredentialKey& key, std::string_view secret) {
    auto op = std::make_shared<Op>();
    op->kind = kind;
    op->key = key;
    op->secret.assign(secret);
    op->timeout = m_timeout;
    auto answer = op->answer.get_future();
    GlibWorker::instance().post([op]() mutable { start(op); });
    op.reset();
    return answer.get();
  }

  milliseconds m_timeout;
};

} // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(milliseconds timeout) {
  return std::make_shared<SecretServiceStore>(timeout);
}

} // namespace kelvane::platform
