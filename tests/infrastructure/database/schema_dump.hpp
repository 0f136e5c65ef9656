#pragma once
// The stored schema of a database as text: one line per sqlite_master row
// (type | name | tbl_name | sql), in creation order, the runner's own table left out.

#include <string>

#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/sqlite.hpp"

namespace radu::db::testing {

inline std::string schema_dump(Connection& conn) {
  std::string out;
  auto r =
      conn.query("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE tbl_name <> ? ORDER BY rowid",
                 std::vector<Value>{std::string(kMigrationTable)}, [&](const Row& row) -> std::expected<void, DbError> {
                   out += row.text(0) + " | " + row.text(1) + " | " + row.text(2) + " | " +
                          (row.type(3) == StoredType::Null ? std::string("NULL") : row.text(3)) + "\n";
                   return {};
                 });
  if (!r) return "error: " + r.error().to_string();
  return out;
}

}  // namespace radu::db::testing
