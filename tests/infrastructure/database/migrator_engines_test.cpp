// The migrations on PostgreSQL: the schema they make (a golden text of its own), and the
// same seed row and the same trigger-kept totals as on SQLite for the same changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/schema_dump.hpp"
#include "infrastructure/database/test_support.hpp"
#include "support/postgres_cluster.hpp"

namespace radu::db {
namespace {

using radu::test::PostgresCluster;

// Opens a connection to a database that the shared cluster creates for this call, so one test's
// rows do not reach another's. The check is EXPECT_TRUE because ASSERT_TRUE returns without a
// value, which a function returning a Connection cannot do.
Connection open_engine_pg() {
  auto& cluster = PostgresCluster::shared();
  auto target = parse_postgres_url(cluster.create_database());
  auto c = Connection::open_postgres(*target);
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

// Finds the golden text beside this source through __FILE__. A file that cannot be opened gives an
// empty string, so the comparison with the dump reports it as a difference.
std::string read_engine_golden(const char* name) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns a result into text that can be compared across engines: each row ends in a newline,
// columns are joined by "|", and a null reads NULL, so a row of 1 and null gives "1|NULL". A query
// without rows gives an empty string.
std::string rows_text(Connection& c, const std::string& sql) {
  std::string out;
  auto r = c.query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
    for (int i = 0; i < row.column_count(); ++i) {
      out += (i ? "|" : "") + (row.type(i) == StoredType::Null ? std::string("NULL") : row.text(i));
    }
    out += "\n";
    return {};
  });
  // Returns the failure in place of any rows collected so far, so a failed query cannot pass for
  // an empty result.
  if (!r) return "error: " + r.error().to_string();
  return out;
}

TEST(MigratorPostgres, SchemaMatchesTheGoldenDefinitionAndRunsOnce) {
  Connection c = open_engine_pg();
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations()));
  EXPECT_EQ(testing::postgres_schema_dump(c), read_engine_golden("golden_schema_postgres.txt"));
  // The second run must succeed with nothing left to apply. A migration recorded twice would make
  // the applied list longer than the names of the migrations.
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations()));
  auto applied = Migrator::applied(c);
  ASSERT_TRUE(applied);
  std::vector<std::string> names;
  for (const auto& m : Migrator::migrations()) names.emplace_back(m->name());
  EXPECT_EQ(*applied, names);
}

// The same changes of transactions (starts, stops, bills, a status text, a delete, a
// charge point's cascading delete, a currency) leave the same totals and counts on both engines, and
// the seed tariff reads the same.
TEST(MigratorPostgres, TriggersKeepTheSameTotalsAsSqlite) {
  testing::TempDir dir;
  auto lite = Connection::open(dir.file("ocpp.db"), OpenMode::ReadWriteCreate);
  ASSERT_TRUE(lite);
  Connection pg = open_engine_pg();
  // The order matters: the updates address transactions 1, 2 and 3 by the ids the new databases
  // give the inserts. A meter start of 3000000000 is above 2147483647, so it needs a 64-bit column
  // on PostgreSQL. Transaction 3 starts on 8 March and stops on 9 March, so its start and
  // completion fall on different days before the delete of CP2 takes it away.
  const char* changes[] = {
      "INSERT INTO charge_points (id, vendor, model, registered_at) VALUES ('CP1', 'v', 'm', '2025-03-07T08:00:00Z')",
      "INSERT INTO charge_points (id, vendor, model, registered_at) VALUES ('CP2', 'v', 'm', '2025-03-07T08:00:00Z')",
      "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at) "
      "VALUES ('CP1', 1, 'T', 3000000000, '2025-03-07T08:15:00+00:00')",
      "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at) "
      "VALUES ('CP1', 2, 'T', 100, '2025-03-07T09:15:00+00:00')",
      "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at) "
      "VALUES ('CP2', 1, 'T', 0, '2025-03-08T23:59:00+00:00')",
      "UPDATE transactions SET status = 'Completed', meter_stop = 3000005000, energy_consumed = 5000, "
      "stopped_at = '2025-03-07T10:00:00+00:00' WHERE id = 1",
      "UPDATE transactions SET total_cost = 1250 WHERE id = 1",
      "UPDATE transactions SET last_meter_value = 150 WHERE id = 2",
      "UPDATE transactions SET currency = 'EUR' WHERE id = 1",
      "UPDATE transactions SET status = 'Completed', meter_stop = 900, energy_consumed = 800, "
      "stopped_at = '2025-03-09T00:10:00+00:00', total_cost = 99 WHERE id = 3",
      "UPDATE transactions SET status = 'Faulted' WHERE id = 2",
      "DELETE FROM transactions WHERE id = 2",
      "DELETE FROM charge_points WHERE id = 'CP2'",
  };
  // Both schemas come first, so the triggers are in place from the first insert.
  ASSERT_TRUE(Migrator::up_on(*lite, Migrator::migrations()));
  ASSERT_TRUE(Migrator::up_on(pg, Migrator::migrations()));
  for (const char* sql : changes) {
    SCOPED_TRACE(sql);
    ASSERT_TRUE(lite->execute(sql));
    auto r = pg.execute(sql);
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // Reads that may return several rows are ordered, since neither engine promises a row order
  // without ORDER BY.
  const char* reads[] = {
      "SELECT total FROM transaction_row_count",
      "SELECT day, completed, revenue, energy_wh FROM completed_day_totals ORDER BY day",
      "SELECT charge_point_id, completed, energy_wh FROM completed_station_totals ORDER BY charge_point_id",
      "SELECT hour, started, energy_wh FROM started_hour_totals ORDER BY hour",
      "SELECT status, total FROM transaction_status_counts ORDER BY status",
      "SELECT charge_point_id, status, total, meter_energy_wh FROM station_status_counts "
      "ORDER BY charge_point_id, status",
      "SELECT day, currency, completed, revenue FROM completed_day_revenue ORDER BY day, currency",
      "SELECT id, name, price_per_kwh, is_active, is_default FROM tariffs",
  };
  for (const char* sql : reads) {
    SCOPED_TRACE(sql);
    // SQLite's answer is the expected value; no totals are written down here. The check for empty
    // text keeps two empty results from counting as agreement.
    const std::string expected = rows_text(*lite, sql);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(rows_text(pg, sql), expected);
  }
}

TEST(MigratorPostgres, DownStepsRevertWhatUpDid) {
  Connection c = open_engine_pg();
  const auto list = Migrator::migrations();
  ASSERT_TRUE(Migrator::up_on(c, list));
  SchemaManager schema(c);
  // Positions count from zero, so list[7] is migration 8 and list[8] is migration 9. They run
  // before the loop because they alter transactions, which the loop drops at position 2.
  ASSERT_TRUE(list[7]->down(schema));
  ASSERT_TRUE(list[8]->down(schema));
  for (int i : {24, 21, 20, 18, 15, 12, 11, 6, 5, 4, 3, 2, 1, 0}) {
    auto r = list[i]->down(schema);
    ASSERT_TRUE(r) << i << ": " << r.error().to_string();
  }
  EXPECT_EQ(rows_text(c,
                      "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
                      "AND table_name <> 'radu_migrations'"),
            "");
  // On PostgreSQL a trigger's function is an object of its own that outlives the dropped table, so
  // the down steps have to remove the functions too.
  EXPECT_EQ(rows_text(c, "SELECT proname FROM pg_proc WHERE pronamespace = 'public'::regnamespace"), "");
}

}  // namespace
}  // namespace radu::db
