/*
 * Adds a password_hash text column to the charge points table and drops it on the way back.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000011_add_password_to_charge_points)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000011_add_password_to_charge_points_step::up(SchemaManager& schema) const {
  // Without not_null, a charge point stored before this step simply has no hash until one is
  // written.
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::charge_points::table).add_column(Col("password_hash").string())));
  return {};
}

std::expected<void, DbError> m20240101_000011_add_password_to_charge_points_step::down(SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::charge_points::table).drop_column("password_hash")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
