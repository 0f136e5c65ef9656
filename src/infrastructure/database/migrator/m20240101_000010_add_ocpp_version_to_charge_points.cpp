/*
 * Adds three text columns, ocpp_version, meter_type and meter_serial_number, to the charge points
 * table, and drops them again on the way down. None is declared not_null or given a default, so
 * rows already stored need no value.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000010_add_ocpp_version_to_charge_points)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000010_add_ocpp_version_to_charge_points_step::up(SchemaManager& schema) const {
  // SQLite's ALTER TABLE takes one added column per statement, so each column gets a call of its
  // own.
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::charge_points::table).add_column(Col("ocpp_version").string())));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::charge_points::table).add_column(Col("meter_type").string())));
  RADU_DB_TRY(
      schema.alter_table(AlterTable(ident::charge_points::table).add_column(Col("meter_serial_number").string())));
  return {};
}

std::expected<void, DbError> m20240101_000010_add_ocpp_version_to_charge_points_step::down(
    SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::charge_points::table).drop_column("ocpp_version")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::charge_points::table).drop_column("meter_type")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::charge_points::table).drop_column("meter_serial_number")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
