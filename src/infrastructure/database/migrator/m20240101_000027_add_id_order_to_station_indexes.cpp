// One charge point's transactions in id order, on either engine: its history, the list
// narrowed to it and those narrowed to it and a status read one page of its rows in id
// order. An SQLite index ends in the row id, which is the transaction's id, so
// idx_transactions_charge_point (charge_point_id) and idx_transactions_cp_status
// (charge_point_id, status) already held each charge point's rows in that order; a
// PostgreSQL index does not, and a page of one charge point's rows stepped through the id
// index past every other charge point's (about 5,000 rows for the first page of one of
// 500 charge points, at any size of the history). Both are rebuilt with the id as their
// last column: on PostgreSQL a page is then its own rows; on SQLite the order and the
// plans stay as they were.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000027_add_id_order_to_station_indexes)

namespace radu::db::migrations {
namespace {

constexpr const char* kByStationIdOrder = "idx_transactions_charge_point";
constexpr const char* kByStationStatusIdOrder = "idx_transactions_cp_status";

std::expected<void, DbError> m20240101_000027_add_id_order_to_station_indexes_step::up(SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationIdOrder}));
  RADU_DB_TRY(schema.create_index(CreateIndex(kByStationIdOrder).table(table).col("charge_point_id").col("id")));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationStatusIdOrder}));
  RADU_DB_TRY(schema.create_index(
      CreateIndex(kByStationStatusIdOrder).table(table).col("charge_point_id").col("status").col("id")));
  return {};
}

std::expected<void, DbError> m20240101_000027_add_id_order_to_station_indexes_step::down(
    SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationStatusIdOrder}));
  RADU_DB_TRY(
      schema.create_index(CreateIndex(kByStationStatusIdOrder).table(table).col("charge_point_id").col("status")));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationIdOrder}));
  RADU_DB_TRY(schema.create_index(CreateIndex(kByStationIdOrder).table(table).col("charge_point_id")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
