#pragma once
// The secrets a desktop start makes when the settings configure none: a JWT secret (so
// that sign-ins survive restarts) and a first administrator password (so that the first
// start's administrator can sign in), each kept in the settings file and never logged.
//
// Thread safety: called by the embedded server's start on a runtime thread, with the
// state's mutex held (so one start at a time writes the file); `random_secret` from any
// thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "server/first_start_password.hpp"

namespace radu::desktop {

struct EmbeddedServerOptions;

// Log lines.
inline constexpr std::string_view kSecretGeneratedPrefix = "[desktop] JWT secret generated and saved to ";
inline constexpr std::string_view kSecretNotSavedPrefix =
    "[desktop] Generated JWT secret not saved (tokens will not survive a restart): ";
inline constexpr std::string_view kAdminPasswordGeneratedPrefix =
    "[desktop] Administrator password generated and saved to ";
inline constexpr std::string_view kAdminPasswordNotSavedPrefix =
    "[desktop] Generated administrator password not saved: ";
// Follows kAdminPasswordNotSavedPrefix when the file's text has a form the one-key edit
// leaves alone.
inline constexpr std::string_view kAdminPasswordFormText =
    "the settings file's [admin] section has a form that cannot be edited: set [admin].password there";

// 32 random bytes as 64 hex digits (a new JWT secret, the page key), or the error text.
inline constexpr std::size_t kSecretBytes = 32;
std::expected<std::string, std::string> random_secret();
// A first administrator password (server/first_start_password.hpp).
using server::random_admin_password;

// A start without a configured JWT secret: make one and keep it in the settings file, so
// that sign-ins survive restarts.
void ensure_jwt_secret(config::AppConfig& config, const std::filesystem::path& config_path,
                       const EmbeddedServerOptions& options);

// A start whose settings load but configure no administrator password (neither the file
// nor "OCPP_ADMIN_PASSWORD"): make one and write it into the settings file (the first
// start's one path, server/first_start_password.hpp), so that a first start can create
// the first administrator. The password when it was written; the password itself is
// never logged.
std::optional<std::string> ensure_admin_password(const std::filesystem::path& config_path,
                                                 const EmbeddedServerOptions& options);

}  // namespace radu::desktop
