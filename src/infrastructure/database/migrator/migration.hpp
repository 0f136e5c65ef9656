#pragma once
// A schema migration: a stateless object with a name (the stem of its source
// file, the key in the bookkeeping table), an up step and a down step. Each step
// issues its statements one after another through the SchemaManager and stops at
// the first that fails, returning that database error.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/error.hpp"
#include "infrastructure/database/schema.hpp"

namespace radu::db {

// Renders schema statements in the connection's dialect and runs each once on it.
// Not thread-safe: it belongs to the migration run that made it.
class SchemaManager {
 public:
  explicit SchemaManager(Connection& connection) : conn_(connection) {}

  std::expected<void, DbError> create_table(const CreateTable& s) { return exec(s.render(conn_.dialect())); }
  std::expected<void, DbError> create_index(const CreateIndex& s) { return exec(s.render()); }
  std::expected<void, DbError> alter_table(const AlterTable& s);
  std::expected<void, DbError> drop_table(const DropTable& s) { return exec(s.render()); }
  std::expected<void, DbError> drop_index(const DropIndex& s) { return exec(s.render()); }

  // The connection itself, for seed rows.
  Connection& connection() { return conn_; }
  const Dialect& dialect() const { return conn_.dialect(); }

 private:
  std::expected<void, DbError> exec(const std::string& sql);
  Connection& conn_;
};

// A row trigger that runs after a change of `table` ("INSERT", "DELETE" or "UPDATE"),
// when `when` holds (empty: always), running `body` (statements each ending in ";",
// reading the row as NEW and OLD). SQLite keeps it as one CREATE TRIGGER; PostgreSQL as
// a function of the same name and the trigger that calls it.
struct RowTrigger {
  std::string_view name;
  std::string_view event;
  std::string_view table;
  std::string_view when;
  std::string body;
};
std::vector<std::string> render_trigger(const RowTrigger& trigger, const Dialect& dialect);
// The statements that drop it again.
std::vector<std::string> render_drop_trigger(std::string_view name, std::string_view table, const Dialect& dialect);

class Migration {
 public:
  virtual ~Migration() = default;
  virtual std::string_view name() const = 0;
  virtual std::expected<void, DbError> up(SchemaManager& schema) const = 0;
  virtual std::expected<void, DbError> down(SchemaManager& schema) const = 0;
};

// Stops the enclosing step at the first failed statement.
#define RADU_DB_TRY(expr)                                                                                          \
  do {                                                                                                             \
    if (auto radu_db_try_result = (expr); !radu_db_try_result) return std::unexpected(radu_db_try_result.error()); \
  } while (false)

}  // namespace radu::db

// Declares the migration class of one source file and its factory; the file
// then defines `up` and `down` of NAME##_step. NAME is the file stem.
#define RADU_DB_MIGRATION(NAME)                                                 \
  namespace radu::db::migrations {                                              \
  namespace {                                                                   \
  class NAME##_step final : public Migration {                                  \
   public:                                                                      \
    std::string_view name() const override { return #NAME; }                    \
    std::expected<void, DbError> up(SchemaManager& schema) const override;      \
    std::expected<void, DbError> down(SchemaManager& schema) const override;    \
  };                                                                            \
  }                                                                             \
  std::unique_ptr<Migration> NAME() { return std::make_unique<NAME##_step>(); } \
  }
