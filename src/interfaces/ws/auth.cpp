/*
 * Decides whether a station may stay, in two paths picked by the mode setting. The Basic path goes
 * from the cheapest check to the dearest: header, username, table row, then password, so a
 * malformed request costs no query and no hashing. The other path reads only the table, and only
 * when unknown ids are to be refused. Each refusal leaves at once with its texts; reaching the end
 * of a path gives nullopt, which admits.
 */
#include "interfaces/ws/auth.hpp"

#include <algorithm>
#include <cctype>

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/station_secret.hpp"
#include "interfaces/ws/handshake.hpp"
#include "shared/log/log.hpp"

namespace radu::ws {

namespace {
// For refusals whose full text may go to the station. The struct's defaults stay, so the failure
// counts against the address and is not marked for a later retry.
StationAuthFailure same(std::string text) { return StationAuthFailure{text, text}; }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string auth_mode_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The outcome of a check against a bcrypt hash: the match, and the station form of the
// same password to store in its place.
struct LegacyOutcome {
  bool ok = false;
  std::optional<std::string> replacement;
};

LegacyOutcome check_legacy(const std::string& password, const std::string& stored) {
  LegacyOutcome out;
  // A NUL byte cannot be part of a bcrypt password: such a password is refused.
  if (password.find('\0') != std::string::npos) return out;
  // bcrypt uses the first 72 bytes of a password; longer ones are compared on those.
  out.ok = crypto::verify_password(crypto::bcrypt_counted(password), stored);
  if (out.ok) {
    // The new hash is made from the whole password, not from the 72 bytes compared above. If
    // hashing fails, `replacement` stays empty and the login still succeeds.
    if (auto hashed = crypto::hash_station_secret(password)) out.replacement = std::move(*hashed);
  }
  return out;
}
}  // namespace

bool basic_mode(const config::WsAuthConfig& ws_auth) { return auth_mode_lower(ws_auth.mode) == "basic"; }
bool certificate_mode(const config::WsAuthConfig& ws_auth) { return auth_mode_lower(ws_auth.mode) == "certificate"; }

boost::asio::awaitable<std::optional<StationAuthFailure>> authenticate_charge_point(
    std::string_view charge_point_id, const std::optional<std::string>& authorization_header,
    const config::WsAuthConfig& ws_auth, const db::RepositoryProvider& repositories, LegacyHashChecks& legacy) {
  const std::string id(charge_point_id);
  if (basic_mode(ws_auth)) {
    // A missing header and one that does not parse both end as nullopt, and so get the same
    // refusal.
    auto credentials = authorization_header ? parse_basic_auth(*authorization_header) : std::nullopt;
    if (!credentials) co_return same(std::string(kBasicAuthRequiredText));
    auto& [username, password] = *credentials;
    if (username != id) {
      co_return same("Basic Auth username '" + username + "' does not match charge point ID '" + id + "'");
    }
    auto found = co_await repositories.charge_points()->find_by_id(id);
    if (!found) {
      co_return StationAuthFailure{std::string(kAuthDatabaseErrorText),
                                   std::string(kAuthDatabaseErrorText) + ": " + found.error().to_string(), false};
    }
    // Two layers: `found` is the query's success, `*found` the row, empty when the id is absent.
    if (!*found) co_return same("Unknown charge point '" + id + "'");
    const auto& hash = (*found)->password_hash;
    if (!hash) {
      co_return same("Charge point '" + id + "' has no password configured — set one via the API");
    }
    const std::string stored = *hash;
    if (crypto::is_station_secret_hash(stored)) {
      if (!crypto::verify_station_secret(password, stored)) co_return same(std::string(kInvalidPasswordText));
    } else {
      // Capturing by reference works because both strings live in this coroutine's frame, which
      // stays suspended until the check returns. An empty outcome means the check was never
      // queued, so nothing is known about the password.
      auto outcome = co_await legacy.run([&password, &stored] { return check_legacy(password, stored); });
      if (!outcome) {
        co_return StationAuthFailure{std::string(kAuthBusyText), std::string(kAuthBusyText), false, true};
      }
      if (!outcome->ok) co_return same(std::string(kInvalidPasswordText));
      if (outcome->replacement) {
        auto replaced =
            co_await repositories.charge_points()->replace_password_hash(id, stored, std::move(*outcome->replacement));
        // Only a warning: the password already matched, and a bcrypt hash left in place is tried
        // again at the next login.
        if (!replaced) {
          log::warn(kHandshakeLogTarget,
                    "[" + id + "] Could not replace the stored password hash: " + replaced.error().to_string());
        }
      }
    }
    log::info(kHandshakeLogTarget, "[" + id + "] Basic Auth verified successfully");
    co_return std::nullopt;
  }

  if (!ws_auth.reject_unknown_charge_points) co_return std::nullopt;
  auto found = co_await repositories.charge_points()->find_by_id(id);
  if (!found) {
    co_return StationAuthFailure{std::string(kDatabaseErrorText),
                                 std::string(kDatabaseErrorText) + ": " + found.error().to_string(), false};
  }
  if (!*found) co_return same("Charge point '" + id + "' not registered in database");
  log::info(kHandshakeLogTarget, "[" + id + "] Charge point found in database, connection allowed");
  co_return std::nullopt;
}

}  // namespace radu::ws
