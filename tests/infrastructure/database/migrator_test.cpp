/*
 * Runs the migration list on new databases and checks what gets applied, what is refused, what a
 * failure leaves behind and what the down steps undo. A test typically opens a database through
 * its own TempDir, calls Migrator::up_on, with a count when only the first migrations should run,
 * and compares the recorded names, the log or the schema with what it expects. kNames is the
 * shared reference for names and order, and the down steps are picked by position in that same
 * order. Further tests check the rendered schema statements and probe the columns that the row
 * records name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/entities/all.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/schema_dump.hpp"
#include "infrastructure/database/test_support.hpp"
#include "shared/log/capture.hpp"

namespace radu::db {
namespace {

using testing::TempDir;

// The expected names in order of application; a new migration needs its name here as well. The
// numbers skip 000020, so a position is one less than the number up to 000019 (position 18) and
// two less from 000021 (position 19) on. Tests slice this list and index the migrations by
// position, so an entry put in the middle shifts them.
const std::vector<std::string> kNames = {
    "m20240101_000001_create_charge_points",
    "m20240101_000002_create_connectors",
    "m20240101_000003_create_transactions",
    "m20240101_000004_create_users",
    "m20240101_000005_create_api_keys",
    "m20240101_000006_create_id_tags",
    "m20240101_000007_create_tariffs",
    "m20240101_000008_add_billing_to_transactions",
    "m20240101_000009_add_meter_data_to_transactions",
    "m20240101_000010_add_ocpp_version_to_charge_points",
    "m20240101_000011_add_password_to_charge_points",
    "m20240101_000012_create_reservations",
    "m20240101_000013_create_charging_profiles",
    "m20240101_000014_add_external_order_id_to_transactions",
    "m20240101_000015_add_pricing_to_connectors",
    "m20240101_000016_create_discounts",
    "m20240101_000017_add_station_transaction_id_to_transactions",
    "m20240101_000018_add_report_indexes_to_transactions",
    "m20240101_000019_add_report_totals_to_transactions",
    "m20240101_000021_add_tokens_valid_from_to_users",
    "m20240101_000022_add_status_counts_to_transactions",
    "m20240101_000023_add_station_indexes_to_transactions",
    "m20240101_000024_add_token_generation_to_users",
    "m20240101_000025_add_start_prices",
    "m20240101_000026_add_revenue_by_currency",
    "m20240101_000027_extend_transaction_read_indexes",
};

// Opens an SQLite file even when the run is for PostgreSQL, for tests that rely on SQLite's own
// schema or values. Callers declare the TempDir before the connection, so the connection is
// destroyed first.
Connection open_db(const TempDir& dir) {
  auto c = Connection::open(dir.file("ocpp.db"), OpenMode::ReadWriteCreate);
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

// For the tests that run on both engines: an SQLite file, or on the PostgreSQL run a new
// PostgreSQL database.
Connection open_db_of_run(const TempDir& dir) {
  auto c = testing::open_new_database(dir);
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

// Takes the migration names out of the log, in the order they were written. The prefix with its
// opening quote is 20 characters, and 21 also counts the closing quote: "Applying migration 'abc'"
// has 24 characters, so substr(20, 3) gives "abc".
std::vector<std::string> applied_in_log(const log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& m : capture.messages()) {
    if (m.starts_with("Applying migration '")) out.push_back(m.substr(20, m.size() - 21));
  }
  return out;
}

// A file that cannot be opened reads as an empty string, which then shows up as a mismatch with
// the schema.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Migrator, ListHoldsTheMigrationsInOrder) {
  std::vector<std::string> names;
  for (const auto& m : Migrator::migrations()) names.emplace_back(m->name());
  EXPECT_EQ(names, kNames);
  // Comparing names as text gives the intended order because the date and the number have a fixed
  // width with leading zeros.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(Migrator, NewDatabaseReceivesAllThenNoneOnSecondStart) {
  TempDir dir;
  auto db = connect_database_blocking(dir.url(), PoolOptions{});
  ASSERT_TRUE(db);
  {
    // The block ends this capture before the second one starts, so the messages of the two runs
    // stay apart.
    log::Capture capture;
    ASSERT_TRUE(Migrator::up_blocking(*db));
    EXPECT_EQ(applied_in_log(capture), kNames);
    EXPECT_TRUE(capture.find(std::string(kNoPendingText)).empty());
    EXPECT_EQ(capture.messages().front(), kApplyingAllText);
  }
  auto names = db->run_blocking([](Connection& c) { return Migrator::applied(c); });
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, kNames);

  // The dump is taken between the two runs. Equal dumps show that the second start left the schema
  // alone, which the log by itself would not prove.
  std::string before = db->run_blocking([](Connection& c) -> std::expected<std::string, DbError> {
                           return testing::schema_dump(c);
                         }).value();
  log::Capture capture;
  ASSERT_TRUE(Migrator::up_blocking(*db));
  EXPECT_TRUE(applied_in_log(capture).empty());
  EXPECT_EQ(capture.find(std::string(kNoPendingText)).size(), 1u);
  std::string after = db->run_blocking([](Connection& c) -> std::expected<std::string, DbError> {
                          return testing::schema_dump(c);
                        }).value();
  EXPECT_EQ(before, after);
}

// A database of the previous release (every migration before the token instant) keeps its
// accounts: they gain an empty tokens_valid_from and generation 0, which admit every token
// they issued.
TEST(Migrator, AccountsOfThePreviousReleaseGainAnEmptyTokenInstant) {
  TempDir dir;
  Connection c = open_db(dir);
  const auto previous = std::find(kNames.begin(), kNames.end(), "m20240101_000021_add_tokens_valid_from_to_users");
  ASSERT_NE(previous, kNames.end());
  // The position of the first newer migration is also the number of migrations before it: 000021
  // stands at position 19, so the first 19 run.
  const auto before = static_cast<std::size_t>(previous - kNames.begin());
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations(), before));
  // Plain SQL, since UserEntity has fields whose columns do not exist at this point.
  ASSERT_TRUE(c.execute("INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, "
                        "updated_at) VALUES ('u1', 'alice', 'a@x', 'h', 'admin', 1, "
                        "'2024-03-01T09:00:00+00:00', '2024-03-01T09:00:00+00:00')"));
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations()));
  auto row = Select<UserEntity>().filter(eq(&UserEntity::id, std::string("u1"))).one(c);
  // The first check is that the query succeeded, the second that it found a row.
  ASSERT_TRUE(row);
  ASSERT_TRUE(*row);
  EXPECT_EQ((*row)->username, "alice");
  EXPECT_EQ((*row)->tokens_valid_from, std::nullopt);
  // And token generation 0: their tokens, which carry none, stay valid until the first change.
  EXPECT_EQ((*row)->token_generation, 0);
}

TEST(Migrator, DatabaseWithFirstSevenReceivesTheRest) {
  TempDir dir;
  Connection c = open_db(dir);
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations(), 7));
  ASSERT_EQ(Migrator::applied(c).value(), std::vector<std::string>(kNames.begin(), kNames.begin() + 7));
  // The capture starts after the first seven have run, so it holds only the names from position 7
  // on.
  log::Capture capture;
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations()));
  EXPECT_EQ(applied_in_log(capture), std::vector<std::string>(kNames.begin() + 7, kNames.end()));
  EXPECT_EQ(Migrator::applied(c).value(), kNames);
}

TEST(Migrator, UnknownRecordedNameFailsBeforeAnythingIsApplied) {
  TempDir dir;
  Connection c = open_db_of_run(dir);
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations(), 2));
  // Records a name that the list does not hold, as if a newer program had already migrated this
  // database. The run must stop on it although 24 listed migrations are still pending.
  ASSERT_TRUE(c.execute("INSERT INTO radu_migrations (version, applied_at) VALUES ('m20990101_000001_future', 1)"));
  auto r = Migrator::up_on(c, Migrator::migrations());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::Migration);
  EXPECT_NE(r.error().message().find("'m20990101_000001_future'"), std::string::npos);
  auto tables = c.execute("SELECT 1 FROM transactions");
  EXPECT_FALSE(tables);  // migration 3 did not run
}

// A migration that fails part-way leaves nothing behind and is applied at the next run.
class FailingAfterFirstStatement final : public Migration {
 public:
  std::string_view name() const override { return "m20240101_000099_half"; }
  // The table is created before the failure, so there is something to roll back. A failure ahead
  // of the first statement would prove nothing.
  std::expected<void, DbError> up(SchemaManager& s) const override {
    RADU_DB_TRY(s.create_table(CreateTable("half").column(Col("a").integer())));
    if (fail) return std::unexpected(DbError::execution("stopped"));
    return {};
  }
  std::expected<void, DbError> down(SchemaManager& s) const override { return s.drop_table(DropTable{"half"}); }
  mutable bool fail = true;
};

TEST(Migrator, FailedMigrationIsRolledBackAndRunsAgain) {
  TempDir dir;
  Connection c = open_db_of_run(dir);
  std::vector<std::unique_ptr<Migration>> list = Migrator::migrations();
  auto half = std::make_unique<FailingAfterFirstStatement>();
  // The list takes ownership of the migration, and this pointer stays good as long as the list
  // lives, since moving a unique_ptr does not move the object. The test needs it to clear the flag
  // between the two runs.
  auto* half_ptr = half.get();
  list.push_back(std::move(half));
  auto r = Migrator::up_on(c, list);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "stopped");
  // Each migration stands by itself: a failure in the last one does not undo those that finished
  // earlier in the same run.
  EXPECT_EQ(Migrator::applied(c).value(), kNames);  // the listed ones stay applied
  EXPECT_FALSE(c.execute("SELECT 1 FROM half"));    // the table was rolled back
  half_ptr->fail = false;
  ASSERT_TRUE(Migrator::up_on(c, list));
  EXPECT_EQ(Migrator::applied(c).value().back(), "m20240101_000099_half");
}

TEST(Migrator, SchemaMatchesTheGoldenDefinition) {
  TempDir dir;
  Connection c = open_db(dir);
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations()));
  const auto golden = std::filesystem::path(__FILE__).parent_path() / "golden_schema.txt";
  // The whole dump is compared, so a migration that changes the schema needs the golden text
  // changed with it.
  EXPECT_EQ(testing::schema_dump(c), read_file(golden));
}

TEST(Migrator, DefaultTariffRowIsSeeded) {
  TempDir dir;
  Connection c = open_db(dir);
  // Stops after the migration that creates the tariffs. The values are compared by position, so
  // SELECT * has to return the columns of that point.
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations(), 7));
  std::vector<std::vector<Value>> rows;
  ASSERT_TRUE(c.query("SELECT * FROM tariffs", {}, [&](const Row& row) -> std::expected<void, DbError> {
    std::vector<Value> values;
    for (int i = 0; i < row.column_count(); ++i) values.push_back(row.value(i));
    rows.push_back(std::move(values));
    return {};
  }));
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  // Integers are spelled as int64_t and the flags as 0 or 1, which is how SQLite stores them. An
  // empty Value stands for null.
  const std::vector<Value> head = {std::int64_t{1},
                                   "Standard",
                                   "Default tariff for all charge points",
                                   "PerKwh",
                                   std::int64_t{250},
                                   std::int64_t{0},
                                   std::int64_t{0},
                                   "UZS",
                                   std::int64_t{100},
                                   std::int64_t{0},
                                   std::int64_t{1},
                                   std::int64_t{1},
                                   Value(),
                                   Value()};
  EXPECT_EQ(std::vector<Value>(r.begin(), r.begin() + 14), head);
  // The two timestamps are checked by their form only. In a text such as 2025-03-07T08:00:00+00:00
  // the date fills positions 0 to 9, which puts the T at 10. A null would make std::get throw and
  // fail the test.
  for (int i : {14, 15}) {
    const auto& text = std::get<std::string>(r[i].variant());
    EXPECT_TRUE(text.ends_with("+00:00")) << text;
    EXPECT_EQ(text[10], 'T') << text;
  }
}

TEST(Migrator, DownStepsRevertWhatUpDid) {
  TempDir dir;
  Connection c = open_db(dir);
  const auto list = Migrator::migrations();
  ASSERT_TRUE(Migrator::up_on(c, list));
  SchemaManager schema(c);
  // Migration 8's down keeps its seven columns and drops only its two indexes.
  ASSERT_TRUE(list[7]->down(schema));
  EXPECT_TRUE(c.execute("SELECT tariff_id, billing_status FROM transactions"));
  // Without IF EXISTS, dropping a missing index is an error, so the failure shows that the down
  // step removed it.
  EXPECT_FALSE(c.execute("DROP INDEX idx_transactions_tariff"));
  // Migration 9's down removes its six columns.
  ASSERT_TRUE(list[8]->down(schema));
  EXPECT_FALSE(c.execute("SELECT limit_value FROM transactions"));
  // Dropping the tables in reverse order leaves no table behind.
  for (int i : {24, 21, 20, 18, 15, 12, 11, 6, 5, 4, 3, 2, 1, 0}) ASSERT_TRUE(list[i]->down(schema)) << i;
  // Starting at -1 keeps a callback that did not run from looking like a count of zero. The query
  // leaves out the migrator's own table and sqlite_sequence, which SQLite creates for
  // AUTOINCREMENT and does not allow to be dropped.
  std::int64_t count = -1;
  ASSERT_TRUE(
      c.query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN "
              "('radu_migrations', 'sqlite_sequence')",
              {}, [&](const Row& row) -> std::expected<void, DbError> {
                count = row.int64(0);
                return {};
              }));
  EXPECT_EQ(count, 0);
}

TEST(Schema, RendersTheFixedSqliteText) {
  // SQLite accepts AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, so a big integer
  // key renders as integer while the plain column below stays bigint.
  EXPECT_EQ(Col("id").big_integer().not_null().primary_key().auto_increment().render(),
            "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT");
  EXPECT_EQ(Col("n").big_integer().not_null().default_value(0).render(), "\"n\" bigint NOT NULL DEFAULT 0");
  EXPECT_EQ(Col("q").string().default_value("it's").render(), "\"q\" varchar DEFAULT 'it''s'");
  EXPECT_EQ(Col("a").boolean().not_null().default_value(true).render(), "\"a\" boolean NOT NULL DEFAULT TRUE");
  EXPECT_EQ(quote_ident("we\"ird"), "\"we\"\"ird\"");
  // Three alterations have no rendering: one without a change, one with two changes, since SQLite
  // takes one per ALTER TABLE, and a changed column type, for which SQLite has no statement.
  EXPECT_FALSE(AlterTable("t").render());
  EXPECT_FALSE(AlterTable("t").add_column(Col("a").integer()).drop_column("b").render());
  EXPECT_FALSE(AlterTable("t").modify_column(Col("a").integer()).render());
  EXPECT_EQ(AlterTable("t").rename_column("a", "b").render().value(), "ALTER TABLE \"t\" RENAME COLUMN \"a\" TO \"b\"");
  EXPECT_EQ((DropIndex{"i", true}).render(), "DROP INDEX IF EXISTS \"i\"");
  EXPECT_EQ((DropTable{"t", false}).render(), "DROP TABLE \"t\"");
}

// Every column of every row record is created by the migrations as they are listed: a
// field added to a row record (and its column table) without a migration that adds the
// column, or with one that is not in Migrator::migrations(), fails here by its name.
template <class... Entities>
std::vector<std::string> columns_the_schema_lacks(Connection& c) {
  std::vector<std::string> missing;
  // The type_identity argument carries only the type, so the fold below can call the lambda once
  // for each entity without building a row record.
  auto check = [&]<class E>(std::type_identity<E>) {
    for (std::string_view column : column_names<E>()) {
      // Qualified, as the statements name columns: a bare quoted name that matches no
      // column would read as a text.
      const std::string probe = "SELECT " + quote_ident(E::kTable) + "." + quote_ident(column) + " FROM " +
                                quote_ident(E::kTable) + " WHERE 1 = 0";
      // WHERE 1 = 0 selects no rows, yet the statement still has to resolve the table and column
      // names, so an unknown column fails even in an empty table. Failures are collected, so one
      // run reports all the missing columns.
      if (auto r = c.execute(probe); !r) {
        missing.push_back(std::string(E::kTable) + "." + std::string(column) + ": " + r.error().to_string());
      }
    }
  };
  (check(std::type_identity<Entities>{}), ...);
  return missing;
}

TEST(Migrator, CreatesEveryColumnOfEveryRowRecord) {
  TempDir dir;
  Connection c = open_db(dir);
  ASSERT_TRUE(Migrator::up_on(c, Migrator::migrations()));
  // The entities are listed by hand: a new row record is checked only once it is added here. The
  // extra parentheses keep the macro from splitting its arguments at the template's commas.
  EXPECT_EQ((columns_the_schema_lacks<ChargePointEntity, ConnectorEntity, TransactionEntity, UserEntity, ApiKeyEntity,
                                      IdTagEntity, ReservationEntity, ChargingProfileEntity>(c)),
            std::vector<std::string>{});
  // The probe itself tells a missing column.
  const auto probe = c.execute(R"(SELECT "charge_points"."not_a_column" FROM "charge_points" WHERE 1 = 0)");
  ASSERT_FALSE(probe);
  // The error must name the column, so that a probe failing for another reason does not count as
  // proof.
  EXPECT_NE(probe.error().to_string().find("not_a_column"), std::string::npos) << probe.error().to_string();
}

}  // namespace
}  // namespace radu::db
