// The instant from which an account's bearer tokens are valid: a password change, a
// deactivation or a role change moves it to the time of the change, and a token issued
// in an earlier second is refused. Empty on the rows stored so far (every token of
// theirs stays valid until its expiry, as before).
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000021_add_tokens_valid_from_to_users)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000021_add_tokens_valid_from_to_users_step::up(SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(
      AlterTable(ident::users::table).add_column(Col("tokens_valid_from").timestamp_with_time_zone().null())));
  return {};
}

std::expected<void, DbError> m20240101_000021_add_tokens_valid_from_to_users_step::down(SchemaManager& schema) const {
  RADU_DB_TRY(schema.alter_table(AlterTable(ident::users::table).drop_column("tokens_valid_from")));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
