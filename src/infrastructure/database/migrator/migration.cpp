#include "infrastructure/database/migrator/migration.hpp"

#include <cstdlib>
#include <cstdio>

namespace radu::db {

std::expected<void, DbError> SchemaManager::alter_table(const AlterTable& s) {
  auto sql = s.render(conn_.dialect());
  if (!sql) {
    // A migration that breaks SQLite's limits is a programming error.
    std::fprintf(stderr, "invalid ALTER TABLE statement: %s\n", sql.error().message().c_str());
    std::abort();
  }
  return exec(*sql);
}

std::vector<std::string> render_trigger(const RowTrigger& t, const Dialect& dialect) {
  const std::string name = quote_ident(t.name);
  if (dialect.engine() == Engine::Sqlite) {
    std::string out = "CREATE TRIGGER " + name + " AFTER " + std::string(t.event) + " ON " + quote_ident(t.table) + " ";
    if (!t.when.empty()) out += "WHEN " + std::string(t.when) + " ";
    return {out + "BEGIN " + t.body + " END"};
  }
  std::string trigger =
      "CREATE TRIGGER " + name + " AFTER " + std::string(t.event) + " ON " + quote_ident(t.table) + " FOR EACH ROW ";
  if (!t.when.empty()) trigger += "WHEN (" + std::string(t.when) + ") ";
  return {
      "CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + t.body + " RETURN NULL; END $$",
      trigger + "EXECUTE FUNCTION " + name + "()"};
}

std::vector<std::string> render_drop_trigger(std::string_view name, std::string_view table, const Dialect& dialect) {
  if (dialect.engine() == Engine::Sqlite) return {"DROP TRIGGER IF EXISTS " + quote_ident(name)};
  return {"DROP TRIGGER IF EXISTS " + quote_ident(name) + " ON " + quote_ident(table),
          "DROP FUNCTION IF EXISTS " + quote_ident(name) + "()"};
}

std::expected<void, DbError> SchemaManager::exec(const std::string& sql) {
  auto r = conn_.execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace radu::db
