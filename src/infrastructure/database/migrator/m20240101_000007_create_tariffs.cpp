/*
 * Creates the tariffs table, makes tariff names unique, and inserts one active default tariff so
 * that the table does not start empty. The row goes in last because it needs the table, and the
 * unique index then already guards its name.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"
#include "shared/time/datetime.hpp"

RADU_DB_MIGRATION(m20240101_000007_create_tariffs)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000007_create_tariffs_step::up(SchemaManager& schema) const {
  const char* table = "tariffs";
  // Amounts are integers that default to 0. An insert giving just name, created_at and updated_at
  // therefore yields an active "PerKwh" tariff in "UZS" with zero prices that is not the default.
  // The two validity columns may stay null.
  RADU_DB_TRY(schema.create_table(CreateTable(table)
                                      .if_not_exists()
                                      .column(Col("id").integer().not_null().auto_increment().primary_key())
                                      .column(Col("name").string().not_null())
                                      .column(Col("description").string())
                                      .column(Col("tariff_type").string().not_null().default_value("PerKwh"))
                                      .column(Col("price_per_kwh").integer().not_null().default_value(0))
                                      .column(Col("price_per_minute").integer().not_null().default_value(0))
                                      .column(Col("session_fee").integer().not_null().default_value(0))
                                      .column(Col("currency").string().not_null().default_value("UZS"))
                                      .column(Col("min_fee").integer().not_null().default_value(0))
                                      .column(Col("max_fee").integer().not_null().default_value(0))
                                      .column(Col("is_active").boolean().not_null().default_value(true))
                                      .column(Col("is_default").boolean().not_null().default_value(false))
                                      .column(Col("valid_from").timestamp_with_time_zone())
                                      .column(Col("valid_until").timestamp_with_time_zone())
                                      .column(Col("created_at").timestamp_with_time_zone().not_null())
                                      .column(Col("updated_at").timestamp_with_time_zone().not_null())));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_tariffs_name").table(table).col("name").unique()));
  // The default tariff; each time column gets its own reading of the clock.
  const std::string created_at = time::format_db(time::now());
  // The two readings can differ slightly, so unequal times do not prove that the row was edited.
  const std::string updated_at = time::format_db(time::now());
  // The order must match the column list of the INSERT below: 13 values for 13 placeholders. Thus
  // 250 lands in price_per_kwh, the first 0 in price_per_minute, the second in session_fee, and
  // 100 in min_fee. A value added or moved here needs the same change there.
  const Value row[] = {
      "Standard", "Default tariff for all charge points", "PerKwh", 250, 0, 0, "UZS", 100, 0, true, true, created_at,
      updated_at};
  // id is left out because it is generated, and valid_from and valid_until because they stay null
  // for this row.
  RADU_DB_TRY(schema.connection().execute(
      "INSERT INTO \"tariffs\" (\"name\", \"description\", \"tariff_type\", \"price_per_kwh\", "
      "\"price_per_minute\", \"session_fee\", \"currency\", \"min_fee\", \"max_fee\", "
      "\"is_active\", \"is_default\", \"created_at\", \"updated_at\") "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      row));
  return {};
}

std::expected<void, DbError> m20240101_000007_create_tariffs_step::down(SchemaManager& schema) const {
  // Takes the default row and tariffs added since with it.
  RADU_DB_TRY(schema.drop_table(DropTable{"tariffs"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
