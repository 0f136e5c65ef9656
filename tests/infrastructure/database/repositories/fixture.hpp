#pragma once
// A migrated temporary database with the repositories over it, a manual clock,
// and helpers to await repository operations and to look at rows directly.
//
// The database is an SQLite file, or, with RADU_TEST_DB_ENGINE=postgres in the
// environment (the test_infrastructure_on_postgres run), a new database of the test
// process's own PostgreSQL server: the same tests run on both engines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "infrastructure/database/test_support.hpp"
#include "shared/log/capture.hpp"
#include "support/async_util.hpp"
#include "support/postgres_cluster.hpp"

namespace radu::db::testing {

inline const time::UtcDateTime kT0 = time::UtcDateTime::from_unix(1'709'287'200);  // 2024-03-01T10:00:00Z

class RepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = on_postgres() ? radu::test::PostgresCluster::shared().create_database() : dir_.url();
    auto db = connect_database_blocking(url_, PoolOptions{});
    ASSERT_TRUE(db) << db.error().to_string();
    db_ = std::make_unique<DbConnection>(std::move(*db));
    auto m = Migrator::up_blocking(*db_);
    ASSERT_TRUE(m) << m.error().to_string();
    repos_ = std::make_shared<Repositories>(*db_, clock_);
  }
  void TearDown() override {
    repos_.reset();
    if (db_) (void)db_->close_blocking();
  }

  static bool on_postgres() {
    const char* engine = std::getenv("RADU_TEST_DB_ENGINE");
    return engine && std::string_view(engine) == "postgres";
  }

  // A check's own SQL as the fixture's engine reads it: instr is strpos on PostgreSQL.
  static std::string engine_sql(std::string sql) {
    if (!on_postgres()) return sql;
    for (std::size_t at = sql.find("instr("); at != std::string::npos; at = sql.find("instr(", at)) {
      sql.replace(at, 6, "strpos(");
    }
    return sql;
  }

  // Runs one repository operation to its end.
  template <class T>
  T await(boost::asio::awaitable<T> task) {
    return radu::test::run(io_, std::move(task));
  }

  void exec(const std::string& sql) {
    auto r = db_->run_blocking([&](Connection& c) { return c.execute(sql); });
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
  // The first column of every result row as text ("NULL" for NULL).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    auto r = db_->run_blocking([&](Connection& c) -> std::expected<void, DbError> {
      return c.query(engine_sql(sql), {}, [&](const Row& row) -> std::expected<void, DbError> {
        out.push_back(row.type(0) == StoredType::Null ? "NULL" : row.text(0));
        return {};
      });
    });
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().to_string());
    return out;
  }
  std::string value(const std::string& sql) {
    auto v = column(sql);
    return v.empty() ? "<no row>" : v.front();
  }
  // A trigger on `table` that runs `body` (statements each ending in ";") `when` ("BEFORE
  // INSERT", "AFTER UPDATE OF last_used_at", …), for each row; with `refusal` it refuses
  // the write with that text instead. Written for the fixture's engine.
  void add_trigger(const std::string& name, const std::string& when, const std::string& table, const std::string& body,
                   const std::string& refusal = "") {
    if (!on_postgres()) {
      const std::string run = refusal.empty() ? body : "SELECT RAISE(ABORT, '" + refusal + "');";
      exec("CREATE TRIGGER " + name + " " + when + " ON " + table + " BEGIN " + run + " END");
      return;
    }
    const std::string run = refusal.empty() ? body : "RAISE EXCEPTION '" + refusal + "';";
    exec("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + run +
         " IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$");
    exec("CREATE TRIGGER " + name + " " + when + " ON " + table + " FOR EACH ROW EXECUTE FUNCTION " + name + "()");
  }
  void drop_trigger(const std::string& name, const std::string& table) {
    exec("DROP TRIGGER " + name + (on_postgres() ? " ON " + table : std::string()));
  }

  // A charge point row, for the tables that refer to one.
  void add_charge_point(const std::string& id) {
    exec("INSERT INTO charge_points (id, vendor, model, status, registered_at) VALUES ('" + id +
         "', 'V', 'M', 'Online', '2024-03-01T10:00:00+00:00')");
  }

  TempDir dir_;
  std::string url_;  // the database's URL
  std::shared_ptr<time::ManualClock> clock_ = std::make_shared<time::ManualClock>(kT0);
  std::unique_ptr<DbConnection> db_;
  std::shared_ptr<Repositories> repos_;
  boost::asio::io_context io_;
};

// Expects a database failure: Storage "Database error: …".
template <class T>
void expect_db_error(const RepoResult<T>& r) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), domain::ApiErrorKind::Storage);
  EXPECT_TRUE(r.error().text().starts_with("Database error: ")) << r.error().to_string();
}

template <class T>
void expect_not_found(const RepoResult<T>& r, std::string_view entity, std::string_view value) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), domain::ApiError::not_found(std::string(entity), "id", std::string(value)))
      << r.error().to_string();
}

}  // namespace radu::db::testing
