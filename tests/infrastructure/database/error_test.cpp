// What a database failure means to its caller (DbError's fault), from real SQLite
// failures on a small schema of its own.
#include "infrastructure/database/error.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/test_support.hpp"
#include "infrastructure/database/url.hpp"

namespace radu::db {
namespace {

using testing::TempDir;

class DbErrorFault : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(path(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(c) << c.error().to_string();
    conn_.emplace(std::move(*c));
    for (const char* sql : {
             "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE CHECK (length(name) < 5))",
             "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent (id))",
             "CREATE TABLE refused (x)",
             "CREATE TRIGGER refuse BEFORE INSERT ON refused BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
             "END",
             "INSERT INTO parent VALUES (1, 'a')",
         }) {
      auto r = conn_->execute(sql);
      ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
    }
  }
  std::string path() const { return dir_.file("fault.db"); }

  TempDir dir_;
  std::optional<Connection> conn_;
};

TEST_F(DbErrorFault, EachStatementFailureCarriesTheFaultOfItsResultCode) {
  struct Case {
    const char* sql;
    DbFault fault;
    const char* text;  // the start of the cause
  };
  const std::vector<Case> cases = {
      {"INSERT INTO parent VALUES (2, 'a')", DbFault::Duplicate, "UNIQUE constraint failed: parent.name"},
      {"INSERT INTO parent VALUES (1, 'b')", DbFault::Duplicate, "UNIQUE constraint failed: parent.id"},
      {"INSERT INTO parent VALUES (3, NULL)", DbFault::Constraint, "NOT NULL constraint failed"},
      {"INSERT INTO parent VALUES (4, 'too long')", DbFault::Constraint, "CHECK constraint failed"},
      {"INSERT INTO child VALUES (1, 99)", DbFault::Constraint, "FOREIGN KEY constraint failed"},
      // No trigger of the schema refuses a write: one that does stands for the storage.
      {"INSERT INTO refused VALUES (1)", DbFault::Storage, "database or disk is full"},
      {"INSERT INTO nowhere VALUES (1)", DbFault::Other, "no such table: nowhere"},
      {"INSERT INTO parent VALUES (?, ?)", DbFault::Other, "statement expects 2 parameters, 0 given"},
  };
  for (const auto& c : cases) {
    auto r = conn_->execute(c.sql);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error().kind(), DbErrorKind::Execution) << c.sql;
    EXPECT_EQ(r.error().fault(), c.fault) << c.sql << ": " << r.error().to_string();
    EXPECT_TRUE(r.error().message().starts_with(c.text)) << r.error().to_string();
    EXPECT_EQ(is_transient_error(r.error()), c.fault == DbFault::Storage) << c.sql;
  }
  auto query = conn_->query("SELECT * FROM nowhere", {}, [](const Row&) { return std::expected<void, DbError>{}; });
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().kind(), DbErrorKind::Query);
  EXPECT_EQ(query.error().fault(), DbFault::Other);
}

TEST_F(DbErrorFault, AFullDatabaseAndAReadOnlyOneAreStorageFailures) {
  // The file may not grow (a limit below its size keeps it at its size): the next page a
  // write needs is refused as on a full disk.
  ASSERT_TRUE(conn_->execute("CREATE TABLE big (b BLOB)"));
  ASSERT_TRUE(conn_->execute("PRAGMA max_page_count = 1"));
  auto full = conn_->execute("INSERT INTO big VALUES (zeroblob(100000))");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().fault(), DbFault::Storage) << full.error().to_string();
  EXPECT_TRUE(full.error().message().starts_with("database or disk is full")) << full.error().to_string();

  auto read_only = Connection::open(path(), OpenMode::ReadOnly);
  ASSERT_TRUE(read_only) << read_only.error().to_string();
  auto refused = read_only->execute("INSERT INTO parent VALUES (9, 'z')");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fault(), DbFault::Storage) << refused.error().to_string();
  EXPECT_TRUE(refused.error().is_storage_failure());
}

TEST(DbErrorFaultOf, FailuresOfTheLayerItselfAndResultCodes) {
  // Without a result code the kind says it; a connection string that does not read is
  // the settings' fault, not the storage's.
  EXPECT_EQ(DbError::connection("no connection").fault(), DbFault::Storage);
  EXPECT_EQ(DbError::record_not_found("x").fault(), DbFault::NotFound);
  EXPECT_EQ(DbError::record_not_updated().fault(), DbFault::NotFound);
  EXPECT_EQ(DbError::type("column").fault(), DbFault::Other);
  EXPECT_EQ(DbError::migration("unknown").fault(), DbFault::Other);
  auto url = parse_sqlite_url("postgres://u@h/db");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().kind(), DbErrorKind::Connection);
  EXPECT_EQ(url.error().fault(), DbFault::Other);

  // Extended codes count by their primary code, apart from the constraints that differ.
  for (int code : {SQLITE_BUSY, SQLITE_BUSY_TIMEOUT, SQLITE_LOCKED, SQLITE_IOERR_WRITE, SQLITE_CORRUPT, SQLITE_NOTADB,
                   SQLITE_NOMEM, SQLITE_CANTOPEN, SQLITE_READONLY_DBMOVED, SQLITE_FULL}) {
    EXPECT_EQ(fault_of_sqlite_code(code), DbFault::Storage) << code;
  }
  for (int code : {SQLITE_ERROR, SQLITE_MISUSE, SQLITE_RANGE, SQLITE_TOOBIG, SQLITE_MISMATCH}) {
    EXPECT_EQ(fault_of_sqlite_code(code), DbFault::Other) << code;
  }
}

}  // namespace
}  // namespace radu::db
