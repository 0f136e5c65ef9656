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

// The texts differ by engine in four places: the upserts name the stored row's column
// with its table on PostgreSQL (where "completed" alone could be the proposed row's), the
// null-safe comparison is IS DISTINCT FROM there, instr is strpos, and its tables keep a
// row id.
std::string totals_q(const Dialect& d, std::string_view table) {
  return d.stored_row_column_prefix(table);
}

// The key expressions, written once for the triggers and the back-fill ("R" is the row).
std::string day_of(std::string_view r, const Dialect& d) {
  const std::string col = std::string(r) + ".\"stopped_at\"";
  return "substr(" + col + ", 1, " + d.text_position(col, "'T'") + " - 1)";
}
std::string hour_of(std::string_view r, const Dialect& d) {
  const std::string col = std::string(r) + ".\"started_at\"";
  return "substr(" + col + ", 1, " + d.text_position(col, "'T'") + " + 2)";
}
std::string is_day_row(std::string_view r) {
  const std::string R(r);
  return R + ".\"status\" = 'Completed' AND " + R + ".\"stopped_at\" IS NOT NULL";
}
std::string is_station_row(std::string_view r) { return std::string(r) + ".\"status\" = 'Completed'"; }

std::string add_day(std::string_view r, const Dialect& d) {
  const std::string R(r);
  const std::string q = totals_q(d, "completed_day_totals");
  return "INSERT INTO \"completed_day_totals\" (\"day\", \"completed\", \"revenue\", \"energy_wh\") SELECT " +
         day_of(R, d) + ", 1, COALESCE(" + R + ".\"total_cost\", 0), COALESCE(" + R +
         ".\"energy_consumed\", 0) WHERE " + is_day_row(R) +
         " ON CONFLICT (\"day\") DO UPDATE SET \"completed\" = " + q +
         "\"completed\" + 1, "
         "\"revenue\" = " +
         q + "\"revenue\" + excluded.\"revenue\", \"energy_wh\" = " + q + "\"energy_wh\" + excluded.\"energy_wh\";";
}
std::string sub_day(std::string_view r, const Dialect& d) {
  const std::string R(r);
  return "UPDATE \"completed_day_totals\" SET \"completed\" = \"completed\" - 1, \"revenue\" = \"revenue\" - "
         "COALESCE(" +
         R + ".\"total_cost\", 0), \"energy_wh\" = \"energy_wh\" - COALESCE(" + R + ".\"energy_consumed\", 0) WHERE " +
         is_day_row(R) + " AND \"day\" = " + day_of(R, d) + ";";
}
std::string add_station(std::string_view r, const Dialect& d) {
  const std::string R(r);
  const std::string q = totals_q(d, "completed_station_totals");
  return "INSERT INTO \"completed_station_totals\" (\"charge_point_id\", \"completed\", \"energy_wh\") SELECT " + R +
         ".\"charge_point_id\", 1, COALESCE(" + R + ".\"energy_consumed\", 0) WHERE " + is_station_row(R) +
         " ON CONFLICT (\"charge_point_id\") DO UPDATE SET \"completed\" = " + q +
         "\"completed\" + 1, "
         "\"energy_wh\" = " +
         q + "\"energy_wh\" + excluded.\"energy_wh\";";
}
std::string sub_station(std::string_view r) {
  const std::string R(r);
  return "UPDATE \"completed_station_totals\" SET \"completed\" = \"completed\" - 1, \"energy_wh\" = \"energy_wh\" - "
         "COALESCE(" +
         R + ".\"energy_consumed\", 0) WHERE " + is_station_row(R) + " AND \"charge_point_id\" = " + R +
         ".\"charge_point_id\";";
}
std::string add_hour(std::string_view r, const Dialect& d) {
  const std::string R(r);
  const std::string q = totals_q(d, "started_hour_totals");
  return "INSERT INTO \"started_hour_totals\" (\"hour\", \"started\", \"energy_wh\") SELECT " + hour_of(R, d) +
         ", 1, COALESCE(" + R +
         ".\"energy_consumed\", 0) WHERE true ON CONFLICT (\"hour\") DO UPDATE SET "
         "\"started\" = " +
         q + "\"started\" + 1, \"energy_wh\" = " + q + "\"energy_wh\" + excluded.\"energy_wh\";";
}
std::string sub_hour(std::string_view r, const Dialect& d) {
  const std::string R(r);
  return "UPDATE \"started_hour_totals\" SET \"started\" = \"started\" - 1, \"energy_wh\" = \"energy_wh\" - COALESCE(" +
         R + ".\"energy_consumed\", 0) WHERE \"hour\" = " + hour_of(R, d) + ";";
}

