#pragma once
// The database URL: reading the SQLite connection options out of it
// ("sqlite://" + file path + "?mode=rwc"), or where a PostgreSQL server is.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/error.hpp"

namespace radu::db {

struct SqliteTarget {
  std::string path;  // the file path, unchanged
  OpenMode mode = OpenMode::ReadWrite;
};

// Reads an SQLite URL. Fails with a connection error:
//  - "The connection string '<masked>' cannot be parsed." when the text is not a URL;
//  - "The connection string '<masked>' has no supporting driver." for any scheme
//    other than "sqlite" (compared in lower case);
//  - with the cause when an option in the query is unknown or has a bad value.
// The path is the text between "sqlite://" and the first "?", taken unchanged,
// so relative paths and Windows paths with a drive letter and backslashes pass.
std::expected<SqliteTarget, DbError> parse_sqlite_url(std::string_view url);

// The URL is "postgres://user:password@host:port/database" as the settings write it
// ("postgresql://" reads the same). Every part is taken unchanged, with no
// percent-decoding: the password is the text between the first ":" after the scheme and
// the last "@", so it may hold any character but none of the other parts may hold an
// "@". The parts reach libpq as separate values, never as one connection string, so no
// part can add an option of its own.
struct PostgresTarget {
  std::string host;
  std::uint16_t port = 5432;
  std::string user;
  std::string password;
  std::string database;
  // How long a connect may take, in seconds (0: libpq's own wait).
  std::uint64_t connect_timeout_seconds = 0;
};

// True for a URL whose scheme is "postgres" or "postgresql" (any case).
bool is_postgres_url(std::string_view url);

// Reads a PostgreSQL URL; a text that does not read fails with a connection error
// naming the URL with its password masked.
std::expected<PostgresTarget, DbError> parse_postgres_url(std::string_view url);

}  // namespace radu::db
