// The generation of an account's bearer tokens: a counter that a password change, a
// deactivation and a role change raise in the same write, carried in every token issued
// since; a token of an older generation is refused whatever second it was issued in. 0 on
// the rows stored so far: their tokens carry no generation and stay valid until the
// account's first change.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000024_add_token_generation_to_users)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000024_add_token_generation_to_users_step::up(SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::users::table)
                                     .add_column(Col("token_generation").big_integer().not_null().default_value(0))));
  return {};
}

std::expected<void, DbError> m20240101_000024_add_token_generation_to_users_step::down(SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::users::table).drop_column("token_generation")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
