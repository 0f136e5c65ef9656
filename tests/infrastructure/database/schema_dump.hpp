#pragma once
// The stored schema of a database as text: one line per sqlite_master row
// (type | name | tbl_name | sql), in creation order, the runner's own table left out.

#include <string>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/migrator/migrator.hpp"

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

namespace radu::db::testing {

// The stored schema of a PostgreSQL database as text: its columns, constraints,
// indexes, triggers and trigger functions, one line each, in name order (the runner's own
// table left out).
inline std::string postgres_schema_dump(Connection& conn) {
  std::string out;
  auto add = [&](const std::string& sql) {
    auto r = conn.query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
      std::string line;
      for (int i = 0; i < row.column_count(); ++i) {
        if (i) line += " | ";
        line += row.type(i) == StoredType::Null ? std::string("NULL") : row.text(i);
      }
      out += line + "\n";
      return {};
    });
    if (!r) out += "error: " + r.error().to_string() + "\n";
  };
  const std::string skip = "'" + std::string(kMigrationTable) + "'";
  add("SELECT 'column', table_name, column_name, data_type, is_nullable, column_default, is_identity "
      "FROM information_schema.columns WHERE table_schema = 'public' AND table_name <> " +
      skip + " ORDER BY table_name, ordinal_position");
  add("SELECT 'constraint', conrelid::regclass::text, conname, pg_get_constraintdef(oid) FROM pg_constraint "
      "WHERE connamespace = 'public'::regnamespace AND conrelid::regclass::text <> " +
      skip + " ORDER BY 2, 3");
  add("SELECT 'index', tablename, indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' AND tablename <> " +
      skip + " ORDER BY 2, 3");
  add("SELECT 'trigger', event_object_table, trigger_name, event_manipulation, action_timing, action_orientation, "
      "action_condition, action_statement FROM information_schema.triggers WHERE trigger_schema = 'public' "
      "ORDER BY 2, 3, 4");
  add("SELECT 'function', proname, prosrc FROM pg_proc WHERE pronamespace = 'public'::regnamespace ORDER BY 2");
  return out;
}

}  // namespace radu::db::testing
