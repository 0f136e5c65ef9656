/*
 * Creates the charging_profiles table, whose rows belong to a charge point through a foreign key,
 * and three indexes for finding profiles by charge point, by active flag or by both. The charge
 * points table has to exist before this step runs. The way down drops the table together with its
 * rows and indexes.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000013_create_charging_profiles)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000013_create_charging_profiles_step::up(SchemaManager& schema) const {
  namespace cp = ident::charge_points;
  const char* table = "charging_profiles";
  // The table numbers its own rows through id, while profile_id comes from the writer and is not
  // declared unique, so two rows may carry the same one. The text defaults are only starting
  // values: no CHECK here limits what purpose or kind may hold. recurrency_kind, valid_from and
  // valid_to may be absent, but schedule_json must be given.
  RADU_DB_TRY(schema.create_table(CreateTable(table)
                                      .if_not_exists()
                                      .column(Col("id").integer().not_null().auto_increment().primary_key())
                                      .column(Col("charge_point_id").string().not_null())
                                      .column(Col("evse_id").integer().not_null().default_value(0))
                                      .column(Col("profile_id").integer().not_null())
                                      .column(Col("stack_level").integer().not_null().default_value(0))
                                      .column(Col("purpose").string().not_null().default_value("TxDefaultProfile"))
                                      .column(Col("kind").string().not_null().default_value("Absolute"))
                                      .column(Col("recurrency_kind").string().null())
                                      .column(Col("valid_from").timestamp_with_time_zone().null())
                                      .column(Col("valid_to").timestamp_with_time_zone().null())
                                      .column(Col("schedule_json").text().not_null())
                                      .column(Col("is_active").boolean().not_null().default_value(true))
                                      .column(Col("created_at").timestamp_with_time_zone().not_null())
                                      .column(Col("updated_at").timestamp_with_time_zone().not_null())
                                      .foreign_key(ForeignKey{"fk_charging_profiles_charge_point",
                                                              {"charge_point_id"},
                                                              cp::table,
                                                              {cp::id},
                                                              FkAction::Cascade,
                                                              std::nullopt})));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_cp_profiles_charge_point").table(table).col("charge_point_id")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_cp_profiles_active").table(table).col("is_active")));
  // Column order matters: this index serves a search by charge point alone or by charge point and
  // flag together, but not one by is_active alone, which is what the index before it is for.
  RADU_DB_TRY(schema.create_index(
      CreateIndex("idx_cp_profiles_cp_active").table(table).col("charge_point_id").col("is_active")));
  return {};
}

std::expected<void, DbError> m20240101_000013_create_charging_profiles_step::down(SchemaManager& schema) const {
  RADU_DB_TRY(schema.drop_table(DropTable{"charging_profiles"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
