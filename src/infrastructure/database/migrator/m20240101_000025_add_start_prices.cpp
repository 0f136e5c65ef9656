// The price of a session fixed at its start, and the time-based parts of a connector's
// pricing:
//   connectors.price_per_minute   minor units per started minute of a session (default 0)
//   connectors.session_fee        minor units once per session (default 0)
//   transactions.price_per_kwh, price_per_minute, price_session_fee
//                                 the connector's prices when the session started (its
//                                 currency goes to transactions.currency); empty on the
//                                 rows stored so far, which are billed at their
//                                 connector's price of the time of the bill, as before.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000025_add_start_prices)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000025_add_start_prices_step::up(SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::connectors::table).add_column(Col("price_per_minute").big_integer().not_null().default_value(0))));
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::connectors::table).add_column(Col("session_fee").big_integer().not_null().default_value(0))));
  RADU_DB_TRY(
      schema.alter_table(AlterTable(ident::transactions::table).add_column(Col("price_per_kwh").big_integer().null())));
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::transactions::table).add_column(Col("price_per_minute").big_integer().null())));
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::transactions::table).add_column(Col("price_session_fee").big_integer().null())));
  return {};
}

std::expected<void, DbError> m20240101_000025_add_start_prices_step::down(SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::transactions::table).drop_column("price_session_fee")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::transactions::table).drop_column("price_per_minute")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::transactions::table).drop_column("price_per_kwh")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("session_fee")));
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::connectors::table).drop_column("price_per_minute")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
