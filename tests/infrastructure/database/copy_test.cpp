// The copy of an SQLite database into PostgreSQL (copy.hpp) and the active-server lock
// (active_lock.hpp), on a PostgreSQL server of the test's own.
#include "infrastructure/database/copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/database/active_lock.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/test_support.hpp"
#include "support/postgres_cluster.hpp"

namespace radu::db {
namespace {

using radu::test::PostgresCluster;

Connection new_pg_database() {
  auto target = parse_postgres_url(PostgresCluster::shared().create_database());
  EXPECT_TRUE(target);
  auto c = Connection::open_postgres(*target);
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

Connection pg_session(const std::string& url) {
  auto target = parse_postgres_url(url);
  EXPECT_TRUE(target);
  auto c = Connection::open_postgres(*target);
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

void copy_run(Connection& c, const std::string& sql, std::vector<Value> params = {}) {
  auto r = c.execute(sql, params);
  ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
}

std::string copy_text(Connection& c, const std::string& sql, std::vector<Value> params = {}) {
  std::string out = "<none>";
  auto r = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    out = row.type(0) == StoredType::Null ? "NULL" : row.text(0);
    return {};
  });
  EXPECT_TRUE(r) << sql << ": " << r.error().to_string();
  return out;
}

// A site's history in the year benchmark's shape: `stations` charge points with two
// connectors each and `transactions` sessions over a year (ids growing with the start
// time, most Completed, some Failed, the newest few Active, one in 20 with an order
// id), plus a row or more of every other table (users, keys, tags with a parent chain,
// tariffs, discounts, reservations, profiles).
void seed_site(Connection& c, int stations, int transactions) {
  copy_run(c, "BEGIN");
  for (int i = 0; i < stations; ++i) {
    const std::string id = "CP-" + std::to_string(10000 + i);
    copy_run(c,
        "INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at, password_hash) "
        "VALUES (?, 'Vendor', 'Модель', ?, '2024-06-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', ?)",
        {Value(id), Value(i % 3 ? "Online" : "Offline"), i % 2 ? Value("$2b$hash") : Value()});
    for (int n = 1; n <= 2; ++n) {
      copy_run(c,
          "INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) "
          "VALUES (?, ?, 'Available', '2024-01-01T00:00:00+00:00')",
          {Value(id), Value(n)});
    }
  }
  std::mt19937_64 rng(42);
  const std::int64_t year = 365 * 86'400;
  const std::int64_t now = 1'750'000'000;
  for (int id = 1; id <= transactions; ++id) {
    const std::int64_t started = now - (year - (year * id) / transactions) - 3600;
    const std::int64_t stopped = started + 1800 + static_cast<std::int64_t>(rng() % 3600);
    const int roll = static_cast<int>(rng() % 100);
    const bool newest = id > transactions - stations;
    const char* status = newest && roll < 50 ? "Active" : roll < 97 ? "Completed" : "Failed";
    const std::int64_t energy = static_cast<std::int64_t>(rng() % 60'000);
    const std::string cp = "CP-" + std::to_string(10000 + static_cast<int>(rng() % static_cast<unsigned>(stations)));
    const bool done = status[0] != 'A';
    const auto at = [](std::int64_t s) {
      char buf[40];
      const std::time_t t = s;
      std::tm tm{};
      gmtime_r(&t, &tm);
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
      return std::string(buf);
    };
    copy_run(c,
        "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, "
        "stopped_at, status, energy_consumed, total_cost, meter_stop, currency, external_order_id) "
        "VALUES (?, ?, ?, 'TAG', ?, ?, ?, ?, ?, ?, ?, 'UZS', ?)",
        {Value(std::int64_t{id}), Value(cp), Value(std::int64_t{1 + id % 2}),
         // Meter readings past 2^31, as a long-lived meter gives.
         Value(std::int64_t{3'000'000'000} + id), Value(at(started)), done ? Value(at(stopped)) : Value(),
         Value(status), done ? Value(energy) : Value(), done ? Value(energy * 15 / 10) : Value(),
         done ? Value(std::int64_t{3'000'000'000} + id + energy) : Value(),
         id % 20 == 0 ? Value("ORD-" + std::to_string(id)) : Value()});
  }
  copy_run(c,
      "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) VALUES "
      "('u-1', 'admin', 'a@example.test', 'h', 'admin', 1, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'), "
      "('u-2', 'op', 'o@example.test', 'h', 'operator', 0, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  copy_run(c,
      "INSERT INTO api_keys (id, name, key_hash, prefix, user_id, created_at) "
      "VALUES ('k-1', 'feed', 'kh', 'rk_', 'u-1', '2024-01-01T00:00:00+00:00')");
  // A tag whose parent is inserted after it (the parent chain points forward in the
  // source's row order).
  copy_run(c,
      "INSERT INTO id_tags (id_tag, parent_id_tag, status, user_id, created_at, updated_at) VALUES "
      "('TAG-A', NULL, 'Accepted', 'u-1', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'), "
      "('TAG-B', NULL, 'Accepted', NULL, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  copy_run(c,
      "INSERT INTO id_tags (id_tag, parent_id_tag, status, created_at, updated_at) VALUES "
      "('TAG-C', 'TAG-B', 'Blocked', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  copy_run(c, "UPDATE id_tags SET parent_id_tag = 'TAG-C' WHERE id_tag = 'TAG-A'");
  copy_run(c,
      "INSERT INTO tariffs (name, tariff_type, price_per_kwh, price_per_minute, session_fee, currency, min_fee, "
      "max_fee, is_active, is_default, created_at, updated_at) VALUES "
      "('Night', 'PerKwh', 120, 0, 0, 'UZS', 0, 0, 1, 0, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  copy_run(c,
      "INSERT INTO discounts (id, name, bound, value, charge_point_id, is_active, created_at, updated_at) VALUES "
      "(7, 'Loyal', 1000, 10, 'CP-10001', 1, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  copy_run(c,
      "INSERT INTO reservations (id, charge_point_id, connector_id, id_tag, expiry_date, created_at) VALUES "
      "(41, 'CP-10001', 1, 'TAG-A', '2024-07-01T00:00:00+00:00', '2024-06-01T00:00:00+00:00')");
  copy_run(c,
      "INSERT INTO charging_profiles (id, charge_point_id, profile_id, schedule_json, created_at, updated_at) VALUES "
      "(3, 'CP-10000', 9, '{\"chargingRateUnit\":\"W\"}', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  copy_run(c, "COMMIT");
}

struct SqliteSite {
  testing::TempDir dir;
  Connection c;
  explicit SqliteSite(bool migrate = true)
      : c([this] {
          auto opened = Connection::open(dir.file("ocpp.db"), OpenMode::ReadWriteCreate);
          EXPECT_TRUE(opened) << opened.error().to_string();
          return std::move(*opened);
        }()) {
    if (migrate) {
      auto m = Migrator::up_on(c, Migrator::migrations());
      EXPECT_TRUE(m) << m.error().to_string();
    }
  }
};

TEST(CopyDatabase, CopiesAYearOfRowsKeepingIdsTotalsAndSequences) {
  SqliteSite site;
  seed_site(site.c, 40, 12'000);
  Connection pg = new_pg_database();

  std::vector<std::string> told;
  auto copied = copy_database(site.c, pg, [&](const TableCopied& t) { told.push_back(t.table); });
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(told.size(), copied->tables.size());

  // Every table of the source is copied, the kept totals included, with all its rows.
  std::vector<std::string> tables;
  auto listed = site.c.query(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> ?",
      std::vector<Value>{Value(std::string(kMigrationTable))}, [&](const Row& row) -> std::expected<void, DbError> {
        tables.push_back(row.text(0));
        return {};
      });
  ASSERT_TRUE(listed);
  EXPECT_EQ(tables.size(), copied->tables.size());
  std::int64_t expected_rows = 0;
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    const std::string count = "SELECT COUNT(*) FROM " + table;
    EXPECT_EQ(copy_text(pg, count), copy_text(site.c, count));
    expected_rows += std::stoll(copy_text(site.c, count));
  }
  EXPECT_EQ(copied->rows, expected_rows);
  for (const char* kept : {"completed_day_totals", "started_hour_totals", "transaction_status_counts"}) {
    EXPECT_NE(copy_text(pg, "SELECT COUNT(*) FROM " + std::string(kept)), "0") << kept;
  }
  // Referred tables are filled before the tables that refer to them.
  const auto at = [&](const char* name) { return std::find(told.begin(), told.end(), name) - told.begin(); };
  EXPECT_LT(at("charge_points"), at("transactions"));
  EXPECT_LT(at("users"), at("id_tags"));

  // Rows keep their ids and values, the 64-bit readings and the texts included.
  const std::string row =
      "SELECT id || '|' || charge_point_id || '|' || meter_start || '|' || COALESCE(meter_stop, -1) || '|' || "
      "status || '|' || COALESCE(external_order_id, '-') FROM transactions WHERE id = ?";
  for (std::int64_t id : {1, 4000, 11'980, 12'000}) {
    EXPECT_EQ(copy_text(pg, row, {Value(id)}), copy_text(site.c, row, {Value(id)}));
  }
  EXPECT_EQ(copy_text(pg, "SELECT model FROM charge_points WHERE id = 'CP-10000'"), "Модель");
  EXPECT_EQ(copy_text(pg, "SELECT parent_id_tag FROM id_tags WHERE id_tag = 'TAG-A'"), "TAG-C");
  EXPECT_EQ(copy_text(pg, "SELECT parent_id_tag FROM id_tags WHERE id_tag = 'TAG-C'"), "TAG-B");
  EXPECT_EQ(copy_text(pg, "SELECT COUNT(*) FROM tariffs WHERE name = 'Standard'"), "1");
  EXPECT_EQ(copy_text(pg, "SELECT CASE WHEN is_active THEN 'on' ELSE 'off' END FROM users WHERE id = 'u-2'"), "off");
  EXPECT_EQ(copy_text(pg, "SELECT total FROM transaction_row_count"), "12000");

  // The sequences number past the copied ids: a new row takes the next one.
  EXPECT_EQ(copy_text(pg, "SELECT nextval(pg_get_serial_sequence('\"transactions\"', 'id'))"), "12001");
  EXPECT_EQ(copy_text(pg, "INSERT INTO discounts (name, created_at, updated_at) VALUES ('x', 'a', 'b') RETURNING id"),
            "8");
  EXPECT_EQ(copy_text(pg, "INSERT INTO reservations (charge_point_id, id_tag, expiry_date, created_at) "
                     "VALUES ('CP-10001', 'T', 'a', 'b') RETURNING id"),
            "42");
  // The triggers are back on: a new transaction is counted once.
  copy_run(pg,
      "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
      "VALUES (12001, 'CP-10001', 1, 'T', 0, '2025-06-15T00:00:00+00:00', 'Active')");
  EXPECT_EQ(copy_text(pg, "SELECT total FROM transaction_row_count"), "12001");
  // The source is untouched and no lock is left behind.
  EXPECT_EQ(copy_text(site.c, "SELECT COUNT(*) FROM transactions"), "12000");
  auto free_again = try_take_active_lock(pg);
  ASSERT_TRUE(free_again);
  EXPECT_TRUE(*free_again);
}

TEST(CopyDatabase, RefusesATargetThatHoldsRowsAndLeavesItAsItWas) {
  SqliteSite site;
  seed_site(site.c, 3, 50);
  const std::string url = PostgresCluster::shared().create_database();
  Connection pg = pg_session(url);
  ASSERT_TRUE(copy_database(site.c, pg));

  // A second copy into the same database, and a copy into one that has a user of its own.
  auto again = copy_database(site.c, pg);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("already holds rows"), std::string::npos) << again.error();
  EXPECT_EQ(copy_text(pg, "SELECT COUNT(*) FROM transactions"), "50");
  EXPECT_EQ(copy_text(pg, "SELECT total FROM transaction_row_count"), "50");

  Connection other = new_pg_database();
  ASSERT_TRUE(Migrator::up_on(other, Migrator::migrations()));
  copy_run(other,
      "INSERT INTO users (id, username, email, password_hash, created_at, updated_at) "
      "VALUES ('x', 'x', 'x@example.test', 'h', 'a', 'b')");
  auto refused = copy_database(site.c, other);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("table users"), std::string::npos) << refused.error();
  EXPECT_EQ(copy_text(other, "SELECT COUNT(*) FROM charge_points"), "0");

  // A tariff of the operator's own beside the migration's default counts as a row too.
  Connection tariffs = new_pg_database();
  ASSERT_TRUE(Migrator::up_on(tariffs, Migrator::migrations()));
  copy_run(tariffs, "UPDATE tariffs SET name = 'Mine'");
  EXPECT_FALSE(copy_database(site.c, tariffs));
}

TEST(CopyDatabase, ARowTheTargetRefusesRollsTheWholeCopyBack) {
  SqliteSite site;
  seed_site(site.c, 3, 200);
  // SQLite keeps a text in an integer column; PostgreSQL refuses it, late in the copy.
  copy_run(site.c, "UPDATE transactions SET meter_stop = 'not a number' WHERE id = 199");
  Connection pg = new_pg_database();
  auto copied = copy_database(site.c, pg);
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().find("transactions"), std::string::npos) << copied.error();
  // Nothing of it stays: the migrations' own rows are back and the database is empty.
  EXPECT_EQ(copy_text(pg, "SELECT COUNT(*) FROM charge_points"), "0");
  EXPECT_EQ(copy_text(pg, "SELECT COUNT(*) FROM transactions"), "0");
  EXPECT_EQ(copy_text(pg, "SELECT name FROM tariffs"), "Standard");
  // … and it takes a copy once the row is mended.
  copy_run(site.c, "UPDATE transactions SET meter_stop = NULL WHERE id = 199");
  auto mended = copy_database(site.c, pg);
  ASSERT_TRUE(mended) << mended.error();
  EXPECT_EQ(copy_text(pg, "SELECT COUNT(*) FROM transactions"), "200");
}

TEST(CopyDatabase, RefusesWhileAServerHoldsTheTargetOrTheSourceIsBehind) {
  SqliteSite site;
  seed_site(site.c, 2, 10);
  const std::string url = PostgresCluster::shared().create_database();
  Connection server = pg_session(url);
  auto held = try_take_active_lock(server);
  ASSERT_TRUE(held);
  ASSERT_TRUE(*held);
  Connection pg = pg_session(url);
  auto refused = copy_database(site.c, pg);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("server runs"), std::string::npos) << refused.error();
  ASSERT_TRUE(release_active_lock(server));

  SqliteSite old(false);
  ASSERT_TRUE(Migrator::up_on(old.c, Migrator::migrations(), 10));
  auto behind = copy_database(old.c, pg);
  ASSERT_FALSE(behind);
  EXPECT_NE(behind.error().find("not at this release's schema"), std::string::npos) << behind.error();
}

// A session's end reaches the server on its own time: neither a closed socket nor a
// terminate request waits for the backend to let go of its locks.
void wait_until_advisory_locks_freed(Connection& watcher, std::int64_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (copy_text(watcher, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = ?",
                   {Value(pid)}) != "0") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "backend " << pid << " kept its lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(ActiveLock, OneSessionHoldsItAndItPassesOnWhenThatSessionEnds) {
  const std::string url = PostgresCluster::shared().create_database();
  auto first = std::make_unique<Connection>(pg_session(url));
  Connection second = pg_session(url);
  auto a = try_take_active_lock(*first);
  ASSERT_TRUE(a);
  EXPECT_TRUE(*a);
  EXPECT_TRUE(holds_active_lock(*first));
  auto b = try_take_active_lock(second);
  ASSERT_TRUE(b);
  EXPECT_FALSE(*b);
  EXPECT_FALSE(holds_active_lock(second));
  // The lock is per database: another database's server is not held up.
  Connection elsewhere = new_pg_database();
  auto c = try_take_active_lock(elsewhere);
  ASSERT_TRUE(c);
  EXPECT_TRUE(*c);

  // The holder's session is ended from outside (as a dead server's is): the holder sees
  // it no longer holds the lock, and the next ask takes it.
  const std::int64_t pid = std::stoll(copy_text(*first, "SELECT pg_backend_pid()"));
  copy_run(second, "SELECT pg_terminate_backend(?)", {Value(pid)});
  wait_until_advisory_locks_freed(second, pid);
  EXPECT_FALSE(holds_active_lock(*first));
  auto taken = try_take_active_lock(second);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(*taken);
  EXPECT_TRUE(holds_active_lock(second));
  first.reset();

  // Closing the holder's session frees it too.
  Connection third = pg_session(url);
  const std::int64_t second_pid = std::stoll(copy_text(second, "SELECT pg_backend_pid()"));
  second = pg_session(url);  // the old session closes here
  wait_until_advisory_locks_freed(third, second_pid);
  auto after = try_take_active_lock(third);
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);
}

}  // namespace
}  // namespace radu::db
