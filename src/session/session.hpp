#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "host/store.hpp"

namespace kelvane::session {

inline constexpr std::string_view store_path = ".session";
inline constexpr std::string_view record_key = "userSession";
inline constexpr std::string_view parse_failure = "Failed to parse session!";

// The signed-in user as the pages store it. Every field may be absent.
struct Session {
  std::optional<std::string> access_token;  // "accessToken"
  std::optional<std::int64_t> expire_at;    // "expireAt", seconds since the Unix epoch
  std::optional<std::string> id_token;      // "idToken"
  std::optional<std::string> refresh_token; // "refreshToken"
  std::optional<std::string> user_id;       // "userId"
  std::optional<std::string> username;      // "username"

  bool operator==(const Session&) const = default;
};

// A stored value as a record: an object whose known keys are absent, null or of their
// type (expireAt a whole number fitting 64 bits). Other keys are ignored.
Result<Session> parse_session(const Json& value);

// Multi-line field-by-field description; the three tokens are masked.
std::string debug_form(const Session& session);

// Signed in when idToken, refreshToken and userId are all present and non-empty; the
// expiry plays no part (pages refresh expired tokens).
bool is_logged_in(const Session& session);

// Reads ".session" / "userSession". A store that cannot be opened or has no record gives
// no session; a value that is not a record gives "Failed to parse session!". A record is
// printed as "Session " and its debug form on standard output.
Result<std::optional<Session>> getUserSession(host::Stores& stores);

} // namespace kelvane::session
