// AppConfig: the server's whole settings record, its TOML form
// and the settings file with environment overrides and
// validation.
//
// Contract
// - A plain value: copies are deep and independent; no part refers to another.
// - The member tables (names, order, record names) are declared once, in
//   config/record_desc.hpp, and serve the TOML and the JSON form alike.
// - Every function returns errors as values (a ConfigError: its kind and its
//   human-readable message); nothing logs. `validate` (and so `load`) may write the one JWT warning line to the
//   given stream (standard error by default).
// - The record functions are pure and may run concurrently on any thread. The
//   file functions do blocking I/O and take no lock: the caller serialises a
//   save against a load of the same file.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_error.hpp"
#include "config/database_settings.hpp"
#include "config/security_settings.hpp"
#include "config/server_settings.hpp"

namespace radu::json {
class Value;
}  // namespace radu::json

namespace radu::config {

// Looks up one environment variable: nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (std::getenv).
EnvLookup process_environment();

// The fixed 132-byte header in front of the TOML text of the settings file.
inline constexpr std::string_view kSettingsFileHeader =
    "# Kovalta RADU \u2014 Configuration\n"
    "# \u0418\u0437\u043c\u0435\u043d\u0435\u043d\u0438\u044f \u0432\u0441\u0442\u0443\u043f"
    "\u044f\u0442 \u0432 \u0441\u0438\u043b\u0443 \u043f\u043e\u0441\u043b\u0435 \u043f"
    "\u0435\u0440\u0435\u0437\u0430\u043f\u0443\u0441\u043a\u0430 \u0441\u0435\u0440\u0432"
    "\u0435\u0440\u0430.\n"
    "\n";

// The violation of a PostgreSQL database without a configured `security.jwt_secret`.
inline constexpr std::string_view kPostgresNeedsJwtSecretText =
    "JWT secret must be configured ([security].jwt_secret or OCPP_JWT_SECRET) with driver \"postgres\": every "
    "server on the database signs tokens with it, and a random secret per run would sign every operator out "
    "when another server takes over";
// The line validation writes while `security.jwt_secret` is not configured.
inline constexpr std::string_view kNoJwtSecretWarning =
    "\u26a0\ufe0f  WARNING: No JWT secret configured ([security].jwt_secret empty, OCPP_JWT_SECRET unset or "
    "empty): each run signs tokens with a random secret of its own, so sign-ins do not survive a restart. "
    "Set [security].jwt_secret in config for production!\n";

// The first words of the failure of an environment override that cannot be read,
// followed by the variable's name, ": " and why.
inline constexpr std::string_view kEnvOverrideUnreadablePrefix = "Environment override cannot be read: ";

// The first words of the collected validation text.
inline constexpr std::string_view kValidationFailedPrefix = "Configuration validation failed:";

struct AppConfig {
  ServerConfig server;
  DatabaseSettings database;
  SecurityConfig security;
  AdminConfig admin;
  LoggingConfig logging;
  CorsConfig cors;
  RateLimitConfig rate_limit;
  WsAuthConfig ws_auth;
  TlsConfig tls;

  // `AppConfig::default`: every section at its defaults. Never fails.
  static AppConfig defaults() { return {}; }

  // --- TOML form -----------------------------------------------
  // Reads a settings text. Keys are visited in text order; a key or section that
  // the record does not have fails the reading ("unknown setting `…`" or "unknown
  // section `…`", the keys the record has, and the key's path and line); absent keys and sections take their defaults; a section or nested
  // record may be a table (by key) or an array (by position, surplus ignored).
  // The first value that cannot be read fails the whole reading; the error text
  // carries the key path and the position in the text. Kinds: Parse (no TOML),
  // UnknownKey, InvalidValue.
  static std::expected<AppConfig, ConfigError> from_toml(std::string_view text);

  // The TOML text in the fixed layout (without the file header): tables server,
  // database, database.sqlite, database.postgres, database.pool, security, admin,
  // logging, cors, rate_limit, ws_auth, tls, every key in record order. Fails only for
  // an unsigned 64-bit value above 9223372036854775807 (or a text that is not
  // valid UTF-8), kind Serialization.
  std::expected<std::string, ConfigError> to_toml() const;

  // --- settings file -------------------------------------------
  // $XDG_CONFIG_HOME (absolute), else $HOME/.config, else ".", then
  // "kovalta-csms/config.toml". Never fails.
  static std::filesystem::path default_path();
  static std::filesystem::path default_path(const EnvLookup& env);

  // Loads the file: creates it with the defaults when it does not exist (a file
  // that cannot be examined is a read error), reads it, applies the environment
  // overrides (one that cannot be read fails) and validates. Returns no record on any failure;
  // the error keeps the failing step's kind (Unreadable, Unwritable for a missing file that
  // cannot be created, the reading's kinds behind "Invalid TOML in <path>: ", EnvOverride,
  // Validation).
  static std::expected<AppConfig, ConfigError> load(const std::filesystem::path& path);
  static std::expected<AppConfig, ConfigError> load(const std::filesystem::path& path, const EnvLookup& env,
                                                    std::ostream& warnings);

  // Writes the header and the TOML text; never validates. Missing folders are
  // created with mode 0700; the file is written to a temporary file in the same
  // folder (mode 0600), flushed and renamed over the path. Kinds: Serialization (behind
  // "Serialization error: "), Unwritable.
  std::expected<void, ConfigError> save(const std::filesystem::path& path) const;

  // Applies the OCPP_* environment overrides in their fixed order. An empty
  // OCPP_JWT_SECRET counts as unset. Fails, naming the first variable, when one is
  // set but cannot be read (a port that is no number from 0 to 65535, a text that is
  // not valid UTF-8), kind EnvOverride; the readable ones are applied all the same.
  std::expected<void, ConfigError> apply_env_overrides(const EnvLookup& env);

  // Evaluates every rule; on violations fails with the collected text
  // "Configuration validation failed:\n  • …" (kind Validation). Writes kNoJwtSecretWarning
  // to `warnings` while the JWT secret is not configured.
  std::expected<void, ConfigError> validate() const;
  std::expected<void, ConfigError> validate(std::ostream& warnings) const;

  // --- JSON form ---------------------------------------------------
  // Reads the record from a parsed JSON value: a record is an object (members
  // visited in name order, unknown ones skipped, absent ones at their defaults)
  // or an array (by position; more elements than members fail). Null is never
  // accepted, except as the value of the one-member object form of `driver`.
  // Does not validate. The error text is the JSON layer's ("invalid type: …",
  // "invalid number", "invalid length …", "unknown variant …"), kind InvalidValue.
  static std::expected<AppConfig, ConfigError> from_json(const json::Value& value);
  static std::expected<AppConfig, ConfigError> from_json(json::Value&& value);
  // Parses a JSON text and reads it; a text that is no JSON fails with the parser's text
  // (kind Parse).
  static std::expected<AppConfig, ConfigError> from_json_text(std::string_view text);

  // The compact JSON text: every section and member in record order, `driver`
  // as its name, secrets as the record holds them. Never fails.
  std::string to_json() const;

  // --- derived records -----------------------------------------
  OcppServerConfig ocpp_server_config() const;

  bool operator==(const AppConfig&) const = default;
};

// A port override value: optional "+", then one or more ASCII digits, value at
// most 65535, nothing else. nullopt for every other text.
std::optional<std::uint16_t> parse_port_override(std::string_view text);

}  // namespace radu::config
