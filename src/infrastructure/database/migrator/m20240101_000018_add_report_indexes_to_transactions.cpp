// Indexes of the operators' reports over the transactions table: the completed
// transactions by stop time (summary and revenue and energy per period), transactions
// by start time (hour of the day) and the completed ones per charge point (station
// totals). Each carries the columns its report sums, so the reports read the index
// alone.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000018_add_report_indexes_to_transactions)

namespace radu::db::migrations {
namespace {

constexpr const char* kByStop = "idx_transactions_status_stopped";
constexpr const char* kByStart = "idx_transactions_started";
constexpr const char* kByStation = "idx_transactions_status_cp";

std::expected<void, DbError> m20240101_000018_add_report_indexes_to_transactions_step::up(SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  RADU_DB_TRY(schema.create_index(
      CreateIndex(kByStop).table(table).col("status").col("stopped_at").col("total_cost").col("energy_consumed")));
  RADU_DB_TRY(schema.create_index(CreateIndex(kByStart).table(table).col("started_at").col("energy_consumed")));
  RADU_DB_TRY(schema.create_index(
      CreateIndex(kByStation).table(table).col("status").col("charge_point_id").col("energy_consumed")));
  return {};
}

std::expected<void, DbError> m20240101_000018_add_report_indexes_to_transactions_step::down(
    SchemaManager& schema) const {
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStation}));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStart}));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStop}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
