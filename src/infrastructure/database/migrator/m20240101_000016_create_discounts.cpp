/*
 * Creates the discounts table and its indexes by charge point and by active flag; the way down
 * drops the table with everything in it. A discount may name a charge point, a connector, both or
 * neither, because both columns are nullable. The charge points table has to exist first, as the
 * foreign key refers to it.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000016_create_discounts)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000016_create_discounts_step::up(SchemaManager& schema) const {
  namespace cp = ident::charge_points;
  const char* table = "discounts";
  // The foreign key is checked only when charge_point_id is set, so a row with null there is
  // accepted and does not hang on any charge point. connector_id is outside the key, and the
  // database does not check that such a connector exists. bound and value are whole numbers, so a
  // fraction cannot be stored as it is. created_at and updated_at have no default, so the insert
  // must supply both.
  RADU_DB_TRY(schema.create_table(CreateTable(table)
                                      .if_not_exists()
                                      .column(Col("id").integer().not_null().auto_increment().primary_key())
                                      .column(Col("name").string().not_null())
                                      .column(Col("description").string())
                                      .column(Col("discount_type").string().not_null().default_value("Price"))
                                      .column(Col("bound_type").string().not_null().default_value("Energy"))
                                      .column(Col("unit_type").string().not_null().default_value("Percent"))
                                      .column(Col("bound").big_integer().not_null().default_value(0))
                                      .column(Col("value").big_integer().not_null().default_value(0))
                                      .column(Col("charge_point_id").string())
                                      .column(Col("connector_id").integer())
                                      .column(Col("is_active").boolean().not_null().default_value(true))
                                      .column(Col("created_at").timestamp_with_time_zone().not_null())
                                      .column(Col("updated_at").timestamp_with_time_zone().not_null())
                                      .foreign_key(ForeignKey{"fk_discounts_charge_point",
                                                              {"charge_point_id"},
                                                              cp::table,
                                                              {cp::id},
                                                              FkAction::Cascade,
                                                              std::nullopt})));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_discounts_charge_point").table(table).col("charge_point_id")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_discounts_active").table(table).col("is_active")));
  return {};
}

std::expected<void, DbError> m20240101_000016_create_discounts_step::down(SchemaManager& schema) const {
  // No drop_index is needed first, since dropping a table removes its indexes.
  RADU_DB_TRY(schema.drop_table(DropTable{"discounts"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