std::vector<std::string> totals_statements(const Dialect& d) {
  const std::string no_rowid(d.without_rowid());
  std::vector<std::string> out = {
      "CREATE TABLE \"transaction_row_count\" (\"id\" integer NOT NULL PRIMARY KEY CHECK (\"id\" = 1), "
      "\"total\" bigint NOT NULL)",
      "CREATE TABLE \"completed_day_totals\" (\"day\" varchar NOT NULL PRIMARY KEY, \"completed\" bigint NOT NULL, "
      "\"revenue\" bigint NOT NULL, \"energy_wh\" bigint NOT NULL)" +
          no_rowid,
      "CREATE TABLE \"completed_station_totals\" (\"charge_point_id\" varchar NOT NULL PRIMARY KEY, "
      "\"completed\" bigint NOT NULL, \"energy_wh\" bigint NOT NULL)" +
          no_rowid,
      "CREATE TABLE \"started_hour_totals\" (\"hour\" varchar NOT NULL PRIMARY KEY, \"started\" bigint NOT NULL, "
      "\"energy_wh\" bigint NOT NULL)" +
          no_rowid,
      "CREATE INDEX \"idx_transactions_id\" ON \"transactions\" (\"id\")",

      // The rows stored so far.
      "INSERT INTO \"transaction_row_count\" (\"id\", \"total\") SELECT 1, COUNT(*) FROM \"transactions\"",
      "INSERT INTO \"completed_day_totals\" (\"day\", \"completed\", \"revenue\", \"energy_wh\") SELECT " +
          day_of("t", d) +
          ", COUNT(*), COALESCE(SUM(t.\"total_cost\"), 0), COALESCE(SUM(t.\"energy_consumed\"), 0) "
          "FROM \"transactions\" AS t WHERE " +
          is_day_row("t") + " GROUP BY 1",
      "INSERT INTO \"completed_station_totals\" (\"charge_point_id\", \"completed\", \"energy_wh\") SELECT "
      "t.\"charge_point_id\", COUNT(*), COALESCE(SUM(t.\"energy_consumed\"), 0) FROM \"transactions\" AS t WHERE " +
          is_station_row("t") + " GROUP BY 1",
      "INSERT INTO \"started_hour_totals\" (\"hour\", \"started\", \"energy_wh\") SELECT " + hour_of("t", d) +
          ", COUNT(*), COALESCE(SUM(t.\"energy_consumed\"), 0) FROM \"transactions\" AS t GROUP BY 1",
  };
  const std::string ne = " " + std::string(d.null_safe_differs()) + " ";
  auto changed = [&ne](std::string_view column) {
    const std::string c(column);
    return "OLD.\"" + c + "\"" + ne + "NEW.\"" + c + "\"";
  };
  const std::string day_changed = changed("status") + " OR " + changed("stopped_at") + " OR " + changed("total_cost") +
                                  " OR " + changed("energy_consumed");
  const std::string station_changed =
      changed("status") + " OR " + changed("charge_point_id") + " OR " + changed("energy_consumed");
  const std::string hour_changed = changed("started_at") + " OR " + changed("energy_consumed");
  const RowTrigger triggers[] = {
      {"trg_transactions_totals_insert", "INSERT", "transactions", "",
       "UPDATE \"transaction_row_count\" SET \"total\" = \"total\" + 1 WHERE \"id\" = 1; " + add_day("NEW", d) + " " +
           add_station("NEW", d) + " " + add_hour("NEW", d)},
      {"trg_transactions_totals_delete", "DELETE", "transactions", "",
       "UPDATE \"transaction_row_count\" SET \"total\" = \"total\" - 1 WHERE \"id\" = 1; " + sub_day("OLD", d) + " " +
           sub_station("OLD") + " " + sub_hour("OLD", d)},
      // Updates touch a total only when a column it reads changes (meter values do not).
      {"trg_transactions_totals_update_day", "UPDATE", "transactions", day_changed,
       sub_day("OLD", d) + " " + add_day("NEW", d)},
      {"trg_transactions_totals_update_station", "UPDATE", "transactions", station_changed,
       sub_station("OLD") + " " + add_station("NEW", d)},
      {"trg_transactions_totals_update_hour", "UPDATE", "transactions", hour_changed,
       sub_hour("OLD", d) + " " + add_hour("NEW", d)},
  };
  for (const auto& t : triggers) {
    for (auto& sql : render_trigger(t, d)) out.push_back(std::move(sql));
  }
  return out;
}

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
  for (const auto& sql : totals_statements(schema.dialect())) RADU_DB_TRY(run(schema, sql));
  return {};
}

std::expected<void, DbError> m20240101_000019_add_report_totals_to_transactions_step::down(
    SchemaManager& schema) const {
  for (const char* name : kTriggers) {
    for (const auto& sql : render_drop_trigger(name, "transactions", schema.dialect())) RADU_DB_TRY(run(schema, sql));
  }
  RADU_DB_TRY(schema.drop_index(DropIndex{kIdIndex}));
  for (const char* name : kTables) RADU_DB_TRY(schema.drop_table(DropTable{name}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
