/*
 * Creates the connectors table, ties its rows to charge_points, and adds a unique index over
 * charge point and connector number. The index needs the table, so it comes second.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000002_create_connectors)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000002_create_connectors_step::up(SchemaManager& schema) const {
  namespace cp = ident::charge_points;
  // The generated id identifies the row, while connector_id is a plain number that may repeat
  // under different charge points. charge_point_id is a string to match charge_points.id, and not
  // null, so a connector row has to name its charge point.
  RADU_DB_TRY(schema.create_table(CreateTable(ident::connectors::table)
                                      .if_not_exists()
                                      .column(Col("id").integer().not_null().auto_increment().primary_key())
                                      .column(Col("charge_point_id").string().not_null())
                                      .column(Col("connector_id").integer().not_null())
                                      .column(Col("status").string().not_null().default_value("Available"))
                                      .column(Col("error_code").string())
                                      .column(Col("error_info").string())
                                      .column(Col("vendor_id").string())
                                      .column(Col("vendor_error_code").string())
                                      .column(Col("updated_at").timestamp_with_time_zone().not_null())
                                      .foreign_key(ForeignKey{"fk_connectors_charge_point",
                                                              {"charge_point_id"},
                                                              cp::table,
                                                              {cp::id},
                                                              FkAction::Cascade,
                                                              std::nullopt})));
  // Uniqueness covers the pair, not either column: CP1/1, CP1/2 and CP2/1 can stand side by side,
  // while a second CP1/1 is refused. With charge_point_id first, the index also serves searches by
  // charge point alone.
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_connectors_cp_connector")
                                      .table(ident::connectors::table)
                                      .col("charge_point_id")
                                      .col("connector_id")
                                      .unique()));
  return {};
}

std::expected<void, DbError> m20240101_000002_create_connectors_step::down(SchemaManager& schema) const {
  // SQLite removes a table's indexes along with it, so the unique index needs no drop of its own.
  RADU_DB_TRY(schema.drop_table(DropTable{ident::connectors::table}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
