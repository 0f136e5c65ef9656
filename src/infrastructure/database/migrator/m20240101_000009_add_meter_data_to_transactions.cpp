/*
 * Adds six nullable columns to transactions, four for current meter data and two for a limit, and
 * drops the same six when undone. Existing rows start with null in all of them.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000009_add_meter_data_to_transactions)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000009_add_meter_data_to_transactions_step::up(SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("last_meter_value").integer().null())));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("current_power_w").double_().null())));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("current_soc").integer().null())));
  // Declared with timestamp(), while started_at and stopped_at in this table use
  // timestamp_with_time_zone().
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("last_meter_update").timestamp().null())));
  // The schema does not tie limit_type to limit_value, so one can be set while the other is null.
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("limit_type").string(20).null())));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).add_column(Col("limit_value").double_().null())));
  return {};
}

std::expected<void, DbError> m20240101_000009_add_meter_data_to_transactions_step::down(SchemaManager& schema) const {
  const char* table = ident::transactions::table;
  // Each drop discards the column's stored values. SQLite refuses to drop an indexed column; this
  // step creates no index on these six, so there is none to remove first.
  RADU_DB_TRY(schema.alter_table(AlterTable(table).drop_column("last_meter_value")));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).drop_column("current_power_w")));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).drop_column("current_soc")));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).drop_column("last_meter_update")));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).drop_column("limit_type")));
  RADU_DB_TRY(schema.alter_table(AlterTable(table).drop_column("limit_value")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
