/*
 * Runs rendered schema statements on the manager's connection and turns trigger descriptions into
 * SQL; the trigger helpers execute nothing, so their caller must run the returned statements in
 * order.
 */
#include "infrastructure/database/migrator/migration.hpp"

#include <cstdlib>
#include <cstdio>

namespace radu::db {

// Rendering can fail before any SQL is sent; that ends the process instead of returning a DbError.
std::expected<void, DbError> SchemaManager::alter_table(const AlterTable& s) {
  auto sql = s.render(conn_.dialect());
  if (!sql) {
    // A migration that breaks SQLite's limits is a programming error.
    std::fprintf(stderr, "invalid ALTER TABLE statement: %s\n", sql.error().message().c_str());
    std::abort();
  }
  return exec(*sql);
}

// Only the names are quoted here; `event`, `when` and `body` are passed on as given.
std::vector<std::string> render_trigger(const RowTrigger& t, const Dialect& dialect) {
  return dialect.create_row_trigger(quote_ident(t.name), t.event, quote_ident(t.table), t.when, t.body);
}

std::vector<std::string> render_drop_trigger(std::string_view name, std::string_view table, const Dialect& dialect) {
  return dialect.drop_row_trigger(quote_ident(name), quote_ident(table));
}

std::expected<void, DbError> SchemaManager::exec(const std::string& sql) {
  auto r = conn_.execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace radu::db
