/*
 * Creates the users table, whose string id is the target of the user_id foreign keys in api_keys
 * and id_tags. Username and email must each be unique.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000004_create_users)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000004_create_users_step::up(SchemaManager& schema) const {
  namespace u = ident::users;
  // SQLite does not enforce declared lengths, so string(100) does not by itself stop a longer
  // username. An insert that omits role and is_active creates an active "viewer"; password_hash
  // has no default and must be given.
  RADU_DB_TRY(schema.create_table(CreateTable(u::table)
                                      .if_not_exists()
                                      .column(Col(u::id).string().not_null().primary_key())
                                      .column(Col("username").string(100).not_null().unique())
                                      .column(Col("email").string(255).not_null().unique())
                                      .column(Col("password_hash").string(255).not_null())
                                      .column(Col("role").string(20).not_null().default_value("viewer"))
                                      .column(Col("is_active").boolean().not_null().default_value(true))
                                      .column(Col("created_at").timestamp_with_time_zone().not_null())
                                      .column(Col("updated_at").timestamp_with_time_zone().not_null())
                                      .column(Col("last_login_at").timestamp_with_time_zone().null())));
  // Uniqueness comes from the column constraints above, not from these two plain indexes, which
  // serve look-ups.
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_users_username").table(u::table).col("username")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_users_email").table(u::table).col("email")));
  return {};
}

std::expected<void, DbError> m20240101_000004_create_users_step::down(SchemaManager& schema) const {
  // api_keys and id_tags refer to this table, so their steps are undone before this one.
  RADU_DB_TRY(schema.drop_table(DropTable{ident::users::table}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
