/*
 * Creates the api_keys table, where a key is stored as a unique hash and may belong to a user. Two
 * indexes follow, for look-ups by hash and by owner.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000005_create_api_keys)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000005_create_api_keys_step::up(SchemaManager& schema) const {
  namespace u = ident::users;
  const char* table = "api_keys";
  // user_id has to stay nullable because the foreign key's SetNull action writes null into it.
  // prefix is not unique, so two keys may share one. Omitting scopes stores the text "[]", an
  // empty list, rather than null.
  RADU_DB_TRY(schema.create_table(
      CreateTable(table)
          .if_not_exists()
          .column(Col("id").string().not_null().primary_key())
          .column(Col("name").string(255).not_null())
          .column(Col("key_hash").string(255).not_null().unique())
          .column(Col("prefix").string(50).not_null())
          .column(Col("user_id").string().null())
          .column(Col("scopes").text().not_null().default_value("[]"))
          .column(Col("is_active").boolean().not_null().default_value(true))
          .column(Col("created_at").timestamp_with_time_zone().not_null())
          .column(Col("expires_at").timestamp_with_time_zone().null())
          .column(Col("last_used_at").timestamp_with_time_zone().null())
          .foreign_key(
              ForeignKey{"fk_api_keys_user_id", {"user_id"}, u::table, {u::id}, FkAction::SetNull, std::nullopt})));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_api_keys_key_hash").table(table).col("key_hash")));
  // Besides listing a user's keys, this lets SQLite find the rows that refer to a users row
  // without scanning the table.
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_api_keys_user_id").table(table).col("user_id")));
  return {};
}

std::expected<void, DbError> m20240101_000005_create_api_keys_step::down(SchemaManager& schema) const {
  RADU_DB_TRY(schema.drop_table(DropTable{"api_keys"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
