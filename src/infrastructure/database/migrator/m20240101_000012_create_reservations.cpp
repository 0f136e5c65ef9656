/*
 * Creates the reservations table, tied to the charge points table by a foreign key, with three
 * single-column indexes; the way down drops the table. The charge points table has to exist first,
 * because the key refers to it. Within the step the table comes before its indexes, which cannot
 * be built without it.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000012_create_reservations)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000012_create_reservations_step::up(SchemaManager& schema) const {
  namespace cp = ident::charge_points;
  const char* table = "reservations";
  // An insert should bring its own id, as the column is not declared auto_increment, and must
  // bring expiry_date and created_at, which are not_null without a default. Leaving out
  // connector_id stores 0, and leaving out status stores "Accepted".
  RADU_DB_TRY(schema.create_table(CreateTable(table)
                                      .if_not_exists()
                                      .column(Col("id").integer().not_null().primary_key())
                                      .column(Col("charge_point_id").string().not_null())
                                      .column(Col("connector_id").integer().not_null().default_value(0))
                                      .column(Col("id_tag").string().not_null())
                                      .column(Col("parent_id_tag").string())
                                      .column(Col("expiry_date").timestamp_with_time_zone().not_null())
                                      .column(Col("status").string().not_null().default_value("Accepted"))
                                      .column(Col("created_at").timestamp_with_time_zone().not_null())
                                      .foreign_key(ForeignKey{"fk_reservations_charge_point",
                                                              {"charge_point_id"},
                                                              cp::table,
                                                              {cp::id},
                                                              FkAction::Cascade,
                                                              std::nullopt})));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_reservations_charge_point").table(table).col("charge_point_id")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_reservations_status").table(table).col("status")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_reservations_expiry").table(table).col("expiry_date")));
  return {};
}

std::expected<void, DbError> m20240101_000012_create_reservations_step::down(SchemaManager& schema) const {
  // The indexes go with their table, so they need no drop of their own.
  RADU_DB_TRY(schema.drop_table(DropTable{"reservations"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
