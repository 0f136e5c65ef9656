/*
 * Brings a database up to date by running, in list order, the migrations whose names its
 * bookkeeping table does not hold. Both entry points hand a connection to up_on, which creates the
 * table if needed, reads the recorded names, refuses a database with names outside the list, and
 * passes the remaining migrations one by one to apply_one. Each migration commits together with
 * its own record, so a run that stops halfway can be continued by a later one.
 */
#include "infrastructure/database/migrator/migrator.hpp"

#include <algorithm>
#include <chrono>

#include "infrastructure/database/migrator/migrations.hpp"
#include "shared/log/log.hpp"

namespace radu::db {
namespace {

// Can run on every start because of IF NOT EXISTS. The name is the primary key, so recording the
// same migration twice fails.
std::expected<void, DbError> ensure_table(Connection& conn) {
  const std::string sql = CreateTable(std::string(kMigrationTable))
                              .if_not_exists()
                              .column(Col("version").string().not_null().primary_key())
                              .column(Col("applied_at").big_integer().not_null())
                              .render(conn.dialect());
  if (auto r = conn.execute(sql); !r) return std::unexpected(r.error());
  return {};
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The step and its record share one transaction: if either fails, the rollback removes both, and
// the migration stays pending. A failed BEGIN returns directly, as there is nothing to roll back.
std::expected<void, DbError> apply_one(Connection& conn, const Migration& m) {
  if (auto b = conn.execute("BEGIN"); !b) return std::unexpected(b.error());
  // The rollback's own result is dropped so that the caller gets the error that caused it.
  auto fail = [&](DbError e) -> std::expected<void, DbError> {
    (void)conn.execute("ROLLBACK");
    return std::unexpected(std::move(e));
  };
  SchemaManager schema(conn);
  if (auto r = m.up(schema); !r) return fail(r.error());
  const Value row[] = {std::string(m.name()), unix_now()};
  if (auto r = conn.execute(
          "INSERT INTO " + quote_ident(kMigrationTable) + " (\"version\", \"applied_at\") VALUES (?, ?)", row);
      !r) {
    return fail(r.error());
  }
  // A COMMIT that fails can leave the transaction open on SQLite, for instance when the database
  // is busy, so this path rolls back too.
  if (auto c = conn.execute("COMMIT"); !c) return fail(c.error());
  return {};
}

}  // namespace

// The order here is the order of execution. An entry that databases have recorded must keep its
// name and its place in the list, or up_on refuses those databases.
std::vector<std::unique_ptr<Migration>> Migrator::migrations() {
  using namespace migrations;
  std::vector<std::unique_ptr<Migration>> list;
  list.push_back(m20240101_000001_create_charge_points());
  list.push_back(m20240101_000002_create_connectors());
  list.push_back(m20240101_000003_create_transactions());
  list.push_back(m20240101_000004_create_users());
  list.push_back(m20240101_000005_create_api_keys());
  list.push_back(m20240101_000006_create_id_tags());
  list.push_back(m20240101_000007_create_tariffs());
  list.push_back(m20240101_000008_add_billing_to_transactions());
  list.push_back(m20240101_000009_add_meter_data_to_transactions());
  list.push_back(m20240101_000010_add_ocpp_version_to_charge_points());
  list.push_back(m20240101_000011_add_password_to_charge_points());
  list.push_back(m20240101_000012_create_reservations());
  list.push_back(m20240101_000013_create_charging_profiles());
  list.push_back(m20240101_000014_add_external_order_id_to_transactions());
  list.push_back(m20240101_000015_add_pricing_to_connectors());
  list.push_back(m20240101_000016_create_discounts());
  list.push_back(m20240101_000017_add_station_transaction_id_to_transactions());
  list.push_back(m20240101_000018_add_report_indexes_to_transactions());
  list.push_back(m20240101_000019_add_report_totals_to_transactions());
  list.push_back(m20240101_000021_add_tokens_valid_from_to_users());
  list.push_back(m20240101_000022_add_status_counts_to_transactions());
  list.push_back(m20240101_000023_add_station_indexes_to_transactions());
  list.push_back(m20240101_000024_add_token_generation_to_users());
  list.push_back(m20240101_000025_add_start_prices());
  list.push_back(m20240101_000026_add_revenue_by_currency());
  // Must come after migration 23, which creates the idx_transactions_cp_status index that this one
  // drops and rebuilds.
  list.push_back(m20240101_000027_extend_transaction_read_indexes());
  return list;
}

// Needs the bookkeeping table to exist already; returns the oldest migration first.
std::expected<std::vector<std::string>, DbError> Migrator::applied(Connection& conn) {
  std::vector<std::string> names;
  // Within one second, in the order of their rows, or of their names (which sort as the
  // list does) where rows keep no number.
  const std::string tie = std::string(conn.dialect().insertion_order_column().value_or("\"version\""));
  auto r = conn.query("SELECT \"version\" FROM " + quote_ident(kMigrationTable) + " ORDER BY \"applied_at\", " + tie,
                      {}, [&](const Row& row) -> std::expected<void, DbError> {
                        names.push_back(row.text(0));
                        return {};
                      });
  if (!r) return std::unexpected(r.error());
  return names;
}

// Without `steps` everything pending is applied; with it, at most that many migrations.
std::expected<void, DbError> Migrator::up_on(Connection& conn, const std::vector<std::unique_ptr<Migration>>& list,
                                             std::optional<std::uint32_t> steps) {
  if (auto r = ensure_table(conn); !r) return r;
  log::info(kMigratorLogTarget, kApplyingAllText);
  auto recorded = applied(conn);
  if (!recorded) return std::unexpected(recorded.error());

  auto known = [&](const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const auto& m) { return m->name() == name; });
  };
  std::string unknown;
  for (const auto& name : *recorded) {
    if (!known(name)) unknown += (unknown.empty() ? "" : ", ") + ("'" + name + "'");
  }
  // Stops before any change to the schema when the database holds a migration that the list lacks,
  // as after a run of a newer program.
  if (!unknown.empty()) {
    return std::unexpected(
        DbError::migration("the database records migrations that this program does not know: " + unknown));
  }

