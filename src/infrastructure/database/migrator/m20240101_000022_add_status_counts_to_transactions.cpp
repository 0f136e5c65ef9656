// Counts of the transactions by stored status text, kept by triggers on the
// transactions table in the same database transaction as the rows (a start, a stop, a
// status change, a cascading delete of a charge point), so that a list narrowed by
// status or by charge point learns its total without reading the rows:
//   transaction_status_counts  per status text: how many transactions have it
//   station_status_counts      per charge point and status text: how many, and the
//                              sum of meter_stop − meter_start over those that have a
//                              meter stop (the statistics' energy, in Wh)
// The key is the text as stored, so every text that reads as Failed has its own row.
// A row whose count has gone back to 0 stays and reads as no row. The up step fills
// the tables from the rows already stored.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000022_add_status_counts_to_transactions)

namespace radu::db::migrations {
namespace {

// The texts differ by engine in three places: the upserts name the stored row's column
// with its table on PostgreSQL (where "total" alone could be the proposed row's), the
// null-safe comparison is IS DISTINCT FROM there, and its tables keep a row id.
std::string counts_q(const Dialect& d, std::string_view table) {
  return d.stored_row_column_prefix(table);
}

// The statistics' energy of a row ("R"): 0 without a meter stop.
std::string meter_energy(std::string_view r) {
  const std::string R(r);
  return "COALESCE(" + R + ".\"meter_stop\" - " + R + ".\"meter_start\", 0)";
}
std::string add_status_count(std::string_view r, const Dialect& d) {
  const std::string R(r);
  return "INSERT INTO \"transaction_status_counts\" (\"status\", \"total\") VALUES (" + R +
         ".\"status\", 1) "
         "ON CONFLICT (\"status\") DO UPDATE SET \"total\" = " +
         counts_q(d, "transaction_status_counts") + "\"total\" + 1;";
}
std::string sub_status_count(std::string_view r) {
  return "UPDATE \"transaction_status_counts\" SET \"total\" = \"total\" - 1 WHERE \"status\" = " + std::string(r) +
         ".\"status\";";
}
std::string add_station_count(std::string_view r, const Dialect& d) {
  const std::string R(r);
  const std::string q = counts_q(d, "station_status_counts");
  return "INSERT INTO \"station_status_counts\" (\"charge_point_id\", \"status\", \"total\", \"meter_energy_wh\") "
         "VALUES (" +
         R + ".\"charge_point_id\", " + R + ".\"status\", 1, " + meter_energy(R) +
         ") ON CONFLICT (\"charge_point_id\", \"status\") DO UPDATE SET \"total\" = " + q +
         "\"total\" + 1, "
         "\"meter_energy_wh\" = " +
         q + "\"meter_energy_wh\" + excluded.\"meter_energy_wh\";";
}
std::string sub_station_count(std::string_view r) {
  const std::string R(r);
  return "UPDATE \"station_status_counts\" SET \"total\" = \"total\" - 1, \"meter_energy_wh\" = "
         "\"meter_energy_wh\" - " +
         meter_energy(R) + " WHERE \"charge_point_id\" = " + R +
         ".\"charge_point_id\" "
         "AND \"status\" = " +
         R + ".\"status\";";
}

std::vector<std::string> status_count_statements(const Dialect& d) {
  const std::string ne = " " + std::string(d.null_safe_differs()) + " ";
  std::vector<std::string> out = {
      "CREATE TABLE \"transaction_status_counts\" (\"status\" varchar NOT NULL PRIMARY KEY, "
      "\"total\" bigint NOT NULL)" +
          std::string(d.without_rowid()),
      "CREATE TABLE \"station_status_counts\" (\"charge_point_id\" varchar NOT NULL, \"status\" varchar NOT NULL, "
      "\"total\" bigint NOT NULL, \"meter_energy_wh\" bigint NOT NULL, "
      "PRIMARY KEY (\"charge_point_id\", \"status\"))" +
          std::string(d.without_rowid()),

      // The rows stored so far.
      "INSERT INTO \"transaction_status_counts\" (\"status\", \"total\") SELECT t.\"status\", COUNT(*) "
      "FROM \"transactions\" AS t GROUP BY t.\"status\"",
      "INSERT INTO \"station_status_counts\" (\"charge_point_id\", \"status\", \"total\", \"meter_energy_wh\") "
      "SELECT t.\"charge_point_id\", t.\"status\", COUNT(*), SUM(" +
          meter_energy("t") + ") FROM \"transactions\" AS t GROUP BY t.\"charge_point_id\", t.\"status\"",
  };
  const std::string status_changed = "OLD.\"status\"" + ne + "NEW.\"status\"";
  const std::string station_changed = status_changed + " OR OLD.\"charge_point_id\"" + ne +
                                      "NEW.\"charge_point_id\" OR OLD.\"meter_stop\"" + ne +
                                      "NEW.\"meter_stop\" OR OLD.\"meter_start\"" + ne + "NEW.\"meter_start\"";
  const RowTrigger triggers[] = {
      {"trg_transactions_status_counts_insert", "INSERT", "transactions", "",
       add_status_count("NEW", d) + " " + add_station_count("NEW", d)},
      {"trg_transactions_status_counts_delete", "DELETE", "transactions", "",
       sub_status_count("OLD") + " " + sub_station_count("OLD")},
      // Updates touch a count only when a column it reads changes (meter values do not).
      {"trg_transactions_status_counts_update_status", "UPDATE", "transactions", status_changed,
       sub_status_count("OLD") + " " + add_status_count("NEW", d)},
      {"trg_transactions_status_counts_update_station", "UPDATE", "transactions", station_changed,
       sub_station_count("OLD") + " " + add_station_count("NEW", d)},
  };
  for (const auto& t : triggers) {
    for (auto& sql : render_trigger(t, d)) out.push_back(std::move(sql));
  }
  return out;
}

constexpr const char* kStatusCountTriggers[] = {
    "trg_transactions_status_counts_update_station", "trg_transactions_status_counts_update_status",
    "trg_transactions_status_counts_delete", "trg_transactions_status_counts_insert"};
constexpr const char* kStatusCountTables[] = {"station_status_counts", "transaction_status_counts"};

std::expected<void, DbError> run_status_count_sql(SchemaManager& schema, const std::string& sql) {
  auto r = schema.connection().execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, DbError> m20240101_000022_add_status_counts_to_transactions_step::up(
    SchemaManager& schema) const {
  for (const auto& sql : status_count_statements(schema.dialect())) RADU_DB_TRY(run_status_count_sql(schema, sql));
  return {};
}

std::expected<void, DbError> m20240101_000022_add_status_counts_to_transactions_step::down(
    SchemaManager& schema) const {
  for (const char* name : kStatusCountTriggers) {
    for (const auto& sql : render_drop_trigger(name, "transactions", schema.dialect())) {
      RADU_DB_TRY(run_status_count_sql(schema, sql));
    }
  }
  for (const char* name : kStatusCountTables) RADU_DB_TRY(schema.drop_table(DropTable{name}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
