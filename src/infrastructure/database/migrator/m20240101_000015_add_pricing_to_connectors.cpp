/*
 * Gives each connector a price with its currency, running totals of energy, amount and
 * transactions, and a second set of the same three counters for a shift, with the time of its last
 * reset. The way down drops all nine columns and the figures in them. The step only declares the
 * columns: it computes nothing from transactions already stored.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000015_add_pricing_to_connectors)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000015_add_pricing_to_connectors_step::up(SchemaManager& schema) const {
  // A not_null column added to a table that has rows needs a default to fill them with; without
  // default_value(0) this statement would fail there. The same holds for the other not_null
  // columns below.
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::connectors::table).add_column(Col("price_per_kwh").big_integer().not_null().default_value(0))));
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::connectors::table).add_column(Col("currency").string().not_null().default_value("UZS"))));
  // The counters start at 0 for old connectors too: one with 40 stored transactions still shows a
  // total_transaction_count of 0 after this step.
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table)
                                     .add_column(Col("total_energy_wh").big_integer().not_null().default_value(0))));
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::connectors::table).add_column(Col("total_amount").big_integer().not_null().default_value(0))));
  RADU_DB_TRY(
      schema.alter_table(AlterTable(ident::connectors::table)
                             .add_column(Col("total_transaction_count").integer().not_null().default_value(0))));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table)
                                     .add_column(Col("shift_energy_wh").big_integer().not_null().default_value(0))));
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::connectors::table).add_column(Col("shift_amount").big_integer().not_null().default_value(0))));
  RADU_DB_TRY(
      schema.alter_table(AlterTable(ident::connectors::table)
                             .add_column(Col("shift_transaction_count").integer().not_null().default_value(0))));
  // Left nullable, since no default would be true: a connector already stored has no recorded
  // reset.
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::connectors::table).add_column(Col("last_shift_reset").timestamp_with_time_zone())));
  return {};
}

std::expected<void, DbError> m20240101_000015_add_pricing_to_connectors_step::down(SchemaManager& schema) const {
  // The columns do not depend on one another, so the order of the drops is free.
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("price_per_kwh")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("currency")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("total_energy_wh")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("total_amount")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("total_transaction_count")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("shift_energy_wh")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("shift_amount")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("shift_transaction_count")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("last_shift_reset")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