  std::vector<const Migration*> pending;
  for (const auto& m : list) {
    // Compares by name, not by position: with 23 and 25 recorded but not 24, 24 is still applied,
    // after 25.
    if (std::find(recorded->begin(), recorded->end(), m->name()) == recorded->end()) {
      pending.push_back(m.get());
    }
  }
  // Keeps the earliest ones: with five pending and `steps` 2, the first two run and three wait for
  // a later call. A `steps` of 0 empties the list and ends in the branch below.
  if (steps && pending.size() > *steps) pending.resize(*steps);
  if (pending.empty()) {
    log::info(kMigratorLogTarget, kNoPendingText);
    return {};
  }
  for (const Migration* m : pending) {
    log::info(kMigratorLogTarget, "Applying migration '" + std::string(m->name()) + "'");
    // Migrations applied earlier in this loop stay committed; the next run begins with the one
    // that failed.
    if (auto r = apply_one(conn, *m); !r) return r;
    log::info(kMigratorLogTarget, "Migration '" + std::string(m->name()) + "' has been applied");
  }
  return {};
}

boost::asio::awaitable<std::expected<void, DbError>> Migrator::up(const DbConnection& db,
                                                                  std::optional<std::uint32_t> steps) {
  // `steps` is captured by value because this function returns the awaitable before it is awaited,
  // when a reference to the parameter would no longer be valid.
  return db.run([steps](Connection& conn) { return up_on(conn, migrations(), steps); });
}

std::expected<void, DbError> Migrator::up_blocking(const DbConnection& db, std::optional<std::uint32_t> steps) {
  return db.run_blocking([&](Connection& conn) { return up_on(conn, migrations(), steps); });
}

}  // namespace radu::db
