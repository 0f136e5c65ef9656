// The station's own transaction id (OCPP 2.0.1 `transactionId`, a text), by which a
// station's later events and a central-system stop find their transaction.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000017_add_station_transaction_id_to_transactions)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000017_add_station_transaction_id_to_transactions_step::up(
    SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("station_transaction_id").string(64).null())));
  RADU_DB_TRY(schema.create_index(
      CreateIndex("idx_transactions_cp_station_tx").table(table).col("charge_point_id").col("station_transaction_id")));
  return {};
}

std::expected<void, DbError> m20240101_000017_add_station_transaction_id_to_transactions_step::down(
    SchemaManager& schema) const {
  RADU_DB_TRY(schema.drop_index(DropIndex{"idx_transactions_cp_station_tx"}));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::transactions::table).drop_column("station_transaction_id")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
