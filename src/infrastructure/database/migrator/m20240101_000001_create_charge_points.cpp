/*
 * Creates the charge_points table and drops it again when the step is undone. The table is the
 * parent of the foreign keys in connectors and transactions, which take its name and id column
 * from the same shared identifiers.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

// This name with _step added is the class whose up and down follow, so a rename has to change all
// three places.
RADU_DB_MIGRATION(m20240101_000001_create_charge_points)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000001_create_charge_points_step::up(SchemaManager& schema) const {
  namespace cp = ident::charge_points;
  // The string id fixes the type of charge_point_id in the child tables. An insert that omits
  // status stores "Unknown", but registered_at has no default and must be supplied.
  RADU_DB_TRY(schema.create_table(CreateTable(cp::table)
                                      .if_not_exists()
                                      .column(Col(cp::id).string().not_null().primary_key())
                                      .column(Col("vendor").string().not_null())
                                      .column(Col("model").string().not_null())
                                      .column(Col("serial_number").string())
                                      .column(Col("firmware_version").string())
                                      .column(Col("iccid").string())
                                      .column(Col("imsi").string())
                                      .column(Col("status").string().not_null().default_value("Unknown"))
                                      .column(Col("last_heartbeat").timestamp_with_time_zone())
                                      .column(Col("registered_at").timestamp_with_time_zone().not_null())
                                      .column(Col("updated_at").timestamp_with_time_zone())));
  return {};
}

std::expected<void, DbError> m20240101_000001_create_charge_points_step::down(SchemaManager& schema) const {
  // Undo the steps that create connectors and transactions first, since both hold foreign keys to
  // this table.
  RADU_DB_TRY(schema.drop_table(DropTable{ident::charge_points::table}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
