// Database settings: the `database` section of the settings record,
// its connection URL and the masked form of that URL used in log lines and
// error texts.
//
// Plain value records: copies are deep and independent; every function here is
// pure, keeps no state and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "config/config_error.hpp"

namespace radu::config {

// The kind of database the server uses. Names in the file and in the JSON form
// are exactly "sqlite" and "postgres".
enum class DbType : std::uint8_t { sqlite, postgres };

// "sqlite" or "postgres".
std::string_view db_type_name(DbType type) noexcept;

// `DbType::from_name`: exact, case-sensitive lookup. Anything else fails (kind
// InvalidValue) with the description "unknown variant `{name}`, expected `sqlite` or `postgres`".
std::expected<DbType, ConfigError> db_type_from_name(std::string_view name);

// The per-key text defaults shared by the TOML and JSON readers.
std::string default_sqlite_path();    // "./ocpp.db"
std::string default_postgres_host();  // "localhost"
std::string default_postgres_name();  // "ocpp" (default of `username` and `database`)

// Table `database.sqlite`.
struct SqliteConfig {
  std::string path = default_sqlite_path();

  static SqliteConfig defaults() { return {}; }
  bool operator==(const SqliteConfig&) const = default;
};

// Table `database.postgres`. `password` has no built-in value (empty).
struct PostgresConfig {
  std::string host = default_postgres_host();
  std::uint16_t port = 5432;
  std::string username = default_postgres_name();
  std::string password;
  std::string database = default_postgres_name();

  static PostgresConfig defaults() { return {}; }
  bool operator==(const PostgresConfig&) const = default;
};

// Table `database.pool`: limits handed to the connection pool.
// Bounded only by their types; nothing relates or tests them here.
struct DatabasePoolConfig {
  std::uint32_t max_connections = 10;
  std::uint32_t min_connections = 2;
  std::uint64_t connect_timeout_seconds = 5;
  std::uint64_t idle_timeout_seconds = 300;
  std::uint64_t max_lifetime_seconds = 1800;

  static DatabasePoolConfig defaults() { return {}; }
  bool operator==(const DatabasePoolConfig&) const = default;
};

// Table `database`. Both kind records are always present, whichever `driver`.
struct DatabaseSettings {
  DbType driver = DbType::sqlite;
  SqliteConfig sqlite;
  PostgresConfig postgres;
  DatabasePoolConfig pool;

  static DatabaseSettings defaults() { return {}; }

  // The connection URL; never fails. Every text enters unchanged (no escaping):
  //   sqlite:   "sqlite://" + path + "?mode=rwc"
  //   postgres: "postgres://" + username + ":" + password + "@" + host + ":" + port
  //             + "/" + database
  // The PostgreSQL password is in clear: log it only through mask_database_url.
  std::string url() const;

  bool operator==(const DatabaseSettings&) const = default;
};

// The URL as it may be logged or quoted: when an "@" follows the
// "://", the user information is the text between "://" and the last "@"; when
// it holds a colon, the password is the text after its first colon. A non-empty
// password becomes "****"; everything else is returned unchanged.
std::string mask_database_url(std::string_view url);

}  // namespace radu::config
