#pragma once
// The PostgreSQL side of the store seam: where a server is (read from its URL) and the
// session a Connection keeps on it (defined in postgres.cpp, the one file that speaks
// libpq).
//
// The URL is "postgres://user:password@host:port/database" as the settings write it
// ("postgresql://" reads the same). Every part is taken unchanged, with no
// percent-decoding: the password is the text between the first ":" after the scheme and
// the last "@", so it may hold any character but none of the other parts may hold an
// "@". The parts reach libpq as separate values, never as one connection string, so no
// part can add an option of its own.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "infrastructure/database/error.hpp"

namespace radu::db {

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

// The fault of a PostgreSQL SQLSTATE ("23505" a duplicate, "40001" a serialization
// failure the caller may retry, …).
DbFault fault_of_sqlstate(std::string_view sqlstate) noexcept;

// True for the SQLSTATEs of a transaction that lost a race and may be run again: a
// serialization failure (40001) or a deadlock (40P01).
bool is_retryable_sqlstate(std::string_view sqlstate) noexcept;

struct PgSession;
struct PgSessionDeleter {
  void operator()(PgSession* session) const;
};

}  // namespace radu::db
