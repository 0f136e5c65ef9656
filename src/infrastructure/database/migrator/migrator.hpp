#pragma once
// Migrator: the ordered list of the schema migrations (one source file each in this
// folder, their factories in migrations.hpp) and the runner that applies the pending ones.
//
// The runner keeps one row per applied migration in the bookkeeping table
// "radu_migrations" (version = the migration's name, applied_at = Unix seconds).
// Each pending migration runs, in list order, inside one SQLite transaction
// together with its bookkeeping row: a migration that fails part-way leaves the
// database as it was before it, is not recorded, and runs again at the next start.
// A recorded name that the list does not hold (a database written by a newer
// build) fails the run before anything is applied.
//
// Log lines (INFO, target kMigratorLogTarget): kApplyingAllText, then either
// kNoPendingText or, per migration, "Applying migration '<name>'" and
// "Migration '<name>' has been applied".

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "infrastructure/database/db_connection.hpp"
#include "infrastructure/database/migrator/migration.hpp"

namespace radu::db {

inline constexpr std::string_view kMigrationTable = "radu_migrations";
inline constexpr std::string_view kMigratorLogTarget = "kovalta_radu::infrastructure::database::migrator";
inline constexpr std::string_view kApplyingAllText = "Applying all pending migrations";
inline constexpr std::string_view kNoPendingText = "No pending migrations";

struct Migrator {
  // A new list of the sixteen migrations, in their fixed order.
  static std::vector<std::unique_ptr<Migration>> migrations();

  // Applies every pending migration (at most `steps` of them when given) on one
  // connection of the pool, on the connection's worker threads. Completes with
  // the first error.
  static boost::asio::awaitable<std::expected<void, DbError>> up(const DbConnection& db,
                                                                 std::optional<std::uint32_t> steps = std::nullopt);
  // The same on the calling thread.
  static std::expected<void, DbError> up_blocking(const DbConnection& db,
                                                  std::optional<std::uint32_t> steps = std::nullopt);
  // The same on an open connection (used by tests and by up_blocking).
  static std::expected<void, DbError> up_on(Connection& conn, const std::vector<std::unique_ptr<Migration>>& list,
                                            std::optional<std::uint32_t> steps = std::nullopt);
  // Names recorded in the bookkeeping table, in the order they were applied.
  static std::expected<std::vector<std::string>, DbError> applied(Connection& conn);
};

}  // namespace radu::db
