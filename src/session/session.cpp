#include "session/session.hpp"
#include "core/console.hpp"

#include <cstdio>
#include <limits>

namespace kelvane::session {
namespace {

// Each field: absent or null is absent; otherwise the JSON type must match.
bool read_string(const Json& object, std::string_view key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_i64(const Json& object, std::string_view key, std::optional<std::int64_t>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<std::int64_t>();
    return true;
  }
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  return false; // fractional, textual, boolean, ...
}

// Tokens are secret and the user id and e-mail personal: only emptiness is shown, which is
// what decides is_logged_in.
std::string show_masked(const std::optional<std::string>& v) {
  if (!v) return "None";
  return v->empty() ? "Some(\"\")" : "Some(\"***\")";
}

void print_line(const std::string& line) { console::out(line); }

} // namespace

Result<Session> parse_session(const Json& value) {
  if (!value.is_object()) return fail(std::string(parse_failure));
  Session s;
  const bool ok = read_string(value, "accessToken", s.access_token) && read_i64(value, "expireAt", s.expire_at) &&
                  read_string(value, "idToken", s.id_token) &&
                  read_string(value, "refreshToken", s.refresh_token) &&
                  read_string(value, "userId", s.user_id) && read_string(value, "username", s.username);
  if (!ok) return fail(std::string(parse_failure));
  return s;
}

std::string debug_form(const Session& s) {
  std::string out = "Session {\n";
  out += "    accessToken: " + show_masked(s.access_token) + ",\n";
  out += "    expireAt: " + (s.expire_at ? "Some(" + std::to_string(*s.expire_at) + ")" : std::string("None")) + ",\n";
  out += "    idToken: " + show_masked(s.id_token) + ",\n";
  out += "    refreshToken: " + show_masked(s.refresh_token) + ",\n";
  out += "    userId: " + show_masked(s.user_id) + ",\n";
  out += "    username: " + show_masked(s.username) + ",\n";
  out += "}";
  return out;
}

bool is_logged_in(const Session& s) {
  auto filled = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  return filled(s.id_token) && filled(s.refresh_token) && filled(s.user_id);
}

Result<std::optional<Session>> getUserSession(host::Stores& stores) {
  auto value = stores.get(store_path, record_key);
  // A store that cannot be opened reads as "no session"; its error is the store's to report.
  if (!value) return std::optional<Session>();
  // The store answers null for an absent key.
  if (value.value().is_null()) return std::optional<Session>();
  auto session = parse_session(value.value());
  if (!session) return session.failure();
  print_line("Session " + debug_form(session.value()));
  return std::optional<Session>(std::move(session).value());
}

} // namespace kelvane::session
