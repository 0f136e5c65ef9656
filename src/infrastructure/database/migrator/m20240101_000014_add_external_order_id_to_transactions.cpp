/*
 * Adds a nullable external_order_id to the transactions table and drops it on the way down.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000014_add_external_order_id_to_transactions)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000014_add_external_order_id_to_transactions_step::up(
    SchemaManager& schema) const {
  // SQLite does not enforce a declared text length, so code that writes the id has to keep to 100
  // characters itself.
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::transactions::table).add_column(Col("external_order_id").string(100).null())));
  return {};
}

std::expected<void, DbError> m20240101_000014_add_external_order_id_to_transactions_step::down(
    SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::transactions::table).drop_column("external_order_id")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
