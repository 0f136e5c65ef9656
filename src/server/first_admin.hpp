#pragma once
// The first administrator: created at start-up while the user table is empty.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "config/security_settings.hpp"
#include "server/run_context.hpp"
#include "server/startup_error.hpp"

namespace radu::server {

inline constexpr std::string_view kCreatingAdminText = "Creating default admin user...";
inline constexpr std::string_view kAdminCreatedPrefix = "Default admin created: ";
inline constexpr std::string_view kChangeAdminPasswordText = "⚠️  Please change the admin password immediately!";
inline constexpr std::string_view kAdminPasswordTooShortText =
    "Default admin not created: set [admin].password or OCPP_ADMIN_PASSWORD (at least 6 "
    "characters)";
inline constexpr std::string_view kCountUsersFailedPrefix = "Default admin not created: cannot count users: ";
inline constexpr std::string_view kHashFailedPrefix = "Failed to hash admin password: ";
inline constexpr std::string_view kCreateAdminFailedPrefix = "Failed to create admin user: ";
inline constexpr std::size_t kMinAdminPasswordBytes = 6;
// The start-up failure of a first administrator whose password is too short, followed by
// the password's length in bytes and ")".
inline constexpr std::string_view kAdminPasswordRulePrefix = "Admin password must be at least 6 characters (got ";

// "Admin password must be at least 6 characters (got N)" for a password of N bytes.
std::string admin_password_rule_text(std::size_t length);

// Creates the administrator (role admin, active) from `admin` when the user count is 0.
// Its password must have at least 6 bytes: a shorter one (none configured included) logs
// ERROR kAdminPasswordTooShortText and fails with `admin_password_rule_text`. A count, hash
// or insert that fails logs ERROR with its prefix and the cause and fails with that same
// text: a server must never serve with no account that can sign in. Every failure is of
// kind FirstAdmin and fails the start-up. True when the account was created, false when
// one exists. Hashing and SQL run on the run's blocking pool. The password is only needed
// while no account exists: with one, it is not read.
boost::asio::awaitable<std::expected<bool, StartupError>> create_default_admin(const RunContext& run,
                                                                               const config::AdminConfig& admin);

}  // namespace radu::server
