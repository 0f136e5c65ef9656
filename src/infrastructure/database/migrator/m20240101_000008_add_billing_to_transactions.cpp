/*
 * Extends the transactions table with seven billing columns and indexes two of them. Each column
 * has its own ALTER TABLE, as SQLite adds one column per statement.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000008_add_billing_to_transactions)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000008_add_billing_to_transactions_step::up(SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  // Existing rows read null here. The column carries no foreign key, so the database does not
  // check that the tariff exists.
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("tariff_id").integer())));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("total_cost").integer())));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("currency").string().default_value("UZS"))));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("energy_cost").integer())));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("time_cost").integer())));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("session_fee").integer())));
  // In SQLite a default on an added column also applies to existing rows, so transactions recorded
  // before this step read "Pending", and likewise "UZS" as currency.
  RADU_DB_TRY(
      schema.alter_table(AlterTable(table).add_column(Col("billing_status").string().default_value("Pending"))));
  // The indexes can be created once their columns exist, hence their place at the end.
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_transactions_tariff").table(table).col("tariff_id")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_transactions_billing_status").table(table).col("billing_status")));
  return {};
}

// Billing values already stored survive the undo.
std::expected<void, DbError> m20240101_000008_add_billing_to_transactions_step::down(SchemaManager& schema) const {
  // The seven columns stay: only the two indexes go.
  RADU_DB_TRY(schema.drop_index(DropIndex{"idx_transactions_billing_status"}));
  RADU_DB_TRY(schema.drop_index(DropIndex{"idx_transactions_tariff"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
