#pragma once
// connect_database: opens the server's pool of connections from the database URL (an
// SQLite file, or a PostgreSQL server for "postgres://…") and the pool limits, logging (target
// "kovalta_radu::infrastructure::database", level INFO, in this order):
//   "Connecting to database: " + the URL with its password masked
//   "🗄️  DB pool: max=…, min=…, connect_timeout=…s, idle_timeout=…s, max_lifetime=…s"
//   "Database connected successfully"   (only after a successful open)
// Every failure is a connection error ("Connection Error: " + cause) and is not
// logged here. Nothing is retried.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "infrastructure/database/db_connection.hpp"
#include "infrastructure/database/error.hpp"
#include "infrastructure/database/pool.hpp"
#include "shared/async/blocking_pool.hpp"

namespace radu::db {

inline constexpr std::string_view kLogTarget = "kovalta_radu::infrastructure::database";
inline constexpr std::string_view kConnectingPrefix = "Connecting to database: ";
inline constexpr std::string_view kConnectedText = "Database connected successfully";

// The pool line of the log: "🗄️  DB pool: max=10, min=2, connect_timeout=5s, …".
std::string pool_log_line(const PoolOptions& options);

// Opens the pool; the SQLite work runs on `workers` (when none is given, the
// connection gets its own worker threads, as many as max_connections, at most 8).
// The asynchronous operations of the returned handle run there too.
boost::asio::awaitable<std::expected<DbConnection, DbError>> connect_database(
    std::string url, PoolOptions options, std::shared_ptr<async::BlockingPool> workers = nullptr);

// The same on the calling thread (it blocks while SQLite opens files).
std::expected<DbConnection, DbError> connect_database_blocking(std::string_view url, const PoolOptions& options,
                                                               std::shared_ptr<async::BlockingPool> workers = nullptr);

}  // namespace radu::db
