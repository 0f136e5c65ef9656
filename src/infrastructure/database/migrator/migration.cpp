#include "infrastructure/database/migrator/migration.hpp"

#include <cstdlib>
#include <cstdio>

namespace radu::db {

std::expected<void, DbError> SchemaManager::alter_table(const AlterTable& s) {
  auto sql = s.render();
  if (!sql) {
    // A migration that breaks SQLite's limits is a programming error.
    std::fprintf(stderr, "invalid ALTER TABLE statement: %s\n", sql.error().message().c_str());
    std::abort();
  }
  return exec(*sql);
}

std::expected<void, DbError> SchemaManager::exec(const std::string& sql) {
  auto r = conn_.execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace radu::db
