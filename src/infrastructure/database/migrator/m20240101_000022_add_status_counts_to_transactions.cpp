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

// The statistics' energy of a row ("R"): 0 without a meter stop.
#define RADU_METER_ENERGY(R) "COALESCE(" R ".\"meter_stop\" - " R ".\"meter_start\", 0)"

#define RADU_ADD_STATUS(R)                                                                                 \
  "INSERT INTO \"transaction_status_counts\" (\"status\", \"total\") VALUES (" R ".\"status\", 1) " \
  "ON CONFLICT (\"status\") DO UPDATE SET \"total\" = \"total\" + 1;"
#define RADU_SUB_STATUS(R) \
  "UPDATE \"transaction_status_counts\" SET \"total\" = \"total\" - 1 WHERE \"status\" = " R ".\"status\";"
#define RADU_ADD_STATION(R)                                                                                  \
  "INSERT INTO \"station_status_counts\" (\"charge_point_id\", \"status\", \"total\", \"meter_energy_wh\") " \
  "VALUES (" R ".\"charge_point_id\", " R ".\"status\", 1, " RADU_METER_ENERGY(R)                            \
  ") ON CONFLICT (\"charge_point_id\", \"status\") DO UPDATE SET \"total\" = \"total\" + 1, "                \
  "\"meter_energy_wh\" = \"meter_energy_wh\" + excluded.\"meter_energy_wh\";"
#define RADU_SUB_STATION(R)                                                                             \
  "UPDATE \"station_status_counts\" SET \"total\" = \"total\" - 1, \"meter_energy_wh\" = "              \
  "\"meter_energy_wh\" - " RADU_METER_ENERGY(R) " WHERE \"charge_point_id\" = " R ".\"charge_point_id\" " \
                                                "AND \"status\" = " R ".\"status\";"

constexpr const char* kStatusCountStatements[] = {
    "CREATE TABLE \"transaction_status_counts\" (\"status\" varchar NOT NULL PRIMARY KEY, "
    "\"total\" bigint NOT NULL) WITHOUT ROWID",
    "CREATE TABLE \"station_status_counts\" (\"charge_point_id\" varchar NOT NULL, \"status\" varchar NOT NULL, "
    "\"total\" bigint NOT NULL, \"meter_energy_wh\" bigint NOT NULL, "
    "PRIMARY KEY (\"charge_point_id\", \"status\")) WITHOUT ROWID",

    // The rows stored so far.
    "INSERT INTO \"transaction_status_counts\" (\"status\", \"total\") SELECT t.\"status\", COUNT(*) "
    "FROM \"transactions\" AS t GROUP BY t.\"status\"",
    "INSERT INTO \"station_status_counts\" (\"charge_point_id\", \"status\", \"total\", \"meter_energy_wh\") "
    "SELECT t.\"charge_point_id\", t.\"status\", COUNT(*), SUM(" RADU_METER_ENERGY(
        "t") ") FROM \"transactions\" AS t GROUP BY t.\"charge_point_id\", t.\"status\"",

    "CREATE TRIGGER \"trg_transactions_status_counts_insert\" AFTER INSERT ON \"transactions\" BEGIN " RADU_ADD_STATUS(
        "NEW") " " RADU_ADD_STATION("NEW") " END",
    "CREATE TRIGGER \"trg_transactions_status_counts_delete\" AFTER DELETE ON \"transactions\" BEGIN " RADU_SUB_STATUS(
        "OLD") " " RADU_SUB_STATION("OLD") " END",
    // Updates touch a count only when a column it reads changes (meter values do not).
    "CREATE TRIGGER \"trg_transactions_status_counts_update_status\" AFTER UPDATE ON \"transactions\" WHEN "
    "OLD.\"status\" IS NOT NEW.\"status\" BEGIN " RADU_SUB_STATUS("OLD") " " RADU_ADD_STATUS("NEW") " END",
    "CREATE TRIGGER \"trg_transactions_status_counts_update_station\" AFTER UPDATE ON \"transactions\" WHEN "
    "OLD.\"status\" IS NOT NEW.\"status\" OR OLD.\"charge_point_id\" IS NOT NEW.\"charge_point_id\" OR "
    "OLD.\"meter_stop\" IS NOT NEW.\"meter_stop\" OR OLD.\"meter_start\" IS NOT NEW.\"meter_start\" "
    "BEGIN " RADU_SUB_STATION("OLD") " " RADU_ADD_STATION("NEW") " END",
};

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
  for (const char* sql : kStatusCountStatements) RADU_DB_TRY(run_status_count_sql(schema, sql));
  return {};
}

std::expected<void, DbError> m20240101_000022_add_status_counts_to_transactions_step::down(
    SchemaManager& schema) const {
  for (const char* name : kStatusCountTriggers) RADU_DB_TRY(run_status_count_sql(schema, std::string("DROP TRIGGER IF EXISTS \"") + name + "\""));
  for (const char* name : kStatusCountTables) RADU_DB_TRY(schema.drop_table(DropTable{name}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations

#undef RADU_SUB_STATION
#undef RADU_ADD_STATION
#undef RADU_SUB_STATUS
#undef RADU_ADD_STATUS
#undef RADU_METER_ENERGY
