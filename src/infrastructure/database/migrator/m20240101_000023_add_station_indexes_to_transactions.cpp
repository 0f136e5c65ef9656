// Indexes of one charge point's transactions, so that its reads search its rows
// instead of stepping through every row it ever had:
//   idx_transactions_cp_status   its transactions of one status in id order (the
//                                active list, the history or fleet list narrowed by
//                                status)
//   idx_transactions_cp_started  its transactions by start time (the history's date
//                                range)
//   idx_transactions_cp_order    its transactions that carry an external order id
//                                (the history's order id filter); rows without one
//                                are not in it, so a start without an order id does
//                                not write it
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000023_add_station_indexes_to_transactions)

namespace radu::db::migrations {
namespace {

constexpr const char* kByStationStatus = "idx_transactions_cp_status";
constexpr const char* kByStationStart = "idx_transactions_cp_started";
constexpr const char* kByStationOrder = "idx_transactions_cp_order";

std::expected<void, DbError> m20240101_000023_add_station_indexes_to_transactions_step::up(
    SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  RADU_DB_TRY(schema.create_index(CreateIndex(kByStationStatus).table(table).col("charge_point_id").col("status")));
  RADU_DB_TRY(
      schema.create_index(CreateIndex(kByStationStart).table(table).col("charge_point_id").col("started_at")));
  // Partial: the builder writes no WHERE clause.
  auto r = schema.connection().execute(std::string("CREATE INDEX \"") + kByStationOrder + "\" ON \"" + table +
                                       "\" (\"charge_point_id\", \"external_order_id\") "
                                       "WHERE \"external_order_id\" IS NOT NULL");
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, DbError> m20240101_000023_add_station_indexes_to_transactions_step::down(
    SchemaManager& schema) const {
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationOrder}));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationStart}));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationStatus}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
