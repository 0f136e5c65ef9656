#pragma once
// The PostgreSQL side of the store seam: what its SQLSTATEs mean. The session a
// Connection keeps on a server is defined in postgres.cpp, the one file that speaks libpq;
// where a server is (PostgresTarget, read from its URL) is in url.hpp.

#include <string_view>

#include "infrastructure/database/error.hpp"
#include "infrastructure/database/url.hpp"

namespace radu::db {

// The fault of a PostgreSQL SQLSTATE ("23505" a duplicate, "40001" a serialization
// failure the caller may retry, …).
DbFault fault_of_sqlstate(std::string_view sqlstate) noexcept;

// True for the SQLSTATEs of a transaction that lost a race and may be run again: a
// serialization failure (40001) or a deadlock (40P01).
bool is_retryable_sqlstate(std::string_view sqlstate) noexcept;

}  // namespace radu::db
