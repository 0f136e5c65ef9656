#pragma once
// Whether a charge point that completed its WebSocket handshake may stay, by the ws_auth
// settings and the charge point table.
//
// Mode "basic" (any letter case): Basic credentials whose username is the charge point id
// and whose password matches the stored bcrypt hash (verified on the blocking pool, never
// on an I/O thread). Any other mode admits everyone, or with
// reject_unknown_charge_points only ids present in the table.
//
// A failure carries two texts: `reason`, sent to the charge point as the Close reason
// (never a database error's text), and `log_text`, the full text for the log. Safe to
// call from any task at once; it reads the table and writes nothing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "config/security_settings.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/blocking_pool.hpp"

namespace radu::ws {

inline constexpr std::string_view kBasicAuthRequiredText =
    "Basic Auth required: send Authorization header with base64(charge_point_id:password)";
inline constexpr std::string_view kInvalidPasswordText = "Invalid password";
inline constexpr std::string_view kAuthDatabaseErrorText = "Database error during authentication";
inline constexpr std::string_view kDatabaseErrorText = "Database error";

struct AuthFailure {
  std::string reason;
  std::string log_text;
};

// Succeeds (nullopt) or gives the failure.
boost::asio::awaitable<std::optional<AuthFailure>> authenticate_charge_point(
    std::string_view charge_point_id, const std::optional<std::string>& authorization_header,
    const config::WsAuthConfig& ws_auth, const db::RepositoryProvider& repositories,
    async::BlockingPool& blocking);

}  // namespace radu::ws
