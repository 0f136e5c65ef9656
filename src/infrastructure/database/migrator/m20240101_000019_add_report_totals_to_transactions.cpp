// Totals of the operators' reports, kept by triggers on the transactions table so that
// they change in the same database transaction as the rows they summarise (a start, a
// stop, a bill, a restated stop, a cascading delete of a charge point):
//   transaction_row_count     one row: how many transactions are stored
//   completed_day_totals      per UTC day of the stop (the stored text before its "T"):
//                             the Completed transactions that have a stop time, their
//                             total_cost and energy_consumed sums
//   completed_station_totals  per charge point: the Completed transactions and their
//                             energy_consumed sum
//   started_hour_totals       per UTC hour of the start (the stored text up to the hour,
//                             "2025-03-07T08"): every transaction and its energy sum
// and an index of the id alone, narrow enough that stepping over the rows before a deep
// page reads a small fraction of the pages the table itself would.
// An absent amount or energy adds 0. A row whose count has gone back to 0 stays and
// reads as no row. The up step fills the tables from the rows already stored.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000019_add_report_totals_to_transactions)

namespace radu::db::migrations {
namespace {

// The key expressions, written once for the triggers and the back-fill ("R" is the row).
#define RADU_DAY_OF(R) "substr(" R ".\"stopped_at\", 1, instr(" R ".\"stopped_at\", 'T') - 1)"
#define RADU_HOUR_OF(R) "substr(" R ".\"started_at\", 1, instr(" R ".\"started_at\", 'T') + 2)"
#define RADU_IS_DAY_ROW(R) R ".\"status\" = 'Completed' AND " R ".\"stopped_at\" IS NOT NULL"
#define RADU_IS_STATION_ROW(R) R ".\"status\" = 'Completed'"

#define RADU_ADD_DAY(R) \
  "INSERT INTO \"completed_day_totals\" (\"day\", \"completed\", \"revenue\", \"energy_wh\") SELECT " RADU_DAY_OF( \
      R) ", 1, COALESCE(" R ".\"total_cost\", 0), COALESCE(" R ".\"energy_consumed\", 0) WHERE " RADU_IS_DAY_ROW(R)  \
  " ON CONFLICT (\"day\") DO UPDATE SET \"completed\" = \"completed\" + 1, "                                     \
  "\"revenue\" = \"revenue\" + excluded.\"revenue\", \"energy_wh\" = \"energy_wh\" + excluded.\"energy_wh\";"
#define RADU_SUB_DAY(R)                                                                                            \
  "UPDATE \"completed_day_totals\" SET \"completed\" = \"completed\" - 1, \"revenue\" = \"revenue\" - COALESCE(" R \
  ".\"total_cost\", 0), \"energy_wh\" = \"energy_wh\" - COALESCE(" R                                               \
  ".\"energy_consumed\", 0) WHERE " RADU_IS_DAY_ROW(R) " AND \"day\" = " RADU_DAY_OF(R) ";"
#define RADU_ADD_STATION(R) \
  "INSERT INTO \"completed_station_totals\" (\"charge_point_id\", \"completed\", \"energy_wh\") SELECT " R        \
  ".\"charge_point_id\", 1, COALESCE(" R ".\"energy_consumed\", 0) WHERE " RADU_IS_STATION_ROW(R)                \
  " ON CONFLICT (\"charge_point_id\") DO UPDATE SET \"completed\" = \"completed\" + 1, "                         \
  "\"energy_wh\" = \"energy_wh\" + excluded.\"energy_wh\";"
#define RADU_SUB_STATION(R)                                                                                     \
  "UPDATE \"completed_station_totals\" SET \"completed\" = \"completed\" - 1, \"energy_wh\" = \"energy_wh\" - " \
  "COALESCE(" R ".\"energy_consumed\", 0) WHERE " RADU_IS_STATION_ROW(R) " AND \"charge_point_id\" = " R        \
                                                                         ".\"charge_point_id\";"
#define RADU_ADD_HOUR(R)                                                                             \
  "INSERT INTO \"started_hour_totals\" (\"hour\", \"started\", \"energy_wh\") SELECT " RADU_HOUR_OF( \
      R) ", 1, COALESCE(" R                                                                          \
         ".\"energy_consumed\", 0) WHERE true ON CONFLICT (\"hour\") DO UPDATE SET "                 \
         "\"started\" = \"started\" + 1, \"energy_wh\" = \"energy_wh\" + excluded.\"energy_wh\";"
#define RADU_SUB_HOUR(R)                                                                                          \
  "UPDATE \"started_hour_totals\" SET \"started\" = \"started\" - 1, \"energy_wh\" = \"energy_wh\" - COALESCE(" R \
  ".\"energy_consumed\", 0) WHERE \"hour\" = " RADU_HOUR_OF(R) ";"

constexpr const char* kStatements[] = {
    "CREATE TABLE \"transaction_row_count\" (\"id\" integer NOT NULL PRIMARY KEY CHECK (\"id\" = 1), "
    "\"total\" bigint NOT NULL)",
    "CREATE TABLE \"completed_day_totals\" (\"day\" varchar NOT NULL PRIMARY KEY, \"completed\" bigint NOT NULL, "
    "\"revenue\" bigint NOT NULL, \"energy_wh\" bigint NOT NULL) WITHOUT ROWID",
    "CREATE TABLE \"completed_station_totals\" (\"charge_point_id\" varchar NOT NULL PRIMARY KEY, "
    "\"completed\" bigint NOT NULL, \"energy_wh\" bigint NOT NULL) WITHOUT ROWID",
    "CREATE TABLE \"started_hour_totals\" (\"hour\" varchar NOT NULL PRIMARY KEY, \"started\" bigint NOT NULL, "
    "\"energy_wh\" bigint NOT NULL) WITHOUT ROWID",
    "CREATE INDEX \"idx_transactions_id\" ON \"transactions\" (\"id\")",

    // The rows stored so far.
    "INSERT INTO \"transaction_row_count\" (\"id\", \"total\") SELECT 1, COUNT(*) FROM \"transactions\"",
    "INSERT INTO \"completed_day_totals\" (\"day\", \"completed\", \"revenue\", \"energy_wh\") SELECT " RADU_DAY_OF(
        "t") ", COUNT(*), COALESCE(SUM(t.\"total_cost\"), 0), COALESCE(SUM(t.\"energy_consumed\"), 0) "
             "FROM \"transactions\" AS t WHERE " RADU_IS_DAY_ROW("t") " GROUP BY 1",
    "INSERT INTO \"completed_station_totals\" (\"charge_point_id\", \"completed\", \"energy_wh\") SELECT "
    "t.\"charge_point_id\", COUNT(*), COALESCE(SUM(t.\"energy_consumed\"), 0) FROM \"transactions\" AS t WHERE " RADU_IS_STATION_ROW(
        "t") " GROUP BY 1",
    "INSERT INTO \"started_hour_totals\" (\"hour\", \"started\", \"energy_wh\") SELECT " RADU_HOUR_OF(
        "t") ", COUNT(*), COALESCE(SUM(t.\"energy_consumed\"), 0) FROM \"transactions\" AS t GROUP BY 1",

    "CREATE TRIGGER \"trg_transactions_totals_insert\" AFTER INSERT ON \"transactions\" BEGIN "
    "UPDATE \"transaction_row_count\" SET \"total\" = \"total\" + 1 WHERE \"id\" = 1; " RADU_ADD_DAY(
        "NEW") " " RADU_ADD_STATION("NEW") " " RADU_ADD_HOUR("NEW") " END",
    "CREATE TRIGGER \"trg_transactions_totals_delete\" AFTER DELETE ON \"transactions\" BEGIN "
    "UPDATE \"transaction_row_count\" SET \"total\" = \"total\" - 1 WHERE \"id\" = 1; " RADU_SUB_DAY(
        "OLD") " " RADU_SUB_STATION("OLD") " " RADU_SUB_HOUR("OLD") " END",
    // Updates touch a total only when a column it reads changes (meter values do not).
    "CREATE TRIGGER \"trg_transactions_totals_update_day\" AFTER UPDATE ON \"transactions\" WHEN "
    "OLD.\"status\" IS NOT NEW.\"status\" OR OLD.\"stopped_at\" IS NOT NEW.\"stopped_at\" OR "
    "OLD.\"total_cost\" IS NOT NEW.\"total_cost\" OR OLD.\"energy_consumed\" IS NOT NEW.\"energy_consumed\" "
    "BEGIN " RADU_SUB_DAY("OLD") " " RADU_ADD_DAY("NEW") " END",
    "CREATE TRIGGER \"trg_transactions_totals_update_station\" AFTER UPDATE ON \"transactions\" WHEN "
    "OLD.\"status\" IS NOT NEW.\"status\" OR OLD.\"charge_point_id\" IS NOT NEW.\"charge_point_id\" OR "
    "OLD.\"energy_consumed\" IS NOT NEW.\"energy_consumed\" "
    "BEGIN " RADU_SUB_STATION("OLD") " " RADU_ADD_STATION("NEW") " END",
    "CREATE TRIGGER \"trg_transactions_totals_update_hour\" AFTER UPDATE ON \"transactions\" WHEN "
    "OLD.\"started_at\" IS NOT NEW.\"started_at\" OR OLD.\"energy_consumed\" IS NOT NEW.\"energy_consumed\" "
    "BEGIN " RADU_SUB_HOUR("OLD") " " RADU_ADD_HOUR("NEW") " END",
};

constexpr const char* kTriggers[] = {"trg_transactions_totals_update_hour", "trg_transactions_totals_update_station",
                                     "trg_transactions_totals_update_day", "trg_transactions_totals_delete",
                                     "trg_transactions_totals_insert"};
constexpr const char* kIdIndex = "idx_transactions_id";
constexpr const char* kTables[] = {"started_hour_totals", "completed_station_totals", "completed_day_totals",
                                   "transaction_row_count"};

std::expected<void, DbError> run(SchemaManager& schema, const std::string& sql) {
  auto r = schema.connection().execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, DbError> m20240101_000019_add_report_totals_to_transactions_step::up(SchemaManager& schema) const {
  for (const char* sql : kStatements) RADU_DB_TRY(run(schema, sql));
  return {};
}

std::expected<void, DbError> m20240101_000019_add_report_totals_to_transactions_step::down(
    SchemaManager& schema) const {
  for (const char* name : kTriggers) RADU_DB_TRY(run(schema, std::string("DROP TRIGGER IF EXISTS \"") + name + "\""));
  RADU_DB_TRY(schema.drop_index(DropIndex{kIdIndex}));
  for (const char* name : kTables) RADU_DB_TRY(schema.drop_table(DropTable{name}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations

#undef RADU_SUB_HOUR
#undef RADU_ADD_HOUR
#undef RADU_SUB_STATION
#undef RADU_ADD_STATION
#undef RADU_SUB_DAY
#undef RADU_ADD_DAY
#undef RADU_IS_STATION_ROW
#undef RADU_IS_DAY_ROW
#undef RADU_HOUR_OF
#undef RADU_DAY_OF
