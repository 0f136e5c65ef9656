#pragma once
// Whether a charge point that completed its WebSocket handshake may stay, by the ws_auth
// settings and the charge point table.
//
// Mode "basic" (any letter case): Basic credentials whose username is the charge point id
// and whose password matches the stored hash. A hash in the station form
// (station_secret.hpp) is checked where the connection runs (well under a millisecond);
// one still in the bcrypt form is checked on the legacy pool (auth_guard.hpp), never on an
// I/O thread, and after a good check it is replaced in the table by the station form of
// the same password, unless the stored hash changed meanwhile. Any other mode admits
// everyone, or with reject_unknown_charge_points only ids present in the table.
//
// A failure carries two texts: `reason`, sent to the charge point as the Close reason
// (never a database error's text), and `log_text`, the full text for the log. Nothing of
// a password is kept after the check. Safe to call from any task at once; the only write
// is that replacement.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "config/security_settings.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "interfaces/ws/auth_guard.hpp"

namespace radu::ws {

inline constexpr std::string_view kBasicAuthRequiredText =
    "Basic Auth required: send Authorization header with base64(charge_point_id:password)";
inline constexpr std::string_view kInvalidPasswordText = "Invalid password";
inline constexpr std::string_view kAuthDatabaseErrorText = "Database error during authentication";
inline constexpr std::string_view kDatabaseErrorText = "Database error";
inline constexpr std::string_view kAuthBusyText = "Authentication busy, retry later";

// Why a charge point may not stay (the two texts above).
struct StationAuthFailure {
  std::string reason;
  std::string log_text;
  // The credentials were refused (counted against the address's failure limit); a busy
  // legacy pool or a database error is not the station's fault.
  bool refused_credentials = true;
  // Closed with 1013 (try again later) instead of 1008.
  bool retry_later = false;
};

// Whether `ws_auth` selects Basic authentication ("basic" in any letter case).
[[nodiscard]] bool basic_mode(const config::WsAuthConfig& ws_auth);
// Whether `ws_auth` selects client certificates ("certificate" in any letter case): the
// upgrade checks the certificate (net/tls.hpp), then this as in the open mode.
[[nodiscard]] bool certificate_mode(const config::WsAuthConfig& ws_auth);
inline constexpr std::string_view kCertificateRefusedText =
    "Client certificate required: one of the station authority naming this charge point";

// Succeeds (nullopt) or gives the failure.
boost::asio::awaitable<std::optional<StationAuthFailure>> authenticate_charge_point(
    std::string_view charge_point_id, const std::optional<std::string>& authorization_header,
    const config::WsAuthConfig& ws_auth, const db::RepositoryProvider& repositories, LegacyHashChecks& legacy);

}  // namespace radu::ws
