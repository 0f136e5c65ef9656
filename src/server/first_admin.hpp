#pragma once
// The first administrator: created at start-up while the user table is empty.

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "config/security_settings.hpp"
#include "server/run_context.hpp"

namespace radu::server {

inline constexpr std::string_view kCreatingAdminText = "Creating default admin user...";
inline constexpr std::string_view kAdminCreatedPrefix = "Default admin created: ";
inline constexpr std::string_view kChangeAdminPasswordText =
    "⚠️  Please change the admin password immediately!";
inline constexpr std::string_view kAdminPasswordTooShortText =
    "Default admin not created: set [admin].password or OCPP_ADMIN_PASSWORD (at least 6 "
    "characters)";
inline constexpr std::string_view kCountUsersFailedPrefix =
    "Default admin not created: cannot count users: ";
inline constexpr std::string_view kHashFailedPrefix = "Failed to hash admin password: ";
inline constexpr std::string_view kCreateAdminFailedPrefix = "Failed to create admin user: ";
inline constexpr std::size_t kMinAdminPasswordBytes = 6;

// Creates the administrator (role admin, active) from `admin` when the user count
// succeeded and is 0 and the password has at least 6 bytes; otherwise logs why not.
// Never fails start-up; true when the account was created. Hashing and SQL run on the
// run's blocking pool.
boost::asio::awaitable<bool> create_default_admin(const RunContext& run,
                                                  const config::AdminConfig& admin);

}  // namespace radu::server
