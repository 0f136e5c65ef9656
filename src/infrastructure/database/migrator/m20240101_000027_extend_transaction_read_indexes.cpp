// Read indexes of the transactions, rebuilt so that the reads they serve read only the
// rows they answer, on either engine.
//
// One charge point's transactions in id order: its history, the list
// narrowed to it and those narrowed to it and a status read one page of its rows in id
// order. An SQLite index ends in the row id, which is the transaction's id, so
// idx_transactions_charge_point (charge_point_id) and idx_transactions_cp_status
// (charge_point_id, status) already held each charge point's rows in that order; a
// PostgreSQL index does not, and a page of one charge point's rows stepped through the id
// index past every other charge point's (about 5,000 rows for the first page of one of
// 500 charge points, at any size of the history). Both are rebuilt with the id as their
// last column: on PostgreSQL a page is then its own rows; on SQLite the order and the
// plans stay as they were.
//
// And the reports' index of completed transactions by stop time
// (idx_transactions_status_stopped) carries the currency too: the revenue of a window's
// first, partial day is summed per currency from the rows, and without the currency in
// the index each of that day's rows was looked up in the table (on either engine), so the
// read grew with the sessions a day; with it the index alone answers, as it does for the
// energy and the counts.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000027_extend_transaction_read_indexes)

namespace radu::db::migrations {
namespace {

constexpr const char* kByStationIdOrder = "idx_transactions_charge_point";
constexpr const char* kByStationStatusIdOrder = "idx_transactions_cp_status";
constexpr const char* kByStopWithCurrency = "idx_transactions_status_stopped";

CreateIndex by_stop_index(bool with_currency) {
  CreateIndex index(kByStopWithCurrency);
  index.table(ident::transactions::table).col("status").col("stopped_at").col("total_cost").col("energy_consumed");
  if (with_currency) index.col("currency");
  return index;
}

std::expected<void, DbError> m20240101_000027_extend_transaction_read_indexes_step::up(SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationIdOrder}));
  RADU_DB_TRY(schema.create_index(CreateIndex(kByStationIdOrder).table(table).col("charge_point_id").col("id")));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationStatusIdOrder}));
  RADU_DB_TRY(schema.create_index(
      CreateIndex(kByStationStatusIdOrder).table(table).col("charge_point_id").col("status").col("id")));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStopWithCurrency}));
  RADU_DB_TRY(schema.create_index(by_stop_index(true)));
  return {};
}

std::expected<void, DbError> m20240101_000027_extend_transaction_read_indexes_step::down(
    SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStopWithCurrency}));
  RADU_DB_TRY(schema.create_index(by_stop_index(false)));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationStatusIdOrder}));
  RADU_DB_TRY(
      schema.create_index(CreateIndex(kByStationStatusIdOrder).table(table).col("charge_point_id").col("status")));
  RADU_DB_TRY(schema.drop_index(DropIndex{kByStationIdOrder}));
  RADU_DB_TRY(schema.create_index(CreateIndex(kByStationIdOrder).table(table).col("charge_point_id")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
