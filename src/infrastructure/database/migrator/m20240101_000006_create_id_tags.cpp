/*
 * Creates the id_tags table, keyed by the tag text itself. A tag may refer to a user and to a
 * parent tag in the same table, and three indexes cover the status and both references.
 */
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000006_create_id_tags)

namespace radu::db::migrations {
namespace {

std::expected<void, DbError> m20240101_000006_create_id_tags_step::up(SchemaManager& schema) const {
  const char* table = "id_tags";
  // The parent key points back at this table, so with foreign keys enforced a parent goes in
  // first: tag A with a null parent, then tag B with parent A. Both reference columns are nullable
  // because SetNull writes null into them. The users table and its id are spelled out here, so a
  // change to the shared identifiers does not reach this key.
  RADU_DB_TRY(schema.create_table(
      CreateTable(table)
          .if_not_exists()
          .column(Col("id_tag").string(64).not_null().primary_key())
          .column(Col("parent_id_tag").string(64).null())
          .column(Col("status").string(20).not_null().default_value("Accepted"))
          .column(Col("user_id").string().null())
          .column(Col("name").string(255).null())
          .column(Col("expiry_date").timestamp_with_time_zone().null())
          .column(Col("max_active_transactions").integer().null())
          .column(Col("is_active").boolean().not_null().default_value(true))
          .column(Col("created_at").timestamp_with_time_zone().not_null())
          .column(Col("updated_at").timestamp_with_time_zone().not_null())
          .column(Col("last_used_at").timestamp_with_time_zone().null())
          .foreign_key(ForeignKey{"fk_id_tags_user", {"user_id"}, "users", {"id"}, FkAction::SetNull, std::nullopt})
          .foreign_key(
              ForeignKey{"fk_id_tags_parent", {"parent_id_tag"}, table, {"id_tag"}, FkAction::SetNull, std::nullopt})));
  // id_tag needs no index in this group, since its primary key already provides one.
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_id_tags_status").table(table).col("status")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_id_tags_user_id").table(table).col("user_id")));
  RADU_DB_TRY(schema.create_index(CreateIndex("idx_id_tags_parent").table(table).col("parent_id_tag")));
  return {};
}

std::expected<void, DbError> m20240101_000006_create_id_tags_step::down(SchemaManager& schema) const {
  RADU_DB_TRY(schema.drop_table(DropTable{"id_tags"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
