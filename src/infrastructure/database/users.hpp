#pragma once
// What the server start-up needs of the `users` table for its first
// administrator: the number of rows, and the insert of one whole row (read back
// as stored). Both run on the connection's worker threads; `db` must outlive
// the await.

#include <cstdint>
#include <expected>

#include <boost/asio/awaitable.hpp>

#include "infrastructure/database/db_connection.hpp"
#include "infrastructure/database/entities/user.hpp"

namespace radu::db {

boost::asio::awaitable<std::expected<std::int64_t, DbError>> count_users(const DbConnection& db);

// Fails with the database's error when the user name or e-mail address is
// already taken (both are unique) or the table does not exist.
boost::asio::awaitable<std::expected<UserEntity, DbError>> insert_user(const DbConnection& db, UserEntity user);

}  // namespace radu::db
