/*
 * Creates the transactions table with a foreign key to charge_points, then two indexes for
 * searches by status and by charge point. This is the base shape; later steps alter the same table
 * to add billing and meter columns.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000003_create_transactions)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000003_create_transactions_step::up(SchemaManager& schema) const {
  namespace cp = ident::charge_points;
  const char* table = ident::transactions::table;
  // The stop columns and energy_consumed are nullable so that a row can be written when a
  // transaction starts and completed later. For example, a row inserted with meter_start 1000 and
  // neither status nor meter_stop reads "Active" with a null meter_stop. Of the two columns that
  // locate the connector, charge_point_id alone has a foreign key; the database does not check
  // connector_id against connectors.
  RADU_DB_TRY(schema.create_table(CreateTable(table)
                                      .if_not_exists()
                                      .column(Col("id").integer().not_null().auto_increment().primary_key())
                                      .column(Col("charge_point_id").string().not_null())
                                      .column(Col("connector_id").integer().not_null())
                                      .column(Col("id_tag").string().not_null())
                                      .column(Col("meter_start").integer().not_null())
                                      .column(Col("meter_stop").integer())
                                      .column(Col("started_at").timestamp_with_time_zone().not_null())
                                      .column(Col("stopped_at").timestamp_with_time_zone())
                                      .column(Col("stop_reason").string())
                                      .column(Col("energy_consumed").integer())
                                      .column(Col("status").string().not_null().default_value("Active"))
                                      .foreign_key(ForeignKey{"fk_transactions_charge_point",
                                                              {"charge_point_id"},
                                                              cp::table,
                                                              {cp::id},
                                                              FkAction::Cascade,
                                                              std::nullopt})));
  // Neither index is unique, because many transactions share a status or a charge point.
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_transactions_status").table(table).col("status")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_transactions_charge_point").table(table).col("charge_point_id")));
  return {};
}

std::expected<void, DbError> m20240101_000003_create_transactions_step::down(SchemaManager& schema) const {
  // This also removes columns and indexes that later steps put on the table, so those steps have
  // to be undone while it still exists.
  RADU_DB_TRY(schema.drop_table(DropTable{ident::transactions::table}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
